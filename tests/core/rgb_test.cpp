/*
 * Checks how a colour with plain integer channels is packed into a 32-bit word, unpacked, darkened
 * and lightened. Channels may lie outside 0..255: arithmetic carries them as they are, and only
 * packing clamps them.
 */
#include "korvex/core/rgb.hpp"

#include <limits>

#include <gtest/gtest.h>

namespace korvex {
namespace {

TEST(Rgb, PackingClampsEachChannel) {
    // The outer parentheses stop the preprocessor from splitting the macro argument at the commas
    // inside the braces.
    EXPECT_EQ((Rgb{300, -5, 128}.to_packed()), 0x00FF0080U);
    EXPECT_EQ((Rgb{18, 52, 86}.to_packed()), 0x00123456U);
    EXPECT_EQ((Rgb{std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), 0}.to_packed()), 0x0000FF00U);
}

TEST(Rgb, UnpackingIgnoresTheTopByte) {
    EXPECT_EQ(Rgb::from_packed(0x00123456U), (Rgb{18, 52, 86}));
    EXPECT_EQ(Rgb::from_packed(0xAB00FF80U), (Rgb{0, 255, 128}));
}

TEST(Rgb, DarkenAndLightenMoveByTheClampedFraction) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        Rgb colour;
        float t;
        Rgb darkened;
        Rgb lightened;
    };
    static const Case CASES[] = {
        // 127.5 and 191.5 go up: halves away from zero.
        {{0, 128, 255}, 0.5F, {0, 64, 128}, {128, 192, 255}},
        {{200, 100, 0}, 0.5F, {100, 50, 0}, {228, 178, 128}},
        {{200, 100, 0}, 1.5F, {0, 0, 0}, {255, 255, 255}},
        {{200, 100, 0}, -1.0F, {200, 100, 0}, {200, 100, 0}},
        // Out-of-range channels are carried unclamped.
        {{-10, 300, 5}, 0.0F, {-10, 300, 5}, {-10, 300, 5}},
        {{-10, 300, 5}, 0.5F, {-5, 150, 3}, {123, 278, 130}},
        {{200, 100, 0}, nan, {0, 0, 0}, {0, 0, 0}},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.t);
        EXPECT_EQ(c.colour.darken(c.t), c.darkened);
        EXPECT_EQ(c.colour.lighten(c.t), c.lightened);
    }
}

}  // namespace
}  // namespace korvex
