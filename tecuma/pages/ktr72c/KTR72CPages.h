#pragma once
// The KTR-72C pages and panel: the five-axis member of the KTR family. Most handlers are
// the family's shared routines; what differs here is the workspace-bound axis runs, the B
// axis and the ATC motor and leaf spring sharing one motor.
#include <QDialog>
#include <QString>

#include <array>

#include "tecuma/app/PageBase.h"
#include "tecuma/pages/common/PageTools.h"
#include "tecuma/pages/ktr6/KTR6Pages.h"
#include "tecuma/pages/ktr/KtrAxisPage.h"
#include "tecuma/pages/ktr/KtrFamily.h"
#include "tecuma/pages/ktr/KtrPages.h"
#include "tecuma/pages/ktr/KtrPanel.h"
#include "tecuma/pages/ktr/KtrSpAtcPage.h"

namespace tecuma {
// Sensor bits of `getSensorBits` on the KTR-72C where they differ from the KTR-6.
namespace ktr72csensor {
constexpr int kAtcBottom = 0x20;
constexpr int kAtcTop = 0x40;
constexpr int kLimitX = 0x100;
constexpr int kLimitY = 0x200;
constexpr int kLimitZ = 0x400;
constexpr int kLimitA = 0x800;
constexpr int kLimitB = 0x1000;
}  // namespace ktr72csensor
constexpr int kKtr72cSensorCount = 11;
// Panel texts of the 11 sensors; `reportAfter` is the changes after which the sensor
// check counts a sensor as done.
extern const KtrSensorRow kKtr72cSensors[kKtr72cSensorCount];
}  // namespace tecuma

class CKTR72CInfoDlg : public tecuma::KtrInfoPage {
public:
    explicit CKTR72CInfoDlg(CLogDlg* log);
};

class CKTR72CAxisDlg : public tecuma::KtrAxisPage {
public:
    explicit CKTR72CAxisDlg(CLogDlg* log);
};

class CKTR72CSpAtcDlg : public tecuma::KtrSpAtcPage {
public:
    explicit CKTR72CSpAtcDlg(CLogDlg* log);

    // Close and Up raise the one ATC motor; Open and Down lower it.
    void OnBnClickedUp();
    void OnBnClickedDown();
};

class CKTR72COutputDlg : public tecuma::KtrOutputPage {
public:
    explicit CKTR72COutputDlg(CLogDlg* log);

    void OnBnClickedSendTestData() override;
};

class CKTR72CSubDlg : public tecuma::KtrAirFlowSubPage {
public:
    explicit CKTR72CSubDlg(CLogDlg* log);
};

// The KTR-6 box's behaviour under the KTR-72C's own identity.
class CKTR72CRepSpAgingDlg : public CKTR6RepSpAgingDlg {
public:
    using CKTR6RepSpAgingDlg::CKTR6RepSpAgingDlg;
};

// The sensor check: the machine moves the detection pin while the user works the
// sensors; each sensor seen switching often enough gets its box checked.
class CKTR72CSensorCheckDlg : public tecuma::KtrSensorCheckBox {
public:
    explicit CKTR72CSensorCheckDlg(QWidget* parent = nullptr);

    void OnBnClickedStart() override;
    // One 300 ms tick.
    void Tick() override;
    bool Done(int sensor) const { return m_sensors[sensor].done; }

private:
    std::array<tecuma::SensorSeen, tecuma::kKtr72cSensorCount> m_sensors{};
};

class CKTR72CPanelDlg : public tecuma::KtrPanel {
public:
    explicit CKTR72CPanelDlg(CLogDlg* log);
};
