/*
 * Decides at compile time, for each model and adapter operation, which bound interface pointer and
 * method serve that operation. Route<Model, op> says "not served" by default, and each
 * HALVIK_ROUTE or HALVIK_ROUTE_VIA line adds a partial specialization that applies only when
 * Model::kModel shares a bit with the line's ModelSet mask. A served pair has target(f), which
 * reads the interface pointer from an interfaces object, and call<Result>(object, args...), which
 * invokes it and converts the answer to Result. One operation may have several lines, split among
 * different interfaces, as long as their masks have no bit in common. All four helper macros are
 * undefined at the end, so they are not visible to files that include this header.
 */
#pragma once
// Which model forwards which adapter operation to which interface operation. A pair
// holds for the models of its set; an operation without a pair for a model keeps its
// base answer there. Arguments and results pass through unchanged.
#include "devapi/include/IKTR6HServiceAPI.h"
#include "devapi/include/IKTR72CServiceAPI.h"
#include "devapi/include/IModelingServiceAPI.h"
#include "devapi/include/INMR25ServiceAPI.h"
#include "devapi/include/IRemoteConnectAPI.h"
#include "devapi/include/IRemoteControlAPI.h"
#include "devapi/include/IRemoteServiceAPI.h"
#include "devapi/include/IVSP30TControlAPI.h"
#include "devapi/include/IVSP30TServiceAPI.h"
#include "devapi/include/IZPM17ServiceAPI.h"
#include "tecuma/C3DAllController.h"

#include "devapi/include/IKTR6ServiceAPI.h"

#include <utility>

