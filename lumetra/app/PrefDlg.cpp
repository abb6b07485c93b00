/*
 * Builds the preference dialog: three read-only path fields that change only through Browse
 * buttons asking the Prompt, two integer fields for the checker cross points, and a combo box of
 * projector presets. The dialog edits its m_Preference record. UpdateData(true) copies that record
 * into the controls, and UpdateData(false) reads the paths and counts back. OnInitDialog fills the
 * combo box before loading the controls, so the record and m_bProduction need their values before
 * it runs. Browse and combo handlers write the record directly and refresh the controls, while the
 * count fields are read back whenever their editing ends and once more on OK.
 */
#include "lumetra/app/PrefDlg.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

// Qt matches the pattern in the parentheses against file names.
const char kCameraParamFilter[] = "Camera calibration parameter (*.xml)";
const char kSelectSaveDir[] = "Select save directory.";
const char kSelectWorkDir[] = "Select work directory.";

namespace {

QPushButton* BrowseButton(QWidget* parent, const char* name) {
    auto* button = new QPushButton("Browse...", parent);
    button->setObjectName(name);
    // Enter then goes to OK, made the default below, and not to a Browse button that has the
    // focus.
    button->setAutoDefault(false);
    return button;
}

// Read-only and seen to be: the field takes the window's colour, as the style draws a
// field the user cannot type into, instead of the white of an editable one.
void ShowReadOnly(QLineEdit* edit) {
    edit->setReadOnly(true);
    QPalette colours = edit->palette();
    // Only the active and inactive groups change; the disabled group keeps its own colours.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        colours.setColor(group, QPalette::Base, colours.color(group, QPalette::Window));
    edit->setPalette(colours);
}

// Paths change only through their Browse buttons.
QLineEdit* PathEdit(QWidget* parent, const char* name) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    ShowReadOnly(edit);
    return edit;
}

QLineEdit* CountEdit(QWidget* parent, const char* name) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    // The validator is owned by the field and lets only integer text through; Qt emits
    // editingFinished only for acceptable input.
    edit->setValidator(new QIntValidator(edit));
    return edit;
}

}  // namespace

CPrefDlg::CPrefDlg(lumetra::Prompt& prompt, QWidget* parent)
    : QDialog(parent),
      m_prompt(prompt),
      m_cameraParam(PathEdit(this, "cameraParam")),
      m_browseCameraParam(BrowseButton(this, "browseCameraParam")),
      m_saveDir(PathEdit(this, "saveDir")),
      m_browseSaveDir(BrowseButton(this, "browseSaveDir")),
      m_workDir(PathEdit(this, "workDir")),
      m_browseWorkDir(BrowseButton(this, "browseWorkDir")),
      m_crossPointsX(CountEdit(this, "crossPointsX")),
      m_crossPointsY(CountEdit(this, "crossPointsY")),
      m_resolution(new QComboBox(this)) {
    setObjectName("preferenceDialog");
    setWindowTitle("Preference");
    m_resolution->setObjectName("resolution");

    // Taking the dialog as its argument installs the grid on it; every widget is a child of the
    // dialog, so Qt deletes them all together.
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel("Camera parameter :", this), 0, 0);
    grid->addWidget(m_cameraParam, 0, 1);
    grid->addWidget(m_browseCameraParam, 0, 2);
    grid->addWidget(new QLabel("Save param directory :", this), 1, 0);
    grid->addWidget(m_saveDir, 1, 1);
    grid->addWidget(m_browseSaveDir, 1, 2);
    grid->addWidget(new QLabel("Work directory :", this), 2, 0);
    grid->addWidget(m_workDir, 2, 1);
    grid->addWidget(m_browseWorkDir, 2, 2);
    grid->addWidget(new QLabel("Checker cross points\n/ Projector", this), 3, 0);
    auto* counts = new QHBoxLayout;
    counts->addWidget(new QLabel(":", this));
    counts->addWidget(m_crossPointsX);
    counts->addWidget(new QLabel("X", this));
    counts->addWidget(m_crossPointsY);
    grid->addLayout(counts, 3, 1);
    grid->addWidget(new QLabel("Projector resolution :", this), 4, 0);
    grid->addWidget(m_resolution, 4, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    grid->addWidget(buttons, 5, 0, 1, 3);

    connect(buttons, &QDialogButtonBox::accepted, this, &CPrefDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CPrefDlg::reject);
    connect(m_browseCameraParam, &QPushButton::clicked, this, &CPrefDlg::OnBnClickedBrowseCameraParam);
    connect(m_browseSaveDir, &QPushButton::clicked, this, &CPrefDlg::OnBnClickedBrowseSaveDir);
    connect(m_browseWorkDir, &QPushButton::clicked, this, &CPrefDlg::OnBnClickedBrowseWorkDir);
    connect(m_crossPointsX, &QLineEdit::editingFinished, this, &CPrefDlg::OnEnKillfocusCrossPoints);
    connect(m_crossPointsY, &QLineEdit::editingFinished, this, &CPrefDlg::OnEnKillfocusCrossPoints);
    // activated fires only on a user's choice and not when UpdateData sets the index, so loading
    // the controls never rewrites the preset.
    connect(m_resolution, &QComboBox::activated, this, &CPrefDlg::OnCbnSelchangeResolution);
}

