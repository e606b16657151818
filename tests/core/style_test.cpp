/*
 * Pins how a Style is computed from a theme and a base pixel size, then the colour and hit-test
 * helpers that go with it. Expected colours and sizes are written out as literals, so changing a
 * theme colour or a derivation factor means updating them here. Text sizes follow from the base
 * size and stored factors, while metrics and shadows are scaled from their current values, which
 * makes repeated rescaling lossy for the metrics.
 */
#include "korvex/core/style.hpp"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace korvex {
namespace {

const ThemeSpec& theme(std::string_view name) {
    const ThemeSpec* spec = find_theme_spec(name);
    if (spec == nullptr) {
        // ADD_FAILURE records the failure without returning, so it works in a function with a
        // return value, unlike the ASSERT macros. The first theme then keeps the returned
        // reference valid.
        ADD_FAILURE() << "no theme " << name;
        return THEME_SPECS[0];
    }
    return *spec;
}

TEST(Style, DeriveDarkTheme) {
    const Style s = Style::derive(theme("github-dark"), 16.0F);
    EXPECT_EQ(s.colors, theme("github-dark").colors);
    EXPECT_EQ(s.base_px, 16.0F);
    EXPECT_EQ(s.size_factors, (std::array{1.1F, 0.9F, 0.5F, 0.35F}));
    // Each is base times factor, rounded: 16 * 1.1 = 17.6 gives 18, 16 * 0.9 = 14.4 gives 14 (used
    // twice), 16 * 0.5 = 8 and 16 * 0.35 = 5.6 gives 6. The last entry stays 0 at the other base
    // sizes tested too.
    EXPECT_EQ(s.sizes, (std::array{18, 14, 14, 8, 6, 0}));
    EXPECT_EQ(s.shadows[0], (ShadowSpec{0, 6, 14, 0.45F, {0, 0, 0}}));
    EXPECT_EQ(s.shadows[1], (ShadowSpec{0, 2, 6, 0.35F, {0, 0, 0}}));
    EXPECT_EQ(s.shadows[2], (ShadowSpec{0, 0, 0, 0.0F, {0, 0, 0}}));
    EXPECT_EQ(s.metrics, (std::array{16, 12, 12, 12, 30, 17, 13, 11}));
    EXPECT_EQ(s.metric_extra, 12);
    EXPECT_EQ(s.surface_hover, (Rgb{45, 50, 56}));
    EXPECT_EQ(s.surface_pressed, (Rgb{21, 25, 32}));
    EXPECT_EQ(s.surface_blend_lit, (Rgb{30, 35, 40}));
    EXPECT_EQ(s.surface_blend, (Rgb{16, 21, 27}));
    EXPECT_EQ(s.accent_hover, (Rgb{76, 147, 248}));
    EXPECT_EQ(s.accent_pressed, (Rgb{42, 116, 222}));
    EXPECT_EQ(s.border_blend_a, (Rgb{39, 45, 52}));
    EXPECT_EQ(s.surface_lit, (Rgb{73, 77, 83}));
    EXPECT_EQ(s.border_blend_b, (Rgb{36, 41, 48}));
    EXPECT_EQ(s.palette_4, (Rgb{0xbc, 0x8c, 0xff}));
    EXPECT_EQ(s.accent_a, (Rgb{0x2f, 0x81, 0xf7}));
    EXPECT_EQ(s.accent_b, (Rgb{0x2f, 0x81, 0xf7}));
    EXPECT_EQ(s.weight_a, 1);
    EXPECT_EQ(s.weight_b, 2);
    EXPECT_EQ(s.ratio_a, 2.5F);
    EXPECT_EQ(s.ratio_b, 0.55F);
    EXPECT_TRUE(s.dark);
}

TEST(Style, DeriveLightTheme) {
    const Style s = Style::derive(theme("github-light"), 16.0F);
    // The tint applies to all three shadows. The dark theme uses black with about twice the
    // opacity.
    for (const ShadowSpec& shadow : s.shadows) {
        EXPECT_EQ(shadow.color, (Rgb{58, 64, 72}));
    }
    EXPECT_EQ(s.shadows[0].opacity, 0.22F);
    EXPECT_EQ(s.shadows[1].opacity, 0.18F);
    EXPECT_EQ(s.surface_hover, (Rgb{249, 250, 252}));
    EXPECT_EQ(s.surface_pressed, (Rgb{236, 238, 240}));
    EXPECT_EQ(s.accent_hover, (Rgb{43, 126, 223}));
    EXPECT_EQ(s.accent_pressed, (Rgb{8, 95, 196}));
    EXPECT_EQ(s.ratio_b, 0.35F);
    EXPECT_FALSE(s.dark);
}

TEST(Style, BaseSizes) {
    const Style at16 = Style::derive_default(theme("nord"));
    EXPECT_EQ(at16, Style::derive(theme("nord"), 16.0F));
    // Zero, negative and NaN bases fall back to 16. NaN fails every ordered comparison, so a check
    // written only as "base <= 0" would let it through.
    for (const float bad : {0.0F, -3.0F, std::numeric_limits<float>::quiet_NaN()}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(Style::derive(theme("nord"), bad), at16);
        EXPECT_EQ(Style::rescale(at16, bad), at16);
    }
    const Style at10 = Style::derive(theme("nord"), 10.0F);
    // 10 * 0.35 = 3.5 rounds away from zero to 4.
    EXPECT_EQ(at10.sizes, (std::array{11, 9, 9, 5, 4, 0}));
    // The metrics are the 16 px values times 0.625: 12 gives 7.5 and so 8, 30 gives 18.75 and so
    // 19, 11 gives 6.875 and so 7.
    EXPECT_EQ(at10.metrics, (std::array{10, 8, 8, 8, 19, 11, 8, 7}));
}

TEST(Style, RescaleScalesFromCurrentValuesAndRecomputesSizes) {
    const Style at16 = Style::derive(theme("github-dark"), 16.0F);
    const Style at32 = Style::rescale(at16, 32.0F);
    EXPECT_EQ(at32.base_px, 32.0F);
    // Computed from the factors, not by doubling: 32 * 1.1 = 35.2 gives 35, while doubling the
    // rounded 18 would give 36.
    EXPECT_EQ(at32.sizes, (std::array{35, 29, 29, 16, 11, 0}));
    EXPECT_EQ(at32.metrics, (std::array{32, 24, 24, 24, 60, 34, 26, 22}));
    EXPECT_EQ(at32.metric_extra, 24);
    // The pixel values double with the base; opacity and colour do not depend on size.
    EXPECT_EQ(at32.shadows[0], (ShadowSpec{0, 12, 28, 0.45F, {0, 0, 0}}));
    EXPECT_EQ(at32.shadows[1], (ShadowSpec{0, 4, 12, 0.35F, {0, 0, 0}}));
    EXPECT_EQ(at32.surface_hover, at16.surface_hover);

    // 16 -> 10 -> 16: the metrics keep the rounding of the way down, the sizes do not.
    Style there_and_back = Style::rescale(Style::rescale(at16, 10.0F), 16.0F);
    EXPECT_EQ(there_and_back.sizes, at16.sizes);
    // 12 * 0.625 = 7.5 -> 8, then 8 * 1.6 = 12.8 -> 13; 17 -> 10.625 -> 11 -> 17.6 -> 18.
    EXPECT_EQ(there_and_back.metrics, (std::array{16, 13, 13, 13, 30, 18, 13, 11}));
}

TEST(Style, HoverPressedColors) {
    const Style base = Style::derive(theme("github-dark"), 16.0F);
    using Pair = std::pair<Rgb, Rgb>;
    // The lookup goes by colour value: the surface and accent colours return the pairs stored in
    // the style, and another colour gets a pair computed from itself.
    EXPECT_EQ(hover_pressed_colors(base, base.colors[2]), (Pair{base.surface_hover, base.surface_pressed}));
    EXPECT_EQ(hover_pressed_colors(base, base.colors[3]), (Pair{base.accent_hover, base.accent_pressed}));
    EXPECT_EQ(hover_pressed_colors(base, Rgb{100, 100, 100}), (Pair{{112, 112, 112}, {95, 95, 95}}));
    Style same = base;
    // With surface and accent equal, the value matches both; the surface pair must win, so the
    // order of the two comparisons matters.
    same.colors[3] = same.colors[2];
    EXPECT_EQ(hover_pressed_colors(same, same.colors[2]), (Pair{base.surface_hover, base.surface_pressed}));
}

TEST(Style, PointInRoundedRect) {
    struct Case {
        int px, py, x, y, w, h, radius;
        bool inside;
    };
    // The right and bottom edges are exclusive: x = 9 is inside a width of 10, x = 10 is not. An
    // empty rectangle contains nothing and a negative radius acts as 0. A radius of 100 on a 4 by
    // 20 rectangle must still leave the middle of its side, (0, 10), inside while cutting off the
    // corner.
    static constexpr Case CASES[] = {
        {0, 0, 0, 0, 10, 10, 0, true},   {9, 9, 0, 0, 10, 10, 0, true},   {10, 0, 0, 0, 10, 10, 0, false},
        {-1, 0, 0, 0, 10, 10, 0, false}, {0, 0, 0, 0, 10, 10, 5, false},  {5, 5, 0, 0, 10, 10, 5, true},
        {1, 0, 0, 0, 10, 10, 5, false},  {2, 1, 0, 0, 10, 10, 5, true},   {0, 5, 0, 0, 10, 10, 5, true},
        {0, 0, 0, 0, 0, 10, 0, false},   {0, 0, 0, 0, 10, 0, 0, false},   {0, 0, 0, 0, 10, 10, -4, true},
        {0, 0, 0, 0, 4, 20, 100, false}, {0, 10, 0, 0, 4, 20, 100, true}, {12, 7, 10, 5, 3, 3, 1, true},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(std::to_string(c.px) + "," + std::to_string(c.py) + " r" + std::to_string(c.radius));
        EXPECT_EQ(point_in_rounded_rect(c.px, c.py, c.x, c.y, c.w, c.h, c.radius), c.inside);
    }
}

TEST(Style, Lerp) {
    const Rgb black{0, 0, 0};
    const Rgb white{255, 255, 255};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float t;
        Rgb forward;   // lerp_rgb(black, white, t)
        Rgb reversed;  // lerp_rgb_reversed(black, white, t)
    };
    // t is clamped to [0, 1], and the reversed form matches the forward one at 1 - t: 0.25 gives
    // 63.75, so 64, forward and 191.25, so 191, reversed. NaN is the exception to mirroring: both
    // forms return the first colour.
    const Case cases[] = {
        {0.5F, {128, 128, 128}, {128, 128, 128}},
        {2.0F, white, black},
        {-1.0F, black, white},
        {0.0F, black, white},
        {0.25F, {64, 64, 64}, {191, 191, 191}},
        {nan, black, black},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        EXPECT_EQ(lerp_rgb(black, white, c.t), c.forward);
        EXPECT_EQ(lerp_rgb_reversed(black, white, c.t), c.reversed);
    }
    // Channels outside 0 to 255 are blended as they are: 300 and 100 meet at 200, where clamping
    // 300 to 255 first would give 178.
    EXPECT_EQ(lerp_rgb(Rgb{10, 300, -20}, Rgb{20, 100, 20}, 0.5F), (Rgb{15, 200, 0}));
}

}  // namespace
}  // namespace korvex
