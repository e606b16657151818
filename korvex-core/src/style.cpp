/*
 * Turns a theme and a pixel size into a Style of rounded sizes, shadows and shaded colours, and
 * maps arbitrary colours onto the theme. Style::derive builds the Style from the spec, while
 * Style::rescale later adjusts the pixel quantities of a finished one. current_style and
 * recolor_to_theme depend on the process-wide theme, giving nullopt and the unchanged colour until
 * one is set. The other functions work from their arguments alone.
 */
#include "korvex/core/style.hpp"

#include <algorithm>
#include <cmath>

#include "korvex/core/rounding.hpp"
#include "blend.hpp"

namespace korvex {

namespace {

std::int32_t rnd(float x) { return round_saturate(x); }

using detail::blend;

// Factors that differ between dark and light themes; those written as literals in derive serve
// both.
struct DarkLightConstants {
    float hover;
    float pressed;
    float blend_lighten;
    float lit;
    float shadow_a;
    float shadow_b;
    float ratio_b;
};
constexpr DarkLightConstants DARK_CONSTANTS{0.1F, 0.06F, 0.05F, 0.22F, 0.45F, 0.35F, 0.55F};
constexpr DarkLightConstants LIGHT_CONSTANTS{0.35F, 0.04F, 0.175F, 0.6F, 0.22F, 0.18F, 0.35F};

constexpr std::array<float, 4> SIZE_FACTORS{1.1F, 0.9F, 0.5F, 0.35F};

// Zero, negative and NaN sizes become 16, so the base_px that derive and rescale store can later
// be divided by.
float usable_px(float px) { return px > 0.0F ? px : 16.0F; }  // NaN fails the comparison too

// Four factors fill five slots, as slots 1 and 2 share f[1]. At 16 px the products are 17.6, 14.4,
// 14.4, 8 and 5.6 before rounding. Slot 5 is left to the caller.
void fill_sizes(Style& style, float p) {
    const auto& f = style.size_factors;
    style.sizes[0] = rnd(f[0] * p);
    style.sizes[1] = rnd(f[1] * p);
    style.sizes[2] = rnd(f[1] * p);
    style.sizes[3] = rnd(f[2] * p);
    style.sizes[4] = rnd(f[3] * p);
}

std::int32_t scaled(std::int32_t v, float ratio) { return rnd(static_cast<float>(v) * ratio); }

}  // namespace

Style Style::derive(const ThemeSpec& spec, float px) {
    const float p = usable_px(px);
    const DarkLightConstants& k = spec.dark ? DARK_CONSTANTS : LIGHT_CONSTANTS;
    const auto& c = spec.colors;
    const Rgb shadow = spec.dark ? Rgb{0, 0, 0} : c[6].darken(0.35F);

    Style s{};
    s.colors = c;
    s.base_px = p;
    s.size_factors = SIZE_FACTORS;
    fill_sizes(s, p);
    s.sizes[5] = 0;
    // At 16 px the two lengths are 6 and 14 here, and 2 and 6 for the next shadow.
    s.shadows[0] = ShadowSpec{0, rnd(0.375F * p), rnd(0.875F * p), k.shadow_a, shadow};
    s.shadows[1] = ShadowSpec{0, rnd(0.125F * p), rnd(0.375F * p), k.shadow_b, shadow};
    s.shadows[2] = ShadowSpec{0, 0, 0, 0.0F, shadow};
    s.surface_hover = c[2].lighten(k.hover);
    s.surface_pressed = c[2].darken(k.pressed);
    s.surface_blend_lit = blend(c[0], c[2], 0.55F).lighten(k.blend_lighten);
    s.surface_blend = blend(c[0], c[2], 0.35F);
    s.accent_hover = c[3].lighten(0.14F);
    s.accent_pressed = c[3].darken(0.1F);
    s.palette_4 = c[14];
    s.accent_a = c[3];
    s.weight_a = 1;
    s.border_blend_a = blend(c[5], c[0], 0.25F);
    s.surface_lit = c[2].lighten(k.lit);
    s.accent_b = c[3];
    s.weight_b = 2;
    static constexpr std::array<float, 8> METRIC_FACTORS{1.0F,   0.75F,    0.75F,   0.75F,
                                                         1.875F, 1.0625F, 0.8125F, 0.6875F};
    for (std::size_t i = 0; i < METRIC_FACTORS.size(); ++i) {
        // At 16 px these come to 16, 12, 12, 12, 30, 17, 13 and 11.
        s.metrics[i] = rnd(METRIC_FACTORS[i] * p);
    }
    s.ratio_a = 2.5F;
    s.ratio_b = k.ratio_b;
    s.metric_extra = rnd(0.75F * p);
    s.border_blend_b = blend(c[5], c[0], 0.35F);
    s.dark = spec.dark;
    return s;
}

// Sizes are recomputed from the style's own factors, but shadows and metrics are scaled from
// integers already rounded, so their error can build up: an 11 at 16 px becomes 2.75 at 4 px, and
// no whole number times 4 gives 11 again. Colours, opacities and ratios stay as they are.
Style Style::rescale(Style style, float px) {
    const float p = usable_px(px);
    const float ratio = p / style.base_px;
    style.base_px = p;
    fill_sizes(style, p);
    for (std::size_t i = 0; i < 2; ++i) {
        style.shadows[i].dy = scaled(style.shadows[i].dy, ratio);
        style.shadows[i].blur = scaled(style.shadows[i].blur, ratio);
    }
    for (std::int32_t& m : style.metrics) {
        m = scaled(m, ratio);
    }
    style.metric_extra = scaled(style.metric_extra, ratio);
    return style;
}

std::optional<Style> current_style() {
    const ThemeSpec* spec = current_theme();
    if (spec == nullptr) {
        return std::nullopt;
    }
    return Style::derive(*spec, 16.0F);
}

// Slot 2 is tested first, so it wins when slots 2 and 3 hold the same colour.
std::pair<Rgb, Rgb> hover_pressed_colors(const Style& style, Rgb c) {
    if (c == style.colors[2]) {
        return {style.surface_hover, style.surface_pressed};
    }
    if (c == style.colors[3]) {
        return {style.accent_hover, style.accent_pressed};
    }
    return {c.lighten(0.08F), c.darken(0.05F)};
}

namespace {

struct KnownColor {
    Rgb color;
    std::size_t slot;
};

// Literal colours found in widget code, and the theme slot each stands for.
constexpr std::array<KnownColor, 33> KNOWN_COLORS{{
    {{0, 100, 200}, 3},    {{0, 120, 200}, 3},    {{0, 150, 0}, 7},      {{12, 12, 14}, 0},
    {{30, 200, 60}, 7},    {{34, 197, 94}, 7},    {{34, 211, 238}, 15},  {{40, 80, 160}, 3},
    {{40, 120, 230}, 3},   {{52, 101, 164}, 3},   {{59, 130, 246}, 3},   {{120, 190, 120}, 7},
    {{168, 85, 247}, 14},  {{192, 0, 0}, 9},      {{198, 220, 245}, 4},  {{200, 30, 30}, 9},
    {{200, 120, 120}, 9},  {{200, 210, 240}, 4},  {{205, 205, 205}, 5},  {{220, 30, 30}, 9},
    {{220, 32, 32}, 9},    {{220, 235, 250}, 4},  {{224, 232, 255}, 4},  {{225, 225, 225}, 5},
    {{230, 160, 20}, 8},   {{232, 160, 32}, 8},   {{232, 232, 236}, 5},  {{238, 238, 238}, 2},
    {{239, 68, 68}, 9},    {{245, 158, 11}, 8},   {{248, 248, 250}, 2},  {{250, 250, 250}, 2},
    {{255, 176, 0}, 8},
}};

}  // namespace

Rgb recolor_to_theme(Rgb c) {
    const ThemeSpec* spec = current_theme();
    if (spec == nullptr) {
        return c;
    }
    const auto& colors = spec->colors;
    // Theme colours pass through untouched, so recolouring a result under the same theme changes
    // nothing.
    if (std::find(colors.begin(), colors.end(), c) != colors.end()) {
        return c;
    }
    for (const KnownColor& known : KNOWN_COLORS) {
        if (known.color == c) {
            return colors[known.slot];
        }
    }
    // 64-bit sums: channels are unclamped.
    const std::int64_t hi = std::max({c.r, c.g, c.b});
    const std::int64_t lo = std::min({c.r, c.g, c.b});
    // A channel spread of 21 or more counts as a real colour and is kept; only near-greys go on to
    // the brightness steps.
    if (hi - lo >= 21) {
        return c;
    }
    const std::int64_t s = std::int64_t{c.r} + c.g + c.b;
    // The limits 552, 345 and 138 are channel averages of 184, 115 and 46. For example, (100, 110,
    // 120) has spread 20 and sum 330, so it becomes slot 6.
    if (s >= 552) {
        return colors[2];
    }
    if (s >= 345) {
        return colors[5];
    }
    if (s >= 138) {
        return colors[6];
    }
    return colors[1];
}

// Tests the pixel's centre against the rounded outline. In a 10 x 10 box at the origin with radius
// 3, pixel (0, 0) has qx = qy = 2.5 and distance 3.54, so it is outside; pixel (1, 0) has distance
// 2.92 and is inside.
bool point_in_rounded_rect(std::int32_t px, std::int32_t py, std::int32_t x, std::int32_t y, std::int32_t w,
                           std::int32_t h, std::int32_t radius) {
    if (w < 1 || h < 1) {
        return false;
    }
    const float hw = static_cast<float>(w) * 0.5F;
    const float hh = static_cast<float>(h) * 0.5F;
    // The radius is held between 0 and half the shorter side, so opposite corners cannot overlap.
    float r = std::min(static_cast<float>(radius), hw);
    r = std::min(r, hh);
    r = std::max(r, 0.0F);
    const float qx = (r - hw) + std::fabs((static_cast<float>(px) + 0.5F) - (static_cast<float>(x) + hw));
    const float qy = (r - hh) + std::fabs((static_cast<float>(py) + 0.5F) - (static_cast<float>(y) + hh));
    float d = 0.0F;
    if (qx <= 0.0F && qy <= 0.0F) {
        d = std::max(qx, qy);
    } else {
        const float ox = std::max(qx, 0.0F);
        const float oy = std::max(qy, 0.0F);
        d = std::sqrt(ox * ox + oy * oy);
    }
    return r >= d;
}

Rgb lerp_rgb(Rgb a, Rgb b, float t) {
    const float k = std::clamp(t, 0.0F, 1.0F);  // a NaN stays NaN and rounds to 0
    return blend(a, b, k);
}

// Swaps the ends instead of inverting the weight, so k is applied unchanged.
Rgb lerp_rgb_reversed(Rgb a, Rgb b, float t) {
    const float k = std::clamp(t, 0.0F, 1.0F);
    return blend(b, a, k);
}

}  // namespace korvex
