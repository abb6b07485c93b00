// Camera-parameter files in the binary form.
#include "fuzz/FuzzInput.h"
#include "lumetra/core/CalibParam.h"

#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::istringstream in(fuzz::Text(data, size));
    CCalibParam param;
    param.Clear();
    param.ReadBinary(in);
    return 0;
}
