/*
 * Binds a machine's device library: Load picks the file for the machine id, finds it through
 * LibraryPath, loads it, and has Bind call each exported factory and check its interface's version
 * text, throwing a DllInitError at the first failure. The connection interface is bound first,
 * then the production, control and service interfaces of the LQB-40 or the VSP-30T. Unload turns
 * the projector light off and disconnects before it clears the pointers and frees the library, so
 * no call reaches an interface after its library is gone.
 */
#include "lumetra/app/DeviceApi.h"

#include "devapi/include/IRemoteConnectAPI.h"
#include "devapi/include/IVSP30TControlAPI.h"
#include "devapi/include/IVSP30TProductionAPI.h"
#include "devapi/include/IVSP30TServiceAPI.h"
#include "lumetra/app/MachineInfo.h"

#include "devapi/include/ILQB40ControlAPI.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstring>

namespace {

// An exported factory's symbol name and the version text its interface must report.
struct Factory {
    const char* name;
    const char* version;
};

struct ModelFactories {
    Factory production;
    Factory control;
    Factory service;
};

// Every machine's library exports the same connection factory.
constexpr Factory kConnect{"GetRemoteConnectAPI", "V100"};
constexpr ModelFactories kLqb40{
    {"GetLQB40ProductionAPI", "V101"}, {"GetLQB40ControlAPI", "V100"}, {"GetLQB40ServiceAPI", "V101"}};
constexpr ModelFactories kVsp30t{
    {"GetVSP30TProductionAPI", "V100"}, {"GetVSP30TControlAPI", "V100"}, {"GetVSP30TServiceAPI", "V100"}};

// Calls the factory and checks the interface's version; throws DllInitError.
template <typename T>
T* Bind(const halvik::DynamicLibrary& library, const Factory& factory) {
    using Create = void* (*)();
    // Null when the library does not export the symbol.
    auto create = library.Function<Create>(factory.name);
    if (!create)
        throw DllFunctionMissing;
    void* object = create();
    if (!object)
        throw DllFunctionMissing;
    // Slot 0 of every device interface is its version text; the connection interface
    // stands for that slot (a class of our own here would let the compiler bind the call).
    const char* version = static_cast<IRemoteConnectAPI*>(object)->GetVersion();
    // A null version is a mismatch, as is any text not byte-equal to the expected one, such as
    // "V101" where "V100" is wanted.
    if (!version || std::strcmp(version, factory.version) != 0)
        throw ApiVersionMismatch;
    // The caller must pair T with the factory that makes it; nothing here checks the type.
    return static_cast<T*>(object);
}

}  // namespace

// Any value outside the three gives an empty string.
QString DllInitErrorMessage(DllInitError error) {
    switch (error) {
    case DllNotLoaded: return QString::fromUtf8("DLLが見つからないまたはロードできません");
    case DllFunctionMissing: return QString::fromUtf8("DLL関数取得エラー");
    case ApiVersionMismatch: return QString::fromUtf8("APIバージョン不整合");
    }
    return {};
}

CDeviceApiBinding::CDeviceApiBinding(std::string libraryFolder) : m_libraryFolder(std::move(libraryFolder)) {}

CDeviceApiBinding::~CDeviceApiBinding() { Unload(); }

// Any other id gives null, which Load turns into DllNotLoaded.
const char* CDeviceApiBinding::LibraryFileName(int machineId) {
    switch (machineId) {
    case MACHINE_LQB40: return "LQB40ProductionAPI.so";
    case MACHINE_VSP30T: return "VSP30TProductionAPI.so";
    default: return nullptr;
    }
}

// A set folder is used without checking that the file exists; otherwise the program's folder is
// tried only while a Qt application exists, and the bare name falls back to the loader's search
// path.
std::string CDeviceApiBinding::LibraryPath(const char* fileName) const {
    if (!m_libraryFolder.empty())
        return m_libraryFolder + "/" + fileName;
    if (QCoreApplication::instance()) {
        const QString beside = QCoreApplication::applicationDirPath() + "/" + fileName;
        if (QFileInfo::exists(beside))
            return beside.toStdString();
    }
    return fileName;
}

void CDeviceApiBinding::Load(int machineId) {
    // Any earlier binding is undone first, so the old library's light goes off and it disconnects
    // before the new library loads.
    if (m_hApiDll || IsBound())
        Unload();
    const char* fileName = LibraryFileName(machineId);
    // A null file name skips loading and leaves m_hApiDll empty.
    if (fileName)
        m_hApiDll = halvik::DynamicLibrary::Load(LibraryPath(fileName));
    if (!m_hApiDll)
        throw DllNotLoaded;

    // Pointers are set one at a time, so IsBound can be true after a failed Load and a later
    // Unload still disconnects.
    m_pConnectAPI = Bind<IRemoteConnectAPI>(*m_hApiDll, kConnect);
    if (machineId == MACHINE_LQB40) {
        m_pLQB40ProductionAPI = Bind<ILQB40ProductionAPI>(*m_hApiDll, kLqb40.production);
        m_pLQB40ControlAPI = Bind<ILQB40ControlAPI>(*m_hApiDll, kLqb40.control);
        m_pLQB40ServiceAPI = Bind<ILQB40ServiceAPI>(*m_hApiDll, kLqb40.service);
    } else {
        m_pVSP30TProductionAPI = Bind<IVSP30TProductionAPI>(*m_hApiDll, kVsp30t.production);
        m_pVSP30TControlAPI = Bind<IVSP30TControlAPI>(*m_hApiDll, kVsp30t.control);
        m_pVSP30TServiceAPI = Bind<IVSP30TServiceAPI>(*m_hApiDll, kVsp30t.service);
    }
}

void CDeviceApiBinding::Unload() {
    // Without the connection interface no call is made; the library is still freed below.
    if (m_pConnectAPI) {
        if (m_pLQB40ControlAPI)
            m_pLQB40ControlAPI->ProjectorLightOff();
        // The VSP-30T call names projector 0.
        if (m_pVSP30TControlAPI)
            m_pVSP30TControlAPI->ProjectorLightOff(0);
        m_pConnectAPI->Disconnect();
        m_pConnectAPI = nullptr;
        m_pLQB40ProductionAPI = nullptr;
        m_pLQB40ControlAPI = nullptr;
        m_pLQB40ServiceAPI = nullptr;
        m_pVSP30TProductionAPI = nullptr;
        m_pVSP30TControlAPI = nullptr;
        m_pVSP30TServiceAPI = nullptr;
    }
    m_hApiDll.reset();
}

bool CDeviceApiBinding::Connect(const std::string& printerName) {
    // False without any call when nothing is bound; the printer name is mapped to its spooler
    // queue first.
    return m_pConnectAPI && m_pConnectAPI->Connect(PrinterQueueName(printerName).c_str());
}

bool CDeviceApiBinding::ProjectorLightOn() {
    if (m_pLQB40ControlAPI)
        return m_pLQB40ControlAPI->ProjectorLightOn();
    // The LQB-40 interface is tried first; Load binds only one machine's set at a time.
    if (m_pVSP30TControlAPI)
        return m_pVSP30TControlAPI->ProjectorLightOn(0);
    return false;
}
