// The progress, firmware-install and report boxes as real widgets, offscreen.
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tecuma/C3DAllController.h"
#include "tecuma/Prompt.h"
#include "tecuma/app/ProgressBox.h"
#include "tecuma/app/ReportDlg.h"
#include "tests/support/tecuma/QtTestApp.h"
#include "tests/support/tecuma/RecordingAdapter.h"
#include "tests/support/tecuma/TempFolder.h"

namespace {

// The owner window of a job, as a page's top-level window.
class Owner : public ::testing::Test {
protected:
    // Jobs are given the child page, and the tests check that the page's top-level window is the
    // one disabled and later restored.
    void SetUp() override {
        owner_.resize(300, 200);
        owner_.show();
        page_ = new QWidget(&owner_);
        page_->show();
    }
    // Finds the button by its object name; returns nullptr if the box has none.
    QPushButton* CancelOf(QWidget& box) { return box.findChild<QPushButton*>("cancel"); }

    QWidget owner_;
    // Owned by owner_ through its Qt parent, so it is deleted along with it.
    QWidget* page_ = nullptr;
};

}  // namespace

TEST_F(Owner, ProgressBoxKeepsCancelUsableWhileItsOwnerIsDisabled) {
    CProcessDlg box;
    // Disabling the owner also makes page_ report itself disabled, because Qt counts a widget
    // disabled whenever an ancestor is.
    ASSERT_TRUE(box.ShowProgress(page_, "When you want to stop, please click the cancel button."));
    EXPECT_FALSE(owner_.isEnabled());
    EXPECT_FALSE(page_->isEnabled());
    EXPECT_EQ(box.findChild<QPlainTextEdit*>("text")->toPlainText(),
              "When you want to stop, please click the cancel button.");

    // Enter and Escape do not end the box.
    QTest::keyClick(&box, Qt::Key_Escape);
    // Neither Escape nor Return ends the box or counts as a cancel.
    QTest::keyClick(&box, Qt::Key_Return);
    EXPECT_FALSE(box.CancelPressed());
    EXPECT_TRUE(box.isVisible());

    QPushButton* cancel = CancelOf(box);
    ASSERT_NE(cancel, nullptr);
    EXPECT_TRUE(cancel->isEnabled());
    // Cancel records the press and hides the box, but the job's owner stays disabled.
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_TRUE(box.CancelPressed());
    EXPECT_FALSE(box.isVisible());
    EXPECT_FALSE(owner_.isEnabled()) << "the owner waits for the caller to end the job";

    // Only DestroyWindow, or the box's destructor, gives the owner back its input.
    box.DestroyWindow();
    EXPECT_TRUE(owner_.isEnabled());
    EXPECT_TRUE(page_->isEnabled());
}

TEST_F(Owner, CloseBoxCancelsAndTheEndOfTheBoxFreesTheOwner) {
    {
        CProcessDlg box;
        ASSERT_TRUE(box.ShowProgress(page_, "waiting"));
        // The close box counts as Cancel. ClearCancel resets the flag so the same box can serve a
        // later wait.
        box.close();
        EXPECT_TRUE(box.CancelPressed());
        box.ClearCancel();
        EXPECT_FALSE(box.CancelPressed());
    }
    // Ending the box's scope alone re-enables the owner.
    EXPECT_TRUE(owner_.isEnabled()) << "destroyed without DestroyWindow";

    // An owner that was disabled before stays disabled afterwards.
    owner_.setEnabled(false);
    {
        // The box restores only what it changed: an owner disabled beforehand stays disabled,
        // while Cancel still works.
        CProcessDlg box;
        ASSERT_TRUE(box.ShowProgress(page_, "waiting"));
        EXPECT_TRUE(CancelOf(box)->isEnabled());
        box.DestroyWindow();
    }
    EXPECT_FALSE(owner_.isEnabled());
}

