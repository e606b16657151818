/*
 * Checks the conversion of four-byte server pixels to packed RGB on plain arrays, without a
 * server. Fixed samples pin down the two byte orders and the handling of leftover bytes, and
 * random input then holds zpixmap_to_rgb against its scalar counterpart.
 */
#include "korvex/common/zpixmap.hpp"

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace korvex {
namespace {

TEST(Zpixmap, BothByteOrders) {
    // No server here speaks MSBFirst, so both layouts are checked on the pure conversion.
    const std::array<std::uint8_t, 8> lsb = {0x10, 0x20, 0x30, 0x00, 0x40, 0x50, 0x60, 0x00};
    // The unused byte comes first here and last in the other layout, so reading with the wrong
    // order would shift the channels.
    const std::array<std::uint8_t, 8> msb = {0x00, 0x10, 0x20, 0x30, 0x00, 0x40, 0x50, 0x60};
    std::array<std::uint8_t, 6> out{};
    zpixmap_to_rgb(lsb, ImageByteOrder::lsb_first, out);
    EXPECT_EQ(out, (std::array<std::uint8_t, 6>{0x30, 0x20, 0x10, 0x60, 0x50, 0x40}));
    zpixmap_to_rgb(msb, ImageByteOrder::msb_first, out);
    EXPECT_EQ(out, (std::array<std::uint8_t, 6>{0x10, 0x20, 0x30, 0x40, 0x50, 0x60}));
}

TEST(Zpixmap, RemainderBytesAreIgnored) {
    // Seven bytes are one whole pixel and three left over; the output has room for one pixel.
    const std::array<std::uint8_t, 7> src = {1, 2, 3, 4, 5, 6, 7};
    std::array<std::uint8_t, 3> out{};
    zpixmap_to_rgb(src, ImageByteOrder::lsb_first, out);
    EXPECT_EQ(out, (std::array<std::uint8_t, 3>{3, 2, 1}));
}

TEST(Zpixmap, FastPathMatchesScalarAtEveryLength) {
    std::mt19937 rng(7);
    for (std::size_t pixels = 0; pixels <= 300; ++pixels) {
        // Adds 0 to 3 stray bytes, so that lengths which are no multiple of four are covered too.
        // The fixed seed makes a failure repeatable.
        std::vector<std::uint8_t> src(pixels * 4 + pixels % 4);
        for (auto& b : src) b = static_cast<std::uint8_t>(rng());
        for (auto order : {ImageByteOrder::lsb_first, ImageByteOrder::msb_first}) {
            std::vector<std::uint8_t> fast(pixels * 3), slow(pixels * 3);
            zpixmap_to_rgb(src, order, fast);
            zpixmap_to_rgb_scalar(src, order, slow);
            ASSERT_EQ(fast, slow) << pixels << " pixels";
        }
    }
}

}  // namespace
}  // namespace korvex
