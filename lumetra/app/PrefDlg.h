#pragma once
// The preference dialog: edits a copy of the preferences. Paths change only through their
// Browse buttons; in production mode only the camera-parameter file may change.
#include "lumetra/app/LumetraPrompt.h"
#include "lumetra/app/Preference.h"

#include <QDialog>

class QComboBox;
class QLineEdit;
class QPushButton;

extern const char kCameraParamFilter[];  // string 131
extern const char kSelectSaveDir[];      // string 132
extern const char kSelectWorkDir[];      // string 133

class CPrefDlg : public QDialog {
public:
    explicit CPrefDlg(lumetra::Prompt& prompt, QWidget* parent = nullptr);
    ~CPrefDlg() override;

    // Fills the resolution list, locks what production mode locks, shows the record.
    void OnInitDialog();
    void OnBnClickedBrowseCameraParam();
    void OnBnClickedBrowseSaveDir();
    void OnBnClickedBrowseWorkDir();
    void OnEnKillfocusCrossPoints();
    void OnCbnSelchangeResolution();

    // Set by the caller before the dialog runs; read back after OK.
    bool m_bProduction = false;
    CPreference m_Preference;

protected:
    void accept() override;
    // Data exchange: towards the controls (true) or from them.
    void UpdateData(bool toControls);

private:
    // A folder browser whose choice replaces `folder`.
    void BrowseFolder(const char* title, std::string& folder);

    lumetra::Prompt& m_prompt;
    QLineEdit* m_cameraParam;
    QPushButton* m_browseCameraParam;
    QLineEdit* m_saveDir;
    QPushButton* m_browseSaveDir;
    QLineEdit* m_workDir;
    QPushButton* m_browseWorkDir;
    QLineEdit* m_crossPointsX;
    QLineEdit* m_crossPointsY;
    QComboBox* m_resolution;
};
