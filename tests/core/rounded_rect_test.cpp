/*
 * Checks the rounded-rectangle renderer, from its cache key and integer helpers to the finished
 * pixels and coverage bytes. Small styles with values worked out by hand cover the size limits,
 * the border highlight, the shadow margin and extreme channel values. A slow reference then draws
 * 400 random styles one pixel at a time and must match the renderer exactly. The last test checks
 * that a second render of the same style reuses pooled buffers instead of allocating.
 */
#include "korvex/core/rounded_rect.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "alloc_counter.hpp"
#include "korvex/core/rounding.hpp"
#include "korvex/core/scratch_pool.hpp"

namespace korvex {
namespace {

constexpr Rgb BG{240, 240, 240};
constexpr Rgb FILL{100, 100, 100};

// The base style for the hand-worked cases: square corners, one solid fill and no border set, so
// each test adds only what it examines.
RoundedRectStyle plain(std::int32_t w, std::int32_t h) {
    RoundedRectStyle s;
    s.width = w;
    s.height = h;
    s.radius = 0;
    s.fill_top = FILL;
    s.fill_bottom = FILL;
    s.background = BG;
    return s;
}

std::uint32_t at(const RenderedShape& s, std::int32_t x, std::int32_t y) {
    // Pixels are stored row by row over the full width including both margins, so x and y count
    // from the corner of the picture, not of the figure. Nothing checks the range.
    return s.pixels[static_cast<std::size_t>(y * s.width + x)];
}
std::uint8_t cov_at(const RenderedShape& s, std::int32_t x, std::int32_t y) {
    return s.coverage[static_cast<std::size_t>(y * s.width + x)];
}

TEST(RoundedRect, CacheKeyGoldenValues) {
    RoundedRectStyle a;
    a.width = 120;
    a.height = -3;
    a.radius = 9;
    a.fill_top = {10, 20, 30};
    a.fill_bottom = {255, 256, -1};
    a.highlight = Rgb{300, -5, 128};
    a.background = {1, 2, 3};
    a.shadow_dx = -4;
    a.shadow_dy = 7;
    a.shadow_blur = 5;
    a.shadow_opacity = 0.0F;
    EXPECT_EQ(a.cache_key(), 0x6cb244a4558aaceaULL);

    RoundedRectStyle zero;
    zero.width = 0;
    zero.height = 0;
    // This border is present but holds only zeros, so the comparisons below show that presence
    // alone changes the key.
    zero.border = RoundedRectBorder{{0, 0, 0}, 0};
    EXPECT_EQ(zero.cache_key(), 0xbaee46d627d262fdULL);

    // An absent border or highlight is told apart from a black one.
    RoundedRectStyle no_border = zero;
    no_border.border.reset();
    EXPECT_NE(no_border.cache_key(), zero.cache_key());
    RoundedRectStyle black_highlight = zero;
    black_highlight.highlight = Rgb{0, 0, 0};
    EXPECT_NE(black_highlight.cache_key(), zero.cache_key());
    // Shadow fields count even where they change nothing in the picture.
    RoundedRectStyle other_dx = zero;
    other_dx.shadow_dx = 1;
    EXPECT_NE(other_dx.cache_key(), zero.cache_key());
}

TEST(RoundedRect, IntegerHelpers) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::int32_t a;
        double t;
        std::int32_t expected;
    };
    static const Case CASES[] = {
        {5, 0.5, 3},  {-5, 0.5, -3}, {10, 2.0, 10}, {10, -1.0, 0}, {7, nan, 0},
        {std::numeric_limits<std::int32_t>::max(), 1.0, std::numeric_limits<std::int32_t>::max()},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.a);
        EXPECT_EQ(scale_by_fraction(c.a, c.t), c.expected);
    }
    // Rounds down, where integer division would cut -1.5 to -1.
    EXPECT_EQ(halve(-3), -2);
    EXPECT_EQ(halve(7), 3);
    EXPECT_EQ(center_offset(0, 10, 2, 1), 5);
    EXPECT_EQ(center_offset(0, 3, 2, 2), 1);  // an inverted interval rounds down too
    EXPECT_EQ(center_offset(std::numeric_limits<std::int32_t>::max(), 0, 1, 0), 1 << 30);  // wraps, never traps
}

