// Camera-parameter XML files: the check, then the image library's reader and our record
// reader for what passes. Refusals and the library's exceptions are fine; crashes,
// leaks and huge allocations are not.
#include "fuzz/FuzzInput.h"
#include "lumetra/core/CalibParam.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::InputFile file(data, size, ".xml");
    try {
        cv::FileStorage fs;
        if (OpenStorageXml(file.Path(), fs)) {
            CCalibParam param;
            param.Clear();
            param.ReadXml(fs, cv::FileNode(), "CameraParam");
        }
    } catch (const cv::Exception&) {
    }
    return 0;
}
