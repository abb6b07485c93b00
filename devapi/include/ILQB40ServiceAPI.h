#pragma once
// LQB-40 service interface (factory "GetLQB40ServiceAPI", "V101"): the switch to the
// simulator, the Z load check and the stored evaluation result.
// Slot order is the binary contract: never reorder, insert or remove an operation.
#include <cstdint>

class ILQB40ServiceAPI {
public:
    static constexpr int kOperationCount = 5;

    virtual const char* GetVersion() = 0;                                              // 0
    virtual bool UseSimulator(uint32_t window) = 0;                                    // 1
    virtual bool StartLoadCheckZ(int32_t target, uint16_t speed, uint16_t current) = 0; // 2
    virtual bool ClearAllParameters() = 0;                                             // 3
    // Exactly 8 × count bytes, as the machine stored what SetEvaluationResult sent.
    virtual bool GetEvaluationResult(double* values, int count) = 0;                   // 4

protected:
    ~ILQB40ServiceAPI() = default;
};

extern "C" ILQB40ServiceAPI* GetLQB40ServiceAPI();