TEST(RoundedRect, TinyFiguresHaveAOneByOneCoreInABackgroundRing) {
    // Sizes below 1 are drawn as 1, so all three give a picture of 1 + 2 * 1 = 3 pixels a side.
    for (const std::int32_t size : {1, 0, -4}) {
        SCOPED_TRACE(size);
        RoundedRectStyle s = plain(size, size);
        s.fill_top = {10, 20, 30};
        s.fill_bottom = {200, 200, 200};
        const RenderedShape shape = render_rounded_rect(s);
        ASSERT_EQ(shape.width, 3);
        ASSERT_EQ(shape.height, 3);
        EXPECT_EQ(shape.margin, 1);
        ASSERT_EQ(shape.pixels.size(), 9U);
        ASSERT_EQ(shape.coverage.size(), 9U);
        for (std::int32_t y = 0; y < 3; ++y) {
            for (std::int32_t x = 0; x < 3; ++x) {
                const bool centre = x == 1 && y == 1;
                // A figure of one row takes the top fill colour, (10, 20, 30), and nothing of the
                // bottom one.
                EXPECT_EQ(at(shape, x, y), centre ? 0x000a141eU : BG.to_packed()) << x << "," << y;
                EXPECT_EQ(cov_at(shape, x, y), centre ? 255 : 0) << x << "," << y;
            }
        }
    }
}

TEST(RoundedRect, WithoutShadowTheOuterRingIsBackground) {
    RoundedRectStyle s = plain(30, 12);
    s.radius = 4;
    s.border = RoundedRectBorder{{0, 0, 0}, 1};
    // A shadow needs both a positive blur and a positive opacity, so the margin stays at 1 here.
    s.shadow_opacity = 0.7F;  // no blur: no shadow
    const RenderedShape shape = render_rounded_rect(s);
    ASSERT_EQ(shape.width, 32);
    ASSERT_EQ(shape.height, 14);
    for (std::int32_t x = 0; x < shape.width; ++x) {
        for (const std::int32_t y : {0, shape.height - 1}) {
            EXPECT_EQ(cov_at(shape, x, y), 0);
            EXPECT_EQ(at(shape, x, y), BG.to_packed());
        }
    }
    for (std::int32_t y = 0; y < shape.height; ++y) {
        for (const std::int32_t x : {0, shape.width - 1}) {
            EXPECT_EQ(cov_at(shape, x, y), 0);
        }
    }
    // A middle row: the one-pixel border, then the fill.
    EXPECT_EQ(at(shape, 1, 7), 0x000000U);
    EXPECT_EQ(at(shape, 2, 7), FILL.to_packed());
}

TEST(RoundedRect, HighlightTintsTheBorderOnTheTopTwoRows) {
    struct Case {
        std::int32_t height;
        std::uint32_t row0;
        std::uint32_t row1;  // ignored for a one-row figure
    };
    // Border black, highlight 250: 60 % gives 150, 20 % gives 50.
    static constexpr Case CASES[] = {{10, 150, 50}, {4, 150, 50}, {3, 150, 0}, {2, 150, 0}, {1, 0, 0}};
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.height);
        RoundedRectStyle s = plain(20, c.height);
        // The border is 2 wide so that the second row is still pure border. With a width of 1 that
        // row would show the fill instead.
        s.border = RoundedRectBorder{{0, 0, 0}, 2};
        s.highlight = Rgb{250, 250, 250};
        const RenderedShape shape = render_rounded_rect(s);
        const std::int32_t x = shape.margin + 10;
        // Multiplying by 0x010101 copies one grey level into all three channels: 150 becomes
        // 0x969696.
        EXPECT_EQ(at(shape, x, shape.margin), c.row0 * 0x010101U);
        if (c.height > 1) {
            EXPECT_EQ(at(shape, x, shape.margin + 1), c.row1 * 0x010101U);
        }

        // Without a border the highlight changes nothing.
        RoundedRectStyle bare = plain(20, c.height);
        bare.radius = 5;
        const RenderedShape a = render_rounded_rect(bare);
        bare.highlight = Rgb{250, 0, 0};
        const RenderedShape b = render_rounded_rect(bare);
        EXPECT_TRUE(std::equal(a.pixels.begin(), a.pixels.end(), b.pixels.begin()));
    }
}

