#include "lumetra/core/CapturedImage.h"

#include "lumetra/core/CameraCtrl.h"
#include "lumetra/core/ImgUtils.h"
#include "lumetra/core/PjCtrl.h"

#include <QDebug>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <istream>
#include <ostream>
#include <string_view>
#include <utility>
#include <vector>

#include <jpeglib.h>
// After the library's own header: the message numbers depend on its configuration.
#include <jerror.h>
#include <png.h>

#include "platform/OutsideFile.h"

namespace {

constexpr size_t kMaxNameLength = 259;
// The most a picture file may hold: what one row of bytes can be.
constexpr uint64_t kLargestPictureFile = INT32_MAX;
// What a picture file may hold beyond its pixels (headers, palettes, colour profiles,
// metadata). The header is looked for within it, and a file of at most this size is read
// whole at once.
constexpr size_t kMetadataRoom = size_t{1} << 20;

std::atomic<int> g_largestPictureSide{
    std::max({kCameraFrameWidth, kCameraFrameHeight, LargestPjInfoPresetSide()})};

uint32_t BigEndian32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint32_t BigEndian16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t LittleEndian32(const uint8_t* p) { return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]; }
uint32_t LittleEndian16(const uint8_t* p) { return uint32_t(p[1]) << 8 | p[0]; }

// What a picture file's header says. A recognised signature sets the format; then either
// the size is read or the fault says what is wrong with the header.
struct PictureHeader {
    std::string_view format;
    cv::Size size;
    // The most bytes the format can spend on one pixel (uncompressed, or a compressed
    // format's worst case): with the size, the most a file of this picture can hold.
    double bytesPerPixel = 0;
    std::string fault;
};

bool Faulty(PictureHeader& header, const std::string& fault) {
    header.fault = "a " + std::string(header.format) + " " + fault;
    return true;
}

// A size whose sides fit an int (what the decoders take them as); a fault naming the side
// that does not.
bool TakeSize(int64_t width, int64_t height, PictureHeader& header) {
    for (const auto& [side, value] : {std::pair{"width", width}, std::pair{"height", height}})
        if (value < 0 || value > INT32_MAX)
            return Faulty(header, std::string("header with a ") + side + " of " + std::to_string(value) +
                                      ", which no picture has");
    header.size = cv::Size(int(width), int(height));
    return true;
}

// PNG: the first chunk after the signature is the header: width, height, bit depth and
// colour type. Compressed data may exceed the raw rows by its block and chunk framing.
bool PngHeader(const uint8_t* b, size_t n, PictureHeader& header) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (n < 8 || std::memcmp(b, kSignature, 8) != 0)
        return false;
    header.format = "PNG";
    if (n < 26)
        return Faulty(header, "header cut short");
    if (std::memcmp(b + 12, "IHDR", 4) != 0)
        return Faulty(header, "without its header chunk first");
    const int depth = b[24] >= 1 && b[24] <= 16 ? b[24] : 16;
    const int channels = b[25] == 0 || b[25] == 3 ? 1 : b[25] == 4 ? 2 : b[25] == 2 ? 3 : 4;
    header.bytesPerPixel = depth * channels / 8.0 * 9 / 8;
    return TakeSize(BigEndian32(b + 16), BigEndian32(b + 20), header);
}

// BMP: the info header follows the 14-byte file header; the oldest form holds 16-bit
// sizes, the others 32-bit ones with a negative height for rows stored top down. Rows are
// stored as they are, or run-length coded at worst two bytes a pixel.
bool BmpHeader(const uint8_t* b, size_t n, PictureHeader& header) {
    if (n < 2 || b[0] != 'B' || b[1] != 'M')
        return false;
    header.format = "BMP";
    if (n < 26)
        return Faulty(header, "header cut short");
    if (LittleEndian32(b + 14) == 12) {
        header.bytesPerPixel = LittleEndian16(b + 24) / 8.0;
        return TakeSize(LittleEndian16(b + 18), LittleEndian16(b + 20), header);
    }
    const uint32_t compression = n >= 34 ? LittleEndian32(b + 30) : 0;
    const int bits = n >= 30 && LittleEndian16(b + 28) != 0 ? LittleEndian16(b + 28) : 32;
    header.bytesPerPixel = compression == 1 || compression == 2 ? 2 : bits / 8.0;
    const int64_t width = int32_t(LittleEndian32(b + 18));
    const int64_t height = int32_t(LittleEndian32(b + 22));
    return TakeSize(width, height < 0 && height != INT32_MIN ? -height : height, header);
}

