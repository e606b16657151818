// The dial's eight-lane shading. This file alone is compiled for AVX2, so it keeps to intrinsics
// and functions of its own (internal linkage): an inline function shared with other files could
// have its AVX2 copy kept by the linker for processors without AVX2.

#include <immintrin.h>

#include <cstdint>

#include "dial_kernel.hpp"

namespace korvex::detail {

namespace {

// Computes packed colours and coverage bytes for eight pixels of one row. dial_shade8_avx2 takes
// sweep positions from a fast arctangent, has doubtful lanes redone by the scalar
// dial_sweep_position, derives coverage from the result, and only then blends track and gradient
// colours. Choices are lane masks: both outcomes are computed and a select keeps one, with early
// exits only where all eight lanes agree. Channels stay 32-bit integers until they are packed for
// storing, and no state survives a call.
struct Rgb8 {
    __m256i r;
    __m256i g;
    __m256i b;
};

__m256 all_ones() { return _mm256_castsi256_ps(_mm256_set1_epi32(-1)); }
__m256 abs8(__m256 v) { return _mm256_andnot_ps(_mm256_set1_ps(-0.0F), v); }
// The operand order settles NaN: max returns its second operand then, so a NaN lane becomes 0.
__m256 clamp01_8(__m256 v) { return _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(1.0F)); }
// blendv looks only at each mask lane's sign bit and takes its third argument's choice from the
// second operand, hence no before yes.
__m256 select8(__m256 mask, __m256 yes, __m256 no) { return _mm256_blendv_ps(no, yes, mask); }
__m256i select8i(__m256 mask, __m256i yes, __m256i no) {
    return _mm256_castps_si256(_mm256_blendv_ps(_mm256_castsi256_ps(no), _mm256_castsi256_ps(yes), mask));
}
Rgb8 select8(__m256 mask, const Rgb8& yes, const Rgb8& no) {
    return {select8i(mask, yes.r, no.r), select8i(mask, yes.g, no.g), select8i(mask, yes.b, no.b)};
}
Rgb8 splat8(Rgb c) { return {_mm256_set1_epi32(c.r), _mm256_set1_epi32(c.g), _mm256_set1_epi32(c.b)}; }

// Nearest, halves away from zero: truncate, then correct on the exact fraction.
__m256i round8(__m256 x) {
    const __m256i i = _mm256_cvttps_epi32(x);
    const __m256 f = _mm256_sub_ps(x, _mm256_cvtepi32_ps(i));
    const __m256i up = _mm256_castps_si256(_mm256_cmp_ps(f, _mm256_set1_ps(0.5F), _CMP_GE_OQ));
    const __m256i down = _mm256_castps_si256(_mm256_cmp_ps(f, _mm256_set1_ps(-0.5F), _CMP_LE_OQ));
    // A true mask is the integer -1, so subtracting up adds one and adding down subtracts one: 2.5
    // gives 2 - (-1) = 3, and -2.5 gives -2 + (-1) = -3. Adding 0.5 before truncating would
    // instead turn 0.49999997 into 1, because that sum itself rounds.
    return _mm256_add_epi32(_mm256_sub_epi32(i, up), down);
}

__m256i blend8(__m256i from, __m256i to, __m256 t) {
    const __m256 diff = _mm256_cvtepi32_ps(_mm256_sub_epi32(to, from));
    return round8(_mm256_add_ps(_mm256_cvtepi32_ps(from), _mm256_mul_ps(t, diff)));
}
Rgb8 blend8(const Rgb8& from, const Rgb8& to, __m256 t) {
    return {blend8(from.r, to.r, t), blend8(from.g, to.g, t), blend8(from.b, to.b, t)};
}

// Clamping comes before the shifts because a channel outside 0..255 would spill into its
// neighbours' bits. Red 255, green 128, blue 0 become 0x00FF8000. The store needs no alignment but
// writes eight words.
void store_packed8(const Rgb8& c, std::uint32_t* out) {
    auto clamp = [](__m256i v) {
        return _mm256_min_epi32(_mm256_max_epi32(v, _mm256_setzero_si256()), _mm256_set1_epi32(255));
    };
    const __m256i word =
        _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(clamp(c.r), 16), _mm256_slli_epi32(clamp(c.g), 8)), clamp(c.b));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), word);
}

