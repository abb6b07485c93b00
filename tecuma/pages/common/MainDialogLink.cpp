#include "MainDialogLink.h"

#include "TecumaDlg.h"

namespace tecuma {

namespace {

// The main dialog of the program, while it exists.
class MainDlgLink final : public MainDialogLink {
public:
    void StopPanelTimers() override { ::StopPanelTimers(); }
    void RunDeviceManager() override {
        if (g_pMainDlg) g_pMainDlg->OnBnClickedDeviceManager();
    }
    void SetConnection(bool connected, const QString& modelName) override {
        if (g_pMainDlg) g_pMainDlg->SetConnection(connected, modelName);
    }
};

MainDialogLink* g_link = nullptr;

}  // namespace

MainDialogLink* mainDialogLink() {
    static MainDlgLink mainDlg;
    if (g_link) return g_link;
    return g_pMainDlg ? &mainDlg : nullptr;
}

void setMainDialogLink(MainDialogLink* link) { g_link = link; }

}  // namespace tecuma
