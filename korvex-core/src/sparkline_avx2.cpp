// The sparkline's eight-lane shading. This file alone is compiled for AVX2, so it keeps to
// intrinsics and functions of its own (internal linkage): an inline function shared with other
// files could have its AVX2 copy kept by the linker for processors without AVX2.
//
// The area fill needs (1 - u)^0.7 for nearly every pixel under the curve, and the result must be
// the one powf gives. The kernel computes the power with a polynomial of known error instead and
// evaluates the fill's rounded channels at both ends of the error interval: every step from the
// power to a rounded channel is monotone in the power, so equal ends are the exact channel. Only
// the rare pixel whose ends differ (a channel within about 1e-6 of a rounding boundary) is
// shaded again by the scalar rule with powf.

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "sparkline_kernel.hpp"

namespace korvex::detail {

namespace {

constexpr std::size_t LANES = 8;

// The helpers pass vectors and groups of vectors around; only inlined do they stay in registers.
#define ALWAYS_INLINE [[gnu::always_inline]] inline

struct Rgb8 {
    __m256 r;
    __m256 g;
    __m256 b;
};

ALWAYS_INLINE Rgb8 splat8(Rgb c) {
    return {_mm256_set1_ps(static_cast<float>(c.r)), _mm256_set1_ps(static_cast<float>(c.g)),
            _mm256_set1_ps(static_cast<float>(c.b))};
}

ALWAYS_INLINE __m256 abs8(__m256 v) { return _mm256_andnot_ps(_mm256_set1_ps(-0.0F), v); }
ALWAYS_INLINE __m256 clamp01_8(__m256 v) {
    return _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(1.0F));
}
ALWAYS_INLINE __m256 select8(__m256 mask, __m256 yes, __m256 no) { return _mm256_blendv_ps(no, yes, mask); }
ALWAYS_INLINE Rgb8 select8(__m256 mask, const Rgb8& yes, const Rgb8& no) {
    return {select8(mask, yes.r, no.r), select8(mask, yes.g, no.g), select8(mask, yes.b, no.b)};
}

// The core's rounding (nearest, halves away from zero) of channels below 2^23 in magnitude, kept
// as floats: add the largest float below one half with x's sign, then truncate. With `Bytes` every
// colour of the row lies in 0..255, and so does every blend of them (a step from one towards
// another by a fraction in [0, 1] never leaves their range, also in single precision): the sign is
// then known and the packing needs no clamp.
template <bool Bytes>
ALWAYS_INLINE __m256 round8(__m256 x) {
    __m256 half = _mm256_set1_ps(0x1.fffffep-2F);
    if constexpr (!Bytes) {
        half = _mm256_or_ps(_mm256_and_ps(x, _mm256_set1_ps(-0.0F)), half);
    }
    return _mm256_round_ps(_mm256_add_ps(x, half), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
}

// from + t * diff, rounded, where diff = to - from (exact: the channels are integers).
template <bool Bytes>
ALWAYS_INLINE Rgb8 step8(const Rgb8& from, const Rgb8& diff, __m256 t) {
    return {round8<Bytes>(_mm256_add_ps(from.r, _mm256_mul_ps(t, diff.r))),
            round8<Bytes>(_mm256_add_ps(from.g, _mm256_mul_ps(t, diff.g))),
            round8<Bytes>(_mm256_add_ps(from.b, _mm256_mul_ps(t, diff.b)))};
}
ALWAYS_INLINE Rgb8 sub8(const Rgb8& a, const Rgb8& b) {
    return {_mm256_sub_ps(a.r, b.r), _mm256_sub_ps(a.g, b.g), _mm256_sub_ps(a.b, b.b)};
}
template <bool Bytes>
ALWAYS_INLINE Rgb8 blend8(const Rgb8& from, const Rgb8& to, __m256 t) {
    return step8<Bytes>(from, sub8(to, from), t);
}

// Channels clamped to 0..255 and packed; r * 65536 + g * 256 + b is exact in single precision.
template <bool Bytes>
ALWAYS_INLINE void store_packed8(const Rgb8& c, std::uint32_t* out) {
    auto clamp = [](__m256 v) {
        if constexpr (Bytes) {
            return v;
        } else {
            return _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(255.0F));
        }
    };
    const __m256 word = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(clamp(c.r), _mm256_set1_ps(65536.0F)),
                                                    _mm256_mul_ps(clamp(c.g), _mm256_set1_ps(256.0F))),
                                      clamp(c.b));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_cvttps_epi32(word));
}