TEST(RoundedRect, ShadowWidensTheMarginAndCoversOutsideTheFigure) {
    RoundedRectStyle s = plain(20, 10);
    s.radius = 3;
    s.shadow_blur = 4;
    s.shadow_dx = 3;
    s.shadow_dy = -2;
    s.shadow_opacity = 0.5F;
    s.shadow_color = {0, 0, 0};
    const RenderedShape shape = render_rounded_rect(s);
    // The margin is the blur, 4, plus the larger shift, 3, plus 2. Twice that is added to each
    // side of the 20 by 10 figure, giving 38 by 28.
    EXPECT_EQ(shape.margin, 9);
    EXPECT_EQ(shape.width, 38);
    EXPECT_EQ(shape.height, 28);
    // Just right of the figure, inside the moved figure: full shadow strength, half opacity.
    const std::int32_t x = 9 + 20 + 1;
    const std::int32_t y = 9 + 3;
    // Half opacity gives 127.5, which rounds up to 128. The colour is midway between background
    // 240 and black: 120, or 0x78.
    EXPECT_EQ(cov_at(shape, x, y), 128);
    EXPECT_EQ(at(shape, x, y), 0x787878U);
    // Every uncovered pixel is the background.
    for (std::size_t i = 0; i < shape.pixels.size(); ++i) {
        if (shape.coverage[i] == 0) {
            ASSERT_EQ(shape.pixels[i], BG.to_packed()) << i;
        }
    }
}

TEST(RoundedRect, ChannelsAreBlendedUnclampedAndPackedLast) {
    // A gradient between the ends of the 32-bit range reaches the top end on the last row (a
    // 32-bit difference would have overflowed to -1 and stayed at the bottom end).
    RoundedRectStyle s = plain(8, 10);
    s.fill_top = {std::numeric_limits<std::int32_t>::min(), 300, -7};
    s.fill_bottom = {std::numeric_limits<std::int32_t>::max(), 300, -7};
    const RenderedShape shape = render_rounded_rect(s);
    EXPECT_EQ(at(shape, 4, 1), 0x00FF00U);
    // The last figure row has its centre at 9.5, and 9.5 / 9 is limited to 1, so red lands on the
    // top end. As a float that end is 2^31, one past the largest int32, so the rounding has to
    // saturate.
    EXPECT_EQ(at(shape, 4, 10), 0xFFFF00U);
}

// The whole picture pixel by pixel, with no row runs: the rows-and-spans rasteriser must give the
// same words and bytes, since everything it leaves out is plain background or solid fill.
struct Reference {
    // Held by reference, so the style must outlive this object.
    const RoundedRectStyle& s;

    static std::int32_t mixc(std::int32_t a, std::int32_t b, float t) {
        // Results are compared for exact equality, so the form of this expression matters. An
        // algebraically equal one, such as a * (1 - t) + b * t, can round differently.
        return round_saturate(static_cast<float>(a) + static_cast<float>(std::int64_t{b} - a) * t);
    }
    static Rgb mix(Rgb a, Rgb b, float t) { return {mixc(a.r, b.r, t), mixc(a.g, b.g, t), mixc(a.b, b.b, t)}; }

