#pragma once
// Modeling control interface of the KTR-6 library ("V002"): only its version. No program
// binds it.
// Slot order is the binary contract: never reorder, insert or remove an operation.

class IModelingControlAPI {
public:
    static constexpr int kOperationCount = 1;

    virtual const char* GetVersion() = 0;  // 0

protected:
    ~IModelingControlAPI() = default;
};
