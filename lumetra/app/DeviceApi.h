#pragma once
// The printer's device library as the calibration program binds it: the library of the
// chosen machine, its connection, production, control and service interfaces, each
// checked against the version the program was written for.
#include "platform/DynamicLibrary.h"

#include <QString>

#include <memory>
#include <string>

class IRemoteConnectAPI;
class IVSP30TProductionAPI;
class IVSP30TControlAPI;
class IVSP30TServiceAPI;
class ILQB40ProductionAPI;
class ILQB40ControlAPI;
class ILQB40ServiceAPI;

// Why a library could not be bound.
enum DllInitError {
    DllNotLoaded = 0,        // not found or not loadable
    DllFunctionMissing = 1,  // a factory is not exported or returned null
    ApiVersionMismatch = 2,  // an interface reports another version
};

// The message box text of a binding failure.
QString DllInitErrorMessage(DllInitError error);

class CDeviceApiBinding {
public:
    // Libraries are looked for in `libraryFolder`; when it is empty, beside the program and
    // then on the loader's path.
    explicit CDeviceApiBinding(std::string libraryFolder = {});
    ~CDeviceApiBinding();
    CDeviceApiBinding(const CDeviceApiBinding&) = delete;
    CDeviceApiBinding& operator=(const CDeviceApiBinding&) = delete;

    // The library file of a machine ("VSP30TProductionAPI.so"); null for no machine.
    static const char* LibraryFileName(int machineId);

    // Loads the machine's library and binds its interfaces in order; throws DllInitError at
    // the first failure, keeping what was bound before it.
    void Load(int machineId);
    // Turns the projector light off and disconnects when bound, then frees the library.
    void Unload();

    bool IsBound() const { return m_pConnectAPI != nullptr; }
    bool IsLoaded() const { return m_hApiDll != nullptr; }
    // Connects to the printer through its spooler queue.
    bool Connect(const std::string& printerName);
    // The machine's projector light (the first projector of the VSP-30T).
    bool ProjectorLightOn();

    std::unique_ptr<halvik::DynamicLibrary> m_hApiDll;
    IRemoteConnectAPI* m_pConnectAPI = nullptr;
    ILQB40ProductionAPI* m_pLQB40ProductionAPI = nullptr;
    ILQB40ControlAPI* m_pLQB40ControlAPI = nullptr;
    ILQB40ServiceAPI* m_pLQB40ServiceAPI = nullptr;
    IVSP30TProductionAPI* m_pVSP30TProductionAPI = nullptr;
    IVSP30TControlAPI* m_pVSP30TControlAPI = nullptr;
    IVSP30TServiceAPI* m_pVSP30TServiceAPI = nullptr;

private:
    std::string LibraryPath(const char* fileName) const;

    std::string m_libraryFolder;
};
