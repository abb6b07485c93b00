#include "VSP30TControlAPI.h"

#include <iterator>

#include "InterfaceVersion.h"
#include "ZenkRemoteController.h"

static_assert(IVSP30TControlAPI::kOperationCount == 30);
static_assert(IVSP30TCTRControlAPI::kOperationCount == 34);

namespace {

constexpr uint16_t kCmdPosition250 = 0x250;
constexpr uint16_t kCmdPosition251 = 0x251;
constexpr uint16_t kCmdPosition25E = 0x25E;
constexpr uint16_t kCmdPosition7FC1 = 0x7FC1;
constexpr uint16_t kCmdMove260 = 0x260;
constexpr uint16_t kCmdMove262 = 0x262;
constexpr uint16_t kCmdInitializeAxes = 0x3500;
constexpr uint16_t kCmdCancelJob = 0x273;
constexpr uint16_t kCmdSwitchOn = 0x270;
constexpr uint16_t kCmdSwitchOff = 0x271;
constexpr uint16_t kCmd7FC3 = 0x7FC3;
constexpr uint16_t kCmd7FC4 = 0x7FC4;
constexpr uint16_t kCmdSelectProjector = 0x7FC7;
constexpr uint16_t kCmdValues7FD6 = 0x7FD6;
constexpr uint16_t kCmdFloats7FD8 = 0x7FD8;
constexpr uint16_t kCmdRecord7FFA = 0x7FFA;
constexpr uint16_t kCmdValue7FFB = 0x7FFB;
constexpr uint16_t kCmdClearHeadDistance = 0x7FFC;
constexpr uint16_t kCmdRecord7FFD = 0x7FFD;
constexpr uint16_t kCmdValue7FFE = 0x7FFE;
constexpr uint16_t kCmdClearLightingTime = 0x7FFF;
constexpr uint16_t kCmdValue7FBD = 0x7FBD;
constexpr uint16_t kCmdValue7FBB = 0x7FBB;
constexpr uint16_t kCmdValue7FBC = 0x7FBC;

constexpr int32_t kPanelTestStop = 0xFE;
constexpr int32_t kPanelTestUnknown = 0xFF;
// Panel test selectors by test number; the two libraries number the tests differently.
constexpr int32_t kProductionPanelTests[] = {0xFB, 0xFC, 0xFD, 0x100, 0x101, 0x102, 0x103};
constexpr int32_t kServicePanelTests[] = {0xFB, 0xFC, 0xFD, 0x104, 0x100, 0x101, 0x102, 0x103};

template <size_t N>
int32_t PanelTestSelector(const int32_t (&table)[N], int test) {
    return test >= 0 && static_cast<size_t>(test) < N ? table[test] : kPanelTestUnknown;
}


}  // namespace

template <typename I>
const char* CVSP30TControlAPIBase<I>::GetVersion() { return kVersionV100; }

template <typename I>
bool CVSP30TControlAPIBase<I>::GetPosition250(int32_t* z) { return controller_->QueryPositionZ(kCmdPosition250, z); }

template <typename I>
bool CVSP30TControlAPIBase<I>::GetPosition251(int32_t* z) { return controller_->QueryPositionZ(kCmdPosition251, z); }

template <typename I>
bool CVSP30TControlAPIBase<I>::GetPosition25E(int32_t* z) { return controller_->QueryPositionZ(kCmdPosition25E, z); }

template <typename I>
bool CVSP30TControlAPIBase<I>::StorePosition25F() { return controller_->StoreCurrentPosition(); }

template <typename I>
bool CVSP30TControlAPIBase<I>::GetPosition7FC1(int32_t* z) { return controller_->QueryPositionZ(kCmdPosition7FC1, z); }

template <typename I>
bool CVSP30TControlAPIBase<I>::MoveTo260(int32_t z, uint16_t speed) { return controller_->MoveZ(kCmdMove260, z, speed); }

template <typename I>
bool CVSP30TControlAPIBase<I>::MoveTo262(int32_t z, uint16_t speed) { return controller_->MoveZ(kCmdMove262, z, speed); }

template <typename I>
bool CVSP30TControlAPIBase<I>::InitializeAxes(uint16_t axisMask) {
    const int16_t mask = static_cast<int16_t>(axisMask);
    return controller_->SendInt16Array(kCmdInitializeAxes, &mask, 1);
}

template <typename I>
bool CVSP30TControlAPIBase<I>::CancelJob() { return controller_->ExecuteCommand(kCmdCancelJob); }

template <typename I>
bool CVSP30TControlAPIBase<I>::SetSwitch270(bool on) { return controller_->ExecuteCommand(on ? kCmdSwitchOn : kCmdSwitchOff); }

