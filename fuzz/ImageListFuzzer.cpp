// Image lists, in the text form and as XML (the first byte picks the form).
#include "fuzz/FuzzInput.h"
#include "lumetra/core/CalibParam.h"
#include "lumetra/core/CapturedImage.h"

#include <sstream>

namespace {
struct Images : CCapturedImageArray {
    CapturedImagePtr NewImage() const override { return std::make_shared<CCapturedImage>(); }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    Images images;
    if (data[0] & 1) {
        std::istringstream in(fuzz::Text(data + 1, size - 1));
        images.ReadText(in);
        return 0;
    }
    const fuzz::InputFile file(data + 1, size - 1, ".xml");
    try {
        cv::FileStorage fs;
        if (OpenStorageXml(file.Path(), fs))
            images.ReadXml(fs.root(), "Images");
    } catch (const cv::Exception&) {
    }
    return 0;
}
