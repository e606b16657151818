#include "korvex/core/rgb.hpp"

#include "korvex/core/rounding.hpp"

namespace korvex {
namespace {

// std::clamp keeps a NaN t as NaN, which then rounds every channel to 0.
float clamp_fraction(float t) noexcept { return std::clamp(t, 0.0F, 1.0F); }

std::int32_t towards(std::int32_t c, float target, float t) noexcept {
    const float cf = static_cast<float>(c);
    return round_saturate((target - cf) * t + cf);
}

}  // namespace

Rgb Rgb::darken(float t) const noexcept {
    const float k = clamp_fraction(t);
    return {towards(r, 0.0F, k), towards(g, 0.0F, k), towards(b, 0.0F, k)};
}

Rgb Rgb::lighten(float t) const noexcept {
    const float k = clamp_fraction(t);
    return {towards(r, 255.0F, k), towards(g, 255.0F, k), towards(b, 255.0F, k)};
}

}  // namespace korvex