TEST_F(Owner, PumpServesTimersAndCancelDuringAJob) {
    CProcessDlg box;
    ASSERT_TRUE(box.ShowProgress(page_, "waiting"));
    int ticks = 0;
    QTimer timer;
    // A zero-interval timer fires on each pass of event processing, so ticks above 0 shows that
    // PumpMessages serves timers.
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();
    // A click posted as the user would make it reaches Cancel inside the caller's loop.
    QMetaObject::invokeMethod(CancelOf(box), &QPushButton::click, Qt::QueuedConnection);
    for (int pass = 0; pass < 100 && !box.CancelPressed(); ++pass)
        box.PumpMessages();
    EXPECT_TRUE(box.CancelPressed());
    EXPECT_GT(ticks, 0);

    box.DestroyWindow();
    const int before = ticks;
    // Once the box is gone, PumpMessages processes nothing, so the zero-interval timer stays
    // unserved.
    box.PumpMessages();
    EXPECT_EQ(ticks, before) << "no pumping once the box is gone";
}

TEST_F(Owner, FirmwareBoxOffersNoWayToCancel) {
    CUpFirmDlg box;
    ASSERT_TRUE(box.ShowProgress(page_, "Installing firmware..."));
    EXPECT_FALSE(owner_.isEnabled());
    // There is no close box, and the Cancel button is both hidden and disabled.
    EXPECT_FALSE(box.windowFlags() & Qt::WindowCloseButtonHint);
    QPushButton* cancel = CancelOf(box);
    ASSERT_NE(cancel, nullptr);
    EXPECT_FALSE(cancel->isVisible());
    EXPECT_FALSE(cancel->isEnabled());

    // Neither close nor Escape ends the firmware box or records a cancel.
    box.close();
    QTest::keyClick(&box, Qt::Key_Escape);
    EXPECT_TRUE(box.isVisible());
    EXPECT_FALSE(box.CancelPressed());

    // The bar runs from 0 to 100, the same as a percentage.
    QProgressBar* progress = box.Progress();
    EXPECT_EQ(progress->minimum(), 0);
    EXPECT_EQ(progress->maximum(), 100);
    EXPECT_EQ(box.findChild<QPlainTextEdit*>("text")->toPlainText(), "Installing firmware...");
    box.SetText("Verifying");
    progress->setValue(100);
    // The new text must be shown once PumpMessages has run.
    box.PumpMessages();
    EXPECT_EQ(box.findChild<QPlainTextEdit*>("text")->toPlainText(), "Verifying");
    box.DestroyWindow();
    EXPECT_TRUE(owner_.isEnabled());
}

// The expected names join the model code after the first space with its hyphen removed, the
// serial, the date and the time. An empty model or serial leaves nothing between the hyphens.
TEST(ReportName, ModelCodeSerialDateAndTime) {
    // Zero-initialised; std::tm counts years from 1900 and months from zero.
    std::tm t {};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 0;
    t.tm_mday = 5;
    t.tm_hour = 9;
    t.tm_min = 7;
    struct Case {
        const char* model;
        const char* serial;
        const char* name;
    };
    const Case cases[] = {
        {"Halvik KTR-6H", "K0001", "KTR6H-K0001-20260105-0907.txt"},
        {"Halvik VSP-30T", "", "VSP30T--20260105-0907.txt"},  // serial unreadable
        {"", "", "--20260105-0907.txt"},                      // no adapter
    };
    for (const Case& c : cases)
        EXPECT_EQ(tecuma::ReportFileName(c.model, c.serial, t), c.name) << c.model;

    // A trailing ".*" is removed only when something comes before it. A bare ".*" and a path
    // without the wildcard come back unchanged.
    EXPECT_EQ(tecuma::StripWildcardExtension("/r/report.txt.*"), "/r/report.txt");
    EXPECT_EQ(tecuma::StripWildcardExtension(".*"), ".*");
    EXPECT_EQ(tecuma::StripWildcardExtension("/r/report.txt"), "/r/report.txt");
}

