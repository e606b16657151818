#include "korvex/core/sparkline.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "alloc_counter.hpp"
#include "blend_reference.hpp"
#include "korvex/core/accel.hpp"
#include "sparkline_kernel.hpp"

namespace korvex {
namespace {

constexpr Rgb SERIES{40, 140, 240};
constexpr Rgb FILL_BOTTOM{10, 20, 30};
constexpr Rgb BG_TOP{30, 30, 40};
constexpr Rgb BG_BOTTOM{5, 5, 10};

using testing::rounded;
using testing::towards;

std::vector<float> curve_of(int w, int h, const std::vector<double>& samples) {
    ScratchVec<float> ys;
    catmull_rom_resample(SparklineCurve{w, samples, static_cast<float>(h - 2), 6.0F}, 0, w, ys);
    return {ys.begin(), ys.end()};
}

// The sparkline's per-pixel rule for every pixel, on the library's resampled curve.
std::vector<std::uint32_t> reference_sparkline(int width, int height, const std::vector<double>& samples,
                                               float fill_opacity, float line_width) {
    const int w = std::max(width, 2);
    const int h = std::max(height, 2);
    const std::vector<float> ys = curve_of(w, h, samples);
    const Rgb highlight{rounded(40 + 215 * 0.08F), rounded(140 + 115 * 0.08F), rounded(240 + 15 * 0.08F)};
    std::vector<std::uint32_t> out;
    for (int y = 0; y < h; ++y) {
        const float g = std::min(1.0F, static_cast<float>(y) / static_cast<float>(h - 1));
        const Rgb bg = towards(BG_TOP, BG_BOTTOM, g);
        const Rgb fill = towards(SERIES, FILL_BOTTOM, g);
        for (int x = 0; x < w; ++x) {
            const float cy = ys[static_cast<std::size_t>(x)];
            const float d = static_cast<float>(y) + 0.5F - cy;
            Rgb q = bg;
            if (fill_opacity != 0.0F && d > 0.0F) {
                const float u = std::min(1.0F, d / std::max(static_cast<float>(h) - cy, 1.0F));
                const float a = std::pow(1.0F - u, 0.7F) * fill_opacity * std::min(1.0F, d + 0.5F);
                if (a != 0.0F) {
                    q = towards(bg, fill, std::clamp(a, 0.0F, 1.0F));
                }
            }
            if (std::fabs(d) < 7.0F) {
                const float k = std::clamp(1.0F - std::fabs(d) / 7.0F, 0.0F, 1.0F);
                q = towards(q, SERIES, std::min(1.0F, k * k * 0.18F));
            }
            const float lc = std::clamp(line_width / 2.0F + 0.5F - std::fabs(d), 0.0F, 1.0F);
            if (lc > 0.0F) {
                q = towards(q, highlight, lc);
            }
            out.push_back(q.to_packed());
        }
    }
    return out;
}

RenderedShape render(int w, int h, const std::vector<double>& samples, float fill, float line_width) {
    return render_sparkline(w, h, samples, {SERIES, FILL_BOTTOM}, {BG_TOP, BG_BOTTOM}, fill, line_width);
}

std::vector<std::uint32_t> pixels_of(const RenderedShape& shape) { return {shape.pixels.begin(), shape.pixels.end()}; }

std::vector<double> random_series(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-0.1, 1.1);
    std::vector<double> out(n);
    for (double& v : out) {
        v = dist(rng);
    }
    return out;
}

TEST(Sparkline, ResampledCurve) {
    struct Case {
        int w, h;
        std::vector<double> samples;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {2, 30, {0.0, 1.0}, {28.0F, 6.0F}},
        {4, 30, {0.25, 0.25}, {22.5F, 22.5F, 22.5F, 22.5F}},
        {3, 30, {-2.0, 5.0}, {28.0F, 17.0F, 6.0F}},  // clamped to 0 and 1; the midpoint lies halfway
        {3, 10, {0.5}, {7.0F, 7.0F, 7.0F}},
        // Through every sample at its own column: 5 samples over 9 columns.
        {9, 26, {0.0, 1.0, 0.5, 0.25, 1.0}, {24.0F, NAN, 6.0F, NAN, 15.0F, NAN, 19.5F, NAN, 6.0F}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        const std::vector<float> ys = curve_of(c.w, c.h, c.samples);
        ASSERT_EQ(ys.size(), c.expected.size());
        for (std::size_t i = 0; i < ys.size(); ++i) {
            if (!std::isnan(c.expected[i])) {
                EXPECT_EQ(ys[i], c.expected[i]) << "column " << i;
            }
        }
    }
    // A partial range appends only its columns.
    ScratchVec<float> part{1.0F};
    const std::vector<double> two{0.0, 1.0};
    catmull_rom_resample(SparklineCurve{2, two, 28.0F, 6.0F}, 1, 2, part);
    EXPECT_EQ(std::vector<float>(part.begin(), part.end()), (std::vector<float>{1.0F, 6.0F}));
}

TEST(Sparkline, RunsGiveThePerPixelResult) {
    struct Size {
        int w, h;
    };
    static constexpr Size SIZES[] = {{2, 2}, {3, 7}, {57, 13}, {120, 30}, {200, 90}, {41, 120}};
    const std::vector<std::vector<double>> series = {
        random_series(60, 1), random_series(512, 2), random_series(7, 3), {0.0, 1.0},
        std::vector<double>(10, 0.0), std::vector<double>(10, 1.0), {0.3},
        {0.2, 0.9, std::numeric_limits<double>::quiet_NaN(), 0.4, 0.6, 0.1},
    };
    // An infinite fill strength takes the scalar path throughout.
    static constexpr float FILLS[] = {0.0F, 0.35F, 1.0F, 2.5F, -0.5F, std::numeric_limits<float>::infinity()};
    static constexpr float LINE_WIDTHS[] = {0.0F, 1.5F, 3.0F, 20.0F};
    for (const Size& size : SIZES) {
        for (std::size_t s = 0; s < series.size(); ++s) {
            for (const float fill : FILLS) {
                for (const float lw : LINE_WIDTHS) {
                    const RenderedShape shape = render(size.w, size.h, series[s], fill, lw);
                    ASSERT_EQ(pixels_of(shape), reference_sparkline(size.w, size.h, series[s], fill, lw))
                        << size.w << "x" << size.h << " series " << s << " fill " << fill << " line " << lw;
                    ASSERT_TRUE(std::all_of(shape.coverage.begin(), shape.coverage.end(),
                                            [](std::uint8_t c) { return c == 255; }));
                }
            }
        }
    }
}

TEST(Sparkline, ShapeAndBackgroundGradient) {
    static constexpr std::pair<int, int> SIZES[][2] = {
        {{1, 1}, {2, 2}}, {{-4, 9}, {2, 9}}, {{120, 30}, {120, 30}}};
    for (const auto& [in, out] : SIZES) {
        const RenderedShape shape = render(in.first, in.second, {0.2, 0.8}, 0.3F, 1.5F);
        EXPECT_EQ(shape.width, out.first);
        EXPECT_EQ(shape.height, out.second);
        EXPECT_EQ(shape.margin, 0);
        EXPECT_EQ(shape.pixels.size(), static_cast<std::size_t>(out.first * out.second));
        EXPECT_EQ(shape.coverage.size(), shape.pixels.size());
    }

    // All samples 0: the curve lies on y = 38, so with the fill off the top row is far from it.
    const RenderedShape low = render(50, 40, std::vector<double>(8, 0.0), 0.0F, 1.5F);
    for (int x = 0; x < 50; ++x) {
        EXPECT_EQ(low.pixels[static_cast<std::size_t>(x)], BG_TOP.to_packed());
    }
    // All samples 1: the curve lies on y = 6, so the last row is far from it.
    const RenderedShape high = render(50, 40, std::vector<double>(8, 1.0), 0.0F, 1.5F);
    for (int x = 0; x < 50; ++x) {
        EXPECT_EQ(high.pixels[static_cast<std::size_t>(39 * 50 + x)], BG_BOTTOM.to_packed());
    }
    // With the fill on, only the two rows under a curve at the bottom can be filled.
    const RenderedShape filled = render(50, 40, std::vector<double>(8, 0.0), 1.0F, 0.0F);
    EXPECT_EQ(pixels_of(filled), reference_sparkline(50, 40, std::vector<double>(8, 0.0), 1.0F, 0.0F));
}

TEST(Sparkline, PixelOnTheCurveIsTheHighlight) {
    // y(0.015625) = 38 - 0.5 = 37.5: the centre of row 37.
    const Rgb highlight = SERIES.lighten(0.08F);
    for (const float lw : {1.0F, 1.5F, 4.0F}) {
        const RenderedShape shape = render(20, 40, std::vector<double>(5, 0.015625), 0.8F, lw);
        for (int x = 0; x < 20; ++x) {
            EXPECT_EQ(shape.pixels[static_cast<std::size_t>(37 * 20 + x)], highlight.to_packed()) << lw;
        }
    }
}

TEST(Sparkline, ShortSeriesAndNaNSettings) {
    // No sample: the background gradient alone.
    const RenderedShape empty = render(30, 20, {}, 0.5F, 1.5F);
    for (int y = 0; y < 20; ++y) {
        const Rgb bg = towards(BG_TOP, BG_BOTTOM, static_cast<float>(y) / 19.0F);
        for (int x = 0; x < 30; ++x) {
            ASSERT_EQ(empty.pixels[static_cast<std::size_t>(y * 30 + x)], bg.to_packed()) << x << "," << y;
        }
    }
    // One sample: a flat series.
    EXPECT_EQ(pixels_of(render(30, 20, {0.4}, 0.5F, 1.5F)), pixels_of(render(30, 20, {0.4, 0.4}, 0.5F, 1.5F)));

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<double> samples = random_series(12, 4);
    EXPECT_EQ(pixels_of(render(40, 30, samples, nan, 1.5F)), pixels_of(render(40, 30, samples, 0.0F, 1.5F)));
    EXPECT_EQ(pixels_of(render(40, 30, samples, 0.4F, nan)), pixels_of(render(40, 30, samples, 0.4F, 0.0F)));
}

TEST(Sparkline, SteadyStateAllocatesNothing) {
    const std::vector<double> samples = random_series(60, 5);
    for (const auto& [w, h] : {std::pair{120, 30}, std::pair{560, 120}}) {
        SCOPED_TRACE(w);
        { const RenderedShape warm = render(w, h, samples, 0.35F, 1.5F); }
        const std::uint64_t before = testing::allocations_on_this_thread();
        {
            const RenderedShape again = render(w, h, samples, 0.5F, 2.0F);
            EXPECT_EQ(again.width, w);
        }
        EXPECT_EQ(testing::allocations_on_this_thread() - before, 0U);
    }
}

// The eight-lane kernel's fill rests on a bound for its power: checked against powf for every base
// the fill can meet (the multiples of 2^-24 in [0, 1]) and a stride through all floats in [2^-24, 1].
TEST(SparklineKernel, PowerStaysWithinItsBound) {
#if defined(KORVEX_PORTABLE)
    GTEST_SKIP() << "a portable build has no eight-lane kernel";
#else
    if (!cpu_has_avx2()) {
        GTEST_SKIP() << "no AVX2";
    }
    std::vector<float> bases;
    for (std::uint32_t k = 0; k <= (1U << 24); ++k) {
        bases.push_back(static_cast<float>(k) * 0x1p-24F);
    }
    for (std::uint32_t bits = 0x33800000; bits <= 0x3F800000; bits += 251) {  // 2^-24 .. 1
        float w = 0.0F;
        std::memcpy(&w, &bits, sizeof w);
        bases.push_back(w);
    }
    while (bases.size() % 8 != 0) {
        bases.push_back(1.0F);
    }
    float worst = 0.0F;
    float worst_at = 0.0F;
    for (std::size_t i = 0; i < bases.size(); i += 8) {
        float p[8];
        detail::sparkline_pow07_avx2(bases.data() + i, p);
        for (std::size_t k = 0; k < 8; ++k) {
            const float err = std::fabs(p[k] - std::pow(bases[i + k], 0.7F));
            if (!(err <= worst)) {
                worst = err;
                worst_at = bases[i + k];
            }
        }
    }
    EXPECT_LE(worst, detail::SPARKLINE_POW_ERROR) << "at " << worst_at;
    EXPECT_EQ(std::pow(0.0F, 0.7F), 0.0F);
#endif
}

// The kernel's rows against the per-pixel rule with the exact power, on synthetic rows that sweep
// the fill's base densely: with v = 0, cy = -d and H = 0 the depth u is d itself for d in (0, 1];
// far below the curve (d >= 7, fill runs) H sets u = d / (H + d). Sweeps run through the
// neighbourhoods where a fill channel lies on a rounding boundary, so the exact fallback is taken.
TEST(SparklineKernel, RowsMatchThePerPixelRule) {
#if defined(KORVEX_PORTABLE)
    GTEST_SKIP() << "a portable build has no eight-lane kernel";
#else
    if (!cpu_has_avx2()) {
        GTEST_SKIP() << "no AVX2";
    }
    struct Config {
        Rgb bg, fill;
        float fill_opacity;
        float half_line;
    };
    static constexpr Config CONFIGS[] = {
        {{30, 30, 40}, {40, 140, 240}, 0.35F, 1.25F},
        {{0, 0, 0}, {255, 1, 0}, 1.0F, 0.5F},           // a step of one: the boundary at a = 0.5
        {{255, 128, 7}, {0, 129, 7}, 2.5F, 3.0F},       // a clamped above 1, equal channels
        {{10, 200, 90}, {250, 20, 91}, -0.5F, 10.5F},   // a negative strength fills nothing
        {{-40, 300, 128}, {600, -2, 64}, 0.01F, 0.0F},  // unclamped channels
    };
    for (const Config& c : CONFIGS) {
        SCOPED_TRACE(std::to_string(c.fill_opacity));
        const float reach = std::max(c.half_line, 7.0F);
        const Rgb series{40, 140, 240};
        const Rgb highlight = series.lighten(0.08F);
        const detail::SparklineRow row{0.0F, c.bg, c.fill, c.bg.to_packed()};
        auto check = [&](float height, const std::vector<float>& ys) {
            const detail::SparklineShading s{height, c.fill_opacity, c.half_line, reach, series, highlight};
            std::vector<float> scratch(ys.size());
            std::vector<std::uint32_t> out(ys.size());
            detail::sparkline_row_avx2(s, row, ys.data(), ys.size(), scratch.data(), out.data());
            for (std::size_t i = 0; i < ys.size(); ++i) {
                ASSERT_EQ(out[i], detail::sparkline_shade(s, row, ys[i])) << "cy " << ys[i] << " H " << height;
            }
        };
        // Every base 1 - d on the 2^-24 grid with a stride, and the columns around each rounding
        // boundary of the fill's three channels (where (1 - d)^0.7 * strength = t).
        std::vector<float> ys;
        for (std::uint32_t k = 1; k <= (1U << 24); k += 61) {
            ys.push_back(-static_cast<float>(k) * 0x1p-24F);
        }
        for (const auto& [b, l] : {std::pair{c.bg.r, c.fill.r}, {c.bg.g, c.fill.g}, {c.bg.b, c.fill.b}}) {
            if (b == l) {
                continue;
            }
            for (int j = std::min(b, l); j < std::max(b, l); ++j) {
                const double t = (j + 0.5 - b) / (l - b);
                const double w = std::pow(t / c.fill_opacity, 1.0 / 0.7);
                if (!(t > 0.0 && t < 1.0 && w > 0.0 && w < 0.5)) {  // d in (0.5, 1]: edge factor 1
                    continue;
                }
                const auto centre = static_cast<std::int64_t>((1.0 - w) * 0x1p24);
                for (std::int64_t k = centre - 64; k <= centre + 64; ++k) {
                    ys.push_back(-static_cast<float>(k) * 0x1p-24F);
                }
            }
        }
        check(0.0F, ys);
        // Fill runs: d from 7 up in steps of a few ulps under a range of depths.
        for (const float height : {0.5F, 20.0F, 300.0F, 1e5F}) {
            std::vector<float> far;
            for (float d = 7.0F; far.size() < 40000; d = std::nextafter(std::nextafter(d, 1e9F), 1e9F)) {
                far.push_back(-d);
            }
            check(height, far);
        }
    }
#endif
}

}  // namespace
}  // namespace korvex