// JPEG: the segments up to the first start of frame, which holds height, width and the
// number of components. Sequential coded data takes at most 8 bytes a sample (a block's
// longest codes with every byte stuffed); a progressive picture spreads about as much over
// its scans.
bool JpegHeader(const uint8_t* b, size_t n, PictureHeader& header) {
    if (n < 3 || b[0] != 0xFF || b[1] != 0xD8 || b[2] != 0xFF)
        return false;
    header.format = "JPEG";
    size_t at = 2;
    while (at + 2 <= n) {
        const uint8_t marker = b[at + 1];
        if (b[at] != 0xFF || marker == 0xD9 || marker == 0xDA)  // no marker, end of picture or of the headers
            return Faulty(header, "without a frame header (width and height)");
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // no length follows
            at += 2;
            continue;
        }
        if (at + 4 > n)
            break;
        const size_t length = BigEndian16(b + at + 2);
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (at + 10 > n || length < 8)
                return Faulty(header, "frame header cut short");
            header.bytesPerPixel = 8.0 * std::clamp<int>(b[at + 9], 1, 4);
            return TakeSize(BigEndian16(b + at + 7), BigEndian16(b + at + 5), header);
        }
        if (length < 2)
            return Faulty(header, "without a frame header (width and height)");
        at += 2 + length;
    }
    return Faulty(header, "header cut short");
}

// PNM (P1 to P6): the magic and a white space (as the decoder wants it: anything else is
// taken for another format), then width and height in decimal, '#' comments between.
// Samples take at most two bytes in binary, eight in text (digits and white space).
bool PnmHeader(const uint8_t* b, size_t n, PictureHeader& header) {
    if (n < 3 || b[0] != 'P' || b[1] < '1' || b[1] > '6' || !std::isspace(b[2]))
        return false;
    header.format = "PNM";
    static const double kBytesPerPixel[6] = {2, 8, 24, 1.0 / 8, 2, 6};
    header.bytesPerPixel = kBytesPerPixel[b[1] - '1'];
    size_t at = 2;
    int64_t values[2] = {0, 0};
    const char* const sides[2] = {"width", "height"};
    for (int i = 0; i < 2; ++i) {
        while (at < n && (std::isspace(b[at]) || b[at] == '#')) {
            if (b[at] == '#')
                while (at < n && b[at] != '\n' && b[at] != '\r')
                    ++at;
            else
                ++at;
        }
        if (at >= n || !std::isdigit(b[at]))
            return Faulty(header, "header without its width and height");
        for (; at < n && std::isdigit(b[at]); ++at) {
            values[i] = values[i] * 10 + (b[at] - '0');
            if (values[i] > INT32_MAX)
                return Faulty(header, std::string("header with a ") + sides[i] + " beyond " + std::to_string(INT32_MAX));
        }
    }
    return TakeSize(values[0], values[1], header);
}

// False when the bytes carry none of the four signatures.
bool ReadHeader(const uint8_t* b, size_t n, PictureHeader& header) {
    return b && (PngHeader(b, n, header) || BmpHeader(b, n, header) || JpegHeader(b, n, header) ||
                 PnmHeader(b, n, header));
}

// The most bytes a file of the header's picture can hold: its pixels at the format's worst,
// with 32 pixels more each way for the blocks and row ends formats pad to, and the room
// for everything else.
uint64_t LargestFile(const PictureHeader& header) {
    const double bytes = header.bytesPerPixel * (header.size.width + 32.0) * (header.size.height + 32.0) +
                         double(kMetadataRoom);
    return bytes >= double(kLargestPictureFile) ? kLargestPictureFile : uint64_t(bytes);
}

// The header at the start of a file of fileSize bytes (b holding at least its first n):
// one of the four formats, with a size within LargestPictureSide, in a file no larger than
// that picture can take. False with why in words.
bool CheckPicture(const uint8_t* b, size_t n, uint64_t fileSize, PictureHeader& header, std::string& why) {
    if (!ReadHeader(b, n, header)) {
        why = "not a PNG, BMP, JPEG or PNM picture";
        return false;
    }
    if (!header.fault.empty()) {
        why = header.fault;
        return false;
    }
    const std::string size = std::to_string(header.size.width) + " x " + std::to_string(header.size.height);
    const int side = LargestPictureSide();
    if (header.size.width > side || header.size.height > side) {
        why = size + " pixels is larger than any camera or projector of the program gives (at most " +
              std::to_string(side) + " on a side)";
        return false;
    }
    const uint64_t largest = LargestFile(header);
    if (fileSize > largest) {
        why = "the file holds " + std::to_string(fileSize) + " bytes, more than a " + size + " " +
              std::string(header.format) + " picture can take (at most " + std::to_string(largest) + ")";
        return false;
    }
    return true;
}

