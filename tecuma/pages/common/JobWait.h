#pragma once
// Waiting for a long machine job while a progress box keeps Cancel alive, and the
// readiness gates read before a job starts. One helper serves every page.
#include <cstdint>
#include <functional>
#include <optional>

#include "devapi/include/RemoteTypes.h"
#include "platform/Clock.h"

namespace tecuma {

// The results of a job wait.
enum JobResult : int {
    kJobDone = 1,       // the job ended normally
    kJobFailed = 2,     // the job failed, the cover opened or the machine went away
    kJobCancelled = 3,  // the user pressed Cancel
};

// The machine as a job wait sees it.
class JobMachine {
public:
    virtual bool ReadStatus(DeviceStatus& status) = 0;
    virtual bool CancelJob() = 0;

protected:
    ~JobMachine() = default;
};

// The progress box of a job.
class JobBox {
public:
    virtual void PumpMessages() = 0;
    virtual bool CancelPressed() const = 0;
    virtual void ClearCancel() = 0;

protected:
    ~JobBox() = default;
};

struct JobWaitHooks {
    std::function<void()> cancelled;  // tells the user that the job was cancelled
    std::function<void()> refresh;    // after every pass: the page's controls from its members
};

// Polls at most every 100 ms; a machine that stays unreadable this long has gone away.
constexpr uint32_t kJobPollMs = 100;
constexpr uint32_t kUnreadableLimitMs = 10000;

int WaitJobComplete(JobMachine& machine, JobBox& box, halvik::Clock& clock, const JobWaitHooks& hooks);

// True while the status says the job is still running.
bool JobRunning(const DeviceStatus& status);

// The gates read once before a job; `status` is empty when the read failed.
// Ready for a job: refuses errors, offline, busy and system-error states; an unreadable
// machine is let through.
bool ReadyForJob(const std::optional<DeviceStatus>& status);
// Ready: the state is 2 or 10; an unreadable machine is refused.
bool Ready(const std::optional<DeviceStatus>& status);

}  // namespace tecuma
