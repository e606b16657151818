#include "korvex/core/dial.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "korvex/core/internal_error.hpp"
#include "korvex/core/rounding.hpp"
#include "blend.hpp"
#include "blend4.hpp"

namespace korvex {

namespace {

using detail::blend;

constexpr float START_ANGLE = 2.3561945F;  // 3 pi / 4, the bottom-left end of the sweep
constexpr float SWEEP = 4.712389F;         // 3 pi / 2
constexpr float TWO_PI = 6.2831855F;
constexpr float CAP_OFFSET = 0.70710677F;  // cos(pi / 4)

float clamp01(float v) { return std::clamp(v, 0.0F, 1.0F); }

// Position along the sweep of the direction (dx, dy): 0 at the start, 1 at the end, above 1 in
// the gap.
float sweep_position(float dx, float dy) {
    float a = std::atan2(dy, dx) - START_ANGLE;
    while (a < 0.0F) {
        a += TWO_PI;
    }
    while (a >= TWO_PI) {
        a -= TWO_PI;
    }
    return a / SWEEP;
}

struct DialGeometry {
    float half;
    float tt;
    float radius;
    float cap_left_x;
    float cap_right_x;
    float cap_y;
    float knob_x;
    float knob_y;
    float value;
    Rgb start;
    Rgb end;
    Rgb track;
    Rgb background;

    // The colour and coverage of the pixel whose centre is (u, v).
    void shade(float u, float v, std::uint32_t& pixel, std::uint8_t& coverage) const {
        const float dx = u - half;
        const float dy = v - half;
        const float p = sweep_position(dx, dy);
        float dist = 0.0F;
        if (p <= 1.0F) {
            dist = std::fabs(std::sqrt(dx * dx + dy * dy) - radius);
        } else {
            const float lx = u - cap_left_x;
            const float rx = u - cap_right_x;
            const float cy = v - cap_y;
            dist = std::min(std::sqrt(lx * lx + cy * cy), std::sqrt(rx * rx + cy * cy));
        }
        const float c = clamp01(tt + 0.5F - dist);
        if (c <= 0.0F) {
            pixel = background.to_packed();
            coverage = 0;
            return;
        }
        const Rgb base = blend(background, track, c);
        const Rgb grad = blend(start, end, clamp01(p));
        Rgb colour = base;
        if (p <= 1.0F && p <= value) {
            colour = blend(base, grad, std::min(c, 1.0F));
        } else {
            const float kx = u - knob_x;
            const float ky = v - knob_y;
            const float k = clamp01(tt + 0.5F - std::sqrt(kx * kx + ky * ky));
            const float m = std::min(k, c);
            if (m > 0.0F) {
                colour = blend(base, grad, std::min(m, 1.0F));
            }
        }
        pixel = colour.to_packed();
        coverage = static_cast<std::uint8_t>(round_saturate(c * 255.0F));
    }
};

#if defined(KORVEX_HAVE_BLEND4)
using detail::Rgb4;

__m128 clamp01_4(__m128 v) { return _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(1.0F)); }

__m128 abs4(__m128 v) { return _mm_andnot_ps(_mm_set1_ps(-0.0F), v); }

__m128 select4(__m128 mask, __m128 yes, __m128 no) { return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no)); }

// The sweep positions of four directions by a polynomial arctangent (Abramowitz and Stegun
// 4.4.49, 2e-8 on [0, 1]; with its float evaluation within 3e-6 radians of atan2f), so within
// SWEEP_SLACK of sweep_position. `redo` marks the lanes where that slack could change a decision:
// the start ray where the position wraps, the end of the sweep, the value, and the centre.
constexpr float SWEEP_SLACK = 4e-6F;
constexpr float ANGLE_SLACK = 1e-5F;

