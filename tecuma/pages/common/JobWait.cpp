/*
 * Waits out a long machine job by polling its status and pumping the progress box, and holds the
 * readiness checks read once before a job starts. WaitJobComplete combines JobRunning with the
 * cover, offline, unreadable and Cancel cases to give one of the three JobResult values.
 * ReadyForJob and Ready differ mainly on an unreadable machine: the first lets it through, the
 * second refuses it.
 */
#include "tecuma/pages/common/JobWait.h"

#include "tecuma/pages/common/PanelStatus.h"

namespace tecuma {

bool JobRunning(const DeviceStatus& s) {
    return (s.flags & status::kFlagJobRunning) || (s.state & status::kBusy) || status::IsBusyState(status::State(s));
}

int WaitJobComplete(JobMachine& machine, JobBox& box, halvik::Clock& clock, const JobWaitHooks& hooks) {
    DeviceStatus kept{0, 0};
    bool lastReadOk = machine.ReadStatus(kept);
    // A failed read may leave a partly written status, so it is reset to the idle {0, 0}.
    if (!lastReadOk) kept = {0, 0};
    int result = kJobDone;
    uint32_t lastPoll = clock.TickCount();
    uint32_t lastGoodRead = lastPoll;
    // The loop runs again while the last read failed, so a job is never taken as ended on a
    // missing answer.
    do {
        clock.Sleep(kJobPollMs);
        const uint32_t now = clock.TickCount();
        // Sleep may wake early, so status is read only once a full 100 ms has passed since the
        // last read.
        if (now - lastPoll >= kJobPollMs) {
            lastPoll = now;
            DeviceStatus s{0, 0};
            lastReadOk = machine.ReadStatus(s);
            if (lastReadOk) {
                lastGoodRead = now;
                if (status::IsOfflineState(status::State(s))) return kJobFailed;
                // An open cover cancels the job but keeps waiting until the machine stops, and
                // then returns kJobFailed.
                if (s.state & status::kCoverOpen) {
                    machine.CancelJob();
                    result = kJobFailed;
                }
                kept = s;
            } else if (now - lastGoodRead >= kUnreadableLimitMs) {
                return kJobFailed;
            }
        }
        // Cancel stays alive whatever the machine answers.
        box.PumpMessages();
        if (box.CancelPressed()) {
            machine.CancelJob();
            box.ClearCancel();
            if (hooks.cancelled) hooks.cancelled();
            return kJobCancelled;
        }
        if (hooks.refresh) hooks.refresh();
    } while (!lastReadOk || JobRunning(kept));
    // A system error in the last status turns a normally ended job into kJobFailed.
    if (kept.state & status::kSystemError) result = kJobFailed;
    return result;
}

bool ReadyForJob(const std::optional<DeviceStatus>& s) {
    if (!s) return true;
    const uint32_t state = status::State(*s);
    if (status::IsErrorState(state) || status::IsOfflineState(state) || status::IsBusyState(state)) return false;
    return !(s->state & (status::kSystemError | status::kBusy));
}

bool Ready(const std::optional<DeviceStatus>& s) { return s && status::IsReadyState(status::State(*s)); }

}  // namespace tecuma
