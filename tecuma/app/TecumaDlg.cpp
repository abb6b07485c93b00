#include "tecuma/app/TecumaDlg.h"

#include <algorithm>

#include <QBoxLayout>
#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTimer>

#include "tecuma/C3DAllController.h"
#include "tecuma/Prompt.h"
#include "tecuma/app/DeviceManager.h"
#include "tecuma/app/LogFile.h"

CTecumaDlg* g_pMainDlg = nullptr;

namespace {

// The window opens at this size, or larger when the current model's panel needs more.
constexpr QSize kDialogSize(1005, 700);

constexpr int kMakerPrefixLength = 6;  // "Halvik"
// How often a close that waits for a job looks whether the job has ended.
constexpr int kCloseAfterJobMs = 50;
const char* const kFiveTabs[] = {"Info", "Axis", "SP/ATC", "Output", "Sub"};

bool NeedsSystemModeReset(const QString& model) { return model == "Halvik KTR-6" || model == "Halvik KTR-6H"; }

}  // namespace

QString TecumaCaption(int major, int minor, int patch) {
    return QString(CTecumaDlg::kCaption) + QString::asprintf(" Ver. %d.%d%d", major, minor, patch);
}

CTecumaDlg::CTecumaDlg()
    : m_tab(new QTabBar(this)), m_status(new QLabel("---", this)), m_closeAfterJob(new QTimer(this)) {
    setObjectName("tecumaDlg");
    m_closeAfterJob->setInterval(kCloseAfterJobMs);
    connect(m_closeAfterJob, &QTimer::timeout, this, [this] {
        if (!tecuma::NewestWaitBox()) {
            m_closeAfterJob->stop();
            close();
        }
    });
    setWindowTitle(kCaption);
    resize(kDialogSize);

    m_status->setObjectName("status");
    auto* deviceManager = new QPushButton("Device Manager", this);
    deviceManager->setObjectName("deviceManagerButton");
    deviceManager->setAutoDefault(false);
    connect(deviceManager, &QPushButton::clicked, this, [this] { OnBnClickedDeviceManager(); });
    m_tab->setObjectName("tab");
    m_tab->setExpanding(false);
    connect(m_tab, &QTabBar::currentChanged, this, [this] {
        if (!m_settingUp)
            OnTcnSelchangeTab();
    });

    m_sets = {
        {"Halvik KTR-6", {std::begin(kFiveTabs), std::end(kFiveTabs)},
         {&m_ktr6Info, &m_ktr6Axis, &m_ktr6SpAtc, &m_ktr6Output, &m_ktr6Sub}, &m_ktr6Panel},
        {"Halvik KTR-72C", {std::begin(kFiveTabs), std::end(kFiveTabs)},
         {&m_ktr72cInfo, &m_ktr72cAxis, &m_ktr72cSpAtc, &m_ktr72cOutput, &m_ktr72cSub}, &m_ktr72cPanel},
        {"Halvik KTR-6H", {std::begin(kFiveTabs), std::end(kFiveTabs)},
         {&m_ktr6hInfo, &m_ktr6hAxis, &m_ktr6hSpAtc, &m_ktr6hOutput, &m_ktr6hSub}, &m_ktr6hPanel},
        {"Halvik ZPM-17", {"Info", "Axis", "Output", "Sub"},
         {&m_zpm17Info, &m_zpm17Axis, &m_zpm17Output, &m_zpm17Sub}, &m_zpm17Panel},
        {"Halvik NMR-25", {"Info", "Axis", "SP/ATC", "Adjust", "Output", "Sub"},
         {&m_nmr25Info, &m_nmr25Axis, &m_nmr25SpAtc, &m_nmr25Adjust, &m_nmr25Output, &m_nmr25Sub}, &m_nmr25Panel},
        {"Halvik VSP-30T", {"Info", "Projector", "Sub"}, {&m_vsp30tInfo, &m_vsp30tProjector, &m_vsp30tSub},
         &m_vsp30tPanel},
    };

    // Pages and panels are hidden children from the start; a model's set shows when it
    // is chosen.
    bool created = true;
    for (const ModelSet& set : m_sets) {
        for (CPageDlg* page : set.pages)
            created = created && page->Create(this);
        created = created && set.panel->Create(this, false);
    }
    // Left: the status and Device Manager, the current model's panel at the height its
    // controls need, and the log in the rest. Right: the tabs over the current page. Only
    // the shown page and panel take room; the window grows to what they need.
    auto* left = new QVBoxLayout;
    auto* top = new QHBoxLayout;
    top->addWidget(m_status, 1);
    top->addWidget(deviceManager);
    left->addLayout(top);
    auto* right = new QVBoxLayout;
    right->addWidget(m_tab);
    for (const ModelSet& set : m_sets) {
        for (CPageDlg* page : set.pages)
            right->addWidget(page, 1);
        set.panel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
        left->addWidget(set.panel);
    }
    if (created && m_log.Create(this, m_modelName))
        left->addWidget(&m_log, 1);
    auto* columns = new QHBoxLayout(this);
    columns->setContentsMargins(5, 5, 5, 5);
    // Both columns share what the window gives beyond their needs, so a wider window also
    // widens the log beside the two-column panels.
    columns->addLayout(left, 1);
    columns->addLayout(right, 1);

    g_pMainDlg = this;
    tecuma::setMainDialogLink(this);
    tecuma::SetMainWindow(this);
}