__m128 approximate_sweep4(__m128 dx, __m128 dy, float value, __m128& redo) {
    const __m128 zero = _mm_setzero_ps();
    const __m128 ax = abs4(dx);
    const __m128 ay = abs4(dy);
    const __m128 hi = _mm_max_ps(ax, ay);
    const __m128 lo = _mm_min_ps(ax, ay);
    const __m128 degenerate = _mm_cmpeq_ps(hi, zero);
    const __m128 t = _mm_div_ps(lo, select4(degenerate, _mm_set1_ps(1.0F), hi));
    const __m128 z = _mm_mul_ps(t, t);
    __m128 q = _mm_set1_ps(0.0028662257F);
    for (const float c : {-0.0161657367F, 0.0429096138F, -0.0752896400F, 0.1065626393F, -0.1420889944F,
                          0.1999355085F, -0.3333314528F, 1.0F}) {
        q = _mm_add_ps(_mm_mul_ps(q, z), _mm_set1_ps(c));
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

// DialGeometry::shade for the four pixels with centres (u[0..3], v), lane for lane the same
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
        std::fill_n(pixel, 4, g.background.to_packed());
        std::memset(coverage, 0, 4);
        return;
    }

    const Rgb4 background = detail::splat(g.background);
    const Rgb4 base = detail::blend4(background, detail::splat(g.track), c);
    const __m128 on_arc = _mm_and_ps(on_ring, _mm_cmple_ps(p, _mm_set1_ps(g.value)));
    const __m128 kx = _mm_sub_ps(uu, _mm_set1_ps(g.knob_x));
    const __m128 ky = _mm_sub_ps(vv, _mm_set1_ps(g.knob_y));
    const __m128 k = clamp01_4(_mm_sub_ps(edge, _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(kx, kx), _mm_mul_ps(ky, ky)))));
    const __m128 m = _mm_min_ps(k, c);
    const __m128 graded = _mm_and_ps(covered, _mm_or_ps(on_arc, _mm_cmpgt_ps(m, zero)));
    Rgb4 colour = base;
    if (_mm_movemask_ps(graded) != 0) {
        const Rgb4 start = detail::splat(g.start);
        const Rgb4 end = detail::splat(g.end);
        // A gradient colour that the slack could round differently needs the exact position.
        const __m128 slack = _mm_set1_ps(SWEEP_SLACK);
        const Rgb4 low = detail::blend4(start, end, clamp01_4(_mm_sub_ps(p, slack)));
        const Rgb4 high = detail::blend4(start, end, clamp01_4(_mm_add_ps(p, slack)));
        const __m128 tipping = _mm_andnot_ps(_mm_or_ps(exact, detail::equal4(low, high)), graded);
        p = exact_lanes(p, tipping, dx, dy);
        const Rgb4 grad = detail::blend4(start, end, clamp01_4(p));
        const __m128 t = select4(on_arc, _mm_min_ps(c, one), _mm_min_ps(m, one));
        colour = detail::select4(graded, detail::blend4(base, grad, t), base);
    }
    detail::store_packed4(detail::select4(covered, colour, background), pixel);
    alignas(16) std::int32_t cov[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(cov),
                    _mm_and_si128(_mm_castps_si128(covered), detail::round4(_mm_mul_ps(c, _mm_set1_ps(255.0F)))));
    for (int lane = 0; lane < 4; ++lane) {
        coverage[lane] = static_cast<std::uint8_t>(cov[lane]);
    }
}
#endif

}  // namespace

