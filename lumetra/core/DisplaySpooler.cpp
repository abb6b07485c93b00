// Kept apart so that programs which never ask the spooler need not link it.
#include "lumetra/core/DisplayIdent.h"

#include "platform/Spooler.h"

PrinterPortLookup SpoolerPrinterPortLookup() {
    return [](const std::string& printerName) -> std::optional<std::string> {
        const auto queue = halvik::FindPrinterQueue(printerName);
        if (!queue)
            return std::nullopt;
        return queue->port;
    };
}