namespace {

// The adapter of a machine whose serial number is fixed.
tecumatest::RecordingAdapter* SerialAdapter() {
    // A recorded machine that answers a fixed model name and serial number. The raw pointer is
    // handed to setController.
    auto machine = std::make_shared<tecumatest::Recording>();
    machine->on.getModelName = tecumatest::Returns(std::string("Halvik KTR-6H"));
    machine->on.getSerialNumber = tecumatest::AnswersText("K0042");
    return new tecumatest::RecordingAdapter(machine);
}

// Read in binary mode, so \r\n is compared byte for byte; a missing file reads as an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace

TEST(ReportDialog, SavesTheGivenReportUnderTheChosenPath) {
    TempFolder folder("report");
    tecuma::ScriptedPrompt prompt;
    tecuma::PromptScope scope(prompt);
    // A controller with a fixed serial stays installed while the dialog lives; it is removed at
    // the end of the test.
    setController(SerialAdapter());

    const QString report = "System report\r\nline 1: ok\r\n";
    CReportDlg dialog(report, nullptr);
    // Edits in the window are not what is saved.
    dialog.findChild<QPlainTextEdit*>("reportEdit")->setPlainText("edited");

    const std::string plain = folder.Path() + "/plain.txt";
    const std::string wildcard = folder.Path() + "/wild.txt";
    // The prompt answers the four Save clicks in order: a plain path, a path ending in ".*", an
    // empty name (cancel), and a path in a folder that does not exist.
    prompt.fileNames = {QString::fromStdString(plain), QString::fromStdString(wildcard + ".*"), QString(),
                        QString::fromStdString(folder.Path() + "/missing/x.txt")};
    QPushButton* save = dialog.findChild<QPushButton*>("save");
    QTest::mouseClick(save, Qt::LeftButton);
    QTest::mouseClick(save, Qt::LeftButton);
    QTest::mouseClick(save, Qt::LeftButton);  // cancelled: nothing written
    EXPECT_TRUE(prompt.messages.isEmpty());
    QTest::mouseClick(save, Qt::LeftButton);  // a folder that does not exist

    EXPECT_EQ(ReadFile(plain), report.toStdString());
    EXPECT_EQ(ReadFile(wildcard), report.toStdString());
    EXPECT_FALSE(std::filesystem::exists(wildcard + ".*"));
    ASSERT_EQ(prompt.messages.size(), 1);
    // The one message is the system's text for ENOENT from the failed save.
    EXPECT_EQ(prompt.messages[0], QString::fromLocal8Bit(std::strerror(ENOENT)));
    // Exactly two files exist, the plain and the wildcard one; the cancelled and the failed saves
    // leave nothing behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 2);
    setController(nullptr);
}

TEST(ReportDialog, SavesTheMachinesBytesAsTheyCame) {
    TempFolder folder("report-bytes");
    tecuma::ScriptedPrompt prompt;
    tecuma::PromptScope scope(prompt);
    // A report holding bytes past ASCII, shown one character per byte.
    const std::string bytes = "Spindle 25\xB0" "C\r\nOperator: Ren\xE9\r\n";
    // Latin-1 maps each byte to one character, so the file matching bytes shows that saving writes
    // each character back as its single byte.
    CReportDlg dialog(QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size())), nullptr);
    const std::string path = folder.Path() + "/report.txt";
    prompt.fileNames = {QString::fromStdString(path)};
    // Calls the slot directly, without a button click.
    dialog.OnBnClickedSave();
    EXPECT_TRUE(prompt.messages.isEmpty());
    EXPECT_EQ(ReadFile(path), bytes);
}

// A message box stands over the window the user is looking at, and never over a window
// that a waiting box holds disabled (a box owned by it could not be answered).
TEST_F(Owner, PromptsStandOverTheWindowTheUserSees) {
    // With no box showing, the registered main window owns prompts.
    tecuma::SetMainWindow(&owner_);
    EXPECT_EQ(tecuma::PromptOwner(), &owner_);
    {
        CProcessDlg box;
        ASSERT_TRUE(box.ShowProgress(page_, "text"));
        EXPECT_EQ(tecuma::PromptOwner(), &box);
        QTest::mouseClick(CancelOf(box), Qt::LeftButton);
        // Cancelled and hidden, the box no longer takes input, and the owner is still disabled, so
        // no window qualifies.
        EXPECT_EQ(tecuma::PromptOwner(), nullptr) << "cancelled, hidden, and still holding the owner disabled";
        box.DestroyWindow();
        EXPECT_EQ(tecuma::PromptOwner(), &owner_);
    }

    // A modal dialog over the main dialog, then a waiting box over the modal dialog.
    QDialog modal(&owner_);
    QWidget* seenOverModal = nullptr;
    QWidget* seenOverBox = nullptr;
    QWidget* boxShown = nullptr;
    // Runs inside modal.exec's event loop, while the modal dialog is active.
    QTimer::singleShot(0, [&] {
        seenOverModal = tecuma::PromptOwner();
        CProcessDlg box;
        box.ShowProgress(&modal, "text");
        // Kept only to compare addresses; the box is destroyed when the lambda returns.
        boxShown = &box;
        seenOverBox = tecuma::PromptOwner();
        box.DestroyWindow();
        // Ends exec, so the test continues after the modal loop.
        modal.accept();
    });
    modal.exec();
    EXPECT_EQ(seenOverModal, &modal);
    EXPECT_EQ(seenOverBox, boxShown);
    // With the modal dialog and the box gone, the main window owns prompts again.
    EXPECT_EQ(tecuma::PromptOwner(), &owner_);
    tecuma::SetMainWindow(nullptr);
}