// The orientation (1 to 8) in the first directory of a picture's Exif block (which starts
// with its TIFF header); 1, as stored, when it gives none.
int ExifOrientation(const std::string& exif) {
    const auto* b = reinterpret_cast<const uint8_t*>(exif.data());
    const size_t n = exif.size();
    if (n < 8 || !((b[0] == 'I' && b[1] == 'I') || (b[0] == 'M' && b[1] == 'M')))
        return 1;
    const bool big = b[0] == 'M';
    const auto u16 = [&](size_t at) { return big ? BigEndian16(b + at) : LittleEndian16(b + at); };
    const auto u32 = [&](size_t at) { return big ? BigEndian32(b + at) : LittleEndian32(b + at); };
    const size_t directory = u32(4);
    if (directory > n - 2)
        return 1;
    const size_t entries = u16(directory);
    for (size_t i = 0; i < entries && directory + 2 + 12 * (i + 1) <= n; ++i) {
        const size_t entry = directory + 2 + 12 * i;
        if (u16(entry) == 0x0112 && u16(entry + 2) == 3) {  // orientation, a 16-bit value
            const int orientation = int(u16(entry + 8));
            return orientation >= 1 && orientation <= 8 ? orientation : 1;
        }
    }
    return 1;
}

// The picture turned upright as its Exif orientation says, as the image library turns the
// pictures it reads unless the flags keep them as stored.
void TurnAsExifSays(int flags, const std::string& exif, cv::Mat& image) {
    if (flags == cv::IMREAD_UNCHANGED || (flags & cv::IMREAD_IGNORE_ORIENTATION) || exif.empty())
        return;
    const int orientation = ExifOrientation(exif);
    if (orientation >= 5)
        cv::transpose(image, image);
    switch (orientation) {
    case 2:
    case 6:
        cv::flip(image, image, 1);
        break;
    case 3:
    case 7:
        cv::flip(image, image, -1);
        break;
    case 4:
    case 8:
        cv::flip(image, image, 0);
        break;
    default:
        break;
    }
}

// The JPEG decoder's state and how a decode ended. The decoder reports faults through the
// callbacks below, which jump back to where the decode began.
struct JpegDecode {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    jpeg_progress_mgr progress{};
    std::jmp_buf stop{};
    std::string why;
    std::string exif;  // the Exif block, from its TIFF header on
};

[[noreturn]] void StopJpeg(j_common_ptr info, const char* what) {
    auto* decode = static_cast<JpegDecode*>(info->client_data);
    char message[JMSG_LENGTH_MAX] = {};
    info->err->format_message(info, message);
    decode->why = std::string(what) + " (" + message + ")";
    std::longjmp(decode->stop, 1);
}

void JpegError(j_common_ptr info) { StopJpeg(info, "the picture does not decode"); }

// Warnings that picture data is missing or damaged end the decode: the decoder would fill
// what is missing with grey and go on. So does data left over once a scan has made all
// the rows its frame header gives: rows the header does not count, or data coded another
// way than the frame says (the decoder reads what it takes and skips the rest). Others
// (an unknown revision, bytes between the segments before the first scan) leave the
// picture whole.
void JpegMessage(j_common_ptr info, int level) {
    if (level >= 0)
        return;
    switch (info->err->msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_MUST_RESYNC:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_BOGUS_PROGRESSION:
        StopJpeg(info, "the picture does not decode whole");
    case JWRN_EXTRANEOUS_DATA:
        if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > 0)
            StopJpeg(info, "the picture does not decode as its header says: data is left after a scan");
        [[fallthrough]];
    default:
        ++info->err->num_warnings;
    }
}

// Every scan is a pass over the whole picture; a file may hold any number of them.
void JpegProgress(j_common_ptr info) {
    if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number <= kLargestJpegScanCount)
        return;
    auto* decode = static_cast<JpegDecode*>(info->client_data);
    decode->why = "the JPEG has more than " + std::to_string(kLargestJpegScanCount) + " scans";
    std::longjmp(decode->stop, 1);
}

// The channel layout the image library gives for these read flags: gray or BGR.
bool WantsGray(int flags, int components) {
    if (flags == cv::IMREAD_UNCHANGED)
        return components == 1;
    if (flags & cv::IMREAD_COLOR)
        return false;
    return !(flags & cv::IMREAD_ANYCOLOR) || components == 1;
}

