#pragma once
// Colour blending shared by the dial and sparkline rasterisers.

#include <cstdint>

#include "korvex/core/rgb.hpp"
#include "korvex/core/rounding.hpp"

namespace korvex::detail {

// round_saturate for the blends' channel values, without its data-dependent branches: halves
// away from zero by truncating and correcting on the exact fraction (x - trunc(x) is exact below
// 2^23). Values outside that range (or NaN) take round_saturate itself.
[[nodiscard]] inline std::int32_t round_channel(float x) noexcept {
    constexpr float LIMIT = 4194304.0F;  // 2^22
    if (!(x > -LIMIT && x < LIMIT)) [[unlikely]] {
        return round_saturate(x);
    }
    const auto i = static_cast<std::int32_t>(x);
    const float f = x - static_cast<float>(i);
    return i + static_cast<std::int32_t>(f >= 0.5F) - static_cast<std::int32_t>(f <= -0.5F);
}

// from + t * (to - from) per channel, rounded; the difference is taken in integers (64-bit, as
// channels are unclamped) before it is converted.
[[nodiscard]] inline std::int32_t blend_channel(std::int32_t from, std::int32_t to, float t) noexcept {
    return round_channel(static_cast<float>(from) + t * static_cast<float>(std::int64_t{to} - from));
}

[[nodiscard]] inline Rgb blend(Rgb from, Rgb to, float t) noexcept {
    return {blend_channel(from.r, to.r, t), blend_channel(from.g, to.g, t), blend_channel(from.b, to.b, t)};
}

}  // namespace korvex::detail