template <typename I>
bool CVSP30TControlAPIBase<I>::SendCommand7FC3() { return controller_->ExecuteCommandCompleted(kCmd7FC3); }

template <typename I>
bool CVSP30TControlAPIBase<I>::SendCommand7FC4() { return controller_->ExecuteCommand(kCmd7FC4); }

template <typename I>
bool CVSP30TControlAPIBase<I>::ProjectorLightOn(int projector) { return controller_->SwitchProjectorLight(projector, true); }

template <typename I>
bool CVSP30TControlAPIBase<I>::ProjectorLightOff(int projector) { return controller_->SwitchProjectorLight(projector, false); }

template <typename I>
bool CVSP30TControlAPIBase<I>::SelectProjector(uint8_t projector) {
    return controller_->ExecuteCommandCompleted(kCmdSelectProjector, &projector, 1);
}

template <typename I>
bool CVSP30TControlAPIBase<I>::GetValues7FD6(int32_t* values, int count) {
    return values && controller_->QueryInt32Array(kCmdValues7FD6, values, count);
}

template <typename I>
bool CVSP30TControlAPIBase<I>::GetFloats7FD8(float* first, float* second) {
    return controller_->QueryFloats(kCmdFloats7FD8, first, second);
}

template <typename I>
bool CVSP30TControlAPIBase<I>::GetBlock7FD9(int index, void* buffer, int size) {
    return controller_->QueryIndexedBlock(index, buffer, size);
}

template <typename I>
bool CVSP30TControlAPIBase<I>::GetRecord7FFA(VSP30TRecord* record) { return controller_->QueryRecord(kCmdRecord7FFA, record); }

template <typename I>
bool CVSP30TControlAPIBase<I>::SetValue7FFB(int32_t value) { return controller_->SendInt32(kCmdValue7FFB, value, true); }

template <typename I>
bool CVSP30TControlAPIBase<I>::ClearHeadDistance() { return controller_->ExecuteCommandCompleted(kCmdClearHeadDistance); }

template <typename I>
bool CVSP30TControlAPIBase<I>::GetRecord7FFD(VSP30TRecord* record) { return controller_->QueryRecord(kCmdRecord7FFD, record); }

template <typename I>
bool CVSP30TControlAPIBase<I>::SetValue7FFE(int32_t value) { return controller_->SendInt32(kCmdValue7FFE, value, true); }

template <typename I>
bool CVSP30TControlAPIBase<I>::ClearProjectorLightingTime() {
    return controller_->ExecuteCommandCompleted(kCmdClearLightingTime);
}

template <typename I>
bool CVSP30TControlAPIBase<I>::GetValue7FBD(int32_t* value) { return controller_->QueryInt32Value(kCmdValue7FBD, value); }

template <typename I>
bool CVSP30TControlAPIBase<I>::StopPanelTest() { return controller_->SetPanelTest(kPanelTestStop); }

template <typename I>
bool CVSP30TControlAPIBase<I>::RunPanelTest(int test) {
    return controller_->SetPanelTest(PanelTestSelector(kProductionPanelTests, test));
}

template <typename I>
bool CVSP30TControlAPIBase<I>::GetValue7FBB(int32_t* value) { return controller_->QueryInt32Value(kCmdValue7FBB, value); }

template <typename I>
bool CVSP30TControlAPIBase<I>::SetValue7FBC(int32_t value) { return controller_->SendInt32(kCmdValue7FBC, value, true); }

template class CVSP30TControlAPIBase<IVSP30TControlAPI>;
template class CVSP30TControlAPIBase<IVSP30TCTRControlAPI>;

bool CVSP30TCTRControlAPI::RunPanelTest(int test) {
    return controller_->SetPanelTest(PanelTestSelector(kServicePanelTests, test));
}

bool CVSP30TCTRControlAPI::PanelLedOn(uint8_t ledMask) { return controller_->SetPanelLeds(CZenkRemoteController::kPanelLedOn, ledMask); }

bool CVSP30TCTRControlAPI::PanelLedOff(uint8_t ledMask) { return controller_->SetPanelLeds(CZenkRemoteController::kPanelLedOff, ledMask); }

bool CVSP30TCTRControlAPI::PanelLedBlink(uint8_t ledMask, int timeMs) {
    // The machine counts the blink time in tens of milliseconds, in one byte.
    return controller_->SetPanelLeds(static_cast<uint8_t>(timeMs / 10), ledMask);
}

bool CVSP30TCTRControlAPI::SetPanelLedFE(uint8_t ledMask) { return controller_->SetPanelLeds(CZenkRemoteController::kPanelLedFE, ledMask); }
