#pragma once
// The service tool's main dialog: the log window, one set of pages and a panel per
// machine model, and the tab bar that shows the current model's pages. The connect road
// (at start and on "Device Manager") runs the device manager and rebuilds the tabs.
#include <QDialog>
#include <QString>

#include <vector>

#include "tecuma/app/LogDlg.h"
#include "tecuma/pages/common/MainDialogLink.h"
#include "tecuma/pages/ktr6/KTR6Pages.h"
#include "tecuma/pages/ktr6h/KTR6HPages.h"
#include "tecuma/pages/ktr72c/KTR72CPages.h"
#include "tecuma/pages/nmr25/NMR25Pages.h"
#include "tecuma/pages/vsp30t/VSP30TPages.h"
#include "tecuma/pages/zpm17/ZPM17Pages.h"

class QLabel;
class QTabBar;
class QTimer;

class CTecumaDlg : public QDialog, public tecuma::MainDialogLink {
public:
    static constexpr char kCaption[] = "Halvik Tecuma";
    static constexpr char kOfflineSuffix[] = " OFFLINE-MODE";

    // Builds every page and the log window as hidden children; sets g_pMainDlg and
    // installs itself as the pages' link to the main dialog.
    CTecumaDlg();
    // Puts a KTR-6 or KTR-6H machine back into system mode 0, releases the adapter and
    // clears g_pMainDlg and the pages' link.
    ~CTecumaDlg() override;

    // Runs the connect road, sets the caption with the program's version and logs the
    // opening.
    void OnInitDialog();
    // The connect road; pages re-run it after a parameter put or a firmware installation.
    // Not while a close waits for a job to end: the window goes once it has, and no device
    // manager may stay up without it.
    void OnBnClickedDeviceManager();
    bool SetupModelTabs();
    void HideAllPages();
    void OnTcnSelchangeTab();
    // Stops the current model's panel refresh (the kept timer id stays).
    void StopPanelTimers() override;
    void EndPanelMove() override;

    // Takes a connection that a page made itself (a firmware road reconnecting): the
    // connected flag of the dialog, its pages and panel, and the status label follow it;
    // the panel's status refresh runs again once the machine is back.
    void SetConnection(bool connected, const QString& modelName) override;
    // A page's road lost the machine: the dialog, its pages and panel show the model
    // offline, and the pages' actions tell the user to connect again.
    void ConnectionLost() override;
    // The pages' request to run the connect road again.
    void RunDeviceManager() override { OnBnClickedDeviceManager(); }

    bool Connected() const { return m_connected; }
    const QString& ModelName() const { return m_modelName; }
    CLogDlg& Log() { return m_log; }
    QTabBar* Tabs() const { return m_tab; }
    // The current model's pages in tab order, and its panel; empty/null without a model.
    std::vector<CPageDlg*> CurrentPages() const;
    CPanelDlg* CurrentPanel() const;
    // Every model's panel, shown or not.
    std::vector<CPanelDlg*> Panels() const;

protected:
    // A close while a page waits for a machine job ends the job first: the job's box is
    // cancelled and the window closes once the box is gone. A box that cannot be cancelled
    // (a firmware installation) keeps the window open until the box has gone; the close
    // then goes on, and the device manager the installation would open again stays shut.
    void closeEvent(QCloseEvent* event) override;

private:
    struct ModelSet {
        const char* name;
        std::vector<const char*> tabs;
        std::vector<CPageDlg*> pages;  // in tab order
        CPanelDlg* panel;
    };
    const ModelSet* CurrentSet() const;
    QString StatusText() const;
    // After the shown page or panel changed (the window was `before`): the window takes the
    // room they need now, gives back what an earlier page made it grow by, and stays on
    // its screen.
    void FitShownPage(const QSize& before);

    QTabBar* m_tab;
    QLabel* m_status;
    bool m_connected = false;
    QString m_modelName;
    bool m_settingUp = false;
    QTimer* m_closeAfterJob;
    QSize m_grownFrom;  // the window's size before a page made it grow; invalid when none did
    CLogDlg m_log;

    CKTR6PanelDlg m_ktr6Panel{&m_log};
    CKTR6InfoDlg m_ktr6Info{&m_log};
    CKTR6AxisDlg m_ktr6Axis{&m_log};
    CKTR6SpAtcDlg m_ktr6SpAtc{&m_log};
    CKTR6OutputDlg m_ktr6Output{&m_log};
    CKTR6SubDlg m_ktr6Sub{&m_log};

    CKTR72CPanelDlg m_ktr72cPanel{&m_log};
    CKTR72CInfoDlg m_ktr72cInfo{&m_log};
    CKTR72CAxisDlg m_ktr72cAxis{&m_log};
    CKTR72CSpAtcDlg m_ktr72cSpAtc{&m_log};
    CKTR72COutputDlg m_ktr72cOutput{&m_log};
    CKTR72CSubDlg m_ktr72cSub{&m_log};

    CKTR6HPanelDlg m_ktr6hPanel{&m_log};
    CKTR6HInfoDlg m_ktr6hInfo{&m_log};
    CKTR6HAxisDlg m_ktr6hAxis{&m_log};
    CKTR6HSpAtcDlg m_ktr6hSpAtc{&m_log};
    CKTR6HOutputDlg m_ktr6hOutput{&m_log};
    CKTR6HSubDlg m_ktr6hSub{&m_log};

    CZPM17InfoDlg m_zpm17Info{&m_log};
    CZPM17AxisDlg m_zpm17Axis{&m_log};
    CZPM17OutputDlg m_zpm17Output{&m_log};
    CZPM17PanelDlg m_zpm17Panel{&m_log};
    CZPM17SubDlg m_zpm17Sub{&m_log};

    CNMR25InfoDlg m_nmr25Info{&m_log};
    CNMR25AdjustDlg m_nmr25Adjust{&m_log};
    CNMR25AxisDlg m_nmr25Axis{&m_log};
    CNMR25OutputDlg m_nmr25Output{&m_log};
    CNMR25PanelDlg m_nmr25Panel{&m_log};
    CNMR25SubDlg m_nmr25Sub{&m_log};
    CNMR25SpAtcDlg m_nmr25SpAtc{&m_log};

    CVSP30TInfoDlg m_vsp30tInfo{&m_log};
    CVSP30TProjectorDlg m_vsp30tProjector{&m_log};
    CVSP30TSubDlg m_vsp30tSub{&m_log};
    CVSP30TPanelDlg m_vsp30tPanel{&m_log};

    std::vector<ModelSet> m_sets;
};

// The main dialog while it exists.
extern CTecumaDlg* g_pMainDlg;

// Stops the current model's panel refresh; does nothing without a main dialog.
void StopPanelTimers();

// "Halvik Tecuma Ver. 1.23" for version 1.2.3.
QString TecumaCaption(int major, int minor, int patch);
