#include "korvex/core/dial.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "korvex/core/accel.hpp"
#include "alloc_counter.hpp"
#include "blend.hpp"
#include "blend_reference.hpp"
#include "dial_kernel.hpp"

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

// A dial drawn from random inputs. Within the bound every channel passes wide_blend_safe, with
// colours from the byte range up to the bound's edge; beyond it one colour at least has a channel
// past the bound (up to the 32-bit extremes), where render_dial falls back to the per-pixel rule.
struct RandomDial {
    std::int32_t size;
    float value;
    std::int32_t thickness;
    Rgb start;
    Rgb end;
    Rgb track;
    Rgb background;

    [[nodiscard]] std::int32_t side() const { return std::max(size, std::int32_t{8}); }
    [[nodiscard]] detail::DialGeometry geometry() const {
        return detail::dial_geometry(side(), value, thickness, {start, end}, track, background);
    }
    [[nodiscard]] std::string describe() const {
        auto rgb = [](Rgb c) {
            return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
        };
        return "size " + std::to_string(size) + " value " + std::to_string(value) + " thickness " +
               std::to_string(thickness) + " gradient " + rgb(start) + "-" + rgb(end) + " track " + rgb(track) +
               " background " + rgb(background);
    }
};

RandomDial random_dial(std::mt19937& rng, bool within_bound) {
    auto pick = [&](std::int32_t lo, std::int32_t hi) {
        return std::uniform_int_distribution<std::int32_t>(lo, hi)(rng);
    };
    constexpr std::int32_t LIMIT = detail::WIDE_BLEND_CHANNEL_LIMIT;
    auto channel = [&] {
        switch (pick(0, 5)) {
        case 0:
            return pick(-(LIMIT - 1), LIMIT - 1);
        case 1:
            return pick(0, 1) == 0 ? LIMIT - 1 : -(LIMIT - 1);
        case 2:
            return pick(-300, 600);
        default:
            return pick(0, 255);
        }
    };
    auto colour = [&] { return Rgb{channel(), channel(), channel()}; };
    static constexpr float SPECIAL_VALUES[] = {0.0F, 1.0F, 0.5F, -0.25F, 1.25F,
                                               std::numeric_limits<float>::quiet_NaN(),
                                               std::numeric_limits<float>::infinity(),
                                               -std::numeric_limits<float>::infinity()};
    RandomDial d{};
    d.size = pick(0, 9) == 0 ? pick(-4, 8) : pick(9, 110);
    d.value = pick(0, 3) == 0 ? SPECIAL_VALUES[pick(0, 7)] : std::uniform_real_distribution<float>(-0.2F, 1.2F)(rng);
    d.thickness = pick(-4, d.side() + 6);
    d.start = colour();
    d.end = colour();
    d.track = colour();
    d.background = colour();
    if (!within_bound) {
        static constexpr std::int32_t BEYOND[] = {LIMIT, -LIMIT, 123456789, -987654321,
                                                  std::numeric_limits<std::int32_t>::max(),
                                                  std::numeric_limits<std::int32_t>::min()};
        Rgb* colours[] = {&d.start, &d.end, &d.track, &d.background};
        std::int32_t* channels[] = {&colours[pick(0, 3)]->r, &colours[pick(0, 3)]->g, &colours[pick(0, 3)]->b};
        *channels[pick(0, 2)] = BEYOND[pick(0, 5)];
    }
    return d;
}

// Every pixel of render_dial's square is the per-pixel rule's, whichever routine shaded it and
// whichever pixels it left out as outside the ring: within the bound the wide forms run, beyond it
// the per-pixel rule itself.
TEST(Dial, EveryPixelFollowsThePerPixelRuleForRandomDials) {
    std::mt19937 rng(2024);
    for (int config = 0; config < 240; ++config) {
        const RandomDial d = random_dial(rng, config % 2 == 0);
        SCOPED_TRACE(d.describe());
        const RenderedShape shape = render_dial(d.size, d.value, d.thickness, {d.start, d.end}, d.track, d.background);
        const detail::DialGeometry g = d.geometry();
        const auto side = static_cast<std::size_t>(d.side());
        ASSERT_EQ(shape.pixels.size(), side * side);
        std::vector<float> u(side);
        for (std::size_t x = 0; x < side; ++x) {
            u[x] = static_cast<float>(x) + 0.5F;
        }
        std::vector<std::uint32_t> px(side);
        std::vector<std::uint8_t> cov(side);
        for (std::size_t y = 0; y < side; ++y) {
            detail::dial_shade_scalar(g, u.data(), side, static_cast<float>(y) + 0.5F, px.data(), cov.data());
            for (std::size_t x = 0; x < side; ++x) {
                ASSERT_EQ(shape.pixels[y * side + x], px[x]) << "pixel " << x << "," << y;
                ASSERT_EQ(shape.coverage[y * side + x], cov[x]) << "pixel " << x << "," << y;
            }
        }
    }
}

#if !defined(KORVEX_PORTABLE)
using WideForm = void (*)(const detail::DialGeometry&, const float*, float, std::uint32_t*, std::uint8_t*);