CPrefDlg::~CPrefDlg() {
    // A dialog destroyed while shown hides first, and a count field that had the focus then
    // reports its editing finished: by then the record it would be read into is gone.
    m_crossPointsX->disconnect(this);
    m_crossPointsY->disconnect(this);
}

void CPrefDlg::OnInitDialog() {
    // Cleared first, so a second call does not list the presets twice.
    m_resolution->clear();
    for (int i = 0; i < kPjInfoPresetCount; ++i) {
        tagPJ_INFO preset;
        GetPjInfoPreset(i, preset);
        m_resolution->addItem(QString::fromUtf8(preset.name));
    }
    // Production mode hides the folder Browse buttons and locks the counts and the resolution; the
    // camera parameter keeps its Browse button.
    if (m_bProduction) {
        m_browseSaveDir->hide();
        m_browseWorkDir->hide();
        ShowReadOnly(m_crossPointsX);
        ShowReadOnly(m_crossPointsY);
        m_resolution->setEnabled(false);
    }
    // Runs after the list is filled, because the resolution is selected by finding its name in
    // that list.
    UpdateData(true);
}

void CPrefDlg::UpdateData(bool toControls) {
    if (toControls) {
        m_saveDir->setText(QString::fromStdString(m_Preference.SaveDir));
        m_workDir->setText(QString::fromStdString(m_Preference.WorkDir));
        m_workDir->selectAll();
        m_cameraParam->setText(QString::fromStdString(m_Preference.CameraParam));
        m_cameraParam->selectAll();
        m_crossPointsX->setText(QString::number(m_Preference.CaptParam.CrossPointsX));
        m_crossPointsY->setText(QString::number(m_Preference.CaptParam.CrossPointsY));
        // findText gives -1 for a name missing from the list, which leaves the combo box with
        // nothing selected.
        m_resolution->setCurrentIndex(
            m_resolution->findText(QString::fromUtf8(m_Preference.CaptParam.ProjectionParam.PjInfo.name)));
        return;
    }
    // The resolution is not read back here; OnCbnSelchangeResolution stores it as soon as it is
    // chosen.
    m_Preference.SaveDir = m_saveDir->text().toStdString();
    m_Preference.WorkDir = m_workDir->text().toStdString();
    m_Preference.CameraParam = m_cameraParam->text().toStdString();
    bool ok = false;
    // A field that does not parse as an integer, an empty one for instance, leaves the count held
    // before.
    if (const int x = m_crossPointsX->text().toInt(&ok); ok)
        m_Preference.CaptParam.CrossPointsX = x;
    if (const int y = m_crossPointsY->text().toInt(&ok); ok)
        m_Preference.CaptParam.CrossPointsY = y;
}

void CPrefDlg::accept() {
    // Reads the controls once more, so counts still being edited are stored before the dialog
    // closes.
    UpdateData(false);
    QDialog::accept();
}

void CPrefDlg::OnBnClickedBrowseCameraParam() {
    const QString chosen = m_prompt.OpenFileName(this, QString::fromStdString(m_Preference.CameraParam),
                                                 QString(kCameraParamFilter));
    // A cancelled dialog leaves both the record and the fields as they were.
    if (chosen.isEmpty())
        return;
    m_Preference.CameraParam = chosen.toStdString();
    // Refreshes every control from the record, not only the path field.
    UpdateData(true);
}

// Serves both folder buttons. folder refers into m_Preference, so the chosen path is in the record
// before UpdateData shows it.
void CPrefDlg::BrowseFolder(const char* title, std::string& folder) {
    const QString chosen = m_prompt.FolderName(this, title, QString::fromStdString(folder));
    if (chosen.isEmpty())
        return;
    folder = chosen.toStdString();
    UpdateData(true);
}

void CPrefDlg::OnBnClickedBrowseSaveDir() { BrowseFolder(kSelectSaveDir, m_Preference.SaveDir); }

void CPrefDlg::OnBnClickedBrowseWorkDir() { BrowseFolder(kSelectWorkDir, m_Preference.WorkDir); }

// Stores both counts, although only one field finished editing; the other is read as it stands.
void CPrefDlg::OnEnKillfocusCrossPoints() { UpdateData(false); }

void CPrefDlg::OnCbnSelchangeResolution() {
    const int index = m_resolution->currentIndex();
    // The index is -1 when the combo box has no entries, for example before OnInitDialog fills it.
    if (index < 0)
        return;
    // The list follows the preset order that OnInitDialog added, so the row index is the preset
    // index.
    GetPjInfoPreset(index, m_Preference.CaptParam.ProjectionParam.PjInfo);
}