namespace tecuma {

// Each model owns one bit, so a set of models is an OR of bits and membership is tested with &.
// The unsigned base keeps shifts and complements such as ~kZPM17 in unsigned arithmetic.
enum ModelSet : unsigned {
    // The six bits run from 1u << 0 to 1u << 5. A further model would take 1u << 6 and must also
    // be OR-ed into kAllModels.
    kVSP30T = 1u << 0,
    kKTR6 = 1u << 1,
    kKTR6H = 1u << 2,
    kKTR72C = 1u << 3,
    kNMR25 = 1u << 4,
    kZPM17 = 1u << 5,
    // This equals 0x3F. The "all but" sets below start from it, so a bit left out here would also
    // be missing from every one of them.
    kAllModels = kVSP30T | kKTR6 | kKTR6H | kKTR72C | kNMR25 | kZPM17,
};

// This primary template covers every pair that no route line matches. A match needs (Model::kModel
// & models) != 0, so a kModel with several bits would match more than one line. For a single
// operation, two lines whose masks overlap would give one model two equally constrained
// specializations, and the program would not compile. Inside a route's lambda, Model names the
// struct's own template parameter. That is how each ZPM-17 model reports its own kModelName.
// Because the name is an array, its sizeof minus 1 is the name's length without the terminating
// NUL, so a four-byte array yields 3.
template <class Model, Op op>
struct Route {
    // kServed is the only member here. Any use of target or call therefore has to be guarded by
    // kServed, for example with if constexpr, because an unserved pair defines neither. In a
    // served pair, target returns auto*, so the bound member, or what axes() returns, must be a
    // pointer. call's Result cannot be deduced from its arguments and must be given explicitly.
    static constexpr bool kServed = false;
};

// `op` of the models in `models` calls `Call(member, args...)` while `member` is bound;
// `Call` is a generic lambda, for the few pairs whose arguments need a word of translation.
#define HALVIK_ROUTE_VIA(models, op, member, ...)                               \
    template <class Model>                                                      \
        requires((Model::kModel & (models)) != 0)                               \
    struct Route<Model, Op::op> {                                               \
        static constexpr bool kServed = true;                                   \
        template <class Interfaces>                                             \
        static auto* target(Interfaces& f) {                                    \
            return f.member;                                                    \
        }                                                                       \
        template <class Result, class Interface, class... Args>                 \
        static Result call(Interface* object, Args&&... args) {                 \
            return (__VA_ARGS__)(object, std::forward<Args>(args)...);          \
        }                                                                       \
    };

// `op` of the models in `models` calls `member->Method` with its own arguments.
#define HALVIK_ROUTE(models, op, member, Method) \
    HALVIK_ROUTE_VIA(models, op, member,         \
                     [](auto* object, auto&&... args) { return object->Method(std::forward<decltype(args)>(args)...); })

// Equals 0x3F & ~0x20, which is 0x1F. getStatus, getPrinterName and getPrinterNameAt pair this
// mask with a kZPM17 line. Between them the two lines cover all six bits, each exactly once.
constexpr unsigned kAllButZPM17 = kAllModels & ~kZPM17;
// Equals 0x3F & ~0x10, which is 0x2F. Operations such as endUpdateMode, getSystemError and
// getControlSystemReport pair this mask with a kNMR25 line on nmr25Service, so the NMR-25 is
// served by its own interface instead.
constexpr unsigned kAllButNMR25 = kAllModels & ~kNMR25;
// The mills with the modeling interface, and those with the axis operations besides.
constexpr unsigned kModeling = kKTR6 | kKTR6H | kKTR72C;
// Equals 0x0E | 0x10, which is 0x1E. These operations are reached through axes(), which target
// turns into f.axes(). The NMR-25 therefore shares these lines with the three mills, while the
// other modeling operations (kModeling, 0x0E) read the modeling member directly.
constexpr unsigned kAxisModels = kModeling | kNMR25;
// The mills whose own service interface (`ktrService`) is bound.
constexpr unsigned kKTR6Service = kKTR6;
// With kKTR6Service being kKTR6 alone, this is 0x04 | 0x08 | 0x02, which is 0x0E, the same value
// as kModeling. panelLedOn, panelLedOff, panelLedBlink, setPanelLedFE and cancelJob use it next to
// separate kVSP30T lines, and cancelJob also has a kNMR25 line. All of these masks stay disjoint.
constexpr unsigned kKTRService = kKTR6H | kKTR72C | kKTR6Service;
// Equals 0x04 | 0x08, which is 0x0C. Operations routed with this mask are served for the KTR-6H
// and KTR-72C through ktrService but not for the KTR-6.
constexpr unsigned kKTR6H72C = kKTR6H | kKTR72C;

// Two-value pairs the adapter interface passes as one array of two.
#define HALVIK_PAIR_SETTER(Method) \
    [](auto* object, const int* pair) { return pair != nullptr && object->Method(pair[0], pair[1]); }
// Both pair macros turn one two-int array into the method's two arguments. The setter passes
// pair[0] and pair[1] by value, and the getter passes &pair[0] and &pair[1] so the method fills
// them. For a pair {3, 7}, the setter calls Method(3, 7). A null array fails at once because &&
// short-circuits, so the method is never called. The method's result is read as bool.
#define HALVIK_PAIR_GETTER(Method) \
    [](auto* object, int* pair) { return pair != nullptr && object->Method(&pair[0], &pair[1]); }

// Connection
HALVIK_ROUTE(kAllButZPM17, getRemoteConnectVersion, connect, GetVersion)
HALVIK_ROUTE(kAllModels, connect, connect, Connect)
HALVIK_ROUTE(kAllButZPM17, reconnect, connect, Reconnect)
HALVIK_ROUTE(kAllModels, isConnected, connect, IsConnected)
HALVIK_ROUTE(kAllModels, enumPrinters, connect, EnumPrinters)
HALVIK_ROUTE(kAllButZPM17, getPrinterNameAt, connect, GetPrinterNameAt)
HALVIK_ROUTE(kAllButZPM17, getPrinterName, connect, GetPrinterName)
// The ZPM-17 adapter names its one printer after the model while its library is bound.
HALVIK_ROUTE_VIA(kZPM17, getPrinterNameAt, connect,
                 [](IRemoteConnectAPI*, int) -> const char* { return Model::kModelName; })
HALVIK_ROUTE_VIA(kZPM17, getPrinterName, connect,
                 [](IRemoteConnectAPI*, char*, int) { return static_cast<int>(sizeof Model::kModelName) - 1; })

// Generic control
HALVIK_ROUTE(kAllModels, getRemoteControlVersion, control, GetVersion)
HALVIK_ROUTE(kAllButZPM17, getStatus, control, GetStatus)
// The ZPM-17's status is its state alone; the caller's flag word stays as it was.
HALVIK_ROUTE_VIA(kZPM17, getStatus, zpm17Service, [](IZPM17ServiceAPI* object, uint32_t* state, uint32_t*) {
    // A null state pointer fails the call before GetState is reached, so nothing is written
    // through it.
    if (!state)
        return false;
    *state = static_cast<uint32_t>(object->GetState());
    // GetState's value is converted to uint32_t before it is stored. Success is reported whenever
    // a state pointer was given, whatever state the machine returned.
    return true;
})
HALVIK_ROUTE(kAllModels, getStatusRecord, control, GetStatusRecord)
HALVIK_ROUTE(kAllModels, getString211, control, GetString211)
HALVIK_ROUTE(kAllModels, getFirmwareVersion, control, GetFirmwareVersion)
HALVIK_ROUTE(kAllModels, getSerialNumber, control, GetSerialNumber)
HALVIK_ROUTE(kAllModels, getUsbId, control, GetUsbId)
HALVIK_ROUTE(kAllModels, getValue207, control, GetValue207)
HALVIK_ROUTE(kAllModels, getDeviceId, control, GetDeviceId)
HALVIK_ROUTE(kAllModels, getValue230, control, GetValue230)
HALVIK_ROUTE(kAllModels, getSensorBits, control, GetSensorBits)
HALVIK_ROUTE(kAllModels, setValue23F, control, SetValue23F)
HALVIK_ROUTE(kAllModels, setValue240, control, SetValue240)
HALVIK_ROUTE(kAllModels, setValue241, control, SetValue241)
HALVIK_ROUTE(kAllModels, sendCommand275, control, SendCommand275)
HALVIK_ROUTE(kAllModels, sendCommand274, control, SendCommand274)
HALVIK_ROUTE(kAllModels, setRecord290, control, SetRecord290)
HALVIK_ROUTE(kAllButNMR25, getControlSystemReport, control, GetSystemReport)
HALVIK_ROUTE(kAllModels, sendCommand2E6, control, SendCommand2E6)

// Generic service
HALVIK_ROUTE(kVSP30T | kNMR25 | kZPM17, getRemoteServiceVersion, service, GetVersion)
HALVIK_ROUTE(kKTR6, getKTR6RemoteServiceVersion, service, GetVersion)
HALVIK_ROUTE(kAllModels, setSerialNumber, service, SetSerialNumber)
HALVIK_ROUTE(kAllModels, setUsbId, service, SetUsbId)
HALVIK_ROUTE_VIA(kZPM17, setSerialNumber_ZPM17Form, service,
                 [](IRemoteServiceAPI* object, const std::string& text) { return object->SetSerialNumber(text.c_str()); })
HALVIK_ROUTE_VIA(kZPM17, setUsbId_ZPM17Form, service,
                 [](IRemoteServiceAPI* object, const std::string& text) { return object->SetUsbId(text.c_str()); })
HALVIK_ROUTE(kAllModels, getValue205, service, GetValue205)
HALVIK_ROUTE(kAllModels, setValues206, service, SetValues206)
HALVIK_ROUTE(kZPM17, setValues206_ZPM17Form, service, SetValues206)
HALVIK_ROUTE(kAllModels, getSystemMode, service, GetSystemMode)
HALVIK_ROUTE(kAllModels, setSystemMode, service, SetSystemMode)
HALVIK_ROUTE(kAllModels, getValue20A, service, GetValue20A)
HALVIK_ROUTE(kAllModels, setValue20B, service, SetValue20B)
HALVIK_ROUTE(kAllModels, getValues20D, service, GetValues20D)
HALVIK_ROUTE(kAllModels, setValues20E, service, SetValues20E)
HALVIK_ROUTE(kAllModels, getBytes20F, service, GetBytes20F)
HALVIK_ROUTE(kAllModels, setBytes210, service, SetBytes210)
HALVIK_ROUTE(kAllModels, enterUpdateMode, service, EnterUpdateMode)
HALVIK_ROUTE(kAllButNMR25, endUpdateMode, service, EndUpdateMode)
HALVIK_ROUTE(kAllButNMR25, setByte29A, service, SetByte29A)
HALVIK_ROUTE(kAllButNMR25, sendCommand29B, service, SendCommand29B)
HALVIK_ROUTE(kAllModels, sendCommand29C, service, SendCommand29C)
HALVIK_ROUTE(kAllButNMR25, getSystemError, service, GetSystemError)
HALVIK_ROUTE(kAllButNMR25, sendCommand2C4, service, SendCommand2C4)
HALVIK_ROUTE(kAllButNMR25, getFatalError, service, GetFatalError)
HALVIK_ROUTE(kAllModels, getSystemReport, service, GetSystemReport)
HALVIK_ROUTE(kAllModels, readParameterFile, service, ReadParameterFile)
HALVIK_ROUTE(kAllModels, writeParameterFile, service, WriteParameterFile)
HALVIK_ROUTE(kAllModels, sendCommand2E5, service, SendCommand2E5)
HALVIK_ROUTE(kAllModels, readDeviceFile2F0, service, ReadDeviceFile2F0)

// VSP-30T control
HALVIK_ROUTE(kVSP30T, getVSP30TControlVersion, vsp30tControl, GetVersion)
HALVIK_ROUTE(kVSP30T, getPosition250_VSP30TForm, vsp30tControl, GetPosition250)
HALVIK_ROUTE(kVSP30T, getPosition251_VSP30TForm, vsp30tControl, GetPosition251)
HALVIK_ROUTE(kVSP30T, getPosition25E, vsp30tControl, GetPosition25E)
HALVIK_ROUTE(kVSP30T, storePosition25F, vsp30tControl, StorePosition25F)
HALVIK_ROUTE(kVSP30T, getPosition7FC1, vsp30tControl, GetPosition7FC1)
HALVIK_ROUTE(kVSP30T, moveTo260_VSP30TForm, vsp30tControl, MoveTo260)
HALVIK_ROUTE(kVSP30T, moveTo262_VSP30TForm, vsp30tControl, MoveTo262)
HALVIK_ROUTE(kVSP30T, initializeAxes_VSP30TForm, vsp30tControl, InitializeAxes)
HALVIK_ROUTE(kVSP30T, cancelJob, vsp30tControl, CancelJob)
HALVIK_ROUTE(kVSP30T, setSwitch270, vsp30tControl, SetSwitch270)
HALVIK_ROUTE(kVSP30T, sendCommand7FC3, vsp30tControl, SendCommand7FC3)
HALVIK_ROUTE(kVSP30T, sendCommand7FC4, vsp30tControl, SendCommand7FC4)
HALVIK_ROUTE(kVSP30T, projectorLightOn, vsp30tControl, ProjectorLightOn)
HALVIK_ROUTE(kVSP30T, projectorLightOff, vsp30tControl, ProjectorLightOff)
HALVIK_ROUTE(kVSP30T, selectProjector, vsp30tControl, SelectProjector)
HALVIK_ROUTE(kVSP30T, getValues7FD6, vsp30tControl, GetValues7FD6)
HALVIK_ROUTE(kVSP30T, getFloats7FD8, vsp30tControl, GetFloats7FD8)
HALVIK_ROUTE(kVSP30T, getBlock7FD9, vsp30tControl, GetBlock7FD9)
HALVIK_ROUTE(kVSP30T, getRecord7FFA, vsp30tControl, GetRecord7FFA)
HALVIK_ROUTE(kVSP30T, setValue7FFB, vsp30tControl, SetValue7FFB)
HALVIK_ROUTE(kVSP30T, clearHeadDistance, vsp30tControl, ClearHeadDistance)
HALVIK_ROUTE(kVSP30T, getRecord7FFD, vsp30tControl, GetRecord7FFD)
HALVIK_ROUTE(kVSP30T, setValue7FFE, vsp30tControl, SetValue7FFE)
HALVIK_ROUTE(kVSP30T, clearProjectorLightingTime, vsp30tControl, ClearProjectorLightingTime)
HALVIK_ROUTE(kVSP30T, getValue7FBD, vsp30tControl, GetValue7FBD)
HALVIK_ROUTE(kVSP30T, stopPanelTest, vsp30tControl, StopPanelTest)
HALVIK_ROUTE(kVSP30T, runPanelTest, vsp30tControl, RunPanelTest)
HALVIK_ROUTE(kVSP30T, getValue7FBB, vsp30tControl, GetValue7FBB)
HALVIK_ROUTE(kVSP30T, setValue7FBC, vsp30tControl, SetValue7FBC)
HALVIK_ROUTE(kVSP30T, panelLedOn, vsp30tControl, PanelLedOn)
HALVIK_ROUTE(kVSP30T, panelLedOff, vsp30tControl, PanelLedOff)
HALVIK_ROUTE(kVSP30T, panelLedBlink, vsp30tControl, PanelLedBlink)
HALVIK_ROUTE(kVSP30T, setPanelLedFE, vsp30tControl, SetPanelLedFE)

// VSP-30T service
HALVIK_ROUTE(kVSP30T, getVSP30TServiceVersion, vsp30tService, GetVersion)
HALVIK_ROUTE(kVSP30T, getCurrentPosition_VSP30TForm, vsp30tService, GetCurrentPosition)
HALVIK_ROUTE(kVSP30T, moveTo_VSP30TForm, vsp30tService, MoveTo)
HALVIK_ROUTE(kVSP30T, clearAllParameters, vsp30tService, ClearAllParameters)
HALVIK_ROUTE(kVSP30T, startLoadCheckZ_VSP30TForm, vsp30tService, StartLoadCheckZ)
HALVIK_ROUTE(kVSP30T, outputFile_VSP30TForm, vsp30tService, OutputFile)

// Modeling service (the axis operations the NMR-25 serves as well go through `axes()`)
HALVIK_ROUTE(kModeling, getModelingServiceVersion, modeling, GetVersion)
HALVIK_ROUTE(kModeling, getStatusRecord_ModelingForm, modeling, GetStatusRecord)
HALVIK_ROUTE(kAxisModels, getPosition250_AxisForm, axes(), GetPosition250)
HALVIK_ROUTE(kAxisModels, getPosition251_AxisForm, axes(), GetPosition251)
HALVIK_ROUTE(kAxisModels, getWorkspace, axes(), GetWorkspace)
HALVIK_ROUTE(kAxisModels, getPosition252, axes(), GetPosition252)
HALVIK_ROUTE(kAxisModels, getCurrentPosition_AxisForm, axes(), GetCurrentPosition)
HALVIK_ROUTE(kModeling, moveTo260_ModelingForm, modeling, MoveTo260)
HALVIK_ROUTE(kModeling, moveTo262_ModelingForm, modeling, MoveTo262)
HALVIK_ROUTE(kModeling, moveTo_ModelingForm, modeling, MoveTo)
HALVIK_ROUTE(kAxisModels, getLimitOffset, axes(), GetLimitOffset)
HALVIK_ROUTE(kAxisModels, setLimitOffset, axes(), SetLimitOffset)
HALVIK_ROUTE(kModeling, getSpindleMotorTime_ModelingForm, modeling, GetSpindleMotorTime)
HALVIK_ROUTE(kModeling, getSpindleUnitTime_ModelingForm, modeling, GetSpindleUnitTime)
HALVIK_ROUTE(kAxisModels, clearSpindleMotorTime, axes(), ClearSpindleMotorTime)
HALVIK_ROUTE(kAxisModels, clearSpindleUnitTime, axes(), ClearSpindleUnitTime)
HALVIK_ROUTE(kAxisModels, startLoadCheckX, axes(), StartLoadCheckX)
HALVIK_ROUTE(kAxisModels, startLoadCheckY, axes(), StartLoadCheckY)
HALVIK_ROUTE(kAxisModels, startLoadCheckZ_AxisForm, axes(), StartLoadCheckZ)
HALVIK_ROUTE(kAxisModels, startLoadCheckA, axes(), StartLoadCheckA)
HALVIK_ROUTE(kModeling, startLoadCheckB, modeling, StartLoadCheckB)
HALVIK_ROUTE(kModeling, startLoadCheckC, modeling, StartLoadCheckC)
HALVIK_ROUTE(kAxisModels, getSpindleSpeed, axes(), GetSpindleSpeed)
HALVIK_ROUTE(kAxisModels, getValue3001, axes(), GetValue3001)
HALVIK_ROUTE(kAxisModels, setValue3002, axes(), SetValue3002)
HALVIK_ROUTE(kModeling, getValues3003, modeling, GetValues3003)
HALVIK_ROUTE(kModeling, setSpindleSpeed_ModelingForm, modeling, SetSpindleSpeed)
HALVIK_ROUTE(kModeling, getSpindleInfo_ModelingForm, modeling, GetSpindleInfo)
HALVIK_ROUTE(kModeling, initializeAxes_ModelingForm, modeling, InitializeAxes)
HALVIK_ROUTE(kModeling, setWords3501, modeling, SetWords3501)
HALVIK_ROUTE(kAxisModels, moveAtcMotor, axes(), MoveAtcMotor)
HALVIK_ROUTE(kAxisModels, getChuckCount, axes(), GetChuckCount)
HALVIK_ROUTE(kAxisModels, setChuckCount, axes(), SetChuckCount)
HALVIK_ROUTE(kModeling, changeTool_ModelingForm, modeling, ChangeTool)
HALVIK_ROUTE(kAxisModels, getCurrentTool, axes(), GetCurrentTool)

// The mills' own service interfaces (`ktrService`)
HALVIK_ROUTE(kKTR6Service, getKTR6ServiceVersion, ktrService, GetVersion)
HALVIK_ROUTE(kKTR6H, getKTR6HServiceVersion, ktrService, GetVersion)
HALVIK_ROUTE(kKTRService, useSimulator, ktrService, UseSimulator)
HALVIK_ROUTE(kKTRService, panelLedOn, ktrService, PanelLedOn)
HALVIK_ROUTE(kKTRService, panelLedOff, ktrService, PanelLedOff)
HALVIK_ROUTE(kKTRService, panelLedBlink, ktrService, PanelLedBlink)
HALVIK_ROUTE(kKTRService, setPanelLedFE, ktrService, SetPanelLedFE)
HALVIK_ROUTE(kKTR6H72C, resetPanelLed, ktrService, ResetPanelLed)
HALVIK_ROUTE(kKTRService, runPanelTestFB, ktrService, RunPanelTestFB)
HALVIK_ROUTE(kKTRService, beep, ktrService, Beep)
HALVIK_ROUTE(kKTR6H72C, runPanelTestFD, ktrService, RunPanelTestFD)
HALVIK_ROUTE(kKTR6Service, moveLeafSpring, ktrService, MoveLeafSpring)
HALVIK_ROUTE(kKTR6Service, getValue3FFE, ktrService, GetValue3FFE)
HALVIK_ROUTE(kKTR6Service, setValue3FFF, ktrService, SetValue3FFF)
HALVIK_ROUTE(kKTR6H, getString3FFF, ktrService, GetString3FFF)
HALVIK_ROUTE(kKTRService, sendCommand4, ktrService, SendCommand4)
HALVIK_ROUTE(kKTRService, cancelJob, ktrService, CancelJob)
HALVIK_ROUTE(kKTRService, prepareAxes_KTRForm, ktrService, PrepareAxes)
HALVIK_ROUTE(kKTRService, sendJobData, ktrService, SendJobData)
HALVIK_ROUTE(kKTR6H, airPressureOn, ktrService, AirPressureOn)
HALVIK_ROUTE(kKTR6H, airPressureOff, ktrService, AirPressureOff)
HALVIK_ROUTE(kKTR6H, coolantMotorOn, ktrService, CoolantMotorOn)
HALVIK_ROUTE(kKTR6H, coolantMotorOff, ktrService, CoolantMotorOff)
HALVIK_ROUTE(kKTR6H72C, getValue230_KTR6H72CForm, ktrService, GetValue230)
HALVIK_ROUTE(kKTR6H72C, sendCommand291, ktrService, SendCommand291)
HALVIK_ROUTE(kKTR6H72C, sendCommand272, ktrService, SendCommand272)
HALVIK_ROUTE(kKTR72C, setSwitch3FF6On, ktrService, SetSwitch3FF6On)
HALVIK_ROUTE(kKTR72C, setSwitch3FF6Off, ktrService, SetSwitch3FF6Off)
HALVIK_ROUTE(kKTR72C, setSwitch3FEBOn, ktrService, SetSwitch3FEBOn)
HALVIK_ROUTE(kKTR72C, setSwitch3FEBOff, ktrService, SetSwitch3FEBOff)
HALVIK_ROUTE(kKTR72C, stopPanelTest, ktrService, StopPanelTest)

// ZPM-17 service
HALVIK_ROUTE(kZPM17, getZPM17ServiceVersion, zpm17Service, GetVersion)
HALVIK_ROUTE(kZPM17, connectFirst, zpm17Service, ConnectFirst)
HALVIK_ROUTE(kZPM17, getState, zpm17Service, GetState)
HALVIK_ROUTE(kZPM17, getZPM17FirmwareVersion, zpm17Service, GetFirmwareVersion)
HALVIK_ROUTE(kZPM17, printStream, zpm17Service, PrintStream)
HALVIK_ROUTE(kZPM17, getZPM17SystemReport, zpm17Service, GetSystemReport)
HALVIK_ROUTE(kZPM17, getSensorBytes, zpm17Service, GetSensorBytes)
HALVIK_ROUTE(kZPM17, getBytes2002, zpm17Service, GetBytes2002)
HALVIK_ROUTE(kZPM17, getByte1100, zpm17Service, GetByte1100)
HALVIK_ROUTE(kZPM17, getUsbId_ZPM17Form, zpm17Service, GetUsbId)
HALVIK_ROUTE(kZPM17, getSerialNumber_ZPM17Form, zpm17Service, GetSerialNumber)
HALVIK_ROUTE(kZPM17, getWordArrayLength, zpm17Service, GetWordArrayLength)
HALVIK_ROUTE(kZPM17, getWordArray, zpm17Service, GetWordArray)
HALVIK_ROUTE(kZPM17, setWordArray, zpm17Service, SetWordArray)
HALVIK_ROUTE(kZPM17, getWord2102, zpm17Service, GetWord2102)
HALVIK_ROUTE(kZPM17, readParameterFile_ZPM17Form, zpm17Service, ReadParameterFile)
HALVIK_ROUTE(kZPM17, writeParameterFile_ZPM17Form, zpm17Service, WriteParameterFile)
HALVIK_ROUTE(kZPM17, clearAllParameters, zpm17Service, ClearAllParameters)
HALVIK_ROUTE(kZPM17, sendCommand2204, zpm17Service, SendCommand2204)
HALVIK_ROUTE(kZPM17, setValue311, zpm17Service, SetValue2301)
HALVIK_ROUTE(kZPM17, getValue310, zpm17Service, GetValue2300)
HALVIK_ROUTE(kZPM17, setByte2600, zpm17Service, SetByte2600)
HALVIK_ROUTE(kZPM17, endZPM17UpdateMode, zpm17Service, EndUpdateMode)
HALVIK_ROUTE(kZPM17, isSystemError, zpm17Service, IsSystemError)
HALVIK_ROUTE(kZPM17, isStatusInvalid, zpm17Service, IsStatusInvalid)
HALVIK_ROUTE(kZPM17, isReady, zpm17Service, IsReady)
HALVIK_ROUTE(kZPM17, isBusy, zpm17Service, IsBusy)
HALVIK_ROUTE(kZPM17, isError, zpm17Service, IsError)
HALVIK_ROUTE(kZPM17, setValue5109, zpm17Service, SetValue5109)
HALVIK_ROUTE(kZPM17, getValue5100, zpm17Service, GetValue5100)
HALVIK_ROUTE_VIA(kZPM17, setValues5007, zpm17Service, HALVIK_PAIR_SETTER(SetValues5007))
HALVIK_ROUTE_VIA(kZPM17, getValues5006, zpm17Service, HALVIK_PAIR_GETTER(GetValues5006))
HALVIK_ROUTE_VIA(kZPM17, setValues5FF9, zpm17Service, HALVIK_PAIR_SETTER(SetValues5FF9))
HALVIK_ROUTE_VIA(kZPM17, getValues5FF8, zpm17Service, HALVIK_PAIR_GETTER(GetValues5FF8))
HALVIK_ROUTE(kZPM17, setHeadExchangeCount, zpm17Service, SetHeadExchangeCount)
HALVIK_ROUTE(kZPM17, getHeadExchangeCount, zpm17Service, GetHeadExchangeCount)
HALVIK_ROUTE(kZPM17, setValue5009, zpm17Service, SetValue5009)
HALVIK_ROUTE(kZPM17, getValue5008, zpm17Service, GetValue5008)
HALVIK_ROUTE(kZPM17, setWords5005, zpm17Service, SetWords5005)
HALVIK_ROUTE(kZPM17, getWords5004, zpm17Service, GetWords5004)
HALVIK_ROUTE(kZPM17, setFixedValue, zpm17Service, SetFixedValue)
HALVIK_ROUTE(kZPM17, getFixedValue, zpm17Service, GetFixedValue)
HALVIK_ROUTE(kZPM17, laserPointerOn, zpm17Service, LaserPointerOn)
HALVIK_ROUTE(kZPM17, laserPointerOff, zpm17Service, LaserPointerOff)
HALVIK_ROUTE(kZPM17, moveHeadLeftFront, zpm17Service, MoveHeadLeftFront)
HALVIK_ROUTE(kZPM17, moveHeadLeftRear, zpm17Service, MoveHeadLeftRear)
HALVIK_ROUTE(kZPM17, moveHeadRightFront, zpm17Service, MoveHeadRightFront)
HALVIK_ROUTE(kZPM17, moveHeadRightRear, zpm17Service, MoveHeadRightRear)
HALVIK_ROUTE(kZPM17, moveHeadCenter, zpm17Service, MoveHeadCenter)
HALVIK_ROUTE(kZPM17, setHeadUp, zpm17Service, SetHeadUp)
HALVIK_ROUTE(kZPM17, setRecord5FF7, zpm17Service, SetRecord5FF7)
HALVIK_ROUTE(kZPM17, getRecord5FF6, zpm17Service, GetRecord5FF6)
HALVIK_ROUTE(kZPM17, startZPM17LoadCheckX, zpm17Service, StartLoadCheckX)
HALVIK_ROUTE(kZPM17, startZPM17LoadCheckY, zpm17Service, StartLoadCheckY)
HALVIK_ROUTE(kZPM17, startZPM17LoadCheckZ, zpm17Service, StartLoadCheckZ)
HALVIK_ROUTE(kZPM17, getLaserPointerTime, zpm17Service, GetLaserPointerTime)
HALVIK_ROUTE(kZPM17, clearLaserPointerTime, zpm17Service, ClearLaserPointerTime)

// NMR-25 service
HALVIK_ROUTE(kNMR25, getNMR25ServiceVersion, nmr25Service, GetVersion)
HALVIK_ROUTE(kNMR25, outputFile_NMR25Form, nmr25Service, OutputFile)
HALVIK_ROUTE(kNMR25, sendData, nmr25Service, SendData)
HALVIK_ROUTE(kNMR25, getUnitFirmwareVersion, nmr25Service, GetUnitFirmwareVersion)
HALVIK_ROUTE(kNMR25, endUpdateMode, nmr25Service, EndUpdateMode)
HALVIK_ROUTE(kNMR25, moveTo260_NMR25Form, nmr25Service, MoveTo260)
HALVIK_ROUTE(kNMR25, moveTo262_NMR25Form, nmr25Service, MoveTo262)
HALVIK_ROUTE(kNMR25, moveTo_NMR25Form, nmr25Service, MoveTo)
HALVIK_ROUTE(kNMR25, setValue266, nmr25Service, SetValue266)
HALVIK_ROUTE(kNMR25, sendCommand267, nmr25Service, SendCommand267)
HALVIK_ROUTE(kNMR25, cancelJob, nmr25Service, CancelJob)
HALVIK_ROUTE(kNMR25, getControlSystemReport, nmr25Service, GetSystemReport)
HALVIK_ROUTE(kNMR25, getValues3FD5, nmr25Service, GetValues3FD5)
HALVIK_ROUTE(kNMR25, setValues3FD6, nmr25Service, SetValues3FD6)
HALVIK_ROUTE(kNMR25, getDistanceCorrection280, nmr25Service, GetDistanceCorrection280)
HALVIK_ROUTE(kNMR25, setDistanceCorrection281, nmr25Service, SetDistanceCorrection281)
HALVIK_ROUTE(kNMR25, getDistanceCorrection, nmr25Service, GetDistanceCorrection)
HALVIK_ROUTE(kNMR25, setDistanceCorrection, nmr25Service, SetDistanceCorrection)
HALVIK_ROUTE(kNMR25, setValue311, nmr25Service, SetValue311)
HALVIK_ROUTE(kNMR25, getValue310, nmr25Service, GetValue310)
HALVIK_ROUTE(kNMR25, getSettingInts, nmr25Service, GetSettingInts)
HALVIK_ROUTE(kNMR25, setSettingInts, nmr25Service, SetSettingInts)
HALVIK_ROUTE(kNMR25, getSettingString, nmr25Service, GetSettingString)
HALVIK_ROUTE(kNMR25, setSettingString, nmr25Service, SetSettingString)
HALVIK_ROUTE(kNMR25, getSettingStringLength, nmr25Service, GetSettingStringLength)
HALVIK_ROUTE(kNMR25, setByte29A, nmr25Service, SetByte29A)
HALVIK_ROUTE(kNMR25, sendCommand29B, nmr25Service, SendCommand29B)
// The machine's axis preparation takes no argument; the adapter's is not passed on.
HALVIK_ROUTE_VIA(kNMR25, prepareAxes_NMR25Form, nmr25Service,
                 [](INMR25ServiceAPI* object, int) { return object->PrepareAxes(); })
HALVIK_ROUTE(kNMR25, setSpindleSpeed_NMR25Form, nmr25Service, SetSpindleSpeed)
HALVIK_ROUTE(kNMR25, getSpindleUnitTime_NMR25Form, nmr25Service, GetSpindleUnitTime)
HALVIK_ROUTE(kNMR25, getSpindleMotorTime_NMR25Form, nmr25Service, GetSpindleMotorTime)
HALVIK_ROUTE(kNMR25, getSpindleInfo_NMR25Form, nmr25Service, GetSpindleInfo)
HALVIK_ROUTE(kNMR25, changeTool_NMR25Form, nmr25Service, ChangeTool)
HALVIK_ROUTE(kNMR25, getStockerOffset, nmr25Service, GetStockerOffset)
HALVIK_ROUTE(kNMR25, setStockerOffset, nmr25Service, SetStockerOffset)
HALVIK_ROUTE(kNMR25, executeCorrection, nmr25Service, ExecuteCorrection)
HALVIK_ROUTE(kNMR25, getSystemError, nmr25Service, GetSystemError)
HALVIK_ROUTE(kNMR25, sendCommand2C4, nmr25Service, SendCommand2C4)
HALVIK_ROUTE(kNMR25, getFatalError, nmr25Service, GetFatalError)
HALVIK_ROUTE(kNMR25, getSystemMode_NMR25Form, nmr25Service, GetSystemMode)
HALVIK_ROUTE(kNMR25, setSystemMode_NMR25Form, nmr25Service, SetSystemMode)
HALVIK_ROUTE(kNMR25, getValue3FDC, nmr25Service, GetValue3FDC)
HALVIK_ROUTE(kNMR25, setValue3FDD, nmr25Service, SetValue3FDD)
HALVIK_ROUTE(kNMR25, setBlow, nmr25Service, SetBlow)
HALVIK_ROUTE(kNMR25, setValue3FEC, nmr25Service, SetValue3FEC)
HALVIK_ROUTE(kNMR25, resetValue3FEC, nmr25Service, ResetValue3FEC)

#undef HALVIK_PAIR_SETTER
#undef HALVIK_PAIR_GETTER
#undef HALVIK_ROUTE
#undef HALVIK_ROUTE_VIA

}  // namespace tecuma
