#pragma once
// Widget metrics and colours derived from a built-in theme and a base font size, and the colour
// operations widgets use with it. All arithmetic is single precision; "rounded" is round_saturate.

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "korvex/core/rgb.hpp"
#include "korvex/core/theme_specs.hpp"

namespace korvex {

// The drop shadow of a rounded rectangle, field for field.
struct ShadowSpec {
    std::int32_t dx = 0;
    std::int32_t dy = 0;
    std::int32_t blur = 0;
    float opacity = 0.0F;
    Rgb color;
    friend constexpr bool operator==(const ShadowSpec&, const ShadowSpec&) = default;
};

struct Style {
    std::array<Rgb, THEME_COLOR_COUNT> colors;
    float base_px = 16.0F;
    std::array<float, 4> size_factors;
    std::array<std::int32_t, 6> sizes;
    std::array<ShadowSpec, 3> shadows;
    Rgb surface_hover;
    Rgb surface_pressed;
    Rgb surface_blend_lit;
    Rgb surface_blend;
    Rgb accent_hover;
    Rgb accent_pressed;
    Rgb palette_4;
    Rgb accent_a;
    std::int32_t weight_a = 1;
    Rgb border_blend_a;
    Rgb surface_lit;
    Rgb accent_b;
    std::int32_t weight_b = 2;
    std::array<std::int32_t, 8> metrics;
    float ratio_a = 2.5F;
    float ratio_b = 0.0F;
    std::int32_t metric_extra = 0;
    Rgb border_blend_b;
    bool dark = false;

    // A base size that is not above 0 (or NaN) means 16.
    [[nodiscard]] static Style derive(const ThemeSpec& spec, float px);
    [[nodiscard]] static Style derive_default(const ThemeSpec& spec) { return derive(spec, 16.0F); }
    // New base size (not above 0 meaning 16): sizes recomputed from size_factors; the first two
    // shadows' dy and blur, metrics and metric_extra scaled by new / old base and rounded from
    // their current values, so repeated rescaling accumulates that rounding.
    [[nodiscard]] static Style rescale(Style style, float px);

    friend bool operator==(const Style&, const Style&) = default;
};

// Style::derive of the current theme at 16 px, or none while no theme is set.
[[nodiscard]] std::optional<Style> current_style();

// (hover, pressed) of a colour: the style's surface pair for its surface colour, its accent pair
// for its accent colour (surface winning when both are equal), else lightened 8 % and darkened 5 %.
[[nodiscard]] std::pair<Rgb, Rgb> hover_pressed_colors(const Style& style, Rgb c);

// A literal colour mapped into the current theme's palette: unchanged without a current theme or
// when it already is a theme colour; a known literal colour becomes its slot; a near grey
// (channel spread below 21) becomes surface, border, muted or foreground by its channel sum;
// anything else is unchanged.
[[nodiscard]] Rgb recolor_to_theme(Rgb c);

// Whether the centre of pixel (px, py) lies in the rectangle with corners rounded by `radius`
// (clamped to 0 .. half the shorter side). Always false for w < 1 or h < 1.
[[nodiscard]] bool point_in_rounded_rect(std::int32_t px, std::int32_t py, std::int32_t x, std::int32_t y,
                                         std::int32_t w, std::int32_t h, std::int32_t radius);

// a + (b - a) * t per channel, t clamped to [0, 1]; a NaN t gives (0, 0, 0).
[[nodiscard]] Rgb lerp_rgb(Rgb a, Rgb b, float t);
// b + (a - b) * t per channel, likewise.
[[nodiscard]] Rgb lerp_rgb_reversed(Rgb a, Rgb b, float t);

}  // namespace korvex
