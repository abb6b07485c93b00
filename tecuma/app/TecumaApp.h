#pragma once
// The service tool's application object: one instance per user session, the settings
// key, and the main dialog run modally until it closes.
#include <QString>

class CTecumaApp {
public:
    static constexpr char kInstanceLock[] = "Tecuma";
    static constexpr char kOrganization[] = "Halvik Corporation";

    // The folder of the single-instance lock: the user's runtime folder, else the
    // temporary folder.
    static QString LockFolder();

    // Runs the program; false in every case (the program ends after the dialog). A second
    // instance returns at once without a word.
    bool InitInstance();
};