    void render(std::vector<std::uint32_t>& px, std::vector<std::uint8_t>& cov, std::int32_t& W, std::int32_t& H) const {
        const std::int32_t w = std::max(s.width, 1);
        const std::int32_t h = std::max(s.height, 1);
        const bool shadow = s.shadow_opacity > 0.0F && s.shadow_blur > 0;
        // Leaves room for the blur around the figure after its largest shift in either direction,
        // plus two spare pixels.
        const std::int32_t m = shadow ? s.shadow_blur + std::max(std::abs(s.shadow_dx), std::abs(s.shadow_dy)) + 2 : 1;
        W = w + 2 * m;
        H = h + 2 * m;
        const float wf = static_cast<float>(w);
        const float hf = static_cast<float>(h);
        // The radius is cut to half the shorter side, and a negative one becomes 0. A radius of 22
        // on a 40 by 30 figure becomes 15.
        const float r = std::max(std::min({static_cast<float>(s.radius), wf / 2, hf / 2}), 0.0F);
        const float bw = s.border ? static_cast<float>(s.border->width) : 0.0F;
        const float blur = static_cast<float>(s.shadow_blur);
        // Signed distance from a point to the outline, negative inside, with the figure's top left
        // corner as origin. Each axis is folded about the centre, so one corner stands for all
        // four. Where both offsets are at most 0 the nearer straight side decides; elsewhere it is
        // the distance to the centre of the corner's arc, less the radius.
        const auto sdf = [&](float x, float y) {
            const float qx = std::abs(x - wf / 2) - (wf / 2 - r);
            const float qy = std::abs(y - hf / 2) - (hf / 2 - r);
            if (qx <= 0 && qy <= 0) {
                return std::max(qx, qy) - r;
            }
            const float mx = std::max(qx, 0.0F);
            const float my = std::max(qy, 0.0F);
            return std::sqrt(mx * mx + my * my) - r;
        };
        px.clear();
        cov.clear();
        for (std::int32_t y = 0; y < H; ++y) {
            // The centre of the pixel row in figure coordinates, where 0 is the figure's top edge.
            // It is negative in the top margin.
            const float v = static_cast<float>(y) + 0.5F - static_cast<float>(m);
            // A one-row figure needs its own case because hf - 1 is 0 there, and the division
            // would send t to the bottom colour. The clamp also gives the margin rows the colour
            // of the nearest end.
            const float t = s.height < 2 ? 0.0F : std::clamp(v / (hf - 1), 0.0F, 1.0F);
            const Rgb fill = mix(s.fill_top, s.fill_bottom, t);
            Rgb edge = s.border ? s.border->color : Rgb{};
            if (s.border && s.highlight && v < hf / 2 && v < 2) {
                // The strength falls with the row centre: 0.8 * (1 - 0.25) = 0.6 at 0.5 and 0.8 *
                // (1 - 0.75) = 0.2 at 1.5.
                edge = mix(s.border->color, *s.highlight, 0.8F * std::clamp(1 - v / 2, 0.0F, 1.0F));
            }
            for (std::int32_t x = 0; x < W; ++x) {
                const float u = static_cast<float>(x) + 0.5F - static_cast<float>(m);
                const float d = sdf(u, v);
                // Coverage ramps over one pixel across the outline: 1 at half a pixel inside, 0.5
                // on the line and 0 at half a pixel outside.
                const float c = std::clamp(0.5F - d, 0.0F, 1.0F);
                float a = 0;
                if (shadow) {
                    // The shadow has the figure's own outline, so moving the point back by the
                    // offset gives its distance to the shadow.
                    const float ds = sdf(u - static_cast<float>(s.shadow_dx), v - static_cast<float>(s.shadow_dy));
                    const float sv = std::clamp(1 - std::max(ds, 0.0F) / blur, 0.0F, 1.0F);
                    // A smooth curve takes the strength from 1 at the shadow's outline to 0 at the
                    // blur distance, passing 0.5 halfway. The clamp is needed because the opacity
                    // may exceed 1; the random styles use 1.7.
                    a = std::clamp(sv * sv * (3 - 2 * sv) * s.shadow_opacity, 0.0F, 1.0F);
                }
                // Share of border colour. For a border 1 wide, d = -0.5 in the outermost pixel
                // gives 1, and d = -1.5 in the next gives 0. A border of width 0 still tints edge
                // pixels, since d = 0 gives 0.5.
                const float f = std::clamp(d + bw + 0.5F, 0.0F, 1.0F);
                const Rgb shape_colour = s.border ? mix(fill, edge, f) : fill;
                // Fully covered pixels skip the shadow altogether, and coverage is exactly 255.
                if (c >= 1) {
                    px.push_back(shape_colour.to_packed());
                    cov.push_back(255);
                } else if (c <= 0) {
                    px.push_back(a > 0 ? mix(s.background, s.shadow_color, a).to_packed() : s.background.to_packed());
                    cov.push_back(static_cast<std::uint8_t>(round_saturate(a * 255)));
                } else {
                    // The shadow is laid over the background first and the figure over that. The
                    // first blend is rounded to integers before the second, so merging the two
                    // could change the last bit.
                    const Rgb under = mix(s.background, s.shadow_color, a);
                    px.push_back(mix(under, shape_colour, c).to_packed());
                    // The figure hides part of the shadow, so only the uncovered share of a is
                    // added: c = 0.5 and a = 0.5 give 0.75, stored as 191.
                    cov.push_back(static_cast<std::uint8_t>(round_saturate(255 * std::clamp(c + (1 - c) * a, 0.0F, 1.0F))));
                }
            }
        }
    }
};

