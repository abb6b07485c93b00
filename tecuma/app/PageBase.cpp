/*
 * Gives every page hidden creation under a parent, and gives panels a status timer whose ticks
 * reach OnTimer. The timer is killed before each restart, so only one runs. Stopping it first ends
 * any hold move the panel still has running, cancelling the controller's job when a controller
 * exists.
 */
#include "tecuma/app/PageBase.h"

#include <QTimerEvent>

#include "tecuma/C3DAllController.h"

CPageDlg::CPageDlg(CLogDlg* log) : m_pLog(log) {}

bool CPageDlg::Create(QWidget* parent) {
    setParent(parent);
    hide();
    return true;
}

bool CPanelDlg::Create(QWidget* parent, bool connected) {
    if (!Create(parent))
        return false;
    SetConnected(connected);
    return true;
}

void CPanelDlg::StartStatusTimer() {
    KillStatusTimer();
    m_timerId = startTimer(kStatusTimerMs);
    // startTimer returns 0 when it cannot make a timer, so the running flag then stays false.
    m_timerRunning = m_timerId != 0;
}

void CPanelDlg::StopStatusTimer() {
    EndHoldMove();
    KillStatusTimer();
}

void CPanelDlg::KillStatusTimer() {
    // Only a running timer is killed; the id is left as it was.
    if (m_timerRunning)
        killTimer(m_timerId);
    m_timerRunning = false;
}

void CPanelDlg::EndHoldMove() {
    if (!m_holdMove)
        return;
    m_holdMove.reset();
    if (g_pController)
        g_pController->cancelJob();
}

void CPanelDlg::timerEvent(QTimerEvent* event) {
    if (m_timerRunning && event->timerId() == m_timerId)
        OnTimer();
    else
        QWidget::timerEvent(event);
}