CTecumaDlg::~CTecumaDlg() {
    // A move a panel started must not outlive the window that could stop it.
    for (const ModelSet& set : m_sets)
        set.panel->StopStatusTimer();
    if (g_pController) {
        if (NeedsSystemModeReset(m_modelName))
            g_pController->setSystemMode(0);
        setController(nullptr);
    }
    g_pMainDlg = nullptr;
    if (tecuma::mainDialogLink() == this) tecuma::setMainDialogLink(nullptr);
    tecuma::SetMainWindow(nullptr);
}

void CTecumaDlg::closeEvent(QCloseEvent* event) {
    if (QWidget* box = tecuma::NewestWaitBox()) {
        // The job's loop runs inside this window's event loop: with the window gone it would
        // run on unseen. Closing the box is its Cancel; the loop then ends the job.
        event->ignore();
        box->close();
        m_closeAfterJob->start();
        return;
    }
    m_closeAfterJob->stop();
    QDialog::closeEvent(event);
}

void CTecumaDlg::OnInitDialog() {
    m_connected = false;
    OnBnClickedDeviceManager();

    setWindowTitle(TecumaCaption(TECUMA_VERSION_MAJOR, TECUMA_VERSION_MINOR, TECUMA_VERSION_PATCH));

    // The model code keeps the blank after the maker's name: "Open  KTR-6H Tecuma".
    const QString message = QString("Open %1 Tecuma").arg(m_modelName.mid(kMakerPrefixLength));
    if (m_connected && g_pController)
        m_log.WriteLogLine(QString::fromStdString(g_pController->getModelName()), message, tecuma::kLogPattern);
}

const CTecumaDlg::ModelSet* CTecumaDlg::CurrentSet() const {
    for (const ModelSet& set : m_sets)
        if (m_modelName == set.name)
            return &set;
    return nullptr;
}

std::vector<CPageDlg*> CTecumaDlg::CurrentPages() const {
    const ModelSet* set = CurrentSet();
    return set ? set->pages : std::vector<CPageDlg*>();
}

CPanelDlg* CTecumaDlg::CurrentPanel() const {
    const ModelSet* set = CurrentSet();
    return set ? set->panel : nullptr;
}

std::vector<CPanelDlg*> CTecumaDlg::Panels() const {
    std::vector<CPanelDlg*> panels;
    for (const ModelSet& set : m_sets)
        panels.push_back(set.panel);
    return panels;
}

QString CTecumaDlg::StatusText() const {
    if (m_connected && g_pController)
        return QString::fromStdString(g_pController->getActivePrinterName());
    return m_modelName + kOfflineSuffix;
}

void CTecumaDlg::OnBnClickedDeviceManager() {
    // The user asked to close during a job: opened now, the device manager would stay up
    // after the window, and its Connect would end the program.
    if (m_closeAfterJob->isActive())
        return;
    // A hidden panel must never poll, jog or hold-test another model's machine through
    // the shared adapter: every panel stops (ending a move it started while its adapter
    // still exists) and forgets its machine here, and only the panel of the model
    // connected next starts again.
    for (const ModelSet& set : m_sets) {
        set.panel->StopStatusTimer();
        set.panel->SetConnected(false);
        set.panel->SetMachineLost(false);
        for (CPageDlg* page : set.pages) {
            page->SetConnected(false);
            page->SetMachineLost(false);
        }
    }
    setController(nullptr);
    HideAllPages();

    {
        CDeviceManager manager(&m_log, this);
        manager.exec();
        m_connected = manager.Connected();
        m_modelName = manager.GetModel();
    }
    SetupModelTabs();
    CPanelDlg* panel = CurrentPanel();
    if (panel)
        panel->SetConnected(m_connected);

    if (m_connected && g_pController) {
        m_log.SetModelName(QString::fromStdString(g_pController->getModelName()));
        m_log.WriteLogLine(m_log.ModelName(), "Connected", tecuma::kLogPattern);
        if (panel)
            panel->StartStatusTimer();
    } else {
        m_log.WriteLogLine(m_log.ModelName(), "DisConnected", tecuma::kLogPattern);
    }
    m_status->setText(StatusText());
}

