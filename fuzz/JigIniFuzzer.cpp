// The NMR-25 correction jig INI file, read as the correction reads it.
#include "CorrectionControl.h"
#include "FuzzInput.h"
#include "KeepAwake.h"
#include "MillingRemoteController.h"

namespace {
struct NoKeepAwake : halvik::KeepAwake {
    void Begin(const std::string&) override {}
    void End() override {}
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::InputFile file(data, size, ".ini");
    static CUSBMillingRemoteController controller("NMR-25");
    NoKeepAwake keepAwake;
    CorrectionControl correction(controller, keepAwake);
    correction.LoadJigFile(file.Path(), "1.0");
    return 0;
}
