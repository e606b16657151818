#pragma once
// Reference forms of the rasterisers' rounding and colour blending, written with the math library
// rather than the code's own helpers, so that a pixel test compares against an independent answer.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "korvex/core/rgb.hpp"

namespace korvex::testing {

// Nearest integer, halves away from zero, saturated to 32 bits; NaN gives 0.
inline std::int32_t rounded(float v) {
    if (std::isnan(v)) {
        return 0;
    }
    // 2147483520 is the largest float below 2^31.
    return static_cast<std::int32_t>(std::clamp(std::round(v), -2147483648.0F, 2147483520.0F));
}

// a + t * (b - a) per channel, rounded.
inline Rgb towards(Rgb a, Rgb b, float t) {
    return {rounded(static_cast<float>(a.r) + t * static_cast<float>(b.r - a.r)),
            rounded(static_cast<float>(a.g) + t * static_cast<float>(b.g - a.g)),
            rounded(static_cast<float>(a.b) + t * static_cast<float>(b.b - a.b))};
}

}  // namespace korvex::testing
