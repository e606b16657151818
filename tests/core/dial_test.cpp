#include "korvex/core/dial.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "alloc_counter.hpp"
#include "blend_reference.hpp"

namespace korvex {
namespace {

constexpr Rgb RED{255, 0, 0};
constexpr Rgb BLUE{0, 0, 255};
constexpr Rgb GREY{50, 50, 50};
constexpr Rgb TRACK{90, 100, 110};
constexpr Rgb BACKGROUND{20, 24, 28};

using testing::rounded;
using testing::towards;

struct Pixel {
    std::uint32_t colour;
    std::uint8_t coverage;
    float p;  // position along the sweep, above 1 in the gap
    friend bool operator==(const Pixel& a, const Pixel& b) {
        return a.colour == b.colour && a.coverage == b.coverage;
    }
};

// The dial's per-pixel rule, evaluated for every pixel of the square with no row cutting.
std::vector<Pixel> reference_dial(int size, float value, int thickness, Rgb start, Rgb end, Rgb track, Rgb bg) {
    const int s = std::max(size, 8);
    const float half = static_cast<float>(s) / 2.0F;
    const float tt = static_cast<float>(thickness) / 2.0F;
    const float r = half - tt - 2.0F;
    const float cap_dx = 0.70710677F * r;
    const float knob_angle = 2.3561945F + std::clamp(value, 0.0F, 1.0F) * 4.712389F;
    const float kx = half + std::cos(knob_angle) * r;
    const float ky = half + std::sin(knob_angle) * r;
    std::vector<Pixel> out;
    for (int y = 0; y < s; ++y) {
        for (int x = 0; x < s; ++x) {
            const float u = static_cast<float>(x) + 0.5F;
            const float v = static_cast<float>(y) + 0.5F;
            const float dx = u - half;
            const float dy = v - half;
            float a = std::atan2(dy, dx) - 2.3561945F;
            while (a < 0.0F) {
                a += 6.2831855F;
            }
            while (a >= 6.2831855F) {
                a -= 6.2831855F;
            }
            const float p = a / 4.712389F;
            float dist = std::fabs(std::sqrt(dx * dx + dy * dy) - r);
            if (p > 1.0F) {
                dist = std::min(std::sqrt((u - (half - cap_dx)) * (u - (half - cap_dx)) +
                                          (v - (half + cap_dx)) * (v - (half + cap_dx))),
                                std::sqrt((u - (half + cap_dx)) * (u - (half + cap_dx)) +
                                          (v - (half + cap_dx)) * (v - (half + cap_dx))));
            }
            const float c = std::clamp(tt + 0.5F - dist, 0.0F, 1.0F);
            if (c <= 0.0F) {
                out.push_back({bg.to_packed(), 0, p});
                continue;
            }
            const Rgb base = towards(bg, track, c);
            const Rgb grad = towards(start, end, std::clamp(p, 0.0F, 1.0F));
            Rgb colour = base;
            if (p <= 1.0F && p <= value) {
                colour = towards(base, grad, std::min(c, 1.0F));
            } else {
                const float k = std::clamp(
                    tt + 0.5F - std::sqrt((u - kx) * (u - kx) + (v - ky) * (v - ky)), 0.0F, 1.0F);
                const float m = std::min(k, c);
                if (m > 0.0F) {
                    colour = towards(base, grad, std::min(m, 1.0F));
                }
            }
            out.push_back({colour.to_packed(), static_cast<std::uint8_t>(rounded(c * 255.0F)), p});
        }
    }
    return out;
}

std::vector<Pixel> pixels_of(const RenderedShape& shape) {
    std::vector<Pixel> out;
    for (std::size_t i = 0; i < shape.pixels.size(); ++i) {
        out.push_back({shape.pixels[i], shape.coverage[i], 0.0F});
    }
    return out;
}

TEST(Dial, ShapeSizeAndBuffers) {
    static constexpr std::pair<int, int> SIZES[] = {{-3, 8}, {0, 8}, {7, 8}, {8, 8}, {9, 9}, {64, 64}};
    for (const auto& [size, side] : SIZES) {
        SCOPED_TRACE(size);
        const RenderedShape shape = render_dial(size, 0.5F, 4, {RED, BLUE}, TRACK, BACKGROUND);
        EXPECT_EQ(shape.width, side);
        EXPECT_EQ(shape.height, side);
        EXPECT_EQ(shape.margin, 0);
        EXPECT_EQ(shape.pixels.size(), static_cast<std::size_t>(side * side));
        EXPECT_EQ(shape.coverage.size(), static_cast<std::size_t>(side * side));
    }
}

TEST(Dial, RowSpansGiveThePerPixelResult) {
    static constexpr int SIZES[] = {8, 9, 13, 16, 31, 64, 101};
    static constexpr float VALUES[] = {-0.5F, 0.0F, 0.37F, 1.0F, 1.6F};
    for (const int size : SIZES) {
        const int thicknesses[] = {0, 1, 4, 5, 9, size / 3, size - 4, size - 3, size + 6, -3};
        for (const int thickness : thicknesses) {
            for (const float value : VALUES) {
                const RenderedShape shape = render_dial(size, value, thickness, {RED, BLUE}, TRACK, BACKGROUND);
                const auto want = reference_dial(size, value, thickness, RED, BLUE, TRACK, BACKGROUND);
                ASSERT_EQ(pixels_of(shape), want)
                    << "size " << size << " thickness " << thickness << " value " << value;
            }
        }
    }
}

TEST(Dial, CoverageIsTheRingAloneAndTheCentreAndGapAreEmpty) {
    const RenderedShape at0 = render_dial(64, 0.0F, 8, {RED, BLUE}, TRACK, BACKGROUND);
    const RenderedShape at_half = render_dial(64, 0.5F, 8, {RED, BLUE}, TRACK, BACKGROUND);
    const RenderedShape at_two = render_dial(64, 2.0F, 8, {RED, BLUE}, TRACK, BACKGROUND);
    EXPECT_TRUE(std::equal(at0.coverage.begin(), at0.coverage.end(), at_half.coverage.begin()));
    EXPECT_TRUE(std::equal(at0.coverage.begin(), at0.coverage.end(), at_two.coverage.begin()));
    // Centre (inside the ring) and the bottom of the gap between the caps.
    for (const auto& [x, y] : {std::pair{32, 32}, std::pair{32, 58}, std::pair{32, 62}, std::pair{0, 0}}) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        const auto at = static_cast<std::size_t>(y * 64 + x);
        EXPECT_EQ(at_half.coverage[at], 0);
        EXPECT_EQ(at_half.pixels[at], BACKGROUND.to_packed());
    }
    // The top of the ring (radius 32 - 4 - 2 = 26) is fully covered.
    EXPECT_EQ(at_half.coverage[6 * 64 + 32], 255);
}

TEST(Dial, ValueArcAndKnob) {
    // With the track equal to the background every track pixel has exactly that colour, so any
    // other colour on the ring comes from the value arc or the knob.
    auto render = [](float value) { return render_dial(64, value, 8, {RED, BLUE}, GREY, GREY); };
    const auto sweep = reference_dial(64, 0.0F, 8, RED, BLUE, GREY, GREY);
    auto count_coloured = [&](const RenderedShape& shape, auto where) {
        int n = 0;
        for (std::size_t i = 0; i < shape.pixels.size(); ++i) {
            if (shape.coverage[i] > 0 && shape.pixels[i] != GREY.to_packed() && where(sweep[i].p, i)) {
                ++n;
            }
        }
        return n;
    };
    auto any = [](float, std::size_t) { return true; };
    auto gap = [](float p, std::size_t) { return p > 1.0F; };

    // Knob at the top centre for 0.5: just right of the top is knob-coloured, and only then.
    const std::size_t right_of_top = 6 * 64 + 33;
    EXPECT_NE(render(0.5F).pixels[right_of_top], GREY.to_packed());
    EXPECT_EQ(render(0.4F).pixels[right_of_top], GREY.to_packed());

    // Below 0 only the knob at the start shows; above 1 the whole sweep and the end cap's knob.
    const RenderedShape below = render(-1.0F);
    const RenderedShape above = render(2.0F);
    const int knob_only = count_coloured(below, any);
    EXPECT_GT(knob_only, 0);
    EXPECT_LT(knob_only, 100);
    EXPECT_GT(count_coloured(above, any), 10 * knob_only);
    const auto at_start = reference_dial(64, -1.0F, 8, RED, BLUE, GREY, GREY);
    EXPECT_EQ(pixels_of(below), at_start);

    // Well above 0 the start cap's gap half is plain track; at 0 the knob covers it, its gap side
    // carrying the end colour (blue) and its ring side colours near the start colour (red).
    auto left_gap = [](float p, std::size_t i) { return p > 1.0F && i % 64 < 32; };
    EXPECT_EQ(count_coloured(render(0.5F), left_gap), 0);
    const RenderedShape at0 = render(0.0F);
    EXPECT_GT(count_coloured(at0, left_gap), 0);
    for (std::size_t i = 0; i < at0.pixels.size(); ++i) {
        if (at0.coverage[i] == 255 && at0.pixels[i] != GREY.to_packed() && i % 64 < 32 && i / 64 > 40) {
            const std::uint32_t red = at0.pixels[i] >> 16;
            const std::uint32_t blue = at0.pixels[i] & 0xFF;
            if (sweep[i].p > 1.0F) {
                EXPECT_GT(blue, red) << "gap pixel " << i;
            } else if (sweep[i].p < 0.05F) {
                EXPECT_GT(red, blue) << "ring pixel " << i;
            }
        }
    }
    EXPECT_EQ(count_coloured(render(0.5F), gap), 0);
}

TEST(Dial, SteadyStateAllocatesNothing) {
    for (const int size : {64, 200}) {
        SCOPED_TRACE(size);
        { const RenderedShape warm = render_dial(size, 0.3F, 6, {RED, BLUE}, TRACK, BACKGROUND); }
        const std::uint64_t before = testing::allocations_on_this_thread();
        {
            const RenderedShape again = render_dial(size, 0.7F, 6, {RED, BLUE}, TRACK, BACKGROUND);
            EXPECT_EQ(again.width, size);
        }
        EXPECT_EQ(testing::allocations_on_this_thread() - before, 0U);
    }
}

}  // namespace
}  // namespace korvex
