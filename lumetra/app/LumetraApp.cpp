/*
 * Runs the calibration program: InitInstance reads the preferences, points the save folder of a
 * command-line model at its production folder and runs the main dialog; ExitInstance saves the
 * preferences and releases the cameras and projectors. The environment lets tests replace the
 * prompt, clock, cameras, displays, USB tree, printer port lookup and dialog loop, and anything
 * left null falls back to the real one. SetupProjectors walks the USB tree from the printer's
 * queue up to its hub, reads the monitor keys of the hub's ports and opens an output for each key
 * the model uses.
 */
#include "lumetra/app/LumetraApp.h"

#include "lumetra/app/LumetraDlg.h"
#include "lumetra/app/MachineInfo.h"
#include "lumetra/core/PjCtrlDisplay.h"

#include "platform/SharedFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <array>

const char kCameraInitFailed[] = "Camera initialization failed.";
const char kProjectorInitFailed[] =
    "Projector initialization failed due to one of the following reasons.\n"
    "    - Screen resolution is duplicated\n"
    "    - The projector is not connected\n"
    "    - Others";

namespace {

// One key per hub port in SetupProjectors.
constexpr int kHubPorts = 4;

// The model of a printer name of the table, compared byte for byte; empty otherwise.
std::string ModelOfPrinter(const std::string& printerName) {
    // Returns the table's own name, so a match gives the model as the table spells it.
    for (const auto& info : MachineInfoTable)
        if (PrinterNameOfModel(info.name) == printerName)
            return info.name;
    return {};
}

}  // namespace

std::string ProductionSaveDir(const std::string& model) { return DefaultSaveDir() + "/" + model; }

bool EnsureDirectoryPath(const std::string& path) {
    // The user's own results: private at every level made, even a missing ~/.local.
    return halvik::EnsurePrivateDirectory(path);
}

CLumetraApp::CLumetraApp(LumetraEnvironment environment) : m_env(std::move(environment)) {
    // The own prompt is made only when none is given; m_prompt then points to whichever exists.
    if (!m_env.prompt)
        m_ownPrompt = std::make_unique<lumetra::QtPrompt>();
    m_prompt = m_env.prompt ? m_env.prompt : m_ownPrompt.get();
    m_clock = m_env.clock ? m_env.clock : &halvik::SystemClock();
}

CLumetraApp::~CLumetraApp() = default;

QString CLumetraApp::ProfilePath() const {
    return m_env.profilePath.isEmpty() ? DefaultProfilePath() : m_env.profilePath;
}

bool CLumetraApp::InitInstance(const QStringList& arguments) {
    // Only the first argument is read; production mode is set for any non-empty model, even one
    // rejected below.
    const std::string model = arguments.isEmpty() ? std::string() : arguments.front().toStdString();
    g_bProductionMode = !model.empty();
    {
        // Scoped so the settings object is gone before the dialog runs.
        QSettings profile(ProfilePath(), QSettings::IniFormat);
        m_Preference.Load(profile);
    }

    // A model counts only when its printer name matches a table entry; a non-empty model that
    // matches none ends InitInstance before any dialog.
    const std::string productionModel = ModelOfPrinter(PrinterNameOfModel(model));
    if (!productionModel.empty()) {
        // Made now, so the first capture of the run finds it; a folder that cannot be made
        // is reported by the capture's own check.
        m_Preference.SaveDir = ProductionSaveDir(productionModel);
        EnsureDirectoryPath(m_Preference.SaveDir);
    }
    else if (!model.empty())
        return false;

    CLumetraDlg dialog(*this, QString::fromStdString(model));
    if (m_env.runMainDialog) {
        m_env.runMainDialog(dialog);
    } else {
        // Without a test hook the dialog is initialised here, then shown until it closes.
        dialog.OnInitDialog();
        dialog.exec();
    }
    return false;
}

int CLumetraApp::ExitInstance() {
    {
        // The scope ends the settings object, which writes the preferences out before the devices
        // are released.
        QSettings profile(ProfilePath(), QSettings::IniFormat);
        m_Preference.Save(profile);
    }
    m_pCameraArrayCtrl.reset();
    m_PjCtrls.clear();
    return 0;
}

bool CLumetraApp::SetupCamera() {
    // The earlier set is released before the new one is made, so two sets never exist at once.
    m_pCameraArrayCtrl.reset();
    m_pCameraArrayCtrl = m_env.createCameras ? m_env.createCameras() : std::make_unique<CVCCameraArrayCtrl>();
    // A null factory result and a failed Init both prompt and leave m_pCameraArrayCtrl empty.
    if (m_pCameraArrayCtrl && m_pCameraArrayCtrl->Init(1, cv::Size(kCameraWidth, kCameraHeight)))
        return true;
    m_pCameraArrayCtrl.reset();
    Prompt().Message(kCameraInitFailed, lumetra::Prompt::Icon::Stop);
    return false;
}

int CLumetraApp::SetupProjectors(const std::string& printerName) {
    m_PjCtrls.clear();

    // Each step of the chain runs only when the one before succeeded.
    std::array<int, kHubPorts> keys{0, 0, 0, 0};
    const std::shared_ptr<IUsbTree> usb = m_env.usb ? m_env.usb : std::make_shared<CSysfsUsbTree>();
    const PrinterPortLookup ports = m_env.printerPorts ? m_env.printerPorts : SpoolerPrinterPortLookup();
    std::string printerId, deviceId, hubId;
    // Printer device from the queue's port, then its parent device, then that device's hub, then
    // the hub's monitor keys; keys stay 0 when any step fails, and a failed key read clears what
    // it wrote.
    if (GetPrinterDeviceInstanceId(PrinterQueueName(printerName), printerId, ports, *usb) &&
        GetPrinterParentDeviceId(*usb, printerId, deviceId) && GetUsbParentDeviceId(*usb, deviceId, hubId) &&
        !GetProjectorMonitorKeys(*usb, hubId, deviceId, keys)) {
        keys.fill(0);
    }

    std::array<int, 2> chosen{0, 0};
    // Skips 0 and -1 and keeps the last other key, so keys {5, 0, 7, -1} choose 7.
    if (printerName == PrinterNameOfModel("LQB-40")) {
        // The projector is on the highest-numbered port that holds a monitor.
        for (int key : keys)
            if (key != 0 && key != -1)
                chosen[0] = key;
    } else if (printerName == PrinterNameOfModel("VSP-30T")) {
        // Ports 1 and 3; a zero key is skipped below, and printers of any other model get no
        // outputs.
        chosen = {keys[0], keys[2]};
    }

    const CProjectionParam& projection = m_Preference.CaptParam.ProjectionParam;
    for (int key : chosen) {
        if (key == 0)
            continue;
        auto output = std::make_shared<CFlippableEnabledDispPjCtrl>(m_env.displays, *m_clock);
        // The first failure prompts and stops; outputs made before it are kept and opened.
        if (output->SetDisplayMode(projection, key) != PJ_OK) {
            Prompt().Message(kProjectorInitFailed, lumetra::Prompt::Icon::Stop);
            break;
        }
        m_PjCtrls.push_back(std::move(output));
    }
    // Windows open only after every chosen output's display mode is set.
    for (const auto& output : m_PjCtrls)
        output->OpenWindow(projection);
    // Can be fewer than the keys chosen when a display mode failed.
    return int(m_PjCtrls.size());
}