// As approximate_sweep4 of dial_sse2.cpp, eight lanes.
__m256 approximate_sweep8(__m256 dx, __m256 dy, float value, __m256& redo) {
    const __m256 zero = _mm256_setzero_ps();
    const __m256 ax = abs8(dx);
    const __m256 ay = abs8(dy);
    const __m256 hi = _mm256_max_ps(ax, ay);
    const __m256 lo = _mm256_min_ps(ax, ay);
    const __m256 degenerate = _mm256_cmp_ps(hi, zero, _CMP_EQ_OQ);
    // Smaller over larger keeps t in [0, 1], the polynomial's range. At the centre both are 0, and
    // the divisor 1 avoids 0/0.
    const __m256 t = _mm256_div_ps(lo, select8(degenerate, _mm256_set1_ps(1.0F), hi));
    const __m256 z = _mm256_mul_ps(t, t);
    __m256 q = _mm256_set1_ps(DIAL_ATAN_COEFFICIENTS[0]);
    for (int i = 1; i < 9; ++i) {
        q = _mm256_add_ps(_mm256_mul_ps(q, z), _mm256_set1_ps(DIAL_ATAN_COEFFICIENTS[i]));
    }
    __m256 r = _mm256_mul_ps(q, t);
    // These steps undo the folding into one octant and must run in this order. For dx = -1, dy =
    // 2: t = 0.5 gives 0.4636, the swap of axes makes it 1.1071, and the negative dx makes it
    // 2.0344.
    r = select8(_mm256_cmp_ps(ay, ax, _CMP_GT_OQ), _mm256_sub_ps(_mm256_set1_ps(1.5707964F), r), r);
    r = select8(_mm256_cmp_ps(dx, zero, _CMP_LT_OQ), _mm256_sub_ps(_mm256_set1_ps(3.1415927F), r), r);
    // r is not negative here, so OR-ing in the sign bit of dy is enough to negate it.
    r = _mm256_or_ps(r, _mm256_and_ps(_mm256_set1_ps(-0.0F), dy));
    __m256 a = _mm256_sub_ps(r, _mm256_set1_ps(DIAL_START_ANGLE));
    // Angles before the start ray wrap round by a full turn, so p runs from 0 to about 1.333. The
    // 2.0344 above becomes 5.9614 and p = 1.265, in the gap.
    a = _mm256_add_ps(a, _mm256_and_ps(_mm256_cmp_ps(a, zero, _CMP_LT_OQ), _mm256_set1_ps(DIAL_TWO_PI)));
    const __m256 p = _mm256_div_ps(a, _mm256_set1_ps(DIAL_SWEEP));
    const __m256 slack = _mm256_set1_ps(DIAL_SWEEP_SLACK);
    // Tested on the angle, since p jumps between 0 and about 1.333 across the start ray and a tiny
    // error could pick the wrong side.
    redo = _mm256_or_ps(degenerate, _mm256_cmp_ps(abs8(_mm256_sub_ps(r, _mm256_set1_ps(DIAL_START_ANGLE))),
                                                  _mm256_set1_ps(DIAL_ANGLE_SLACK), _CMP_LT_OQ));
    redo = _mm256_or_ps(redo, _mm256_cmp_ps(abs8(_mm256_sub_ps(p, _mm256_set1_ps(1.0F))), slack, _CMP_LT_OQ));
    redo = _mm256_or_ps(redo, _mm256_cmp_ps(abs8(_mm256_sub_ps(p, _mm256_set1_ps(value))), slack, _CMP_LT_OQ));
    return p;
}

