#include "devapi/frame/USBRemoteController.h"

CUSBRemoteController::CUSBRemoteController(const char* modelName, const ProtocolProfile& profile)
    : CRemoteController(&usbPort_, profile) {
    modelName_ = modelName;
}

int CUSBRemoteController::EnumPrinters() {
    std::lock_guard<std::recursive_mutex> connection(connection_);
    return CurrentUsbPort().EnumeratePrinters(modelName_, false);
}

std::string CUSBRemoteController::GetPrinterName() { return CurrentPort()->GetPrinterName(); }

const char* CUSBRemoteController::GetPrinterNameAt(int index) { return CurrentUsbPort().GetPrinterNameAt(index); }

bool CUSBRemoteController::Connect(const char* printerName) {
    std::lock_guard<std::recursive_mutex> connection(connection_);
    const std::string name = printerName ? printerName : "";
    CurrentUsbPort().SetPrinterName(name);
    // The name stays while another thread of this program keeps the port busy all the
    // bound: the connect fails rather than reach the printer that was named before.
    if (CurrentUsbPort().GetPrinterName() != name) return false;
    return OpenAndHandshake();
}

bool CUSBRemoteController::Disconnect() {
    std::lock_guard<std::recursive_mutex> connection(connection_);
    SwitchPort(&usbPort_);
    usbPort_.Close();
    return true;
}

bool CUSBRemoteController::UseSimulator(uint32_t window) {
    std::lock_guard<std::recursive_mutex> connection(connection_);
    // Threads already exchanging through the simulator wait while its link is opened
    // anew, instead of finding it closed in between (no lock yet: nothing uses it).
    PortLock exchanges(&simulator_, CUSBRemoteControlPort::kLockTimeoutMs);
    simulator_.SetNotifyWindow(window);
    IRemoteControlPort* previous = SwitchPort(&simulator_);
    if (Connect(modelName_.c_str())) return true;
    // Without a window to report to, fall back to the port that was current.
    if (window == 0) SwitchPort(previous);
    return false;
}

bool CUSBRemoteController::GetDeviceId(std::string& text) { return CurrentUsbPort().ReadDeviceId(text); }
