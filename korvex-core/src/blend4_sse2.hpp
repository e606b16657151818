#pragma once
// Four-lane forms of the rasterisers' colour blending (SSE2, part of every x86-64 processor). Each
// lane computes exactly what detail::blend computes for one pixel: the same single-precision
// operations in the same order, and the same rounding. The caller guarantees that every channel
// involved passes wide_blend_safe (blend.hpp), so that no lane needs round_saturate's saturation.
//
// Included only by the *_sse2.cpp kernels. They are all compiled with the baseline flags, so the
// inline functions here have one body wherever the linker takes it from.

#include <emmintrin.h>

#include <cstdint>

#include "korvex/core/rgb.hpp"

namespace korvex::detail {

// Each lane clamped to [0, 1]; a NaN lane gives 0 (_mm_max_ps passes its second operand on).
[[nodiscard]] inline __m128 clamp01_4(__m128 v) noexcept {
    return _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(1.0F));
}

// Each lane's magnitude.
[[nodiscard]] inline __m128 abs4(__m128 v) noexcept { return _mm_andnot_ps(_mm_set1_ps(-0.0F), v); }

// Four pixels' channels.
struct Rgb4 {
    __m128i r;
    __m128i g;
    __m128i b;
};

[[nodiscard]] inline Rgb4 splat(Rgb c) noexcept {
    return {_mm_set1_epi32(c.r), _mm_set1_epi32(c.g), _mm_set1_epi32(c.b)};
}

// round_saturate per lane (no saturation needed within the lanes' limit): truncate, then correct
// on the exact fraction.
[[nodiscard]] inline __m128i round4(__m128 x) noexcept {
    const __m128i i = _mm_cvttps_epi32(x);
    const __m128 f = _mm_sub_ps(x, _mm_cvtepi32_ps(i));
    const __m128i up = _mm_castps_si128(_mm_cmpge_ps(f, _mm_set1_ps(0.5F)));
    const __m128i down = _mm_castps_si128(_mm_cmple_ps(f, _mm_set1_ps(-0.5F)));
    return _mm_add_epi32(_mm_sub_epi32(i, up), down);
}

[[nodiscard]] inline __m128i blend4_channel(__m128i from, __m128i to, __m128 t) noexcept {
    const __m128 diff = _mm_cvtepi32_ps(_mm_sub_epi32(to, from));
    return round4(_mm_add_ps(_mm_cvtepi32_ps(from), _mm_mul_ps(t, diff)));
}

[[nodiscard]] inline Rgb4 blend4(const Rgb4& from, const Rgb4& to, __m128 t) noexcept {
    return {blend4_channel(from.r, to.r, t), blend4_channel(from.g, to.g, t), blend4_channel(from.b, to.b, t)};
}

// Per lane: `yes` where the mask is set, else `no`.
[[nodiscard]] inline __m128i select4(__m128 mask, __m128i yes, __m128i no) noexcept {
    const __m128i m = _mm_castps_si128(mask);
    return _mm_or_si128(_mm_and_si128(m, yes), _mm_andnot_si128(m, no));
}

[[nodiscard]] inline Rgb4 select4(__m128 mask, const Rgb4& yes, const Rgb4& no) noexcept {
    return {select4(mask, yes.r, no.r), select4(mask, yes.g, no.g), select4(mask, yes.b, no.b)};
}

// All ones in the lanes where the two colours are equal.
[[nodiscard]] inline __m128 equal4(const Rgb4& a, const Rgb4& b) noexcept {
    const __m128i rg = _mm_and_si128(_mm_cmpeq_epi32(a.r, b.r), _mm_cmpeq_epi32(a.g, b.g));
    return _mm_castsi128_ps(_mm_and_si128(rg, _mm_cmpeq_epi32(a.b, b.b)));
}

[[nodiscard]] inline __m128i clamp_channel4(__m128i c) noexcept {
    c = _mm_and_si128(c, _mm_cmpgt_epi32(c, _mm_setzero_si128()));
    const __m128i over = _mm_cmpgt_epi32(c, _mm_set1_epi32(255));
    return _mm_or_si128(_mm_andnot_si128(over, c), _mm_and_si128(over, _mm_set1_epi32(255)));
}

// Rgb::to_packed per lane, stored to out[0..3].
inline void store_packed4(const Rgb4& c, std::uint32_t* out) noexcept {
    const __m128i word = _mm_or_si128(_mm_or_si128(_mm_slli_epi32(clamp_channel4(c.r), 16),
                                                   _mm_slli_epi32(clamp_channel4(c.g), 8)),
                                      clamp_channel4(c.b));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), word);
}

}  // namespace korvex::detail
