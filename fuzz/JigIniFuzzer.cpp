// The NMR-25 correction jig INI file, read as the correction reads it.
#include "devapi/models/nmr25/CorrectionControl.h"
#include "devapi/models/nmr25/MillingRemoteController.h"
#include "fuzz/FuzzInput.h"
#include "platform/KeepAwake.h"

namespace {
struct NoKeepAwake : halvik::KeepAwake {
    void Begin(const std::string&) override {}
    void End() override {}
};
}  // namespace

// Returns nonzero, which stops the run, when the session variable cannot be set; it runs before
// any input, so before any named object is made.
extern "C" int LLVMFuzzerInitialize(int*, char***) { return fuzz::UseOwnSession() ? 0 : 1; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::InputFile file(data, size, ".ini");
    // Static, so every input is read by the same controller.
    static CUSBMillingRemoteController controller("NMR-25");
    // A keep-awake whose Begin and End do nothing, so loading a jig file never touches sleep
    // control.
    NoKeepAwake keepAwake;
    CorrectionControl correction(controller, keepAwake);
    correction.LoadJigFile(file.Path(), "1.0");
    return 0;
}
