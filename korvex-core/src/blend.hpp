#pragma once
// Colour blending shared by the rasterisers and the derived style.

#include <cstdint>

#include "korvex/core/rgb.hpp"
#include "korvex/core/rounding.hpp"

namespace korvex::detail {

// from + t * (to - from) per channel, rounded; the difference is taken in integers (64-bit, as
// channels are unclamped) before it is converted.
[[nodiscard]] inline std::int32_t blend_channel(std::int32_t from, std::int32_t to, float t) noexcept {
    return round_saturate(static_cast<float>(from) + t * static_cast<float>(std::int64_t{to} - from));
}

[[nodiscard]] inline Rgb blend(Rgb from, Rgb to, float t) noexcept {
    return {blend_channel(from.r, to.r, t), blend_channel(from.g, to.g, t), blend_channel(from.b, to.b, t)};
}

// The wide (four- and eight-lane) blends take channel differences in 32-bit lanes and round
// without saturating, which gives blend's result while every channel lies strictly within
// +-WIDE_BLEND_CHANNEL_LIMIT; the rasterisers fall back to blend for colours beyond it.
inline constexpr std::int32_t WIDE_BLEND_CHANNEL_LIMIT = 1 << 20;

[[nodiscard]] inline bool wide_blend_safe(Rgb c) noexcept {
    auto ok = [](std::int32_t v) { return v > -WIDE_BLEND_CHANNEL_LIMIT && v < WIDE_BLEND_CHANNEL_LIMIT; };
    return ok(c.r) && ok(c.g) && ok(c.b);
}

}  // namespace korvex::detail