TEST(QtPrompt, CaptionIconAndTheButtonEnterPresses) {
    struct Row {
        tecuma::Prompt::Buttons buttons;
        tecuma::Prompt::Icon icon;
        tecuma::Prompt::Default preset;
        QMessageBox::Icon shownIcon;
        tecuma::Prompt::Answer enter;
    };
    using P = tecuma::Prompt;
    // Exclamation shows as Warning, Stop as Critical and None as NoIcon. Default::First or Second
    // picks the button that Return presses.
    const Row rows[] = {
        {P::Buttons::Ok, P::Icon::Information, P::Default::First, QMessageBox::Information, P::Answer::Ok},
        {P::Buttons::YesNo, P::Icon::Question, P::Default::First, QMessageBox::Question, P::Answer::Yes},
        {P::Buttons::YesNo, P::Icon::None, P::Default::Second, QMessageBox::NoIcon, P::Answer::No},
        {P::Buttons::YesNo, P::Icon::Information, P::Default::Second, QMessageBox::Information, P::Answer::No},
        {P::Buttons::OkCancel, P::Icon::Exclamation, P::Default::First, QMessageBox::Warning, P::Answer::Ok},
        {P::Buttons::Ok, P::Icon::Stop, P::Default::First, QMessageBox::Critical, P::Answer::Ok},
    };
    for (const Row& row : rows) {
        QString caption;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        // Fires once message() has started its modal loop. A failed ASSERT here only leaves the
        // lambda.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            caption = box->windowTitle();
            icon = box->icon();
            QTest::keyClick(box, Qt::Key_Return);
        });
        tecuma::QtPrompt prompt;
        // The caption is always Tecuma, whatever the buttons or icon.
        EXPECT_EQ(prompt.message("Question?", row.buttons, row.icon, row.preset), row.enter);
        EXPECT_EQ(caption, "Tecuma");
        EXPECT_EQ(icon, row.shownIcon);
    }
}

// With no window that takes input (a cancelled box still holding the main dialog), a
// message stands on its own above every window rather than under a disabled one.
TEST_F(Owner, MessageWithNoUsableOwnerStaysOnTop) {
    tecuma::SetMainWindow(&owner_);
    CProcessDlg box;
    ASSERT_TRUE(box.ShowProgress(page_, "text"));
    QTest::mouseClick(CancelOf(box), Qt::LeftButton);
    QWidget* parent = &owner_;
    bool onTop = false;
    bool enabled = false;
    // Inspects the message box while it is up, then presses Ok so that message() returns.
    QTimer::singleShot(0, [&] {
        auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(shown, nullptr);
        parent = shown->parentWidget();
        onTop = shown->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        enabled = shown->isEnabled();
        shown->button(QMessageBox::Ok)->click();
    });
    tecuma::QtPrompt().message("Cancelled the job", tecuma::Prompt::Buttons::Ok, tecuma::Prompt::Icon::Information,
                               tecuma::Prompt::Default::First);
    // The box has no parent, stays on top of every window, and takes input.
    EXPECT_EQ(parent, nullptr);
    EXPECT_TRUE(onTop);
    EXPECT_TRUE(enabled);
    box.DestroyWindow();
    tecuma::SetMainWindow(nullptr);
}
