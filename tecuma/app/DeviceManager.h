#pragma once
// The modal dialog in which the engineer picks the machine to work on: it scans every
// listed model's printer queues through that model's adapter, lists each queue as
// "ready" (it could be opened) or "offline", and connects the chosen one or leaves a
// model chosen for offline work.
#include <QDialog>
#include <QString>

#include <string>
#include <vector>

class CLogDlg;
class QTreeWidget;

class CDeviceManager : public QDialog {
public:
    // The models scanned, in scan order (the KTR-6 is not scanned).
    static const std::vector<std::string>& ScanModels();

    // Drops any current adapter and scans at once.
    explicit CDeviceManager(CLogDlg* log, QWidget* parent = nullptr);

    // The chosen model; empty when none was chosen.
    const QString& GetModel() const { return m_model; }
    // True after a successful Connect.
    bool Connected() const { return m_connected; }

    // Lists the printers of the model whose adapter is current; returns their number (0
    // or less adds no rows).
    int EnumerateModel(const std::string& modelName);

    void OnBnClickedConnect();
    void OnBnClickedRefresh();
    void OnBnClickedOffline();
    // Close, Escape and the close box: as Offline on a chosen row; with no row chosen
    // (none listed) the dialog ends without a model, so it can always be left.
    void OnBnClickedClose();

    QTreeWidget* List() const { return m_list; }

protected:
    void reject() override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct Row {
        QString printer;
        QString status;
        QString model;
    };

    void FillList();
    // The scan row of the list's current row; null when no row is chosen.
    const Row* MarkedRow() const;

    // Kept as the dialog is given it; the device manager itself writes no log line.
    [[maybe_unused]] CLogDlg* m_pLog;
    bool m_connected = false;
    QString m_model;
    QTreeWidget* m_list;
    std::vector<Row> m_rows;  // scan order; the list may show them in another
};
