#pragma once
// A private CUPS server: its own folder (under TMPDIR, or /tmp), configuration and Unix
// socket, run as a child process of its owner, so tests and the demo get real printer
// queues without touching the system's spooler. While it runs, CUPS_SERVER names its
// socket, so every spooler call of the process talks to it alone. Queues accept jobs but print them only after DeliverJobs;
// each job stays in the spool, where the test reads back what it delivered.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace devsim {

struct SpooledJob {
    int id = 0;
    std::string title;  // the job's name, which the spooler shows as the document name
    std::string data;   // the document's bytes as the spooler received them
    int state = 0;      // IPP job state (3 pending ... 7 cancelled, 9 completed)
};

class PrivateCupsd {
public:
    // Starts cupsd and waits until its socket answers; see Running() and Log(). With a
    // model folder, the server lists the driver descriptions found there (as it lists the
    // system's), so queues can name one with `lpadmin -m`.
    explicit PrivateCupsd(const std::string& modelFolder = {});
    // Stops cupsd, restores CUPS_SERVER and removes the folder.
    ~PrivateCupsd();
    PrivateCupsd(const PrivateCupsd&) = delete;
    PrivateCupsd& operator=(const PrivateCupsd&) = delete;

    bool Running() const { return running_; }
    // Stops the server now (the folder stays until destruction), as when the spooler goes away.
    void Stop();
    const std::string& SocketPath() const { return socket_; }
    // Lets programs of other users reach the server: the folders on the way to its socket
    // may be entered and the socket connected to.
    void OpenToEveryUser() const;
    // The server's error log and the output of the tools the fixture ran.
    std::string Log() const;

    // A queue whose driver reports makeAndModel as printer-make-and-model and passes raw
    // jobs through unchanged.
    bool AddQueue(const std::string& name, const std::string& makeAndModel, const std::string& deviceUri);
    // A queue made by lpadmin with the given driver options ("-m", a listed model, or
    // "-P", a description file), accepting jobs as AddQueue's do.
    bool AddQueueWithDriver(const std::string& name, const std::string& deviceUri,
                            const std::vector<std::string>& driver);
    // The queue's jobs in order of arrival.
    std::vector<SpooledJob> Jobs(const std::string& queue) const;

    // From now on the queues print: each job's data goes to `deliver` with the queue's
    // device URI, as a USB printer would take it, on a thread of the server's own (the
    // emulated machines of the demo take their print data and firmware this way).
    using Delivery = std::function<void(const std::string& deviceUri, std::vector<uint8_t> data)>;
    void DeliverJobs(Delivery deliver);

    // Points the process's spooler calls at `server` (a socket path or host) and makes
    // libcups forget the server it chose before; empty restores the default.
    static void UseServer(const std::string& server);

private:
    // Runs a CUPS program against this server and waits for it; true when it succeeded.
    bool Run(std::vector<std::string> command);

    std::string root_;
    std::string socket_;
    pid_t pid_ = -1;
    bool running_ = false;
    int queues_ = 0;
    bool hadServer_ = false;
    std::string previousServer_;
    std::vector<std::string> queueNames_;
    std::atomic<bool> delivering_{false};
    std::thread delivery_;
};

}  // namespace devsim
