/*
 * Implements the LQB-40 control interface by forwarding nearly every slot, with arguments
 * unchanged, to a CVSP30TControlAPI. Vsp() builds that object afresh over the same
 * CZenkRemoteController for each call, so whatever the temporary keeps ends with the call. Two
 * things differ. The projector light slots have no unit argument and fix the unit to 0. 0x7FC4
 * goes straight to the controller's ExecuteCommandCompleted instead of through the VSP-30T object.
 */
#include "devapi/models/lqb40/LQB40ControlAPI.h"

#include "devapi/frame/InterfaceVersion.h"
#include "devapi/models/vsp30t/VSP30TCommandCodes.h"
#include "devapi/models/vsp30t/ZenkRemoteController.h"

// The build fails if the interface's slot count moves away from the 24 implemented here.
static_assert(ILQB40ControlAPI::kOperationCount == 24);

namespace {

// The machine has one light unit.
constexpr int kLightUnit = 0;

}  // namespace

const char* CLQB40ControlAPI::GetVersion() { return kVersionV100; }

bool CLQB40ControlAPI::GetPosition250(int32_t* z) { return Vsp().GetPosition250(z); }

bool CLQB40ControlAPI::GetPosition251(int32_t* z) { return Vsp().GetPosition251(z); }

bool CLQB40ControlAPI::GetPosition25E(int32_t* z) { return Vsp().GetPosition25E(z); }

bool CLQB40ControlAPI::StorePosition25F() { return Vsp().StorePosition25F(); }

bool CLQB40ControlAPI::GetPosition7FC1(int32_t* z) { return Vsp().GetPosition7FC1(z); }

bool CLQB40ControlAPI::MoveTo260(int32_t z, uint16_t speed) { return Vsp().MoveTo260(z, speed); }

bool CLQB40ControlAPI::MoveTo262(int32_t z, uint16_t speed) { return Vsp().MoveTo262(z, speed); }

bool CLQB40ControlAPI::InitializeAxes(uint16_t value) { return Vsp().InitializeAxes(value); }

bool CLQB40ControlAPI::CancelJob() { return Vsp().CancelJob(); }

bool CLQB40ControlAPI::SetSwitch270(bool on) { return Vsp().SetSwitch270(on); }

bool CLQB40ControlAPI::SendCommand7FC3() { return Vsp().SendCommand7FC3(); }

bool CLQB40ControlAPI::SendCommand7FC4() { return controller_->ExecuteCommandCompleted(vsp30tcmd::kCommand7FC4); }

bool CLQB40ControlAPI::ProjectorLightOn() { return Vsp().ProjectorLightOn(kLightUnit); }

bool CLQB40ControlAPI::ProjectorLightOff() { return Vsp().ProjectorLightOff(kLightUnit); }

// Neither values nor count is checked here; both go to the VSP-30T call as given.
bool CLQB40ControlAPI::GetValues7FD6(int32_t* values, int count) { return Vsp().GetValues7FD6(values, count); }

bool CLQB40ControlAPI::GetFloats7FD8(float* first, float* second) { return Vsp().GetFloats7FD8(first, second); }

// Likewise, index, buffer and size are passed on without any check in this class.
bool CLQB40ControlAPI::GetBlock7FD9(int index, void* buffer, int size) { return Vsp().GetBlock7FD9(index, buffer, size); }

bool CLQB40ControlAPI::GetRecord7FFA(LQB40Record* record) { return Vsp().GetRecord7FFA(record); }

bool CLQB40ControlAPI::SetValue7FFB(int32_t value) { return Vsp().SetValue7FFB(value); }

bool CLQB40ControlAPI::ClearHeadDistance() { return Vsp().ClearHeadDistance(); }

bool CLQB40ControlAPI::GetRecord7FFD(LQB40Record* record) { return Vsp().GetRecord7FFD(record); }

bool CLQB40ControlAPI::SetValue7FFE(int32_t value) { return Vsp().SetValue7FFE(value); }

bool CLQB40ControlAPI::ClearProjectorLightingTime() { return Vsp().ClearProjectorLightingTime(); }
