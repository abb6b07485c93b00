#pragma once
// What the main dialog needs of every page and panel: construction with the log window,
// creation as a hidden child, a connected flag, and for panels the status timer.
#include <QWidget>

#include <optional>

class CLogDlg;

// What keeps a hold move going: the panel's jog button at `button` (in the panel's own
// order) held down or, with `chord`, that button's key chord held.
struct HoldInput {
    int button = -1;
    bool chord = false;
    bool operator==(const HoldInput&) const = default;
};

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
    // each such move it sends with the input that asked for it, and the one still running
    // is stopped at the first tick that input is no longer held, whatever else is held, and
    // before anything stops the panel or drops its adapter.
    void HoldMoveSent(HoldInput by) { m_holdMove = by; }
    bool HoldMoveRunning() const { return m_holdMove.has_value(); }
    // The input that keeps the running hold move going; empty when none runs.
    std::optional<HoldInput> HoldMove() const { return m_holdMove; }
    // The panel's own scan has stopped it.
    void HoldMoveEnded() { m_holdMove.reset(); }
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
    std::optional<HoldInput> m_holdMove;
};
