#pragma once
// Production interface (factory "GetRemoteProductionAPI", "V100"), only in the two
// production libraries: clearing parameters and two production commands.
// Slot order is the binary contract: never reorder, insert or remove an operation.
#include <cstdint>

class IRemoteProductionAPI {
public:
    static constexpr int kOperationCount = 6;

    virtual const char* GetVersion() = 0;                           // 0
    virtual bool GetStatus(uint32_t* state, uint32_t* flags) = 0;   // 1
    virtual bool ClearAllParameters() = 0;                          // 2
    virtual bool SendCommand2E4() = 0;                              // 3
    virtual bool SendCommand2F3() = 0;                              // 4
    virtual bool SendCommand2F4() = 0;                              // 5

protected:
    ~IRemoteProductionAPI() = default;
};

extern "C" IRemoteProductionAPI* GetRemoteProductionAPI();
