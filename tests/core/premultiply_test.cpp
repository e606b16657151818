/*
 * Checks the conversion of a rendered shape, whose pixels are already blended with a background,
 * into premultiplied ARGB words. For each channel the background's share is subtracted and the
 * rest is capped at the coverage, which becomes the alpha byte. The conversion can work over runs
 * of equal coverage or pixel by pixel, and both ways must give identical words. Fixed examples,
 * the rule for choosing a path and seeded random input are each tested, the last against a plain
 * reference function.
 */
#include "korvex/core/premultiply.hpp"

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace korvex {
namespace {

// Builds a one-row shape with no margin. The width follows the pixel count alone, so the two
// vectors may differ in length, as the length test needs.
RenderedShape shape_of(const std::vector<std::uint32_t>& px, const std::vector<std::uint8_t>& cov) {
    ScratchVec<std::uint32_t> p(px.begin(), px.end());
    ScratchVec<std::uint8_t> c(cov.begin(), cov.end());
    return RenderedShape(std::move(p), std::move(c), static_cast<std::int32_t>(px.size()), 1, 0);
}

std::vector<std::uint32_t> words(const ScratchVec<std::uint32_t>& v) { return {v.begin(), v.end()}; }

// The de-matting of one pixel written out from its definition, as the reference for both paths.
std::uint32_t reference(std::uint32_t p, std::uint32_t c, Rgb bg) {
    const std::uint32_t b[3] = {Rgb::clamp_channel(bg.r), Rgb::clamp_channel(bg.g), Rgb::clamp_channel(bg.b)};
    std::uint32_t out = c << 24;
    for (int k = 0; k < 3; ++k) {
        const unsigned shift = 16U - 8U * static_cast<unsigned>(k);
        const std::uint32_t px = (p >> shift) & 0xFF;
        // Doubling both sides of the division keeps the rounding in integers. For background 255
        // and coverage 128, t is 255 * 127 = 32385, and (64770 + 255) / 510 gives 127.
        const std::uint32_t share = (b[k] * (255 - c) * 2 + 255) / 510;  // round(t / 255), halves up
        // The subtraction stops at 0 instead of wrapping, and the cap at c keeps each channel no
        // larger than alpha, as premultiplied colour requires. A channel of 128 with a share of
        // 127 leaves 1, while a channel of 255 with no share and coverage 100 leaves 100.
        out |= std::min(px >= share ? px - share : 0U, c) << shift;
    }
    return out;
}

TEST(Premultiply, GoldenWords) {
    struct Case {
        std::uint32_t pixel;
        std::uint8_t coverage;
        Rgb background;
        std::uint32_t expected;
    };
    static constexpr Case CASES[] = {
        {0x00123456, 255, {9, 9, 9}, 0xFF123456},
        {0xAB123456, 255, {0, 0, 0}, 0xFF123456},  // the pixel's top byte is ignored
        {0x00123456, 0, {9, 9, 9}, 0x00000000},
        {0x00FFFFFF, 100, {0, 0, 0}, 0x64646464},
        {0x00000000, 100, {255, 255, 255}, 0x64000000},
        {0x00808080, 128, {255, 255, 255}, 0x80010101},
        {0x00FF0080, 100, {300, -5, 128}, 0x64640032},  // background used as (255, 0, 128)
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.expected);
        const RenderedShape s = shape_of({c.pixel}, {c.coverage});
        EXPECT_EQ(words(to_premultiplied_argb(s, c.background)), std::vector<std::uint32_t>{c.expected});
    }
}

TEST(Premultiply, LengthIsTheShorterVector) {
    EXPECT_TRUE(to_premultiplied_argb(shape_of({}, {255}), {}).empty());
    EXPECT_TRUE(to_premultiplied_argb(shape_of({1, 2}, {}), {}).empty());
    // With 10 pixels and 7 coverage bytes, only the first 7 pixels are converted.
    EXPECT_EQ(to_premultiplied_argb(shape_of(std::vector<std::uint32_t>(10, 7), std::vector<std::uint8_t>(7, 255)), {}).size(), 7U);
}

TEST(Premultiply, NoisyCoverageChoosesThePerPixelPath) {
    struct Case {
        std::size_t n;
        std::size_t changes;  // class changes among the first 512 bytes
        bool noisy;
    };
    // The cases sit on both sides of each limit: 4096 bytes can count as noisy and 4095 cannot,
    // and 64 changes are still quiet while 65 are noisy. 511 is the largest possible count, since
    // 512 bytes have 511 neighbouring pairs.
    static constexpr Case CASES[] = {{4096, 511, true}, {4095, 511, false}, {5000, 64, false}, {5000, 65, true}};
    std::mt19937 rng(7);
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.n);
        SCOPED_TRACE(c.changes);
        std::vector<std::uint8_t> cov(c.n, 255);
        // Alternate empty and full for the first `changes` pairs, then hold the last class.
        for (std::size_t k = 0; k <= c.changes; ++k) {
            cov[k] = k % 2 == 0 ? 0 : 255;
        }
        for (std::size_t k = c.changes + 1; k < c.n; ++k) {
            cov[k] = cov[c.changes] == 0 ? 0 : 255;
        }
        EXPECT_EQ(coverage_is_noisy(cov, c.n), c.noisy);
        std::vector<std::uint32_t> px(c.n);
        for (auto& p : px) {
            p = static_cast<std::uint32_t>(rng());
        }
        const RenderedShape s = shape_of(px, cov);
        const Rgb bg{30, 200, 90};
        // The path chosen may affect speed but not the result, so the dispatcher must agree with
        // the per-pixel function in the noisy and the quiet cases alike.
        EXPECT_EQ(words(to_premultiplied_argb(s, bg)), words(to_premultiplied_argb_per_pixel(px, cov, 30, 200, 90)));
    }
}

