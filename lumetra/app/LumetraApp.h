#pragma once
// The calibration program's application object: the command-line mode, the preferences
// loaded at start and saved at exit, the camera set and the projector outputs, and the
// main dialog run until it closes.
#include "lumetra/app/LumetraPrompt.h"
#include "lumetra/app/Preference.h"
#include "lumetra/core/CameraCtrl.h"
#include "lumetra/core/DisplayIdent.h"
#include "lumetra/core/PjCtrl.h"

#include "platform/Clock.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CLumetraDlg;

// Where the application meets the machine: profile file, prompts, clock, library folder,
// cameras and the display identification. Tests replace what they need.
struct LumetraEnvironment {
    QString profilePath;                // empty: DefaultProfilePath()
    lumetra::Prompt* prompt = nullptr;  // null: Qt's message boxes
    halvik::Clock* clock = nullptr;     // null: the system clock
    std::string libraryFolder;          // empty: beside the program, then the loader's path
    std::function<std::unique_ptr<CCameraArrayCtrl>()> createCameras;  // null: video-capture cameras
    std::shared_ptr<IDisplaySystem> displays;  // null: the X11 display system
    std::shared_ptr<IUsbTree> usb;             // null: sysfs
    PrinterPortLookup printerPorts;            // null: the spooler
    // Runs the main dialog; null: shows it and waits until it closes.
    std::function<void(CLumetraDlg&)> runMainDialog;
};

class CLumetraApp {
public:
    static constexpr int kCameraWidth = kCameraFrameWidth;
    static constexpr int kCameraHeight = kCameraFrameHeight;

    explicit CLumetraApp(LumetraEnvironment environment = {});
    ~CLumetraApp();
    CLumetraApp(const CLumetraApp&) = delete;
    CLumetraApp& operator=(const CLumetraApp&) = delete;

    // Runs the program for the arguments after the program name; always false, so the
    // program ends when the main dialog has closed (or at once for an unknown model).
    bool InitInstance(const QStringList& arguments);
    // Saves the preferences and releases the camera set and the projector outputs.
    int ExitInstance();

    // A set of one camera at 1920 x 1080 in m_pCameraArrayCtrl; replaces any earlier set.
    bool SetupCamera();
    // Opens the outputs of the printer's projectors; the number now held.
    int SetupProjectors(const std::string& printerName);

    lumetra::Prompt& Prompt() const { return *m_prompt; }
    halvik::Clock& Clock() const { return *m_clock; }
    const std::string& LibraryFolder() const { return m_env.libraryFolder; }
    QString ProfilePath() const;

    std::unique_ptr<CCameraArrayCtrl> m_pCameraArrayCtrl;
    std::vector<std::shared_ptr<IPjCtrl>> m_PjCtrls;  // index 0 = projector #1
    CPreference m_Preference;

private:
    LumetraEnvironment m_env;
    std::unique_ptr<lumetra::Prompt> m_ownPrompt;
    lumetra::Prompt* m_prompt;
    halvik::Clock* m_clock;
};

// The save folder of a production run for a model: the model's folder below the user's own
// data folder ("~/.local/share/Halvik Corporation/Lumetra/<model>", XDG_DATA_HOME honoured),
// so the results of every production run stay where the operator finds them.
std::string ProductionSaveDir(const std::string& model);
// Makes the folder and any missing folders above it, each owner-only (the folders are
// the user's own); true when the folder is there and private afterwards.
bool EnsureDirectoryPath(const std::string& path);

extern const char kCameraInitFailed[];     // string 112
extern const char kProjectorInitFailed[];  // string 111
