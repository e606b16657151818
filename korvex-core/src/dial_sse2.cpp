// The dial's four-lane shading (SSE2, part of every x86-64 processor, so built with the baseline
// flags). Each lane gives what the per-pixel rule of dial.cpp gives for its pixel.

#include <emmintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "blend4_sse2.hpp"
#include "dial_kernel.hpp"

namespace korvex {

namespace {

using detail::DialGeometry;
constexpr float START_ANGLE = detail::DIAL_START_ANGLE;
constexpr float SWEEP = detail::DIAL_SWEEP;
constexpr float TWO_PI = detail::DIAL_TWO_PI;
constexpr float SWEEP_SLACK = detail::DIAL_SWEEP_SLACK;
constexpr float ANGLE_SLACK = detail::DIAL_ANGLE_SLACK;

float sweep_position(float dx, float dy) { return detail::dial_sweep_position(dx, dy); }

using detail::abs4;
using detail::clamp01_4;
using detail::Rgb4;

__m128 select4(__m128 mask, __m128 yes, __m128 no) { return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no)); }

// The sweep positions of four directions by a polynomial arctangent (Abramowitz and Stegun
// 4.4.49, 2e-8 on [0, 1]; with its float evaluation within 3e-6 radians of atan2f), so within
// SWEEP_SLACK of sweep_position. `redo` marks the lanes where that slack could change a decision:
// the start ray where the position wraps, the end of the sweep, the value, and the centre.
__m128 approximate_sweep4(__m128 dx, __m128 dy, float value, __m128& redo) {
    const __m128 zero = _mm_setzero_ps();
    const __m128 ax = abs4(dx);
    const __m128 ay = abs4(dy);
    const __m128 hi = _mm_max_ps(ax, ay);
    const __m128 lo = _mm_min_ps(ax, ay);
    const __m128 degenerate = _mm_cmpeq_ps(hi, zero);
    const __m128 t = _mm_div_ps(lo, select4(degenerate, _mm_set1_ps(1.0F), hi));
    const __m128 z = _mm_mul_ps(t, t);
    __m128 q = _mm_set1_ps(detail::DIAL_ATAN_COEFFICIENTS[0]);
    for (int i = 1; i < 9; ++i) {
        q = _mm_add_ps(_mm_mul_ps(q, z), _mm_set1_ps(detail::DIAL_ATAN_COEFFICIENTS[i]));
    }
    __m128 r = _mm_mul_ps(q, t);
    r = select4(_mm_cmpgt_ps(ay, ax), _mm_sub_ps(_mm_set1_ps(1.5707964F), r), r);
    r = select4(_mm_cmplt_ps(dx, zero), _mm_sub_ps(_mm_set1_ps(3.1415927F), r), r);
    r = _mm_or_ps(r, _mm_and_ps(_mm_set1_ps(-0.0F), dy));  // below the centre: negative
    __m128 a = _mm_sub_ps(r, _mm_set1_ps(START_ANGLE));
    a = _mm_add_ps(a, _mm_and_ps(_mm_cmplt_ps(a, zero), _mm_set1_ps(TWO_PI)));
    const __m128 p = _mm_div_ps(a, _mm_set1_ps(SWEEP));
    const __m128 slack = _mm_set1_ps(SWEEP_SLACK);
    redo = _mm_or_ps(degenerate, _mm_cmplt_ps(abs4(_mm_sub_ps(r, _mm_set1_ps(START_ANGLE))), _mm_set1_ps(ANGLE_SLACK)));
    redo = _mm_or_ps(redo, _mm_cmplt_ps(abs4(_mm_sub_ps(p, _mm_set1_ps(1.0F))), slack));
    redo = _mm_or_ps(redo, _mm_cmplt_ps(abs4(_mm_sub_ps(p, _mm_set1_ps(value))), slack));  // false for NaN
    return p;
}

// The lanes of `redo` replaced by sweep_position itself.
__m128 exact_lanes(__m128 p, __m128 redo, __m128 dx, __m128 dy) {
    const int lanes = _mm_movemask_ps(redo);
    if (lanes == 0) {
        return p;
    }
    alignas(16) float pl[4];
    alignas(16) float dxl[4];
    alignas(16) float dyl[4];
    _mm_store_ps(pl, p);
    _mm_store_ps(dxl, dx);
    _mm_store_ps(dyl, dy);
    for (int lane = 0; lane < 4; ++lane) {
        if ((lanes >> lane & 1) != 0) {
            pl[lane] = sweep_position(dxl[lane], dyl[lane]);
        }
    }
    return _mm_load_ps(pl);
}

// The gradient's unrounded channel values start + clamp(p) * (end - start) for four positions,
// and the lanes where a position within SWEEP_SLACK of p could round to another colour: the
// value's distance from the nearest rounding boundary is within the slack times the channel's
// span plus the roundings of both values, with a twofold margin.
struct GradientValues4 {
    __m128 r;
    __m128 g;
    __m128 b;
    __m128 tipping;
};

GradientValues4 gradient_values4(const DialGeometry& geometry, __m128 p) {
    const __m128 t = clamp01_4(p);
    __m128 tipping = _mm_setzero_ps();
    auto channel = [&](std::int32_t from, std::int32_t to, float reach) {
        const __m128 v = _mm_add_ps(_mm_set1_ps(static_cast<float>(from)),
                                    _mm_mul_ps(t, _mm_set1_ps(static_cast<float>(to - from))));
        const __m128 mag = abs4(v);
        const __m128 frac = _mm_sub_ps(mag, _mm_cvtepi32_ps(_mm_cvttps_epi32(mag)));
        const __m128 margin = abs4(_mm_sub_ps(frac, _mm_set1_ps(0.5F)));
        tipping = _mm_or_ps(tipping, _mm_cmple_ps(margin, _mm_set1_ps(reach)));
        return v;
    };
    const __m128 r = channel(geometry.start.r, geometry.end.r, geometry.gradient_reach[0]);
    const __m128 g = channel(geometry.start.g, geometry.end.g, geometry.gradient_reach[1]);
    const __m128 b = channel(geometry.start.b, geometry.end.b, geometry.gradient_reach[2]);
    return {r, g, b, tipping};
}

