/*
 * Gathers the helpers that pages share around the current adapter, which each call re-reads
 * through WithController, so an adapter dropped by a firmware road yields the fallback instead. A
 * job wait builds two helpers on the stack: CurrentMachine reads the status and cancels through
 * the adapter, while BoxOfJob drives the progress box, bringing a hidden box back after a second
 * and closing it again only when it was down as the wait began. ControllerMakerScope lets a test
 * replace how new adapters are made and restores the previous maker when it ends.
 */
#include "tecuma/pages/common/PageTools.h"

#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

#include "tecuma/app/LogDlg.h"
#include "tecuma/app/ProgressBox.h"
#include "tecuma/pages/common/PageClock.h"
#include "tecuma/pages/common/PanelStatus.h"

namespace tecuma {

namespace {

constexpr char kNoMachine[] = "No machine is connected.\nConnect one in the Device Manager.";

// The current adapter, re-read at every call, as the job wait sees it.
class CurrentMachine final : public JobMachine {
public:
    bool ReadStatus(DeviceStatus& s) override {
        // The fallback false reports an unreadable status when no adapter exists at the moment of
        // the call.
        return WithController([&](C3DAllController& c) { return c.getStatus(&s.state, &s.flags); }, false);
    }
    bool CancelJob() override {
        return WithController([](C3DAllController& c) { return c.cancelJob(); }, false);
    }
};

// The box of a job wait. A wait may run after the box was closed (the steps after a
// verdict) or hidden by Cancel (a run's closing steps); when such a wait lasts, the box
// comes back so the user sees what the machine does and can stop it, and until then the
// program's windows keep painting.
class BoxOfJob final : public JobBox {
public:
    BoxOfJob(CProgressBox& box, QWidget* page)
        : box_(box), page_(page), wasUp_(box.IsUp()), start_(PageClock().TickCount()) {}
    ~BoxOfJob() {
        // Closes the box only when it was down as the wait began and this wait brought it back; a
        // box that was already up stays up for its owner.
        if (!wasUp_ && box_.IsUp()) box_.DestroyWindow();
    }
    void PumpMessages() override {
        // Unsigned tick subtraction: with start_ at 5000 and the tick now at 6000, a hidden box
        // comes back once those 1000 ms have passed.
        if (!box_.isVisible() && PageClock().TickCount() - start_ >= kReshowAfterMs) box_.Reshow(page_);
        if (box_.IsUp())
            box_.PumpMessages();
        else
            ServePageEvents();
    }
    bool CancelPressed() const override { return box_.CancelPressed(); }
    void ClearCancel() override { box_.ClearCancel(); }

private:
    static constexpr uint32_t kReshowAfterMs = 1000;
    CProgressBox& box_;
    QWidget* page_;
    const bool wasUp_;
    const uint32_t start_;
};

// Empty unless a ControllerMakerScope is alive; NewController then falls back to createController.
ControllerMaker g_maker;

}  // namespace

C3DAllController* NewController(const std::string& modelName) {
    return g_maker ? g_maker(modelName) : createController(modelName);
}

// Scopes nest: each one restores the maker that was installed before it, so they must end in the
// reverse order of their creation.
ControllerMakerScope::ControllerMakerScope(ControllerMaker maker) : previous_(std::move(g_maker)) {
    g_maker = std::move(maker);
}
ControllerMakerScope::~ControllerMakerScope() { g_maker = std::move(previous_); }

std::optional<DeviceStatus> ReadMachineStatus() {
    // The value is returned only when the read succeeded; otherwise the caller gets no status
    // rather than these zeros.
    DeviceStatus s{0, 0};
    if (WithController([&](C3DAllController& c) { return c.getStatus(&s.state, &s.flags); }, false)) return s;
    return std::nullopt;
}

QPushButton* MakeButton(QWidget* page, const char* name, const QString& caption, std::function<void()> handler) {
    auto* button = new QPushButton(caption, page);
    button->setObjectName(name);
    // Kept from becoming the dialog's default button, so Enter pressed in a field of the page does
    // not click it.
    button->setAutoDefault(false);
    QObject::connect(button, &QPushButton::clicked, page, std::move(handler));
    return button;
}

bool RefreshPanelFields(CPageDlg& panel, const StatusStyle& style, const PanelFields& fields) {
    // The decode starts from the field's current text and receives the read status, or no status
    // when it could not be read.
    PanelStatus decoded{fields.status->text().toStdString(), true, false};
    decoded = DecodeStatus(style, ReadMachineStatus(), decoded);
    fields.status->setText(QString::fromStdString(decoded.text));
    panel.SetConnected(decoded.connected);
    // A panel found disconnected keeps its old identity fields and skips the three reads.
    if (!panel.Connected()) return false;

    char text[10] = {};
    // Every read yields -1 when no adapter exists, and the text helpers turn that count into the
    // field's text.
    int n = WithController([&](C3DAllController& c) { return c.getSerialNumber(text, sizeof text); }, -1);
    fields.serial->setText(QString::fromStdString(SerialText(n, text)));
    // Cleared between the reads, so bytes left from the serial number cannot show in the firmware
    // text.
    std::fill(std::begin(text), std::end(text), '\0');
    n = WithController([&](C3DAllController& c) { return c.getFirmwareVersion(text, sizeof text); }, -1);
    fields.firmware->setText(QString::fromStdString(FirmwareText(n, text)));
    char usbId[3] = {};
    n = WithController([&](C3DAllController& c) { return c.getUsbId(usbId, sizeof usbId); }, -1);
    fields.usbId->setText(QString::fromStdString(UsbIdText(n, usbId)));
    return true;
}

PageTools::PageTools(CPageDlg& page, CLogDlg* log, PageGate gate) : m_page(page), m_pLog(log), m_gate(gate) {}

// Under ConnectedFlag a disconnected page returns null, speaking only when its machine was lost;
// under AdapterPresent only a missing adapter refuses, with a message; a connected ConnectedFlag
// page with no adapter returns null silently.
C3DAllController* PageTools::Gate() {
    if (m_gate == PageGate::ConnectedFlag && !m_page.Connected()) {
        // An offline model's page stays silent; a page whose machine went away says so.
        if (m_page.MachineLost()) Message(kNoMachine);
        return nullptr;
    }
    C3DAllController* c = g_pController;
    if (!c && m_gate == PageGate::AdapterPresent) Message(kNoMachine);
    return c;
}

int PageTools::WaitJobComplete(CProgressBox& box) {
    CurrentMachine machine;
    BoxOfJob jobBox(box, &m_page);
    // Both helpers live only for this call; when it returns, jobBox closes a box that it brought
    // back itself.
    return tecuma::WaitJobComplete(machine, jobBox, PageClock(),
                                   {[this] { Info("Cancelled the job"); },
                                    updateControls});
}

void PageTools::LogP(const QString& text) const {
    if (m_pLog)
        m_pLog->AddLine(WithController([](C3DAllController& c) { return c.getPrinterNameAt(1); }, nullptr), text);
}

void PageTools::LogM(const QString& text) const {
    if (m_pLog) m_pLog->AddModelLine(text);
}

Prompt::Answer PageTools::Message(const QString& text, Prompt::Buttons buttons, Prompt::Icon icon,
                                  Prompt::Default preset) const {
    return prompt().message(text, buttons, icon, preset);
}

void PageTools::Info(const QString& text) const { Message(text, Prompt::Buttons::Ok, Prompt::Icon::Information); }

bool PageTools::AskYesNo(const QString& question, Prompt::Icon icon, Prompt::Default preset) const {
    return Message(question, Prompt::Buttons::YesNo, icon, preset) == Prompt::Answer::Yes;
}

bool RunJog(const PageTools& tools, const JogRequest& request, int direction) {
    const auto status = ReadMachineStatus();
    // An unreadable status ends the request as done, without any message.
    if (!status) return true;
    if (!JogAllowed(request.gate, *status)) return false;
    if (request.allowed && !request.allowed()) return false;
    int32_t position = 0;
    if (!request.read(position)) {
        tools.Message("Failed to get current pos");
        return false;
    }
    TravelLimit limit = request.limit;
    if (request.readLimit && !request.readLimit(limit)) return false;
    // The step is checked only after the position and the limit have been read.
    if (!request.step) {
        tools.Message(request.noStepText);
        return false;
    }
    const int32_t target = JogTarget(position, direction, request.step->distance, limit);
    if (!request.move(target, static_cast<uint16_t>(request.step->speed))) {
        tools.Message("Failed to move");
        return false;
    }
    return true;
}

namespace {

JogButton LookOf(const QPushButton* button) {
    // A pressed button wins over focus; a focused button under the mouse is told apart from one
    // that is only focused.
    if (button->isDown()) return JogButton::Pressed;
    if (button->hasFocus()) return button->underMouse() ? JogButton::HotFocused : JogButton::Focused;
    return JogButton::Idle;
}

}  // namespace

void ScanHeldButtons(CPanelDlg& panel, const HoldStyle& style, bool holdMode, std::span<QPushButton* const> buttons,
                     std::span<const int> chordsHeld, const std::function<bool(int index)>& jog) {
    if (!holdMode) {
        panel.EndHoldMove();
        return;
    }
    std::vector<JogButton> looks;
    // The looks follow the order of the buttons, so the indexes in decision.run are button indexes
    // for jog.
    for (const QPushButton* b : buttons) looks.push_back(LookOf(b));
    const HoldDecision decision = DecideHold(style, looks, panel.HoldMove(), chordsHeld);
    // The stop goes out before another held button's move: sent after it, the stop would
    // end that one too.
    if (decision.cancel) {
        // With no adapter the cancel is skipped, yet the panel still drops its move.
        WithController([](C3DAllController& c) { return c.cancelJob(); }, false);
        panel.HoldMoveEnded();
    }
    for (const int index : decision.run)
        if (jog(index)) panel.HoldMoveSent({index, false});
}

bool CoverAllowsMotion(const PageTools& tools, int coverBit) {
    // -1 stands both for no adapter and for a failed read, and either one refuses.
    const int sensors = WithController([](C3DAllController& c) { return c.getSensorBits(); }, -1);
    if (sensors == -1) {
        tools.Message(kSensorsUnreadable);
        return false;
    }
    // With coverBit 0x4, a sensor word 0x6 refuses and 0x3 allows.
    if (sensors & coverBit) {
        tools.Message(kCoverOpenText);
        return false;
    }
    return true;
}

LongJob::LongJob(PageTools& tools) : m_tools(tools), m_box(new CProcessDlg()) {
    // The box shows over the page as soon as the job is constructed; the job owns it and deletes
    // it on destruction, after closing it.
    m_box->ShowProgress(&tools.Page(), kStopText);
}

LongJob::~LongJob() {
    Close();
    delete m_box;
}

int LongJob::Wait() { return m_tools.WaitJobComplete(*m_box); }

void LongJob::Close() { m_box->DestroyWindow(); }

void WriteSerial(PageTools& tools, const QString& serial) {
    // The length is checked on the Latin-1 bytes, so "ABC1234" is written and "ABC123" is refused
    // with a message.
    const QByteArray text = serial.toLatin1();
    if (text.size() != 7) {
        tools.Message("Serial Number should be 7 letters");
        return;
    }
    const bool written =
        WithController([&](C3DAllController& c) { return c.setSerialNumber(text.constData()); }, false);
    // The outcome goes to the printer-name log, both when the write succeeds and when it fails.
    tools.LogP(written ? "Write the serial" : "Failed to write the serial");
}

}  // namespace tecuma