// w^0.7 as 2^(0.7 log2 w): the natural logarithm of the mantissa in [sqrt(1/2), sqrt(2)) and 2^f
// for f in [-1/2, 1/2] by the classic single-precision minimax polynomials. The exponent's share,
// 0.7 e, loses up to half an ulp of 17, but where that is large the power is below 2^-8, so the
// absolute error stays under SPARKLINE_POW_ERROR. w = 0 gives 0.
ALWAYS_INLINE __m256 pow07(__m256 w) {
    const __m256i bits = _mm256_castps_si256(w);
    __m256i e = _mm256_sub_epi32(_mm256_srli_epi32(bits, 23), _mm256_set1_epi32(127));
    __m256 m = _mm256_castsi256_ps(
        _mm256_or_si256(_mm256_and_si256(bits, _mm256_set1_epi32(0x007FFFFF)), _mm256_set1_epi32(0x3F800000)));
    const __m256 big = _mm256_cmp_ps(m, _mm256_set1_ps(1.41421356F), _CMP_GT_OQ);
    m = select8(big, _mm256_mul_ps(m, _mm256_set1_ps(0.5F)), m);
    e = _mm256_sub_epi32(e, _mm256_castps_si256(big));  // the mask is -1 where halved
    const __m256 f = _mm256_sub_ps(m, _mm256_set1_ps(1.0F));
    const __m256 z = _mm256_mul_ps(f, f);
    // The polynomials by Estrin's scheme: their terms in independent pairs rather than one long
    // chain of dependent steps.
    auto lin = [](__m256 x, float c0, float c1) {
        return _mm256_add_ps(_mm256_set1_ps(c0), _mm256_mul_ps(x, _mm256_set1_ps(c1)));
    };
    auto mul_add = [](__m256 a, __m256 x, __m256 b) { return _mm256_add_ps(a, _mm256_mul_ps(x, b)); };
    const __m256 f4 = _mm256_mul_ps(z, z);
    const __m256 log_lo =
        mul_add(lin(f, 3.3333331174E-1F, -2.4999993993E-1F), z, lin(f, 2.0000714765E-1F, -1.6668057665E-1F));
    const __m256 log_hi =
        mul_add(lin(f, 1.4249322787E-1F, -1.2420140846E-1F), z, lin(f, 1.1676998740E-1F, -1.1514610310E-1F));
    const __m256 y8 = _mm256_mul_ps(_mm256_mul_ps(f4, f4), _mm256_set1_ps(7.0376836292E-2F));
    __m256 y = _mm256_add_ps(mul_add(log_lo, f4, log_hi), y8);
    y = _mm256_mul_ps(_mm256_mul_ps(y, f), z);
    y = _mm256_sub_ps(y, _mm256_mul_ps(z, _mm256_set1_ps(0.5F)));
    const __m256 ln_m = _mm256_add_ps(f, y);
    // 0.7 / ln 2, so that the mantissa's share is already in powers of two.
    const __m256 t = _mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(e), _mm256_set1_ps(0.7F)),
                                   _mm256_mul_ps(ln_m, _mm256_set1_ps(1.00988652862F)));
    const __m256 n = _mm256_round_ps(t, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m256 fr = _mm256_sub_ps(t, n);
    const __m256 fr2 = _mm256_mul_ps(fr, fr);
    const __m256 q = mul_add(lin(fr, 6.931472028550421E-1F, 2.402264791363012E-1F), fr2,
                             mul_add(lin(fr, 5.550332471162809E-2F, 9.618437357674640E-3F), fr2,
                                     lin(fr, 1.339887440266574E-3F, 1.535336188319500E-4F)));
    const __m256 p = _mm256_add_ps(_mm256_mul_ps(q, fr), _mm256_set1_ps(1.0F));
    // 2^n by the exponent field; n >= -17 here, so the result stays normal.
    const __m256 scaled =
        _mm256_castsi256_ps(_mm256_add_epi32(_mm256_castps_si256(p), _mm256_slli_epi32(_mm256_cvtps_epi32(n), 23)));
    return _mm256_and_ps(scaled, _mm256_cmp_ps(w, _mm256_setzero_ps(), _CMP_NEQ_OQ));
}

// What a row's kernels share, splatted once per row.
struct RowLanes {
    __m256 v;
    __m256 height;
    __m256 fill_opacity;
    __m256 half_line;
    __m256 reach;
    Rgb8 bg;
    Rgb8 fill;
    Rgb8 fill_diff;  // fill - bg
    Rgb8 series;
    Rgb8 highlight;
    bool fill_on;
};