// The wide form against the per-pixel rule over every pixel of random dials within the bound (and
// the columns just past the square that fill the last batch), in batches of neighbours and in
// batches gathered from anywhere on the row, as render_dial gathers them across the ring's hole.
void expect_wide_form_matches_scalar(WideForm form, std::size_t lanes, unsigned seed) {
    std::mt19937 rng(seed);
    for (int config = 0; config < 160; ++config) {
        const RandomDial d = random_dial(rng, true);
        SCOPED_TRACE(d.describe());
        const detail::DialGeometry g = d.geometry();
        const auto side = static_cast<std::size_t>(d.side());
        const std::size_t n = (side + lanes - 1) / lanes * lanes;
        std::vector<float> u(n);
        for (std::size_t x = 0; x < n; ++x) {
            u[x] = static_cast<float>(x) + 0.5F;
        }
        std::vector<std::uint32_t> want_px(n);
        std::vector<std::uint8_t> want_cov(n);
        std::vector<std::size_t> order(n);
        for (std::size_t y = 0; y < side; ++y) {
            const float v = static_cast<float>(y) + 0.5F;
            detail::dial_shade_scalar(g, u.data(), n, v, want_px.data(), want_cov.data());
            std::iota(order.begin(), order.end(), std::size_t{0});
            for (const bool gathered : {false, true}) {
                if (gathered) {
                    std::shuffle(order.begin(), order.end(), rng);
                }
                for (std::size_t b = 0; b < n; b += lanes) {
                    float lane_u[8];
                    std::uint32_t px[8];
                    std::uint8_t cov[8];
                    for (std::size_t i = 0; i < lanes; ++i) {
                        lane_u[i] = u[order[b + i]];
                    }
                    form(g, lane_u, v, px, cov);
                    for (std::size_t i = 0; i < lanes; ++i) {
                        const std::size_t x = order[b + i];
                        ASSERT_EQ(px[i], want_px[x]) << "pixel " << x << "," << y << (gathered ? " gathered" : "");
                        ASSERT_EQ(cov[i], want_cov[x]) << "pixel " << x << "," << y << (gathered ? " gathered" : "");
                    }
                }
            }
        }
    }

    // Random gradients seldom bring a visible channel near a rounding boundary where the wide
    // forms' approximate sweep position is off by an ulp. Here each ring pixel gets a red gradient
    // of a span near the bound whose value at that pixel falls within 128..129, so that a quarter
    // of the pixels lie within reach of a boundary: only the exact position gives their colour.
    for (int config = 0; config < 8; ++config) {
        RandomDial d = random_dial(rng, true);
        d.size = std::uniform_int_distribution<std::int32_t>(40, 110)(rng);
        d.thickness = std::uniform_int_distribution<std::int32_t>(2, 12)(rng);
        d.value = 2.0F;  // the whole sweep is the value arc
        SCOPED_TRACE(d.describe());
        const detail::DialGeometry ring = d.geometry();
        const std::int32_t span =
            detail::WIDE_BLEND_CHANNEL_LIMIT - 1 - std::uniform_int_distribution<std::int32_t>(0, 4096)(rng);
        for (std::int32_t y = 0; y < d.side(); ++y) {
            for (std::int32_t x = 0; x < d.side(); ++x) {
                const float u = static_cast<float>(x) + 0.5F;
                const float v = static_cast<float>(y) + 0.5F;
                const float p = detail::dial_sweep_position(u - ring.half, v - ring.half);
                if (!(p > 0.0F && p < 1.0F)) {
                    continue;
                }
                const std::int32_t start = 128 - static_cast<std::int32_t>(p * static_cast<float>(span));
                const detail::DialGeometry g = detail::dial_geometry(
                    d.side(), d.value, d.thickness, {{start, d.start.g, d.start.b}, {start + span, d.end.g, d.end.b}},
                    d.track, d.background);
                std::uint32_t want_px = 0;
                std::uint8_t want_cov = 0;
                detail::dial_shade_scalar(g, &u, 1, v, &want_px, &want_cov);
                float lane_u[8];
                std::fill_n(lane_u, lanes, u);
                std::uint32_t px[8];
                std::uint8_t cov[8];
                form(g, lane_u, v, px, cov);
                ASSERT_EQ(px[0], want_px) << "pixel " << x << "," << y << " red from " << start;
                ASSERT_EQ(cov[0], want_cov) << "pixel " << x << "," << y << " red from " << start;
            }
        }
    }
}
#endif

TEST(DialKernel, FourLanesMatchThePerPixelRule) {
#if defined(KORVEX_PORTABLE)
    GTEST_SKIP() << "a portable build has no four-lane form";
#else
    expect_wide_form_matches_scalar(detail::dial_shade4_sse2, 4, 4);
#endif
}

TEST(DialKernel, EightLanesMatchThePerPixelRule) {
#if defined(KORVEX_PORTABLE)
    GTEST_SKIP() << "a portable build has no eight-lane form";
#else
    if (!cpu_has_avx2()) {
        GTEST_SKIP() << "no AVX2";
    }
    expect_wide_form_matches_scalar(detail::dial_shade8_avx2, 8, 8);
#endif
}

}  // namespace
}  // namespace korvex
