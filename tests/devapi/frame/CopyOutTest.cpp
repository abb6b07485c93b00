/*
 * Checks the copy-out convention shared by text and byte blocks. A null buffer of size 0 returns
 * the size needed; a buffer too small returns -1 and is left untouched; a buffer that fits
 * receives the data and returns its length. Text counts its NUL. With true as the fourth argument,
 * CopyOutBlock also writes one zero after the block: four bytes give "a b 0 z" in, "a b 0 0" out,
 * with 4 returned.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "devapi/frame/CopyOut.h"

TEST(CopyOutText, LengthQueryFitAndTooSmall) {
    const std::string name = "Halvik VSP-30T";
    const int n = static_cast<int>(name.size()) + 1;
    EXPECT_EQ(CopyOutText(name, nullptr, 0), n);
    EXPECT_EQ(CopyOutText("", nullptr, 0), 1);

    char buffer[32];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(CopyOutText(name, buffer, n - 1), -1);
    EXPECT_EQ(buffer[0], 'x') << "a buffer that is too small stays untouched";
    EXPECT_EQ(CopyOutText(name, buffer, n), n);
    EXPECT_STREQ(buffer, name.c_str());
}

TEST(CopyOutBlock, BytesAndText) {
    const std::vector<uint8_t> block = {1, 0, 2, 3};
    uint8_t out[8];
    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(CopyOutBlock(block, nullptr, 0), 4);
    EXPECT_EQ(CopyOutBlock(block, out, 3), -1);
    EXPECT_EQ(out[0], 0xEE);
    EXPECT_EQ(CopyOutBlock(block, out, 8), 4);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), block);
    EXPECT_EQ(out[4], 0xEE) << "nothing written past the block";

    const std::vector<uint8_t> report = {'a', 'b', 0, 'z'};
    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(CopyOutBlock(report, out, 8, true), 4);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 5), (std::vector<uint8_t>{'a', 'b', 0, 0, 0xEE}));
}
