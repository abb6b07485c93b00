#pragma once
// One opening of the device manager as the main dialog runs it: the scan of every model,
// Connect on the marked row when asked, then the adapter released.
#include <QPushButton>
#include <QTest>

#include "tecuma/C3DAllController.h"
#include "tecuma/app/DeviceManager.h"
#include "tecuma/app/LogDlg.h"

// True when Connect was pressed and connected.
inline bool DeviceManagerRound(CLogDlg& log, bool connect) {
    bool connected = false;
    {
        CDeviceManager manager(&log);
        if (connect) {
            QTest::mouseClick(manager.findChild<QPushButton*>("connect"), Qt::LeftButton);
            connected = manager.Connected();
        }
    }
    setController(nullptr);
    return connected;
}
