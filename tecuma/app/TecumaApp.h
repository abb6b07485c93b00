#pragma once
// The service tool's application object: one instance per user session, the settings
// key, and the main dialog run modally until it closes.
#include <QString>

class CTecumaApp {
public:
    static constexpr char kInstanceLock[] = "Tecuma";
    static constexpr char kOrganization[] = "Halvik Corporation";
    // Gives Qt and the single-instance lock a runtime folder no other user can make or
    // change: the one every program of the user takes (halvik::OpenRuntimeFolder), which
    // then becomes $XDG_RUNTIME_DIR, so the device libraries the tool loads still meet the
    // user's other programs, whatever order their sessions begin and end in. The folder
    // is kept open until the program ends.
    // Call before the application object is made. False, with `why` in words, when there
    // is none.
    static bool PrepareRuntimeFolder(QString& why);

    // The folder of the single-instance lock: the runtime folder.
    static QString LockFolder();

    // A signal that asks the program to end (SIGTERM, SIGINT, SIGHUP) ends it as closing
    // the main dialog does: every event loop is left and the destructors run, so the
    // named objects and the lock go. A second such signal ends it at once. Signals the
    // program was started with ignored stay ignored. Needs the application object.
    static void EndOnSignals();

    // Says why the program cannot run: on stderr and in a message box.
    static void Refuse(const QString& why);

    // Runs the program; false in every case (the program ends after the dialog). A second
    // instance returns at once without a word; a lock that cannot be taken for another
    // reason is said (Refuse) and sets ExitCode().
    bool InitInstance();

    // 0, or 1 when the program could not run.
    int ExitCode() const { return m_exitCode; }

private:
    int m_exitCode = 0;
};
