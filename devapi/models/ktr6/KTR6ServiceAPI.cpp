/*
 * Implements the KTR-6 service interface by turning each slot into one controller call. The LED
 * slots pack a selector byte and an LED mask into a two-byte panel command, while the test and
 * beep slots send an int32 selector. The 0x3FFE/0x3FFF slots read or set a single int32. Job data
 * is copied into an in-memory device file and printed through the first-generation print path. No
 * state is kept beyond the controller pointer.
 */
#include "devapi/models/ktr6/KTR6ServiceAPI.h"

#include <vector>

#include "devapi/frame/InterfaceVersion.h"
#include "devapi/gen1/FirstGeneration.h"
#include "devapi/include/DeviceFile.h"
#include "devapi/models/ktr6/KTR6CommandCodes.h"
#include "devapi/models/modeling/ModelingRemoteController.h"

// The build fails if the interface's slot count changes, so an added or removed slot must be
// matched here.
static_assert(IKTR6ServiceAPI::kOperationCount == 15);

namespace {

constexpr char kUntitledDocument[] = "Untitled Document";

}  // namespace

const char* CKTR6ServiceAPI::GetVersion() { return kVersionV110; }

bool CKTR6ServiceAPI::UseSimulator(uint32_t window) { return controller_->UseSimulator(window); }

bool CKTR6ServiceAPI::SetPanelLeds(uint8_t selector, uint8_t ledMask) {
    // The selector goes first and the mask second; PanelLedBlink puts its blink time where the
    // selector goes.
    const uint8_t payload[2] = {selector, ledMask};
    return controller_->ExecuteCommand(framecmd::kPanelLeds, payload, sizeof payload);
}

bool CKTR6ServiceAPI::PanelLedOn(uint8_t ledMask) { return SetPanelLeds(framecmd::panel::kLedOn, ledMask); }

bool CKTR6ServiceAPI::PanelLedOff(uint8_t ledMask) { return SetPanelLeds(framecmd::panel::kLedOff, ledMask); }

// Example: 500 ms becomes 50. One byte holds at most 255 tens, which is 2550 ms.
bool CKTR6ServiceAPI::PanelLedBlink(uint8_t ledMask, int timeMs) {
    // The machine counts the blink time in tens of milliseconds, in one byte.
    return SetPanelLeds(static_cast<uint8_t>(static_cast<uint32_t>(timeMs) / 10), ledMask);
}

bool CKTR6ServiceAPI::SetPanelLedFE(uint8_t ledMask) { return SetPanelLeds(framecmd::panel::kLedFE, ledMask); }

bool CKTR6ServiceAPI::RunPanelTestFB() { return controller_->SendInt32(framecmd::kPanelTest, framecmd::panel::kTestFB); }

bool CKTR6ServiceAPI::Beep() { return controller_->SendInt32(framecmd::kPanelTest, framecmd::panel::kTestBeep); }

bool CKTR6ServiceAPI::MoveLeafSpring(bool lower) { return controller_->SendSwitch(ktr6cmd::kLeafSpring, lower); }

bool CKTR6ServiceAPI::GetValue3FFE(int32_t* value) { return controller_->QueryInt32Values(ktr6cmd::kValue3FFE, value, 1); }

bool CKTR6ServiceAPI::SetValue3FFF(int32_t value) { return controller_->SendInt32(ktr6cmd::kSetValue3FFF, value, true); }

bool CKTR6ServiceAPI::SendCommand4() { return gen1::SendCommand4(*controller_); }

bool CKTR6ServiceAPI::CancelJob() { return controller_->ExecuteCommand(framecmd::kCancelJob); }

bool CKTR6ServiceAPI::PrepareAxes(bool on) { return controller_->SendSwitch(modelingcmd::kPrepareAxes, on); }

bool CKTR6ServiceAPI::SendJobData(const void* data, int size, const char* documentName) {
    // A block that is not there is not sent, rather than read from wherever it points.
    if (size < 0 || (!data && size > 0)) return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Null data with size 0 gives an empty vector, so an empty job is still printed. The bytes are
    // copied, so the caller's buffer is not used after this line.
    const DeviceFile job = DeviceFile::InMemory(std::vector<uint8_t>(bytes, bytes + size));
    return gen1::PrintStream(*controller_, job, documentName ? documentName : kUntitledDocument);
}

const char* CKTR6ControlAPI::GetVersion() { return kVersionV003; }

const char* CModelingControlAPI::GetVersion() { return kVersionV002; }
