#pragma once
// Rasteriser of anti-aliased rounded rectangles with a vertical gradient, an optional border
// (tinted towards a highlight along its top two rows) and an optional drop shadow, blended over a
// known background colour. All arithmetic is single precision, so results are fixed to the bit.

#include <cstdint>
#include <optional>

#include "korvex/core/rendered_shape.hpp"
#include "korvex/core/rgb.hpp"

namespace korvex {

struct RoundedRectBorder {
    Rgb color;
    std::int32_t width = 0;  // drawn inside the figure's outline
    friend constexpr bool operator==(const RoundedRectBorder&, const RoundedRectBorder&) = default;
};

struct RoundedRectStyle {
    std::int32_t width = 1;   // figure width; below 1 counts as 1
    std::int32_t height = 1;  // figure height; below 1 counts as 1
    std::int32_t radius = 0;  // cut to half the smaller side; negative gives square corners
    Rgb fill_top;
    Rgb fill_bottom;
    std::optional<RoundedRectBorder> border;
    std::optional<Rgb> highlight;  // acts only on a border
    Rgb background;
    std::int32_t shadow_dx = 0;
    std::int32_t shadow_dy = 0;
    std::int32_t shadow_blur = 0;
    float shadow_opacity = 0.0F;  // the shadow is drawn when this > 0 and shadow_blur > 0
    Rgb shadow_color;

    friend constexpr bool operator==(const RoundedRectStyle&, const RoundedRectStyle&) = default;

    // A key over every field (also the shadow fields that do not change the picture).
    [[nodiscard]] std::uint64_t cache_key() const noexcept;
};

// Rasterises `style` into a shape of (w + 2m) x (h + 2m) pixels, m = shadow_blur +
// max(|shadow_dx|, |shadow_dy|) + 2 with a shadow and 1 without. Both vectors come from the
// calling thread's scratch pools. The caller keeps sizes, offsets and blur small enough that the
// shape's size and pixel count fit in 32 bits.
[[nodiscard]] RenderedShape render_rounded_rect(const RoundedRectStyle& style);

// a x clamp(t, 0, 1) in double precision, rounded half away from zero, saturated; NaN t gives 0.
[[nodiscard]] std::int32_t scale_by_fraction(std::int32_t a, double t) noexcept;

// a shifted right by one with the sign kept (rounded towards negative infinity).
[[nodiscard]] constexpr std::int32_t halve(std::int32_t a) noexcept { return a >> 1; }

// The middle of [start + p0, end - p1], rounded down, in wrapping 32-bit arithmetic.
[[nodiscard]] constexpr std::int32_t center_offset(std::int32_t start, std::int32_t end, std::int32_t p0,
                                                   std::int32_t p1) noexcept {
    const auto u = [](std::int32_t v) { return static_cast<std::uint32_t>(v); };
    const auto span = static_cast<std::int32_t>(u(end) - u(start) - u(p0) - u(p1));
    return static_cast<std::int32_t>(u(start) + u(p0) + u(span >> 1));
}

}  // namespace korvex
