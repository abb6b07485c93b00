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
    // A connection clears a lost machine; losing the connection keeps it.
    void SetConnected(bool connected) {
        m_connected = connected;
        if (connected) m_machineLost = false;
    }
    // The machine went away under the page (a failed firmware installation dropped it): the
    // page is not connected, and its actions tell the user so instead of doing nothing.
    void SetMachineLost(bool lost) {
        m_machineLost = lost;
        if (lost) m_connected = false;
    }
    bool MachineLost() const { return m_machineLost; }

protected:
    CLogDlg* m_pLog;
    bool m_connected = false;
    bool m_machineLost = false;
};

class CPanelDlg : public CPageDlg {
public:
    static constexpr int kStatusTimerMs = 500;

    using CPageDlg::CPageDlg;
    using CPageDlg::Create;

    virtual bool Create(QWidget* parent, bool connected);

    // Runs the status refresh every 500 ms; a running refresh is restarted, not doubled.
    void StartStatusTimer();
    // Ends the panel's hold move first: once the refresh stops, nothing sees its button let go.
    void StopStatusTimer();
    bool StatusTimerRunning() const { return m_timerRunning; }
    int StatusTimerId() const { return m_timerId; }

    // A hold jog runs toward the end of travel until the panel stops it. The panel notes
    // each move it sends for a held button, and the one still running is stopped once the
    // button is let go and before anything stops the panel or drops its adapter.
    void HoldMoveSent() { m_holdMove = true; }
    bool HoldMoveRunning() const { return m_holdMove; }
    // The panel's own scan has stopped it.
    void HoldMoveEnded() { m_holdMove = false; }
    // Stops a hold move this panel started and has not ended.
    void EndHoldMove();

protected:
    // One status refresh.
    virtual void OnTimer() {}
    void timerEvent(QTimerEvent* event) override;

private:
    void KillStatusTimer();

    int m_timerId = 0;  // kept after the timer stops
    bool m_timerRunning = false;
    bool m_holdMove = false;
};
