// The sparkline's four-lane shading (SSE2, part of every x86-64 processor, so built with the
// baseline flags). Each lane gives what the per-pixel rule of sparkline.cpp gives for its column.

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "blend4_sse2.hpp"
#include "sparkline_kernel.hpp"

namespace korvex {

namespace {

using detail::SPARKLINE_GLOW_REACH;
using detail::SparklineRow;
using detail::SparklineShading;

using detail::abs4;
using detail::clamp01_4;
using detail::Rgb4;

struct RowColours4 {
    Rgb4 bg;
    Rgb4 fill;
    Rgb4 series;
    Rgb4 highlight;
};

RowColours4 row_colours4(Rgb bg, Rgb fill, const SparklineShading& shading) {
    return {detail::splat(bg), detail::splat(fill), detail::splat(shading.series), detail::splat(shading.highlight)};
}

// The fill colours of four columns from their strengths, none NaN: the background where a
// strength is 0, else the blend towards the fill by the strength clamped to [0, 1].
void fill4(const RowColours4& rc, const float* alphas, std::uint32_t* out) {
    const __m128 a = _mm_loadu_ps(alphas);
    const __m128 nonzero = _mm_cmpneq_ps(a, _mm_setzero_ps());
    detail::store_packed4(detail::select4(nonzero, detail::blend4(rc.bg, rc.fill, clamp01_4(a)), rc.bg), out);
}

// sparkline_shade for four columns. Each stage is computed for all lanes and kept where its
// condition holds; a NaN distance fails every condition, as in the scalar rule.
void shade4(const SparklineShading& shading, const RowColours4& rc, float v, const float* ys, std::uint32_t* out) {
    const __m128 zero = _mm_setzero_ps();
    const __m128 one = _mm_set1_ps(1.0F);
    const __m128 cy = _mm_loadu_ps(ys);
    const __m128 d = _mm_sub_ps(_mm_set1_ps(v), cy);
    Rgb4 q = rc.bg;
    if (shading.fill_opacity != 0.0F) {
        const int below = _mm_movemask_ps(_mm_cmpgt_ps(d, zero));
        if (below != 0) {
            alignas(16) float dl[4];
            alignas(16) float cl[4];
            alignas(16) float al[4];
            _mm_store_ps(dl, d);
            _mm_store_ps(cl, cy);
            for (int lane = 0; lane < 4; ++lane) {
                al[lane] = (below >> lane & 1) != 0 ? detail::sparkline_fill_alpha(shading, dl[lane], cl[lane]) : 0.0F;
            }
            const __m128 a = _mm_load_ps(al);
            q = detail::select4(_mm_cmpneq_ps(a, zero), detail::blend4(rc.bg, rc.fill, clamp01_4(a)), q);
        }
    }
    const __m128 ad = abs4(d);
    const __m128 glow = _mm_cmplt_ps(ad, _mm_set1_ps(SPARKLINE_GLOW_REACH));
    if (_mm_movemask_ps(glow) != 0) {
        const __m128 k = clamp01_4(_mm_sub_ps(one, _mm_div_ps(ad, _mm_set1_ps(SPARKLINE_GLOW_REACH))));
        const __m128 alpha = _mm_min_ps(_mm_mul_ps(_mm_mul_ps(k, k), _mm_set1_ps(0.18F)), one);
        q = detail::select4(glow, detail::blend4(q, rc.series, alpha), q);
    }
    const __m128 edge = _mm_sub_ps(_mm_set1_ps(shading.half_line), ad);
    const __m128 on_curve = _mm_cmpgt_ps(edge, zero);
    if (_mm_movemask_ps(on_curve) != 0) {
        q = detail::select4(on_curve, detail::blend4(q, rc.highlight, _mm_min_ps(edge, one)), q);
    }
    detail::store_packed4(q, out);
}

}  // namespace

std::size_t detail::sparkline_fill_sse2(const SparklineShading& s, const SparklineRow& row, const float* alphas,
                                        std::size_t n, std::uint32_t* out) noexcept {
    const RowColours4 rc = row_colours4(row.bg, row.fill, s);
    std::size_t k = 0;
    for (; k + 4 <= n; k += 4) {
        fill4(rc, alphas + k, out + k);
    }
    return k;
}

std::size_t detail::sparkline_shade_sse2(const SparklineShading& s, const SparklineRow& row, const float* ys,
                                         std::size_t n, std::uint32_t* out) noexcept {
    const RowColours4 rc = row_colours4(row.bg, row.fill, s);
    std::size_t k = 0;
    for (; k + 4 <= n; k += 4) {
        shade4(s, rc, row.v, ys + k, out + k);
    }
    return k;
}

}  // namespace korvex