TEST(Premultiply, BothPathsMatchTheDefinitionOnRandomInput) {
    std::mt19937 rng(99);
    static constexpr std::uint8_t EDGE[] = {0, 1, 127, 128, 254, 255};
    const Rgb backgrounds[] = {{0, 0, 0}, {255, 255, 255}, {12, 250, 129}, {-20, 400, 77}};
    for (std::size_t n = 0; n <= 300; ++n) {
        SCOPED_TRACE(n);
        std::vector<std::uint32_t> px(n);
        std::vector<std::uint8_t> cov(n);
        // Runs of every kind, so that the run path meets short and long runs of each.
        std::size_t i = 0;
        while (i < n) {
            const std::size_t len = std::min<std::size_t>(n - i, 1 + rng() % 20);
            const unsigned kind = rng() % 4;
            for (std::size_t k = 0; k < len; ++k, ++i) {
                px[i] = static_cast<std::uint32_t>(rng());
                // Kinds 0 and 1 give empty and full runs. Kind 2 draws values next to the ends and
                // the middle, where rounding and the special cases meet, and kind 3 draws any
                // byte.
                cov[i] = kind == 0 ? 0 : kind == 1 ? 255 : kind == 2 ? EDGE[rng() % 6] : static_cast<std::uint8_t>(rng());
            }
        }
        const Rgb bg = backgrounds[n % 4];
        std::vector<std::uint32_t> expected(n);
        for (std::size_t k = 0; k < n; ++k) {
            expected[k] = reference(px[k], cov[k], bg);
        }
        const RenderedShape s = shape_of(px, cov);
        EXPECT_EQ(words(to_premultiplied_argb(s, bg)), expected);
        // Called directly, so this path is checked whichever one the dispatcher picks. It is
        // handed channels already clamped to 0..255, while the dispatcher receives the raw
        // background, for example (-20, 400, 77).
        EXPECT_EQ(words(to_premultiplied_argb_per_pixel(px, cov, Rgb::clamp_channel(bg.r), Rgb::clamp_channel(bg.g),
                                                        Rgb::clamp_channel(bg.b))),
                  expected);
    }
}

}  // namespace
}  // namespace korvex