ALWAYS_INLINE RowLanes row_lanes(const SparklineShading& s, const SparklineRow& row) {
    return {_mm256_set1_ps(row.v),
            _mm256_set1_ps(s.height),
            _mm256_set1_ps(s.fill_opacity),
            _mm256_set1_ps(s.half_line),
            _mm256_set1_ps(s.reach),
            splat8(row.bg),
            splat8(row.fill),
            sub8(splat8(row.fill), splat8(row.bg)),
            splat8(s.series),
            splat8(s.highlight),
            s.fill_opacity != 0.0F};
}

// The power of the fill at each lane: (1 - min(1, d / max(H - cy, 1)))^0.7.
ALWAYS_INLINE __m256 fill_power(const RowLanes& k, __m256 cy, __m256 d) {
    const __m256 depth = _mm256_max_ps(_mm256_sub_ps(k.height, cy), _mm256_set1_ps(1.0F));
    const __m256 u = _mm256_min_ps(_mm256_div_ps(d, depth), _mm256_set1_ps(1.0F));
    return pow07(_mm256_sub_ps(_mm256_set1_ps(1.0F), u));
}

// The filled colour from an approximate power p and the edge factor, taken at the low end of the
// power's error interval; the mask marks the lanes whose two ends round differently.
template <bool Bytes>
ALWAYS_INLINE __m256 filled8(const RowLanes& k, __m256 p, __m256 edge, Rgb8& q) {
    const __m256 slack = _mm256_set1_ps(SPARKLINE_POW_SLACK);
    const __m256 a_lo = _mm256_mul_ps(_mm256_mul_ps(_mm256_sub_ps(p, slack), k.fill_opacity), edge);
    const __m256 a_hi = _mm256_mul_ps(_mm256_mul_ps(_mm256_add_ps(p, slack), k.fill_opacity), edge);
    const __m256 t_lo = clamp01_8(_mm256_min_ps(a_lo, a_hi));
    const __m256 t_hi = clamp01_8(_mm256_max_ps(a_lo, a_hi));
    const Rgb8 lo = step8<Bytes>(k.bg, k.fill_diff, t_lo);
    const Rgb8 hi = step8<Bytes>(k.bg, k.fill_diff, t_hi);
    q = lo;
    return _mm256_or_ps(_mm256_or_ps(_mm256_cmp_ps(lo.r, hi.r, _CMP_NEQ_UQ), _mm256_cmp_ps(lo.g, hi.g, _CMP_NEQ_UQ)),
                        _mm256_cmp_ps(lo.b, hi.b, _CMP_NEQ_UQ));
}

void redo_lanes(const SparklineShading& s, const SparklineRow& row, const float* ys, std::uint32_t* out, int lanes) {
    while (lanes != 0) {
        const int i = __builtin_ctz(static_cast<unsigned>(lanes));
        out[i] = sparkline_shade(s, row, ys[i]);
        lanes &= lanes - 1;
    }
}

// Eight pixels by the whole per-pixel rule; a NaN curve value fails every stage's test.
template <bool Bytes>
ALWAYS_INLINE void shade8(const SparklineShading& s, const SparklineRow& row, const RowLanes& k, const float* ys,
                          const float* powers, std::uint32_t* out) {
    const __m256 cy = _mm256_loadu_ps(ys);
    const __m256 d = _mm256_sub_ps(k.v, cy);
    const __m256 ad = abs8(d);
    const __m256 one = _mm256_set1_ps(1.0F);
    Rgb8 q = k.bg;
    int redo = 0;
    if (k.fill_on) {
        const __m256 below = _mm256_cmp_ps(d, _mm256_setzero_ps(), _CMP_GT_OQ);
        if (_mm256_movemask_ps(below) != 0) {
            const __m256 edge = _mm256_min_ps(_mm256_add_ps(d, _mm256_set1_ps(0.5F)), one);
            Rgb8 f;
            const __m256 ambiguous = filled8<Bytes>(k, _mm256_loadu_ps(powers), edge, f);
            redo = _mm256_movemask_ps(_mm256_and_ps(ambiguous, below));
            q = select8(below, f, q);
        }
    }
    const __m256 glow = _mm256_cmp_ps(ad, _mm256_set1_ps(SPARKLINE_GLOW_REACH), _CMP_LT_OQ);
    if (_mm256_movemask_ps(glow) != 0) {
        const __m256 g = clamp01_8(_mm256_sub_ps(one, _mm256_div_ps(ad, _mm256_set1_ps(SPARKLINE_GLOW_REACH))));
        const __m256 alpha = _mm256_min_ps(_mm256_mul_ps(_mm256_mul_ps(g, g), _mm256_set1_ps(0.18F)), one);
        q = select8(glow, blend8<Bytes>(q, k.series, alpha), q);
    }
    const __m256 edge = _mm256_sub_ps(k.half_line, ad);
    const __m256 on_curve = _mm256_cmp_ps(edge, _mm256_setzero_ps(), _CMP_GT_OQ);
    if (_mm256_movemask_ps(on_curve) != 0) {
        q = select8(on_curve, blend8<Bytes>(q, k.highlight, _mm256_min_ps(edge, one)), q);
    }
    store_packed8<Bytes>(q, out);
    redo_lanes(s, row, ys, out, redo);
}