void CTecumaDlg::SetConnection(bool connected, const QString& modelName) {
    CPanelDlg* panel = CurrentPanel();
    // The adapter is about to go: a move the panel started is stopped while it still can be.
    if (panel && !connected)
        panel->EndHoldMove();
    m_connected = connected;
    if (!modelName.isEmpty())
        m_modelName = modelName;
    for (CPageDlg* page : CurrentPages())
        page->SetConnected(m_connected);
    panel = CurrentPanel();
    if (panel) {
        panel->SetConnected(m_connected);
        // A panel that found itself offline meanwhile may have stopped its refresh.
        if (m_connected && g_pController)
            panel->StartStatusTimer();
    }
    m_status->setText(StatusText());
}

void CTecumaDlg::ConnectionLost() {
    CPanelDlg* panel = CurrentPanel();
    if (panel)
        panel->EndHoldMove();
    m_connected = false;
    for (CPageDlg* page : CurrentPages())
        page->SetMachineLost(true);
    if (panel) {
        panel->SetMachineLost(true);
        // The next refresh shows the panel offline, also where it had stopped refreshing.
        panel->StartStatusTimer();
    }
    m_status->setText(StatusText());
}

void CTecumaDlg::HideAllPages() {
    m_settingUp = true;
    while (m_tab->count() > 0)
        m_tab->removeTab(0);
    m_settingUp = false;
    for (const ModelSet& set : m_sets) {
        for (CPageDlg* page : set.pages)
            page->hide();
        set.panel->hide();
    }
}

bool CTecumaDlg::SetupModelTabs() {
    const QSize before = size();
    const ModelSet* set = CurrentSet();
    if (set) {
        m_settingUp = true;
        for (const char* label : set->tabs)
            m_tab->addTab(label);
        m_settingUp = false;
        for (CPageDlg* page : set->pages)
            page->SetConnected(m_connected);
    }
    OnTcnSelchangeTab();
    if (set) {
        set->panel->show();
        set->panel->SetConnected(m_connected);
    }
    m_status->setText(StatusText());
    FitShownPage(before);
    return true;
}

void CTecumaDlg::OnTcnSelchangeTab() {
    const QSize before = size();
    const std::vector<CPageDlg*> pages = CurrentPages();
    const int selected = m_tab->currentIndex();
    for (int i = 0; i < static_cast<int>(pages.size()); ++i)
        pages[i]->setVisible(i == selected);
    m_tab->setEnabled(true);
    FitShownPage(before);
}

void CTecumaDlg::FitShownPage(const QSize& before) {
    // The new panel and pages take their room now, not at the next paint.
    layout()->activate();
    if (!m_grownFrom.isValid() && size() != before && size().expandedTo(before) == size())
        m_grownFrom = before;
    if (m_grownFrom.isValid()) {
        const QSize wanted = m_grownFrom.expandedTo(minimumSizeHint());
        if (wanted != size())
            resize(wanted);
        if (wanted == m_grownFrom)
            m_grownFrom = QSize();
    }
    // A window that grew in place past the screen's edge moves back onto it.
    if (!isVisible() || !screen())
        return;
    const QRect room = screen()->availableGeometry();
    const QRect frame = frameGeometry();
    QPoint shift;
    if (frame.right() > room.right())
        shift.setX(std::max(room.right() - frame.right(), room.left() - frame.left()));
    if (frame.bottom() > room.bottom())
        shift.setY(std::max(room.bottom() - frame.bottom(), room.top() - frame.top()));
    if (!shift.isNull())
        move(pos() + shift);
}

void CTecumaDlg::StopPanelTimers() {
    if (CPanelDlg* panel = CurrentPanel())
        panel->StopStatusTimer();
}

void CTecumaDlg::EndPanelMove() {
    if (CPanelDlg* panel = CurrentPanel())
        panel->EndHoldMove();
}

void StopPanelTimers() {
    if (g_pMainDlg)
        g_pMainDlg->StopPanelTimers();
}