RenderedShape render_dial(std::int32_t size, float value, std::int32_t thickness, std::pair<Rgb, Rgb> gradient,
                          Rgb track, Rgb background) {
    const std::int32_t side = std::max(size, std::int32_t{8});
    const std::int64_t count64 = std::int64_t{side} * side;
    verify(count64 <= std::int64_t{INT32_MAX}, "dial size exceeds the signed 32-bit pixel count");
    const auto count = static_cast<std::size_t>(count64);
    const auto stride = static_cast<std::size_t>(side);

    DialGeometry g{};
    g.half = static_cast<float>(side) / 2.0F;
    g.tt = static_cast<float>(thickness) / 2.0F;
    g.radius = g.half - g.tt - 2.0F;
    g.cap_left_x = g.half - CAP_OFFSET * g.radius;
    g.cap_right_x = g.half + CAP_OFFSET * g.radius;
    g.cap_y = g.half + CAP_OFFSET * g.radius;
    const float knob_angle = START_ANGLE + clamp01(value) * SWEEP;
    g.knob_x = g.half + std::cos(knob_angle) * g.radius;
    g.knob_y = g.half + std::sin(knob_angle) * g.radius;
    g.value = value;
    g.start = gradient.first;
    g.end = gradient.second;
    g.track = track;
    g.background = background;

    ScratchVec<std::uint32_t> pixels = acquire_u32_buffer(count);
    ScratchVec<std::uint8_t> coverage = acquire_u8_buffer(count);
    // The pool's allocator leaves new elements uninitialised; every one is written below.
    pixels.resize(count);
    coverage.resize(count);
    const std::uint32_t bg = background.to_packed();

    auto clear_run = [&](std::size_t row, std::int64_t from, std::int64_t to) {  // inclusive
        if (from > to) {
            return;
        }
        verify(from >= 0 && to < side, "dial background run outside its row");
        const std::size_t at = row * stride + static_cast<std::size_t>(from);
        const auto n = static_cast<std::size_t>(to - from + 1);
        std::fill_n(pixels.data() + at, n, bg);
        std::memset(coverage.data() + at, 0, n);
    };
#if defined(KORVEX_HAVE_BLEND4)
    const bool wide = detail::blend4_safe(background) && detail::blend4_safe(track) &&
                      detail::blend4_safe(gradient.first) && detail::blend4_safe(gradient.second);
#endif
    auto shade_run = [&](std::size_t row, std::int64_t from, std::int64_t to) {  // inclusive
        verify(from >= 0 && to < side, "dial span outside its row");
        const float v = static_cast<float>(row) + 0.5F;
        std::int64_t x = from;
#if defined(KORVEX_HAVE_BLEND4)
        if (wide) {
            for (; x + 3 <= to; x += 4) {
                const std::size_t at = row * stride + static_cast<std::size_t>(x);
                const float u[4] = {static_cast<float>(x) + 0.5F, static_cast<float>(x) + 1.5F,
                                    static_cast<float>(x) + 2.5F, static_cast<float>(x) + 3.5F};
                shade4(g, u, v, pixels.data() + at, coverage.data() + at);
            }
        }
#endif
#if defined(KORVEX_HAVE_BLEND4)
        if (wide && x <= to) {
            // The last one to three pixels: all four lanes computed, only the needed ones kept.
            const auto n = static_cast<std::size_t>(to - x + 1);
            const float u[4] = {static_cast<float>(x) + 0.5F, static_cast<float>(x) + 1.5F,
                                static_cast<float>(x) + 2.5F, static_cast<float>(x) + 3.5F};
            std::uint32_t px[4];
            std::uint8_t cv[4];
            shade4(g, u, v, px, cv);
            const std::size_t at = row * stride + static_cast<std::size_t>(x);
            std::copy_n(px, n, pixels.data() + at);
            std::copy_n(cv, n, coverage.data() + at);
            return;
        }
#endif
        for (; x <= to; ++x) {
            const std::size_t at = row * stride + static_cast<std::size_t>(x);
            g.shade(static_cast<float>(x) + 0.5F, v, pixels[at], coverage[at]);
        }
    };

    const std::int64_t last = side - 1;
    if (thickness < 0 || g.radius < 0.0F) {
        // A ring thicker than the square leaves no hole and no outside to skip.
        for (std::size_t row = 0; row < stride; ++row) {
            shade_run(row, 0, last);
        }
    } else {
        // Only the annulus around the ring can be covered; its bounds are widened by 0.01 so that
        // no pixel the per-pixel rule would touch falls outside them.
        const float outer = g.radius + g.tt + 0.5F + 0.01F;
        const float inner = g.radius - g.tt - 0.5F - 0.01F;
        for (std::size_t row = 0; row < stride; ++row) {
            const float dy = static_cast<float>(row) + 0.5F - g.half;
            if (std::fabs(dy) > outer) {
                clear_run(row, 0, last);
                continue;
            }
            const float s = std::sqrt(std::max(outer * outer - dy * dy, 0.0F));
            const std::int64_t span_lo = std::max<std::int64_t>(ceil_saturate(g.half - s - 0.5F), 0);
            const std::int64_t span_hi = std::min<std::int64_t>(floor_saturate(g.half + s - 0.5F), last);
            if (span_lo > span_hi) {
                clear_run(row, 0, last);
                continue;
            }
            clear_run(row, 0, span_lo - 1);
            clear_run(row, span_hi + 1, last);
            std::int64_t hole_lo = 1;
            std::int64_t hole_hi = 0;
            if (inner > 0.0F && inner > std::fabs(dy)) {
                const float si = std::sqrt(std::max(inner * inner - dy * dy, 0.0F));
                hole_lo = std::max<std::int64_t>(std::int64_t{floor_saturate(g.half - si - 0.5F)} + 1, span_lo);
                hole_hi = std::min<std::int64_t>(std::int64_t{ceil_saturate(g.half + si - 0.5F)} - 1, span_hi);
            }
            if (hole_lo > hole_hi) {
                shade_run(row, span_lo, span_hi);
                continue;
            }
            clear_run(row, hole_lo, hole_hi);
            if (span_lo < hole_lo) {
                shade_run(row, span_lo, hole_lo - 1);
            }
            if (hole_hi < span_hi) {
                shade_run(row, hole_hi + 1, span_hi);
            }
        }
    }
    return RenderedShape(std::move(pixels), std::move(coverage), side, side, 0);
}

}  // namespace korvex
