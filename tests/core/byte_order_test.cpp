/*
 * Checks the copying of 32-bit pixels into bytes, either in the machine's own order or with the
 * most significant byte first. One word fixes the two layouts, lengths from 0 to 40 cover longer
 * runs, and a destination that is too small must end the process.
 */
#include "korvex/core/byte_order.hpp"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace korvex {
namespace {

TEST(ByteOrder, OwnOrderAndBigEndian) {
    const std::uint32_t word = 0x11223344;
    std::vector<std::uint8_t> out(4);
    // The flag asks for the machine's own order, which is low byte first on the little-endian
    // machine expected here.
    copy_pixels_to_bytes(out, std::span(&word, 1), true);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{0x44, 0x33, 0x22, 0x11}));
    copy_pixels_to_bytes(out, std::span(&word, 1), false);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{0x11, 0x22, 0x33, 0x44}));
}

TEST(ByteOrder, EveryWordOfEveryLengthIsReversed) {
    for (std::size_t n = 0; n <= 40; ++n) {
        SCOPED_TRACE(n);
        std::vector<std::uint32_t> src(n);
        for (std::size_t i = 0; i < n; ++i) {
            // The step changes all four bytes from word to word: word 1 is 0xA1B2C3D4. A misplaced
            // word or byte is therefore noticed.
            src[i] = 0xA0B0C0D0U + static_cast<std::uint32_t>(i * 0x01020304U);
        }
        // One spare byte past the end shows that nothing beyond 4n is written.
        std::vector<std::uint8_t> out(4 * n + 1, 0xEE);
        copy_pixels_to_bytes(out, src, false);
        for (std::size_t i = 0; i < n; ++i) {
            for (unsigned k = 0; k < 4; ++k) {
                ASSERT_EQ(out[4 * i + k], (src[i] >> (24 - 8 * k)) & 0xFF) << "word " << i << " byte " << k;
            }
        }
        EXPECT_EQ(out.back(), 0xEE);
    }
}

TEST(ByteOrderDeath, ShortDestinationIsAnInternalError) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::vector<std::uint32_t> src(3);
    // Three words need 12 bytes, so this is short by exactly one.
    std::vector<std::uint8_t> out(11);
    EXPECT_EXIT(copy_pixels_to_bytes(out, src, false), ::testing::ExitedWithCode(101), "internal error");
}

}  // namespace
}  // namespace korvex