// The decode proper, from its jump target on: after a jump nothing here is used again, and
// nothing in this frame has a destructor to skip.
bool RunJpeg(JpegDecode& decode, const cv::Mat& bytes, int flags, cv::Mat& image) {
    if (setjmp(decode.stop))
        return false;
    jpeg_create_decompress(&decode.info);
    decode.info.client_data = &decode;
    decode.progress.progress_monitor = JpegProgress;
    decode.info.progress = &decode.progress;
    jpeg_mem_src(&decode.info, bytes.data, bytes.total());
    jpeg_save_markers(&decode.info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&decode.info, TRUE);
    for (jpeg_saved_marker_ptr m = decode.info.marker_list; m; m = m->next)
        if (m->marker == JPEG_APP0 + 1 && m->data_length > 6 && std::memcmp(m->data, "Exif\0\0", 6) == 0) {
            decode.exif.assign(reinterpret_cast<const char*>(m->data) + 6, m->data_length - 6);
            break;
        }
    if (decode.info.num_components != 1 && decode.info.num_components != 3) {
        decode.why = "a JPEG of " + std::to_string(decode.info.num_components) +
                     " colour components: only gray and colour pictures are read";
        return false;
    }
    const bool gray = WantsGray(flags, decode.info.num_components);
    decode.info.out_color_space = gray ? JCS_GRAYSCALE : JCS_EXT_BGR;
    if (flags != cv::IMREAD_UNCHANGED) {
        decode.info.scale_num = 1;
        decode.info.scale_denom = flags & cv::IMREAD_REDUCED_GRAYSCALE_8   ? 8
                                  : flags & cv::IMREAD_REDUCED_GRAYSCALE_4 ? 4
                                  : flags & cv::IMREAD_REDUCED_GRAYSCALE_2 ? 2
                                                                            : 1;
    }
    jpeg_start_decompress(&decode.info);  // the scans of a progressive picture are read here
    image.create(int(decode.info.output_height), int(decode.info.output_width), gray ? CV_8UC1 : CV_8UC3);
    while (decode.info.output_scanline < decode.info.output_height) {
        JSAMPROW row = image.ptr(int(decode.info.output_scanline));
        jpeg_read_scanlines(&decode.info, &row, 1);
    }
    jpeg_finish_decompress(&decode.info);  // reads on to the end marker
    return true;
}

// A JPEG decoded by the JPEG library itself, as the image library would, but with its work
// bounded and a picture refused unless it decodes whole.
bool DecodeJpeg(const cv::Mat& bytes, int flags, cv::Mat& image, std::string& why) {
    JpegDecode decode;
    decode.info.err = jpeg_std_error(&decode.errors);
    decode.errors.error_exit = JpegError;
    decode.errors.emit_message = JpegMessage;
    decode.info.client_data = &decode;
    bool decoded = false;
    try {
        decoded = RunJpeg(decode, bytes, flags, image);
    } catch (...) {  // the picture's memory could not be had
        jpeg_destroy_decompress(&decode.info);
        throw;
    }
    jpeg_destroy_decompress(&decode.info);
    if (!decoded) {
        why = decode.why;
        return false;
    }
    TurnAsExifSays(flags, decode.exif, image);
    return true;
}

// The PNG decoder's state and how a decode ended. The decoder reports faults through the
// callbacks below, which jump back to where the decode began.
struct PngDecode {
    png_structp png = nullptr;
    png_infop info = nullptr;
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    size_t at = 0;
    bool readingRows = false;
    size_t readPastRows = 0;
    std::string why;
    std::string exif;  // the Exif block ahead of the image data, from its TIFF header on
};

// A whole picture's compressed data ends a few bytes after its last row: the rest of the
// last code and the checksum, perhaps in a chunk of their own. The decoder reads on to
// that end, inflating whatever it finds on the way (a thousand times its size) and only
// warning when it is more than the rows: it may read this much past the last row.
constexpr size_t kPngReadPastRows = 1024;

// Nothing with a destructor may be left in the frames the jump passes: the reason is
// built here, before it.
[[noreturn]] void StopPng(png_structp png, const char* what, png_const_charp message = nullptr) {
    auto* decode = static_cast<PngDecode*>(png_get_error_ptr(png));
    decode->why = what;
    if (message) {
        decode->why += " (";
        decode->why += message;
        decode->why += ")";
    }
    png_longjmp(png, 1);
}

void PngError(png_structp png, png_const_charp message) { StopPng(png, "the picture does not decode", message); }

// A warning while the rows are read, or about the image data after them, says the data is
// not what the header promises (more than the rows, or data past the compressed stream's
// end). Others (about colour profiles or text) leave the picture whole.
void PngWarning(png_structp png, png_const_charp message) {
    const auto* decode = static_cast<PngDecode*>(png_get_error_ptr(png));
    if (decode->readingRows || std::strstr(message, "IDAT"))
        StopPng(png, "the picture does not decode as its header says", message);
}

void PngRead(png_structp png, png_bytep to, size_t count) {
    auto* decode = static_cast<PngDecode*>(png_get_io_ptr(png));
    if (decode->readingRows && (png_get_interlace_type(png, decode->info) != PNG_INTERLACE_NONE
                                    ? png_get_current_pass_number(png) >= 7
                                    : png_get_current_row_number(png) >= png_get_image_height(png, decode->info))) {
        decode->readPastRows += count;
        if (decode->readPastRows > kPngReadPastRows)
            StopPng(png, "the picture does not decode as its header says: its image data goes on past its rows");
    }
    if (count > decode->size - decode->at)
        StopPng(png, "the picture does not decode whole: the file ends early");
    std::memcpy(to, decode->bytes + decode->at, count);
    decode->at += count;
}

