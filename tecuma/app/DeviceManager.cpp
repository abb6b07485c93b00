/*
 * Builds the device manager dialog and carries out its scan and the engineer's choice. Refresh
 * makes each scanned model's adapter current in turn through setController and createController.
 * EnumerateModel opens that adapter's queues into m_rows, and the adapter is then dropped.
 * FillList tags each shown row with its m_rows index, so MarkedRow can map the sorted list back to
 * the scan. Connect makes the chosen model's adapter current again and opens its queue. Offline,
 * Close and reject end the dialog with m_connected false. The shared g_pController is the adapter
 * each step replaces.
 */
#include "tecuma/app/DeviceManager.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "tecuma/C3DAllController.h"
#include "tecuma/Prompt.h"

namespace {

constexpr char kReady[] = "ready";
constexpr char kOffline[] = "offline";
constexpr int kColumnWidth = 180;
// Role under which each list item keeps its index into m_rows.
constexpr int kScanIndexRole = Qt::UserRole;

QPushButton* AddButton(QDialog* dialog, QLayout* layout, const char* name, const char* text) {
    auto* button = new QPushButton(text, dialog);
    button->setObjectName(name);
    // The dialog has no default button: Enter must not press one.
    button->setAutoDefault(false);
    layout->addWidget(button);
    return button;
}

}  // namespace

// Built once on first use; scan order follows this list.
const std::vector<std::string>& CDeviceManager::ScanModels() {
    static const std::vector<std::string> models = {"Halvik KTR-72C", "Halvik KTR-6H", "Halvik ZPM-17",
                                                    "Halvik NMR-25", "Halvik VSP-30T"};
    return models;
}