__m256 exact_lanes8(__m256 p, __m256 redo, __m256 dx, __m256 dy) {
    // Bit i of the mask stands for lane i: 0x05 recomputes lanes 0 and 2 and leaves the other six
    // as they were.
    const int lanes = _mm256_movemask_ps(redo);
    if (lanes == 0) {
        return p;
    }
    alignas(32) float pl[8];
    alignas(32) float dxl[8];
    alignas(32) float dyl[8];
    _mm256_store_ps(pl, p);
    _mm256_store_ps(dxl, dx);
    _mm256_store_ps(dyl, dy);
    for (int lane = 0; lane < 8; ++lane) {
        if ((lanes >> lane & 1) != 0) {
            pl[lane] = dial_sweep_position(dxl[lane], dyl[lane]);
        }
    }
    return _mm256_load_ps(pl);
}

struct GradientValues8 {
    __m256 r;
    __m256 g;
    __m256 b;
    __m256 tipping;
};

__m256 gradient_channel8(__m256 t, std::int32_t from, std::int32_t to, float reach, __m256& tipping) {
    // Multiply and add stay separate, as in the four-lane form; a fused operation rounds once and
    // could give a different value.
    const __m256 v = _mm256_add_ps(_mm256_set1_ps(static_cast<float>(from)),
                                   _mm256_mul_ps(t, _mm256_set1_ps(static_cast<float>(to - from))));
    const __m256 mag = abs8(v);
    const __m256 frac = _mm256_sub_ps(mag, _mm256_cvtepi32_ps(_mm256_cvttps_epi32(mag)));
    const __m256 margin = abs8(_mm256_sub_ps(frac, _mm256_set1_ps(0.5F)));
    // The mask accumulates over the channels, so one doubtful channel marks the lane. With v =
    // 100.4997 and reach 0.001, the margin 0.0003 marks it.
    tipping = _mm256_or_ps(tipping, _mm256_cmp_ps(margin, _mm256_set1_ps(reach), _CMP_LE_OQ));
    return v;
}

GradientValues8 gradient_values8(const DialGeometry& g, __m256 p) {
    const __m256 t = clamp01_8(p);
    __m256 tipping = _mm256_setzero_ps();
    const __m256 r = gradient_channel8(t, g.start.r, g.end.r, g.gradient_reach[0], tipping);
    const __m256 gg = gradient_channel8(t, g.start.g, g.end.g, g.gradient_reach[1], tipping);
    const __m256 b = gradient_channel8(t, g.start.b, g.end.b, g.gradient_reach[2], tipping);
    return {r, gg, b, tipping};
}

}  // namespace