// The element type the image library gives a PNG of this header for these read flags.
int PngType(int flags, png_structp png, png_infop info) {
    const int colour = png_get_color_type(png, info);
    int channels = 1;
    if (colour == PNG_COLOR_TYPE_RGB || colour == PNG_COLOR_TYPE_PALETTE)
        channels = png_get_valid(png, info, PNG_INFO_tRNS) ? 4 : 3;
    else if (colour == PNG_COLOR_TYPE_GRAY_ALPHA || colour == PNG_COLOR_TYPE_RGB_ALPHA)
        channels = 4;
    int depth = png_get_bit_depth(png, info) == 16 ? CV_16U : CV_8U;
    if (flags == cv::IMREAD_UNCHANGED)
        return CV_MAKETYPE(depth, channels);
    if (!(flags & cv::IMREAD_ANYDEPTH))
        depth = CV_8U;
    const bool colourOut = (flags & cv::IMREAD_COLOR) || ((flags & cv::IMREAD_ANYCOLOR) && channels > 1);
    return CV_MAKETYPE(depth, colourOut ? 3 : 1);
}

// The decode proper, from its jump target on: after a jump nothing here is used again, and
// nothing in this frame has a destructor to skip. The same transformations as the image
// library asks of the decoder.
bool RunPng(PngDecode& decode, int flags, cv::Mat& image) {
    if (setjmp(png_jmpbuf(decode.png)))
        return false;
    png_set_read_fn(decode.png, &decode, PngRead);
    png_read_info(decode.png, decode.info);
    png_uint_32 exifSize = 0;
    png_bytep exif = nullptr;
    if (png_get_eXIf_1(decode.png, decode.info, &exifSize, &exif) && exif)
        decode.exif.assign(reinterpret_cast<const char*>(exif), exifSize);
    const png_structp png = decode.png;
    const int colour = png_get_color_type(png, decode.info);
    const int bits = png_get_bit_depth(png, decode.info);
    const int type = PngType(flags, png, decode.info);
    const int rows = int(png_get_image_height(png, decode.info));
    const int columns = int(png_get_image_width(png, decode.info));
    if (CV_MAT_DEPTH(type) == CV_8U && bits == 16)
        png_set_strip_16(png);
    else
        png_set_swap(png);
    if (CV_MAT_CN(type) < 4)
        png_set_strip_alpha(png);
    else
        png_set_tRNS_to_alpha(png);
    if (colour == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (!(colour & PNG_COLOR_MASK_COLOR) && bits < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if ((colour & PNG_COLOR_MASK_COLOR) && CV_MAT_CN(type) > 1)
        png_set_bgr(png);
    else if (CV_MAT_CN(type) > 1)
        png_set_gray_to_rgb(png);
    else
        png_set_rgb_to_gray(png, 1, 0.299, 0.587);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, decode.info);
    image.create(rows, columns, type);
    if (png_get_rowbytes(png, decode.info) != image.cols * image.elemSize()) {
        decode.why = "the picture does not decode to the rows its header gives";
        return false;
    }
    decode.readingRows = true;
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < rows; ++y)
            png_read_row(png, image.ptr(y), nullptr);
    decode.readingRows = false;
    png_read_end(png, nullptr);
    return true;
}

// A PNG decoded by the PNG library itself, as the image library would, but refused when
// its image data goes on past its rows instead of inflated to its end.
bool DecodePng(const cv::Mat& bytes, int flags, cv::Mat& image, std::string& why) {
    PngDecode decode;
    decode.bytes = bytes.data;
    decode.size = bytes.total();
    decode.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &decode, PngError, PngWarning);
    if (decode.png)
        decode.info = png_create_info_struct(decode.png);
    if (!decode.info) {
        png_destroy_read_struct(&decode.png, nullptr, nullptr);
        throw std::bad_alloc();
    }
    bool decoded = false;
    try {
        decoded = RunPng(decode, flags, image);
    } catch (...) {  // the picture's memory could not be had
        png_destroy_read_struct(&decode.png, &decode.info, nullptr);
        throw;
    }
    png_destroy_read_struct(&decode.png, &decode.info, nullptr);
    if (!decoded) {
        why = decode.why;
        return false;
    }
    TurnAsExifSays(flags, decode.exif, image);
    const int reduced = flags == cv::IMREAD_UNCHANGED             ? 1
                        : flags & cv::IMREAD_REDUCED_GRAYSCALE_8 ? 8
                        : flags & cv::IMREAD_REDUCED_GRAYSCALE_4 ? 4
                        : flags & cv::IMREAD_REDUCED_GRAYSCALE_2 ? 2
                                                                  : 1;
    if (reduced > 1)
        cv::resize(image, image, cv::Size(image.cols / reduced, image.rows / reduced), 0, 0, cv::INTER_LINEAR_EXACT);
    return true;
}