// Eight pixels of a fill run from their powers: the edge factor is 1 there and neither the glow
// nor the curve reaches them.
template <bool Bytes>
ALWAYS_INLINE void fill8(const SparklineShading& s, const SparklineRow& row, const RowLanes& k, const float* ys,
                         const float* scratch, std::uint32_t* out) {
    Rgb8 q;
    const __m256 ambiguous = filled8<Bytes>(k, _mm256_loadu_ps(scratch), _mm256_set1_ps(1.0F), q);
    store_packed8<Bytes>(q, out);
    redo_lanes(s, row, ys, out, _mm256_movemask_ps(ambiguous));
}

enum class Kind { Plain, Fill, Mixed };

ALWAYS_INLINE Kind kind_of(const RowLanes& k, const float* ys) {
    const __m256 d = _mm256_sub_ps(k.v, _mm256_loadu_ps(ys));
    const __m256 far_above = _mm256_cmp_ps(d, _mm256_sub_ps(_mm256_setzero_ps(), k.reach), _CMP_LE_OQ);
    const int far_below = _mm256_movemask_ps(_mm256_cmp_ps(d, k.reach, _CMP_GE_OQ));
    const int above = _mm256_movemask_ps(far_above);
    if (k.fill_on) {
        if (above == 0xFF) {
            return Kind::Plain;
        }
        return far_below == 0xFF ? Kind::Fill : Kind::Mixed;
    }
    return (above | far_below) == 0xFF ? Kind::Plain : Kind::Mixed;
}

template <bool Bytes>
void row8(const SparklineShading& s, const SparklineRow& row, const float* ys, std::size_t columns, float* scratch,
          std::uint32_t* out) {
    const RowLanes k = row_lanes(s, row);
    const __m256i bg = _mm256_set1_epi32(static_cast<int>(row.bg_packed));
    // Blocks of eight columns; the last one ends at the last column and may overlap its
    // neighbour, whose pixels it computes again to the same values.
    const std::size_t blocks = (columns + LANES - 1) / LANES;
    auto start = [&](std::size_t b) { return b * LANES + LANES <= columns ? b * LANES : columns - LANES; };
    // The fill's powers of every block that reaches below the curve come first, in one loop of
    // independent steps (the power's long chain of dependent operations overlaps across blocks
    // there), then the pixels.
    if (k.fill_on) {
        for (std::size_t b = 0; b < blocks; ++b) {
            const std::size_t x = start(b);
            const __m256 cy = _mm256_loadu_ps(ys + x);
            const __m256 d = _mm256_sub_ps(k.v, cy);
            if (_mm256_movemask_ps(_mm256_cmp_ps(d, _mm256_setzero_ps(), _CMP_GT_OQ)) != 0) {
                _mm256_storeu_ps(scratch + x, fill_power(k, cy, d));
            }
        }
    }
    for (std::size_t b = 0; b < blocks; ++b) {
        const std::size_t x = start(b);
        switch (kind_of(k, ys + x)) {
        case Kind::Plain:
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), bg);
            break;
        case Kind::Mixed:
            shade8<Bytes>(s, row, k, ys + x, scratch + x, out + x);
            break;
        case Kind::Fill:
            fill8<Bytes>(s, row, k, ys + x, scratch + x, out + x);
            break;
        }
    }
}

#undef ALWAYS_INLINE

}  // namespace

void sparkline_pow07_avx2(const float* w, float* out) noexcept { _mm256_storeu_ps(out, pow07(_mm256_loadu_ps(w))); }

void sparkline_row_avx2(const SparklineShading& s, const SparklineRow& row, const float* ys, std::size_t columns,
                        float* scratch, std::uint32_t* out) noexcept {
    if (columns < LANES) {
        for (std::size_t x = 0; x < columns; ++x) {
            out[x] = sparkline_shade(s, row, ys[x]);
        }
        return;
    }
    auto byte = [](Rgb c) { return c.r >= 0 && c.r <= 255 && c.g >= 0 && c.g <= 255 && c.b >= 0 && c.b <= 255; };
    if (byte(row.bg) && byte(row.fill) && byte(s.series) && byte(s.highlight)) {
        row8<true>(s, row, ys, columns, scratch, out);
    } else {
        row8<false>(s, row, ys, columns, scratch, out);
    }
}

}  // namespace korvex::detail
