#pragma once
// Float-to-integer conversions of the rendering core. Every conversion saturates at the bounds of
// the target type and gives 0 for NaN; the caller picks truncation, rounding, floor or ceiling.
// They are built on the truncating conversion alone (a single instruction) rather than on the math
// library, because the rasterisers call them for every channel of every edge pixel.

#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>

namespace korvex {

namespace detail {

template <std::integral T, std::floating_point F>
struct SaturationBounds {
    // Exact powers of two, so the comparisons are exact even where T's maximum is not
    // representable in F.
    static constexpr F upper = static_cast<F>(std::numeric_limits<T>::max() / 2 + 1) * F(2);
    static constexpr F lower = static_cast<F>(std::numeric_limits<T>::min());
};

// The answer every conversion gives for NaN (0) and for x at or beyond T's bounds (the bound);
// nothing when x lies strictly inside T's range, where the conversion's own rule applies.
template <std::integral T, std::floating_point F>
constexpr std::optional<T> saturated_edge(F x) noexcept {
    using B = SaturationBounds<T, F>;
    if (x != x) {
        return T(0);
    }
    if (x >= B::upper) {
        return std::numeric_limits<T>::max();
    }
    if (x <= B::lower) {
        return std::numeric_limits<T>::min();
    }
    return std::nullopt;
}

// Truncates x, known to be strictly inside T's range (or NaN, which the callers rule out), and
// gives the exact remainder x - trunc(x): the difference of two floats this close is exact.
template <std::integral T, std::floating_point F>
constexpr T truncate_in_range(F x, F& frac) noexcept {
    const T i = static_cast<T>(x);
    frac = x - static_cast<F>(i);
    return i;
}

}  // namespace detail

// x truncated towards zero, saturated to T's range, NaN giving 0.
template <std::integral T, std::floating_point F>
[[nodiscard]] constexpr T saturating_cast(F x) noexcept {
    if (const auto edge = detail::saturated_edge<T>(x)) {
        return *edge;
    }
    return static_cast<T>(x);
}

// The one "rounded" of the core: nearest integer with halves away from zero, saturated to T, NaN
// giving 0. (Adding 0.5 and flooring would round 0.49999997 up; the exact remainder does not.)
template <std::integral T = std::int32_t, std::floating_point F>
[[nodiscard]] constexpr T round_saturate(F x) noexcept {
    if constexpr (std::is_same_v<F, float> && std::is_signed_v<T> && std::numeric_limits<T>::digits >= 24) {
        // Below 2^23 in magnitude, adding the largest float under one half and truncating rounds
        // halves away from zero exactly (checked over every float in that range); NaN fails both
        // comparisons and takes the general path.
        if (x > -8388608.0F && x < 8388608.0F) {
            return static_cast<T>(x + (x < 0.0F ? -0x1.fffffep-2F : 0x1.fffffep-2F));
        }
    }
    if (const auto edge = detail::saturated_edge<T>(x)) {
        return *edge;
    }
    F frac{};
    T i = detail::truncate_in_range<T>(x, frac);
    if (frac >= F(0.5)) {
        return i == std::numeric_limits<T>::max() ? i : static_cast<T>(i + 1);
    }
    if (frac <= F(-0.5)) {
        return i == std::numeric_limits<T>::min() ? i : static_cast<T>(i - 1);
    }
    return i;
}

// Largest integer not above x, saturated, NaN giving 0.
template <std::integral T = std::int32_t, std::floating_point F>
[[nodiscard]] constexpr T floor_saturate(F x) noexcept {
    if (const auto edge = detail::saturated_edge<T>(x)) {
        return *edge;
    }
    F frac{};
    T i = detail::truncate_in_range<T>(x, frac);
    if (frac < F(0) && i != std::numeric_limits<T>::min()) {
        --i;
    }
    return i;
}

// Smallest integer not below x, saturated, NaN giving 0.
template <std::integral T = std::int32_t, std::floating_point F>
[[nodiscard]] constexpr T ceil_saturate(F x) noexcept {
    if (const auto edge = detail::saturated_edge<T>(x)) {
        return *edge;
    }
    F frac{};
    T i = detail::truncate_in_range<T>(x, frac);
    if (frac > F(0) && i != std::numeric_limits<T>::max()) {
        ++i;
    }
    return i;
}

}  // namespace korvex