TEST(RoundedRect, RowSpansMatchAPixelByPixelRendering) {
    std::mt19937 rng(1234);
    // The generator's sequence is fixed by the standard but the distribution's is not, so the
    // styles repeat from run to run yet may differ between standard libraries.
    const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // Braces evaluate their elements from left to right, so the order of the draws is fixed. The
    // range passes both ends of 0..255 to exercise unclamped blending.
    const auto colour = [&] { return Rgb{pick(-40, 300), pick(-40, 300), pick(-40, 300)}; };
    static constexpr float OPACITIES[] = {0.0F, 0.3F, 0.8F, 1.0F, 1.7F, -1.0F};
    std::vector<std::uint32_t> px;
    std::vector<std::uint8_t> cov;
    for (int n = 0; n < 400; ++n) {
        // One style in four is large, so that long outlines and big corners are covered too.
        const bool large = n % 4 == 3;
        RoundedRectStyle s;
        // The lower bounds here and below reach zero and negative values, so the limits on size,
        // radius, border width and blur are tested too.
        s.width = pick(-1, large ? 160 : 40);
        s.height = pick(-1, large ? 120 : 30);
        s.radius = pick(-3, large ? 70 : 22);
        s.fill_top = colour();
        s.fill_bottom = colour();
        if (pick(0, 2) != 0) {
            s.border = RoundedRectBorder{colour(), pick(-2, 5)};
        }
        if (pick(0, 1) != 0) {
            s.highlight = colour();
        }
        s.background = colour();
        s.shadow_blur = pick(-1, large ? 12 : 6);
        s.shadow_dx = pick(-5, 5);
        s.shadow_dy = pick(-5, 5);
        s.shadow_opacity = OPACITIES[pick(0, 5)];
        s.shadow_color = colour();
        SCOPED_TRACE(n);

        const RenderedShape shape = render_rounded_rect(s);
        std::int32_t W = 0;
        std::int32_t H = 0;
        Reference{s}.render(px, cov, W, H);
        ASSERT_EQ(shape.width, W);
        ASSERT_EQ(shape.height, H);
        ASSERT_EQ(shape.pixels.size(), px.size());
        ASSERT_EQ(shape.coverage.size(), cov.size());
        for (std::size_t i = 0; i < px.size(); ++i) {
            // Stops at the first mismatch and prints it as column, row. The trace above adds the
            // number of the style.
            ASSERT_EQ(shape.pixels[i], px[i]) << "pixel " << i % static_cast<std::size_t>(W) << ","
                                              << i / static_cast<std::size_t>(W);
            ASSERT_EQ(shape.coverage[i], cov[i]) << "pixel " << i % static_cast<std::size_t>(W) << ","
                                                 << i / static_cast<std::size_t>(W);
        }
    }
}

TEST(RoundedRect, SteadyStateRenderingAllocatesNothing) {
    RoundedRectStyle s = plain(200, 90);
    s.radius = 8;
    s.fill_top = {90, 120, 200};
    s.fill_bottom = {30, 60, 140};
    s.border = RoundedRectBorder{{10, 20, 60}, 1};
    s.highlight = Rgb{255, 255, 255};
    s.shadow_blur = 4;
    s.shadow_dy = 2;
    s.shadow_opacity = 0.4F;
    // Starts from empty pools, so the buffers counted at the end come from this test alone.
    clear_scratch_pools();
    { const RenderedShape warm = render_rounded_rect(s); }
    const std::uint64_t before = testing::allocations_on_this_thread();
    {
        // This scope has to close before the checks below, so that the buffers are back in the
        // pool when it is counted.
        const RenderedShape again = render_rounded_rect(s);
        EXPECT_EQ(again.pixels.size(), static_cast<std::size_t>(again.width * again.height));
    }
    EXPECT_EQ(testing::allocations_on_this_thread() - before, 0U);
    // Two buffers: one for the pixels and one for the coverage.
    EXPECT_EQ(scratch_pool_stats().pooled, 2U);
    clear_scratch_pools();
}

}  // namespace
}  // namespace korvex