// Lane for lane the computation of shade4 in dial_sse2.cpp; see there for the reasoning.
void dial_shade8_avx2(const DialGeometry& g, const float* u, float v, std::uint32_t* pixel, std::uint8_t* coverage) {
    const __m256 zero = _mm256_setzero_ps();
    const __m256 one = _mm256_set1_ps(1.0F);
    const __m256 uu = _mm256_loadu_ps(u);
    const __m256 vv = _mm256_set1_ps(v);
    const __m256 dx = _mm256_sub_ps(uu, _mm256_set1_ps(g.half));
    const __m256 dy = _mm256_sub_ps(vv, _mm256_set1_ps(g.half));
    __m256 exact = zero;
    __m256 p = approximate_sweep8(dx, dy, g.value, exact);
    // This must precede the comparisons of p with 1 and g.value, which decide between ring and cap
    // and where the arc ends.
    p = exact_lanes8(p, exact, dx, dy);

    const __m256 on_ring = _mm256_cmp_ps(p, one, _CMP_LE_OQ);
    const __m256 ring_dist = abs8(_mm256_sub_ps(
        _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(dx, dx), _mm256_mul_ps(dy, dy))), _mm256_set1_ps(g.radius)));
    const __m256 lx = _mm256_sub_ps(uu, _mm256_set1_ps(g.cap_left_x));
    const __m256 rx = _mm256_sub_ps(uu, _mm256_set1_ps(g.cap_right_x));
    const __m256 cy = _mm256_sub_ps(vv, _mm256_set1_ps(g.cap_y));
    const __m256 cy2 = _mm256_mul_ps(cy, cy);
    const __m256 cap_dist = _mm256_min_ps(_mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(rx, rx), cy2)),
                                          _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(lx, lx), cy2)));
    const __m256 edge = _mm256_add_ps(_mm256_set1_ps(g.tt), _mm256_set1_ps(0.5F));
    // Coverage falls from 1 to 0 over one pixel around distance tt: with tt = 4, distance 3.5
    // gives 1, 4.2 gives 0.3 and 4.5 gives 0.
    const __m256 c = clamp01_8(_mm256_sub_ps(edge, select8(on_ring, ring_dist, cap_dist)));
    const __m256 covered = _mm256_cmp_ps(c, zero, _CMP_GT_OQ);
    if (_mm256_movemask_ps(covered) == 0) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixel),
                            _mm256_set1_epi32(static_cast<std::int32_t>(g.background_packed)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(coverage), _mm_setzero_si128());
        return;
    }

    const Rgb8 background = splat8(g.background);
    const Rgb8 track = splat8(g.track);
    const __m256 settled = _mm256_or_ps(_mm256_cmp_ps(c, one, _CMP_EQ_OQ), _mm256_cmp_ps(c, zero, _CMP_EQ_OQ));
    // Lanes with c = 0 may hold the plain track colour here, because the final select replaces
    // them with the background.
    const Rgb8 base = _mm256_movemask_ps(settled) == 0xFF ? track : blend8(background, track, c);
    const __m256 on_arc = _mm256_and_ps(on_ring, _mm256_cmp_ps(p, _mm256_set1_ps(g.value), _CMP_LE_OQ));
    const __m256 kx = _mm256_sub_ps(uu, _mm256_set1_ps(g.knob_x));
    const __m256 ky = _mm256_sub_ps(vv, _mm256_set1_ps(g.knob_y));
    const __m256 k = clamp01_8(
        _mm256_sub_ps(edge, _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(kx, kx), _mm256_mul_ps(ky, ky)))));
    // Limiting the knob by c keeps it from colouring pixels the ring and caps do not cover.
    const __m256 m = _mm256_min_ps(k, c);
    const __m256 graded = _mm256_and_ps(covered, _mm256_or_ps(on_arc, _mm256_cmp_ps(m, zero, _CMP_GT_OQ)));
    Rgb8 colour = base;
    if (_mm256_movemask_ps(graded) != 0) {
        GradientValues8 grad = gradient_values8(g, p);
        // Lanes already computed exactly are left out, as a second scalar call would return the
        // same position.
        const __m256 tipping = _mm256_andnot_ps(exact, _mm256_and_ps(graded, grad.tipping));
        if (_mm256_movemask_ps(tipping) != 0) {
            p = exact_lanes8(p, tipping, dx, dy);
            // on_arc needs no update: lanes close enough to 1 or g.value to change it were made
            // exact earlier.
            grad = gradient_values8(g, p);
        }
        const Rgb8 rounded{round8(grad.r), round8(grad.g), round8(grad.b)};
        const __m256 t = select8(on_arc, _mm256_min_ps(c, one), _mm256_min_ps(m, one));
        const __m256 ungraded = _mm256_andnot_ps(graded, all_ones());
        const bool whole = _mm256_movemask_ps(_mm256_or_ps(_mm256_cmp_ps(t, one, _CMP_EQ_OQ), ungraded)) == 0xFF;
        // The unblended shortcut needs t = 1 in every graded lane; ungraded lanes take base either
        // way.
        colour = select8(graded, whole ? rounded : blend8(base, rounded, t), base);
    }
    store_packed8(select8(covered, colour, background), pixel);
    const __m256i cov = _mm256_and_si256(_mm256_castps_si256(covered), round8(_mm256_mul_ps(c, _mm256_set1_ps(255.0F))));
    // Eight values of 0..255 to eight bytes: pack to 16 bits within each half, then to bytes.
    const __m128i words = _mm_packus_epi32(_mm256_castsi256_si128(cov), _mm256_extracti128_si256(cov, 1));
    // Only the low eight bytes are stored, so packing words with itself merely fills the unused
    // upper half.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(coverage), _mm_packus_epi16(words, words));
}

}  // namespace korvex::detail
