#pragma once
// What the pages ask of the main dialog: stop the panel's status timer, run the connect
// road again after a parameter write or a firmware installation, take a connection made
// by a firmware road, and hear that a failed road lost the machine. The main dialog installs itself; with none installed (tests of
// single pages) the requests are dropped.
#include <QString>

namespace tecuma {

class MainDialogLink {
public:
    virtual void StopPanelTimers() = 0;
    // Stops a move the panel started, before the page opens a dialog of its own.
    virtual void EndPanelMove() = 0;
    virtual void RunDeviceManager() = 0;
    virtual void SetConnection(bool connected, const QString& modelName) = 0;
    // The machine is gone until the user connects again through the device manager.
    virtual void ConnectionLost() = 0;

protected:
    ~MainDialogLink() = default;
};

// The installed link, or null.
MainDialogLink* mainDialogLink();
void setMainDialogLink(MainDialogLink* link);

}  // namespace tecuma
