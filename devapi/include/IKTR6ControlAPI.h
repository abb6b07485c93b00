#pragma once
// KTR-6 control interface ("V003"): only its version. No program binds it.
// Slot order is the binary contract: never reorder, insert or remove an operation.

class IKTR6ControlAPI {
public:
    static constexpr int kOperationCount = 1;

    virtual const char* GetVersion() = 0;  // 0

protected:
    ~IKTR6ControlAPI() = default;
};