// A picture of the other formats through the image library.
bool DecodeOther(const cv::Mat& bytes, int flags, cv::Mat& image, std::string& why) {
    try {
        cv::imdecode(bytes, flags, &image);
    } catch (const cv::Exception&) {
        image.release();
    }
    if (image.empty())
        why = "the picture does not decode";
    return !image.empty();
}

// bytes [from, end) of file into to; false when the file ends early or a read fails.
bool ReadSpan(const halvik::OutsideFile& file, uint8_t* to, size_t from, size_t end) {
    for (size_t done = from; done < end;) {
        const ssize_t n = file.ReadAt(done, to + done, end - done);
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// buffer as one row of at least size bytes, its memory (and allocator) reused when large
// enough; the first `keep` bytes kept.
void Reserve(cv::Mat& buffer, size_t size, size_t keep) {
    if (buffer.type() == CV_8UC1 && buffer.rows == 1 && buffer.isContinuous() && buffer.total() >= size)
        return;
    cv::Mat grown;
    grown.allocator = buffer.allocator;
    grown.create(1, int(size), CV_8UC1);
    if (keep > 0)
        std::memcpy(grown.data, buffer.data, keep);
    buffer = grown;
}

// One line as a file name: at most kMaxNameLength characters, trailing CR dropped.
// False when the stream has no line left.
bool ReadNameLine(std::istream& in, std::string& name) {
    if (!std::getline(in, name) && name.empty()) {
        return false;
    }
    if (!name.empty() && name.back() == '\r') {
        name.pop_back();
    }
    if (name.size() > kMaxNameLength) {
        name.resize(kMaxNameLength);
    }
    in.clear(in.rdstate() & ~std::ios::failbit);
    return true;
}

// The resampled picture replaces the old one only when there is one.
template <class Resample>
bool ReplaceByResampled(cv::Mat& image, Resample resample) {
    if (image.type() != CV_8UC1 && image.type() != CV_8UC3) {
        return false;
    }
    cv::Mat out = cv::Mat::zeros(image.size(), image.type());
    resample(image, out);
    if (out.empty()) {
        return false;
    }
    image = out;
    return true;
}

}  // namespace

std::string CapturedImagePath(const std::string& directory, const std::string& subPath,
                              const std::string& name) {
    std::string path = directory;
    if (!path.empty() && path.back() != '/') {
        path += '/';
    }
    return path + subPath + name;
}

int LargestPictureSide() { return g_largestPictureSide.load(); }

void SetLargestPictureSide(int side) { g_largestPictureSide.store(side); }

bool ReadPictureHeaderSize(const uint8_t* bytes, size_t size, cv::Size& picture) {
    PictureHeader header;
    if (!ReadHeader(bytes, size, header) || !header.fault.empty())
        return false;
    picture = header.size;
    return true;
}

bool DecodePicture(const cv::Mat& bytes, int flags, cv::Mat& image, std::string* why) {
    std::string reason;
    PictureHeader header;
    if (bytes.empty() || !bytes.isContinuous() || bytes.elemSize() != 1)
        reason = "not a PNG, BMP, JPEG or PNM picture";
    else if (CheckPicture(bytes.data, bytes.total(), bytes.total(), header, reason) &&
             (header.format == "JPEG" ? DecodeJpeg(bytes, flags, image, reason)
              : header.format == "PNG" ? DecodePng(bytes, flags, image, reason)
                                       : DecodeOther(bytes, flags, image, reason)))
        return true;
    image.release();
    if (why)
        *why = reason;
    return false;
}

cv::Mat ReadPictureFile(const std::string& path, cv::Mat& buffer, std::string* why) {
    auto refuse = [&](const std::string& reason) {
        if (why)
            *why = reason;
        return cv::Mat();
    };
    // A FIFO or a device put under a picture's name would hold a reader in its open or read:
    // the file is opened once and read from that checked descriptor.
    const halvik::OutsideFile file = halvik::OutsideFile::Open(path, kLargestPictureFile);
    if (!file)
        return refuse(file.Error());
    const size_t size = size_t(file.Size());
    if (size == 0)
        return refuse("an empty file");
    // The first bytes hold the header, and any picture may take that much: a file larger
    // than its header's picture can take is refused from them, before the rest is read.
    const size_t head = std::min(size, kMetadataRoom);
    Reserve(buffer, head, 0);
    if (!ReadSpan(file, buffer.data, 0, head))
        return refuse("the file could not be read whole");
    PictureHeader header;
    std::string reason;
    if (head < size && !CheckPicture(buffer.data, head, size, header, reason))
        return refuse(reason);
    Reserve(buffer, size, head);
    if (!ReadSpan(file, buffer.data, head, size))
        return refuse("the file could not be read whole");
    return buffer.colRange(0, int(size));
}

bool ReadPicture(const std::string& path, int flags, cv::Mat& image, std::string* why) {
    cv::Mat buffer;
    std::string reason;
    const cv::Mat bytes = ReadPictureFile(path, buffer, &reason);
    if (bytes.empty())
        image.release();
    else if (DecodePicture(bytes, flags, image, &reason))
        return true;
    qWarning().noquote() << QString::fromStdString("picture " + path + " not read: " + reason);
    if (why)
        *why = reason;
    return false;
}

bool CCapturedImage::SetFileName(const std::string& name) {
    m_fileName = name;
    return true;
}

bool CCapturedImage::Create(cv::Size size, int depth, int channels) {
    if (channels < 1 || channels > CV_CN_MAX || size.width < 0 || size.height < 0) {
        return false;
    }
    m_image.create(size, CV_MAKETYPE(depth, channels));  // keeps a picture of that shape
    return !m_image.empty();
}

bool CCapturedImage::CreateByBitCount(cv::Size size, int bitsPerPixel) {
    return Create(size, CV_8U, bitsPerPixel / 8);
}

bool CCapturedImage::Undistort(const CIntrinsicParam& intrinsic) {
    return ReplaceByResampled(m_image, [&](const cv::Mat& src, cv::Mat& dst) {
        if (src.channels() == 1) {
            intrinsic.UndistortImage(src, dst);
        } else {
            intrinsic.UndistortImageBGR(src, dst);
        }
    });
}

bool CCapturedImage::WarpPerspective(const cv::Matx33d& H) {
    return ReplaceByResampled(m_image, [&](const cv::Mat& src, cv::Mat& dst) {
        if (src.channels() == 1) {
            WarpImageProjective(src, dst, H);
        } else {
            WarpImageProjectiveBGR(src, dst, H);
        }
    });
}

bool CCapturedImage::Capture(CCameraArrayCtrl& cameras, int index) { return cameras.Capture(index, m_image); }

bool CCapturedImage::Retrieve(CCameraArrayCtrl& cameras, int index) { return cameras.Retrieve(index, m_image); }

bool CCapturedImage::Load(const std::string& directory, const std::string& subPath) {
    if (m_fileName.empty()) {
        return false;
    }
    m_image.release();
    return ReadPicture(CapturedImagePath(directory, subPath, m_fileName), cv::IMREAD_UNCHANGED, m_image);
}

bool CCapturedImage::Save(const std::string& directory, const std::string& subPath) const {
    if (m_fileName.empty() || m_image.empty()) {
        return false;
    }
    try {
        return cv::imwrite(CapturedImagePath(directory, subPath, m_fileName), m_image);
    } catch (const cv::Exception&) {
        return false;  // no encoder for the name's extension
    }
}

bool CCapturedImage::ReadText(std::istream& in) {
    m_image.release();
    return ReadNameLine(in, m_fileName);
}

bool CCapturedImage::ReadXml(const cv::FileNode& node) {
    m_image.release();
    if (node.empty() || node.isNone()) {
        return false;  // an element the count promised is missing
    }
    m_fileName = static_cast<std::string>(ChildNode(node, "FileName"));
    return true;
}

bool CCapturedImage::WriteText(std::ostream& out) const {
    out << m_fileName << "\r\n";
    return static_cast<bool>(out);
}

bool CCapturedImage::WriteXml(cv::FileStorage& fs) const {
    fs << "{" << "FileName" << m_fileName << "}";
    return true;
}

CCapturedImageArray::~CCapturedImageArray() { ReleaseImages(); }

bool CCapturedImageArray::Create(const std::vector<std::string>& names) {
    m_images.clear();
    for (const auto& name : names) {
        CapturedImagePtr image = NewImage();
        m_images.push_back(image);
        if (!image->SetFileName(name)) {
            return false;
        }
    }
    return true;
}

bool CCapturedImageArray::Resize(int count, const std::string& name) {
    return Create(std::vector<std::string>(count > 0 ? count : 0, name));
}

void CCapturedImageArray::ClearFileNames() {
    for (auto& image : m_images) {
        image->ClearFileName();
    }
}

template <class Op>
bool CCapturedImageArray::All(Op op) const {
    for (size_t i = 0; i < m_images.size(); ++i) {
        if (!op(*m_images[i], i)) {
            return false;
        }
    }
    return true;
}

bool CCapturedImageArray::HasFileNames() const {
    return All([](const CCapturedImage& image, size_t) { return image.HasFileName(); });
}

CCapturedImage* CCapturedImageArray::GetAt(int index) const {
    if (index < 0 || index >= GetCount()) {
        return nullptr;
    }
    return m_images[index].get();
}

bool CCapturedImageArray::HasImages() const {
    return All([](const CCapturedImage& image, size_t) { return image.HasImage(); });
}

bool CCapturedImageArray::CreateImages(cv::Size size, int depth, int channels) {
    return All([&](CCapturedImage& image, size_t) { return image.Create(size, depth, channels); });
}

bool CCapturedImageArray::CreateImagesByBitCount(cv::Size size, int bitsPerPixel) {
    return All([&](CCapturedImage& image, size_t) { return image.CreateByBitCount(size, bitsPerPixel); });
}

void CCapturedImageArray::ReleaseImages() {
    for (auto& image : m_images) {
        image->ReleaseImage();
    }
}

bool CCapturedImageArray::CaptureAll(CCameraArrayCtrl& cameras) {
    const int count = cameras.GetCount();
    if (count > GetCount()) {
        return false;
    }
    for (int i = 0; i < count; ++i) {
        if (!m_images[i]->Capture(cameras, i)) {
            return false;
        }
    }
    return true;
}

bool CCapturedImageArray::RetrieveAndSaveAll(CCameraArrayCtrl& cameras, const std::vector<std::string>& directories,
                                             const std::string& subPath) {
    const int count = cameras.GetCount();
    if (count > GetCount()) {
        return false;
    }
    for (int i = 0; i < count; ++i) {
        m_images[i]->Retrieve(cameras, i);
    }
    return SaveAll(directories, subPath);
}

bool CCapturedImageArray::LoadAll(const std::vector<std::string>& directories, const std::string& subPath) {
    return directories.size() >= m_images.size() &&
           All([&](CCapturedImage& image, size_t i) { return image.Load(directories[i], subPath); });
}

bool CCapturedImageArray::SaveAll(const std::vector<std::string>& directories, const std::string& subPath) const {
    return directories.size() >= m_images.size() &&
           All([&](const CCapturedImage& image, size_t i) { return image.Save(directories[i], subPath); });
}

bool CCapturedImageArray::ReadText(std::istream& in) {
    ReleaseImages();
    m_images.clear();
    std::string line;
    if (!ReadNameLine(in, line)) {
        return false;
    }
    size_t pos = 0;
    while (pos < line.size() && std::isspace(static_cast<unsigned char>(line[pos]))) {
        ++pos;
    }
    const size_t digits = pos;
    long long count = 0;
    while (pos < line.size() && std::isdigit(static_cast<unsigned char>(line[pos])) && count <= kMaxImages) {
        count = count * 10 + (line[pos] - '0');
        ++pos;
    }
    if (pos == digits || count > kMaxImages) {
        return false;
    }
    // The older form carries the first name right after the count on the same line.
    std::string first = line.substr(pos);
    const bool oldForm = !first.empty();
    for (long long i = 0; i < count; ++i) {
        CapturedImagePtr image = NewImage();
        if (i == 0 && oldForm) {
            image->SetFileName(first);
        } else if (!image->ReadText(in)) {
            return false;
        }
        m_images.push_back(image);
    }
    return true;
}

bool CCapturedImageArray::ReadXml(const cv::FileNode& node, const std::string& name) {
    const cv::FileNode map = name.empty() ? node : ChildNode(node, name);
    ReleaseImages();
    m_images.clear();
    const int count = ReadXmlCount(ChildNode(map, "Num"), kMaxImages);
    if (count < 0) {
        return false;
    }
    const cv::FileNode items = ChildNode(map, "I");
    for (int i = 0; i < count; ++i) {
        m_images.push_back(NewImage());
    }
    for (int i = 0; i < count; ++i) {
        CapturedImagePtr image = NewImage();
        const cv::FileNode item = (items.isSeq() && i < static_cast<int>(items.size())) ? items[i] : cv::FileNode();
        if (!image->ReadXml(item)) {
            return false;
        }
        m_images[i] = image;
    }
    return true;
}

bool CCapturedImageArray::WriteText(std::ostream& out) const {
    out << GetCount() << "\r\n";
    for (const auto& image : m_images) {
        if (!image->WriteText(out)) {
            return false;
        }
    }
    return true;
}

bool CCapturedImageArray::WriteXml(cv::FileStorage& fs, const std::string& name) const {
    fs << name << "{" << "Num" << GetCount() << "I" << "[";
    for (const auto& image : m_images) {
        if (!image->WriteXml(fs)) {
            return false;
        }
    }
    fs << "]" << "}";
    return true;
}
