#pragma once
// Which model forwards which adapter operation to which interface operation. A pair
// holds for the models of its set; an operation without a pair for a model keeps its
// base answer there. Arguments and results pass through unchanged.
#include "C3DAllController.h"
#include "IRemoteConnectAPI.h"
#include "IRemoteControlAPI.h"
#include "IRemoteServiceAPI.h"
#include "IVSP30TControlAPI.h"
#include "IVSP30TServiceAPI.h"

#include <utility>

namespace tecuma {

enum ModelSet : unsigned {
    kVSP30T = 1u << 0,
    kKTR6 = 1u << 1,
    kKTR6H = 1u << 2,
    kKTR72C = 1u << 3,
    kNMR25 = 1u << 4,
    kZPM17 = 1u << 5,
    kAllModels = kVSP30T | kKTR6 | kKTR6H | kKTR72C | kNMR25 | kZPM17,
};

template <class Model, Op op>
struct Route {
    static constexpr bool kServed = false;
};

// `op` of the models in `models` calls `member->Method` while `member` is bound.
#define HALVIK_ROUTE(models, op, member, Method)                                \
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
            return object->Method(std::forward<Args>(args)...);                 \
        }                                                                       \
    };

constexpr unsigned kAllButZPM17 = kAllModels & ~kZPM17;
constexpr unsigned kAllButNMR25 = kAllModels & ~kNMR25;

// Connection
HALVIK_ROUTE(kAllButZPM17, getRemoteConnectVersion, connect, GetVersion)
HALVIK_ROUTE(kAllModels, connect, connect, Connect)
HALVIK_ROUTE(kAllButZPM17, reconnect, connect, Reconnect)
HALVIK_ROUTE(kAllModels, isConnected, connect, IsConnected)
HALVIK_ROUTE(kAllModels, enumPrinters, connect, EnumPrinters)
HALVIK_ROUTE(kAllButZPM17, getPrinterNameAt, connect, GetPrinterNameAt)
HALVIK_ROUTE(kAllButZPM17, getPrinterName, connect, GetPrinterName)

// Generic control
HALVIK_ROUTE(kAllModels, getRemoteControlVersion, control, GetVersion)
HALVIK_ROUTE(kAllButZPM17, getStatus, control, GetStatus)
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

#undef HALVIK_ROUTE

}  // namespace tecuma
