#pragma once
// What the main dialog needs of every page and panel: construction with the log window,
// creation as a hidden child, a connected flag, and for panels the status timer.
#include <QWidget>

class CLogDlg;

class CPageDlg : public QWidget {
public:
    explicit CPageDlg(CLogDlg* log);

    // Makes the page a hidden child of `parent`.
    virtual bool Create(QWidget* parent);

    bool Connected() const { return m_connected; }
    void SetConnected(bool connected) { m_connected = connected; }

protected:
    CLogDlg* m_pLog;
    bool m_connected = false;
};

class CPanelDlg : public CPageDlg {
public:
    static constexpr int kStatusTimerMs = 500;

    using CPageDlg::CPageDlg;
    using CPageDlg::Create;

    virtual bool Create(QWidget* parent, bool connected);

    // Runs the status refresh every 500 ms; a running refresh is restarted, not doubled.
    void StartStatusTimer();
    void StopStatusTimer();
    bool StatusTimerRunning() const { return m_timerRunning; }
    int StatusTimerId() const { return m_timerId; }

protected:
    // One status refresh.
    virtual void OnTimer() {}
    void timerEvent(QTimerEvent* event) override;

private:
    int m_timerId = 0;  // kept after the timer stops
    bool m_timerRunning = false;
};