CDeviceManager::CDeviceManager(CLogDlg* log, QWidget* parent)
    : QDialog(parent), m_pLog(log), m_list(new QTreeWidget(this)) {
    setObjectName("deviceManager");
    setWindowTitle("Device Manager");

    m_list->setObjectName("deviceList");
    m_list->setColumnCount(3);
    m_list->setHeaderLabels({"PrinterName", "Status", "Model"});
    for (int column = 0; column < 3; ++column)
        m_list->setColumnWidth(column, kColumnWidth);
    m_list->setRootIsDecorated(false);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSortingEnabled(true);
    m_list->sortByColumn(0, Qt::AscendingOrder);
    m_list->header()->setSortIndicatorShown(false);
    // Rows stay sorted by printer name, ascending; clicking a header cannot change the order.
    m_list->header()->setSectionsClickable(false);
    m_list->setMinimumSize(560, 310);

    auto* buttons = new QHBoxLayout;
    QPushButton* connectButton = AddButton(this, buttons, "connect", "Connect");
    QPushButton* refresh = AddButton(this, buttons, "refresh", "Refresh");
    QPushButton* offline = AddButton(this, buttons, "offline", "Offline");
    QPushButton* close = AddButton(this, buttons, "close", "Close");
    connect(connectButton, &QPushButton::clicked, this, [this] { OnBnClickedConnect(); });
    connect(refresh, &QPushButton::clicked, this, [this] { OnBnClickedRefresh(); });
    connect(offline, &QPushButton::clicked, this, [this] { OnBnClickedOffline(); });
    connect(close, &QPushButton::clicked, this, [this] { OnBnClickedClose(); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Select Device to connect", this));
    layout->addWidget(m_list);
    layout->addLayout(buttons);

    // While the device manager is open only its own scanning adapters exist.
    setController(nullptr);
    m_connected = false;
    // The constructor scans at once, so the list is filled before the dialog is shown.
    OnBnClickedRefresh();
}

int CDeviceManager::EnumerateModel(const std::string& modelName) {
    // Without an adapter the count is -1 and the loop adds nothing. Queues with a null name are
    // skipped but still counted, so the return can exceed the rows added.
    const int count = g_pController ? g_pController->enumPrinters() : -1;
    for (int i = 0; i < count; ++i) {
        // The queue keeps its own name whatever its length: opening it under the model
        // name could open another machine.
        const char* name = g_pController->getPrinterNameAt(i);
        if (!name)
            continue;
        // Each listed queue is opened during the scan; whether that worked becomes its status.
        const bool ready = g_pController->connect(name);
        m_rows.push_back({QString::fromUtf8(name), ready ? kReady : kOffline, QString::fromStdString(modelName)});
    }
    return count;
}

void CDeviceManager::OnBnClickedRefresh() {
    m_list->clear();
    m_rows.clear();
    for (const std::string& model : ScanModels()) {
        setController(createController(model));
        // A model whose adapter cannot be made ends the scan there. Rows already gathered stay in
        // m_rows but are never shown, so the list stays empty and no adapter is current.
        if (!g_pController) {
            tecuma::prompt().message("Failed to create controller");
            return;
        }
        EnumerateModel(model);
        // After every model its adapter is dropped, so a finished refresh leaves no adapter
        // current.
        setController(nullptr);
    }
    FillList();
}

void CDeviceManager::FillList() {
    for (size_t i = 0; i < m_rows.size(); ++i) {
        auto* item = new QTreeWidgetItem({m_rows[i].printer, m_rows[i].status, m_rows[i].model});
        // The list sorts its rows; each remembers its scan row.
        item->setData(0, kScanIndexRole, static_cast<int>(i));
        m_list->addTopLevelItem(item);
    }
    if (m_list->topLevelItemCount() > 0)
        m_list->setCurrentItem(m_list->topLevelItem(0));
}

const CDeviceManager::Row* CDeviceManager::MarkedRow() const {
    const QTreeWidgetItem* item = m_list->currentItem();
    if (!item)
        return nullptr;
    const int index = item->data(0, kScanIndexRole).toInt();
    // An index outside m_rows yields null instead of a row.
    return index >= 0 && static_cast<size_t>(index) < m_rows.size() ? &m_rows[index] : nullptr;
}

void CDeviceManager::OnBnClickedConnect() {
    const Row* row = MarkedRow();
    if (!row) {
        tecuma::prompt().message("Device is not selected.");
        return;
    }
    if (row->status == kOffline) {
        tecuma::prompt().message("Device is offline.");
        return;
    }
    setController(nullptr);
    setController(createController(row->model.toStdString()));
    if (!g_pController) {
        tecuma::prompt().message("Failed to create controller");
        return;
    }
    // The dialog is accepted even when opening fails; m_model and m_connected then keep their
    // earlier values.
    if (g_pController->connect(row->printer.toUtf8().constData())) {
        m_model = row->model;
        m_connected = true;
    }
    accept();
}

void CDeviceManager::OnBnClickedOffline() {
    const Row* row = MarkedRow();
    if (!row) {
        tecuma::prompt().message("Device is not selected.");
        return;
    }
    // Only an offline row records its model. Example: Offline on a "ready" row leaves m_model as
    // it was.
    if (row->status == kOffline)
        m_model = row->model;
    m_connected = false;
    // Calling QDialog::reject directly skips the override, which would re-enter OnBnClickedClose
    // and loop back here.
    QDialog::reject();
}

void CDeviceManager::OnBnClickedClose() {
    // With a row marked, Close behaves exactly as Offline.
    if (MarkedRow()) {
        OnBnClickedOffline();
        return;
    }
    m_connected = false;
    QDialog::reject();
}

// Escape and the close box arrive here through QDialog's reject.
void CDeviceManager::reject() { OnBnClickedClose(); }

void CDeviceManager::keyPressEvent(QKeyEvent* event) {
    // Enter presses the focused button; while no button has the focus it ends the
    // dialog with nothing chosen.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        // When the list holds the focus, Enter accepts the dialog; m_model and m_connected keep
        // their values.
        if (auto* button = qobject_cast<QPushButton*>(focusWidget()))
            button->click();
        else
            QDialog::accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
