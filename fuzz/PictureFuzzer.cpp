// Picture files as the calibration program reads them back: the header gives the size
// first, and nothing larger than the program's cameras and projectors give is decoded.
#include "lumetra/core/CapturedImage.h"

#include <opencv2/imgcodecs.hpp>

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    cv::Size claimed;
    const bool known = ReadPictureHeaderSize(bytes.data(), bytes.size(), claimed);
    cv::Mat image;
    if (!DecodePicture(cv::Mat(1, int(bytes.size()), CV_8UC1, bytes.data()), cv::IMREAD_UNCHANGED, image))
        return 0;
    // A decoded picture had a header that was read and believed; a decoder that found
    // another size than the header said must still stay within the bound.
    const int side = LargestPictureSide();
    if (!known || image.cols > side || image.rows > side)
        std::abort();
    return 0;
}
