/*
 * Draws a sparkline over a vertical background gradient: a fading fill below the curve, a glow
 * around it and the line on top. The samples first become one curve height per column, then each
 * row compares its centre with those heights. A row goes whole to the AVX2 routine or is split
 * into runs of background, fill and mixed pixels, which skip the stages that cannot reach them.
 * The row paths follow the per-pixel rule of sparkline_shade, so a change to that rule has to be
 * made in each of them.
 */
#include "korvex/core/sparkline.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "korvex/core/accel.hpp"
#include "korvex/core/internal_error.hpp"
#include "korvex/core/rounding.hpp"
#include "blend.hpp"
#include "sparkline_kernel.hpp"

namespace korvex {

namespace {

using detail::blend;

// Rows count downwards, so a sample of 1 lands on top and 0 on bottom. In a sparkline 40 pixels
// high these are 6 and 38, and a sample of 0.5 gives 22.
float mapped(const SparklineCurve& curve, std::int64_t index) {
    const double s = std::clamp(curve.samples[static_cast<std::size_t>(index)], 0.0, 1.0);
    return curve.bottom - static_cast<float>(s) * (curve.bottom - curve.top);
}

using detail::SPARKLINE_GLOW_REACH;
using detail::SparklineRow;
using detail::SparklineShading;

// The strength falls from full at the curve to zero at the lower edge. With height 40 and cy 22, a
// pixel 9 below is halfway down, so the opacity is scaled by 0.5^0.7, about 0.62. The inner max
// keeps the divisor at 1 or more when the curve touches or passes the lower edge, and the min
// keeps the power's base from going negative. The last factor softens the first half pixel under
// the curve.
float fill_alpha(const SparklineShading& s, float d, float cy) noexcept {
    const float u = std::min(1.0F, d / std::max(s.height - cy, 1.0F));
    return std::pow(1.0F - u, 0.7F) * s.fill_opacity * std::min(1.0F, d + 0.5F);
}

Rgb filled(Rgb bg, Rgb fill, float a) { return a != 0.0F ? blend(bg, fill, std::clamp(a, 0.0F, 1.0F)) : bg; }

}  // namespace

namespace detail {

float sparkline_fill_alpha(const SparklineShading& s, float d, float cy) noexcept { return fill_alpha(s, d, cy); }

// The order of the stages matters: each blends over the colour left by the one before, so the line
// covers the glow and the glow covers the fill.
std::uint32_t sparkline_shade(const SparklineShading& s, const SparklineRow& row, float cy) noexcept {
    const float d = row.v - cy;
    Rgb q = row.bg;
    if (s.fill_opacity != 0.0F && d > 0.0F) {
        q = filled(row.bg, row.fill, fill_alpha(s, d, cy));
    }
    const float ad = std::fabs(d);
    if (ad < SPARKLINE_GLOW_REACH) {
        // Squaring makes the glow drop quickly: 0.18 on the curve itself, but 0.045 at a distance
        // of 3.5, where k is 0.5.
        const float k = std::clamp(1.0F - ad / SPARKLINE_GLOW_REACH, 0.0F, 1.0F);
        q = blend(q, s.series, std::min(1.0F, k * k * 0.18F));
    }
    // Coverage of the line with a one-pixel soft edge. A line width of 2 gives half_line 1.5, so a
    // centre 0.5 away is fully covered and one 1 away is half covered.
    const float lc = std::clamp(s.half_line - ad, 0.0F, 1.0F);
    if (lc > 0.0F) {
        q = blend(q, s.highlight, lc);
    }
    return q.to_packed();
}

}  // namespace detail

// Appends one height for each column in [first, last). Column 0 falls on the first sample and the
// last column on the last one: with 5 samples and 9 columns, column 3 gives x = 1.5, so i0 is 1, t
// is 0.5 and samples 0 to 3 are used.
void catmull_rom_resample(const SparklineCurve& curve, std::int32_t first, std::int32_t last,
                          ScratchVec<float>& out) {
    const auto ns = static_cast<std::int64_t>(curve.samples.size());
    verify(ns >= 1, "curve resampling without samples");
    const float div = static_cast<float>(std::max(curve.columns - 1, 1));
    const float span = static_cast<float>(ns - 1);
    auto sample = [&](std::int64_t k) {
        // Neighbours beyond either end repeat the end sample. A single sample therefore fills all
        // four places and gives a flat curve.
        const std::int64_t at = std::clamp<std::int64_t>(k, 0, ns - 1);
        verify(at >= 0 && at < ns, "curve sample index outside the series");
        return mapped(curve, at);
    };
    // Neighbouring columns mostly share their four samples (or all but one), so the mapped values
    // are kept from one column to the next.
    std::int64_t window = 0;
    float p0 = 0.0F;
    float p1 = 0.0F;
    float p2 = 0.0F;
    float p3 = 0.0F;
    bool have_window = false;
    for (std::int32_t i = first; i < last; ++i) {
        const float x = (static_cast<float>(i) / div) * span;
        const std::int64_t i0 = floor_saturate<std::int64_t>(x);
        const float t = x - static_cast<float>(i0);
        if (!have_window || i0 != window) {
            // Moving on by one sample needs only one new value. A larger step, as when samples far
            // outnumber columns, reloads all four.
            if (have_window && i0 == window + 1) {
                p0 = p1;
                p1 = p2;
                p2 = p3;
                p3 = sample(i0 + 2);
            } else {
                p0 = sample(i0 - 1);
                p1 = sample(i0);
                p2 = sample(i0 + 1);
                p3 = sample(i0 + 2);
            }
            window = i0;
            have_window = true;
        }
        const float t2 = t * t;
        const float t3 = t2 * t;
        // At t = 0 this is p1, so the curve passes through the samples. Between them it can
        // overshoot: 38, 6, 6, 38 gives 2 at t = 0.5, above the top of 6, so the heights are not
        // confined to the mapped range.
        out.push_back(0.5F * (2.0F * p1 + (p2 - p0) * t + (2.0F * p0 - 5.0F * p1 + 4.0F * p2 - p3) * t2 +
                              (-p0 + 3.0F * p1 - 3.0F * p2 + p3) * t3));
    }
}

RenderedShape render_sparkline(std::int32_t width, std::int32_t height, std::span<const double> samples,
                               std::pair<Rgb, Rgb> colours, std::pair<Rgb, Rgb> background, float fill_opacity,
                               float line_width) {
    // At least 2 each way keeps last_row, a divisor below, from being zero.
    const std::int32_t w = std::max(width, std::int32_t{2});
    const std::int32_t h = std::max(height, std::int32_t{2});
    // Multiplied in 64 bits so that the check sees the true product rather than an overflowed one.
    const std::int64_t count64 = std::int64_t{w} * h;
    verify(count64 <= std::int64_t{INT32_MAX}, "sparkline size exceeds the signed 32-bit pixel count");
    const auto count = static_cast<std::size_t>(count64);
    const auto columns = static_cast<std::size_t>(w);
    // NaN compares unequal to 0 and would otherwise switch the fill on.
    if (std::isnan(fill_opacity)) {
        fill_opacity = 0.0F;
    }
    if (std::isnan(line_width)) {
        line_width = 0.0F;
    }
    const bool has_curve = !samples.empty();
    const bool fill_on = fill_opacity != 0.0F;

    const SparklineCurve curve{w, samples, static_cast<float>(h - 2), 6.0F};
    ScratchVec<float> ys = acquire_f32_buffer(columns);
    if (has_curve) {
        catmull_rom_resample(curve, 0, w, ys);
        verify(ys.size() == columns, "curve resampled to the wrong column count");
    }
    ScratchVec<std::uint32_t> pixels = acquire_u32_buffer(count);
    pixels.resize(count);  // uninitialised; every pixel is written below
    ScratchVec<float> alphas = acquire_f32_buffer(columns);
    alphas.assign(columns, 0.0F);

    const float half_line = line_width / 2.0F + 0.5F;
    // Beyond this vertical distance neither the glow nor the curve reaches a pixel.
    const float reach = std::max(half_line, SPARKLINE_GLOW_REACH);
    const SparklineShading shading{static_cast<float>(h), fill_opacity, half_line, reach, colours.first,
                                   colours.first.lighten(0.08F)};
    const float last_row = static_cast<float>(h - 1);
#if !defined(KORVEX_PORTABLE)
    // The wide paths need moderate channels and a finite fill strength (an infinite one can make a
    // fill alpha NaN, which only the scalar rounding handles).
    const bool wide = std::isfinite(fill_opacity) && detail::wide_blend_safe(background.first) &&
                      detail::wide_blend_safe(background.second) && detail::wide_blend_safe(colours.first) &&
                      detail::wide_blend_safe(colours.second) && detail::wide_blend_safe(shading.highlight);
    // The same switch and processor test as compositing's AVX2 routine.
    const bool eight_lanes = wide && simd_allowed() && cpu_has_avx2();
#endif

    for (std::int32_t y = 0; y < h; ++y) {
        const float g = std::min(1.0F, static_cast<float>(y) / last_row);
        const Rgb bg = blend(background.first, background.second, g);
        const Rgb fill = blend(colours.first, colours.second, g);
        const std::uint32_t bg_packed = bg.to_packed();
        std::uint32_t* row = pixels.data() + static_cast<std::size_t>(y) * columns;
        // Without samples ys stays empty and must not be indexed, so the row is just its
        // background colour.
        if (!has_curve) {
            std::fill_n(row, columns, bg_packed);
            continue;
        }
        const float v = static_cast<float>(y) + 0.5F;
        const SparklineRow line{v, bg, fill, bg_packed};
#if !defined(KORVEX_PORTABLE)
        // This routine uses alphas as scratch for the fill's powers, before opacity and edge
        // factor are applied.
        if (eight_lanes) {
            detail::sparkline_row_avx2(shading, line, ys.data(), columns, alphas.data(), row);
            continue;
        }
#endif
        // d is positive below the curve. With a reach of 7, d = -7 is plain and d = 8 is fill
        // only, or plain too when the fill is off. Anything between is mixed, and so is a NaN
        // height, which fails both tests.
        auto plain = [&](float d) { return d <= -reach || (d >= reach && !fill_on); };
        auto fill_only = [&](float d) { return fill_on && d >= reach; };
        std::size_t x = 0;
        // Each pass writes one whole run [x, end) of a single kind and end is at least x + 1, so
        // the row is covered without gaps.
        while (x < columns) {
            const float d = v - ys[x];
            std::size_t end = x + 1;
            if (plain(d)) {
                while (end < columns && plain(v - ys[end])) {
                    ++end;
                }
                std::fill(row + x, row + end, bg_packed);
            } else if (fill_only(d)) {
                while (end < columns && fill_only(v - ys[end])) {
                    ++end;
                }
                // The edge factor min(1, d + 0.5) is 1 this far below the curve; the alphas come
                // first, four columns at a time, then the pixels.
                std::size_t c = x;
                for (; c + 4 <= end; c += 4) {
                    for (std::size_t k = c; k < c + 4; ++k) {
                        alphas[k] = fill_alpha(shading, v - ys[k], ys[k]);
                    }
                }
                for (; c < end; ++c) {
                    alphas[c] = fill_alpha(shading, v - ys[c], ys[c]);
                }
                std::size_t k = x;
#if !defined(KORVEX_PORTABLE)
                // The wide call writes whole groups of four and returns their count. Of a run of
                // 11 it does 8, and the loop after it finishes 3.
                if (wide && end - x >= 4) {
                    k += detail::sparkline_fill_sse2(shading, line, alphas.data() + x, end - x, row + x);
                }
#endif
                for (; k < end; ++k) {
                    row[k] = filled(bg, fill, alphas[k]).to_packed();
                }
            } else {
                while (end < columns && !plain(v - ys[end]) && !fill_only(v - ys[end])) {
                    ++end;
                }
                std::size_t k = x;
#if !defined(KORVEX_PORTABLE)
                if (wide && end - x >= 4) {
                    k += detail::sparkline_shade_sse2(shading, line, ys.data() + x, end - x, row + x);
                }
#endif
                for (; k < end; ++k) {
                    row[k] = detail::sparkline_shade(shading, line, ys[k]);
                }
            }
            x = end;
        }
    }

    // The work buffers go back to the pool before the coverage buffer is taken.
    release_f32_buffer(std::move(ys));
    release_f32_buffer(std::move(alphas));
    ScratchVec<std::uint8_t> coverage = acquire_u8_buffer(count);
    coverage.resize(count);
    // Full coverage everywhere: the shape is an opaque rectangle, its background included.
    std::memset(coverage.data(), 255, count);
    return RenderedShape(std::move(pixels), std::move(coverage), w, h, 0);
}

}  // namespace korvex
