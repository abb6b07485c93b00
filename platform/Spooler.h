#pragma once
// The print spooler on CUPS: local queues with their driver name (printer-make-and-model)
// and port (device-uri), and raw jobs.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace halvik {

struct PrinterQueue {
    std::string name;
    std::string driverName;  // CUPS printer-make-and-model
    std::string port;        // CUPS device-uri, e.g. "usb://Halvik/VSP-30T?serial=V0001"
};

// The queue a printer name stands for: the name with the characters a queue name cannot
// hold (space, tab, '/', '#') replaced by '_'.
std::string SpoolerQueueName(const std::string& printerName);

// The spooler's queues in its order; nullopt when the spooler cannot be asked.
std::optional<std::vector<PrinterQueue>> EnumeratePrinterQueues();
// One queue by printer name (as SpoolerQueueName gives it); nullopt when unknown or the spooler cannot be asked.
std::optional<PrinterQueue> FindPrinterQueue(const std::string& name);

// A raw job ("application/vnd.cups-raw") on one queue.
class RawPrintJob {
public:
    // `printerName` as FindPrinterQueue takes it. Null when the queue cannot be opened or the job not created.
    static std::unique_ptr<RawPrintJob> Start(const std::string& printerName, const std::string& documentName);
    virtual ~RawPrintJob() = default;
    // Writes the whole piece or fails.
    virtual bool Write(const void* data, size_t length) = 0;
    // Ends the document; false when the spooler refused the job.
    virtual bool Finish() = 0;
};

}  // namespace halvik
