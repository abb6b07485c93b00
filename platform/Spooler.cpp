#include "platform/Spooler.h"

#include <strings.h>

#include <cups/cups.h>

#include "platform/DynamicLibrary.h"

namespace halvik {

namespace {

constexpr int kConnectTimeoutMs = 10000;

// libcups keeps state per calling thread, which it frees when the thread ends. A device
// library brings libcups in; if libcups left with it at unload, every thread that had
// asked the spooler would, on ending, run that clean-up in unmapped code. So it stays
// loaded for the process from the first call on (and makes its thread key only once).
void KeepSpoolerClientLoaded() {
    static const bool kept = DynamicLibrary::KeepLoadedForProcess(reinterpret_cast<const void*>(&cupsServer));
    (void)kept;
}

// A connection of our own to the default server (CUPS_SERVER, client.conf or the local
// socket), so that jobs do not depend on the calling thread's shared connection.
http_t* Connect() {
    KeepSpoolerClientLoaded();
    return httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, kConnectTimeoutMs, nullptr);
}

struct Connection {
    http_t* http = Connect();
    ~Connection() {
        if (http) httpClose(http);
    }
};

std::string Option(const cups_dest_t& dest, const char* name) {
    const char* value = cupsGetOption(name, dest.num_options, dest.options);
    return value ? value : "";
}

void CancelJob(const std::string& printerName, int jobId) {
    Connection connection;
    if (connection.http) cupsCancelJob2(connection.http, printerName.c_str(), jobId, 0);
}

class CupsRawJob final : public RawPrintJob {
public:
    CupsRawJob(http_t* http, std::string printerName, int jobId)
        : http_(http), printerName_(std::move(printerName)), jobId_(jobId) {}

    ~CupsRawJob() override {
        if (http_) {
            // Left unfinished: the document is incomplete, so it must not print.
            httpClose(http_);
            CancelJob(printerName_, jobId_);
        }
    }

    bool Write(const void* data, size_t length) override {
        if (!http_ || failed_) return false;
        if (length == 0) return true;
        if (cupsWriteRequestData(http_, static_cast<const char*>(data), length) != HTTP_STATUS_CONTINUE) failed_ = true;
        return !failed_;
    }

    bool Finish() override {
        if (!http_) return false;
        // Ended even after a failed write: the spooler keeps what it received.
        const bool accepted = cupsFinishDocument(http_, printerName_.c_str()) <= IPP_STATUS_OK_EVENTS_COMPLETE;
        httpClose(http_);
        http_ = nullptr;
        return accepted && !failed_;
    }

private:
    http_t* http_;
    std::string printerName_;
    int jobId_;
    bool failed_ = false;
};

}  // namespace

std::string SpoolerQueueName(const std::string& printerName) {
    // The spooler refuses these characters in a queue name; set-up tools put '_' in their
    // place, so a printer known as "Halvik ZPM-17" is the queue "Halvik_ZPM-17".
    std::string name = printerName;
    for (char& c : name) {
        if (c == ' ' || c == '\t' || c == '/' || c == '#') c = '_';
    }
    return name;
}

std::optional<std::vector<PrinterQueue>> EnumeratePrinterQueues() {
    Connection connection;
    if (!connection.http) return std::nullopt;
    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests2(connection.http, &dests);
    if (count == 0 && cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE && cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND)
        return std::nullopt;
    std::vector<PrinterQueue> queues;
    for (int i = 0; i < count; ++i) {
        // Instances are saved option sets of a queue, not queues of their own.
        if (dests[i].instance) continue;
        queues.push_back({dests[i].name, Option(dests[i], "printer-make-and-model"), Option(dests[i], "device-uri")});
    }
    cupsFreeDests(count, dests);
    return queues;
}

std::optional<PrinterQueue> FindPrinterQueue(const std::string& name) {
    auto queues = EnumeratePrinterQueues();
    if (!queues) return std::nullopt;
    const std::string queueName = SpoolerQueueName(name);
    for (PrinterQueue& queue : *queues) {
        // The spooler treats queue names without regard to case.
        if (strcasecmp(queue.name.c_str(), queueName.c_str()) == 0) return std::move(queue);
    }
    return std::nullopt;
}

std::unique_ptr<RawPrintJob> RawPrintJob::Start(const std::string& printer, const std::string& documentName) {
    const std::string printerName = SpoolerQueueName(printer);
    http_t* http = Connect();
    if (!http) return nullptr;
    const int jobId = cupsCreateJob(http, printerName.c_str(), documentName.c_str(), 0, nullptr);
    if (jobId <= 0) {
        httpClose(http);
        return nullptr;
    }
    if (cupsStartDocument(http, printerName.c_str(), jobId, documentName.c_str(), CUPS_FORMAT_RAW, 1) !=
        HTTP_STATUS_CONTINUE) {
        httpClose(http);
        CancelJob(printerName, jobId);
        return nullptr;
    }
    return std::make_unique<CupsRawJob>(http, printerName, jobId);
}

}  // namespace halvik