// The per-pixel rule for the four pixels with centres (u[0..3], v), lane for lane the same
// result: each stage is computed for all lanes and kept where its condition holds.
void shade4(const DialGeometry& g, const float* u, float v, std::uint32_t* pixel, std::uint8_t* coverage) {
    const __m128 zero = _mm_setzero_ps();
    const __m128 one = _mm_set1_ps(1.0F);
    const __m128 uu = _mm_loadu_ps(u);
    const __m128 vv = _mm_set1_ps(v);
    const __m128 dx = _mm_sub_ps(uu, _mm_set1_ps(g.half));
    const __m128 dy = _mm_sub_ps(vv, _mm_set1_ps(g.half));
    __m128 exact = zero;
    __m128 p = approximate_sweep4(dx, dy, g.value, exact);
    p = exact_lanes(p, exact, dx, dy);

    const __m128 on_ring = _mm_cmple_ps(p, one);
    const __m128 ring_dist =
        abs4(_mm_sub_ps(_mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy))), _mm_set1_ps(g.radius)));
    const __m128 lx = _mm_sub_ps(uu, _mm_set1_ps(g.cap_left_x));
    const __m128 rx = _mm_sub_ps(uu, _mm_set1_ps(g.cap_right_x));
    const __m128 cy = _mm_sub_ps(vv, _mm_set1_ps(g.cap_y));
    const __m128 cy2 = _mm_mul_ps(cy, cy);
    // std::min(left, right) keeps the left distance on a tie, as _mm_min_ps(right, left) does.
    const __m128 cap_dist = _mm_min_ps(_mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(rx, rx), cy2)),
                                       _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(lx, lx), cy2)));
    const __m128 edge = _mm_add_ps(_mm_set1_ps(g.tt), _mm_set1_ps(0.5F));
    const __m128 c = clamp01_4(_mm_sub_ps(edge, select4(on_ring, ring_dist, cap_dist)));
    const __m128 covered = _mm_cmpgt_ps(c, zero);
    if (_mm_movemask_ps(covered) == 0) {
        std::fill_n(pixel, 4, g.background_packed);
        std::memset(coverage, 0, 4);
        return;
    }

    const Rgb4 background = detail::splat(g.background);
    const Rgb4 track = detail::splat(g.track);
    // At full coverage the track colour needs no blending: bg + 1 * (track - bg) is exact.
    const __m128 full = _mm_cmpeq_ps(c, one);
    const bool all_full = _mm_movemask_ps(_mm_or_ps(full, _mm_cmpeq_ps(c, zero))) == 0xF;
    const Rgb4 base = all_full ? track : detail::blend4(background, track, c);
    const __m128 on_arc = _mm_and_ps(on_ring, _mm_cmple_ps(p, _mm_set1_ps(g.value)));
    const __m128 kx = _mm_sub_ps(uu, _mm_set1_ps(g.knob_x));
    const __m128 ky = _mm_sub_ps(vv, _mm_set1_ps(g.knob_y));
    const __m128 k = clamp01_4(_mm_sub_ps(edge, _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(kx, kx), _mm_mul_ps(ky, ky)))));
    const __m128 m = _mm_min_ps(k, c);
    const __m128 graded = _mm_and_ps(covered, _mm_or_ps(on_arc, _mm_cmpgt_ps(m, zero)));
    Rgb4 colour = base;
    if (_mm_movemask_ps(graded) != 0) {
        // A gradient colour whose unrounded value lies within the slack's reach of a rounding
        // boundary needs the exact position; elsewhere every position within the slack rounds
        // alike.
        GradientValues4 grad = gradient_values4(g, p);
        const __m128 tipping = _mm_andnot_ps(exact, _mm_and_ps(graded, grad.tipping));
        if (_mm_movemask_ps(tipping) != 0) {
            p = exact_lanes(p, tipping, dx, dy);
            grad = gradient_values4(g, p);
        }
        const Rgb4 rounded{detail::round4(grad.r), detail::round4(grad.g), detail::round4(grad.b)};
        const __m128 t = select4(on_arc, _mm_min_ps(c, one), _mm_min_ps(m, one));
        // At t = 1 the blend gives the gradient colour itself, exactly.
        const __m128 ungraded = _mm_andnot_ps(graded, _mm_castsi128_ps(_mm_set1_epi32(-1)));
        const bool whole = _mm_movemask_ps(_mm_or_ps(_mm_cmpeq_ps(t, one), ungraded)) == 0xF;
        colour = detail::select4(graded, whole ? rounded : detail::blend4(base, rounded, t), base);
    }
    detail::store_packed4(detail::select4(covered, colour, background), pixel);
    alignas(16) std::int32_t cov[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(cov),
                    _mm_and_si128(_mm_castps_si128(covered), detail::round4(_mm_mul_ps(c, _mm_set1_ps(255.0F)))));
    for (int lane = 0; lane < 4; ++lane) {
        coverage[lane] = static_cast<std::uint8_t>(cov[lane]);
    }
}

}  // namespace

void detail::dial_shade4_sse2(const DialGeometry& g, const float* u, float v, std::uint32_t* pixels,
                              std::uint8_t* coverage) {
    shade4(g, u, v, pixels, coverage);
}

}  // namespace korvex
