/*
 * Renders a ring-shaped dial with rounded ends, a gradient along its filled part and a round knob,
 * into a pixel buffer and a matching coverage buffer. render_dial derives the geometry once, then
 * splits each row into runs: those the ring cannot reach are filled with background, the others
 * are shaded pixel by pixel. Shading goes through the scalar rule in shade or through SSE2 and
 * AVX2 kernels that read the same DialGeometry. Each pixel must fall in exactly one run, because
 * the buffers start uninitialised.
 */
#include "korvex/core/dial.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "korvex/core/accel.hpp"
#include "korvex/core/composite.hpp"
#include "korvex/core/internal_error.hpp"
#include "korvex/core/rounding.hpp"
#include "blend.hpp"
#include "dial_kernel.hpp"

namespace korvex {

// The result is 0 at the start of the sweep, 1 at its end and above 1 in the gap between them. The
// order of the loops matters: adding a full turn to a tiny negative angle can round to exactly a
// full turn, which the second loop folds back to 0.
float detail::dial_sweep_position(float dx, float dy) {
    float a = std::atan2(dy, dx) - DIAL_START_ANGLE;
    while (a < 0.0F) {
        a += DIAL_TWO_PI;
    }
    while (a >= DIAL_TWO_PI) {
        a -= DIAL_TWO_PI;
    }
    return a / DIAL_SWEEP;
}

namespace {

using detail::blend;

using detail::DialGeometry;
constexpr float START_ANGLE = detail::DIAL_START_ANGLE;
constexpr float SWEEP = detail::DIAL_SWEEP;
constexpr float SWEEP_SLACK = detail::DIAL_SWEEP_SLACK;
constexpr float CAP_OFFSET = 0.70710677F;  // cos(pi / 4)

float clamp01(float v) { return std::clamp(v, 0.0F, 1.0F); }

float sweep_position(float dx, float dy) { return detail::dial_sweep_position(dx, dy); }

// The colour and coverage of the pixel whose centre is (u, v): the per-pixel rule.
void shade(const DialGeometry& g, float u, float v, std::uint32_t& pixel, std::uint8_t& coverage) noexcept {
    const float dx = u - g.half;
    const float dy = v - g.half;
    const float p = sweep_position(dx, dy);
    float dist = 0.0F;
    // Within the sweep the distance is measured to the ring's centre line. In the gap it is
    // measured to the nearer end point of that line, which is what rounds the ends.
    if (p <= 1.0F) {
        dist = std::fabs(std::sqrt(dx * dx + dy * dy) - g.radius);
    } else {
        const float lx = u - g.cap_left_x;
        const float rx = u - g.cap_right_x;
        const float cy = v - g.cap_y;
        dist = std::min(std::sqrt(lx * lx + cy * cy), std::sqrt(rx * rx + cy * cy));
    }
    // Coverage falls from 1 to 0 over one pixel at the edge. With tt 5, a distance of 4.5 gives 1,
    // 5 gives 0.5 and 5.5 gives 0.
    const float c = clamp01(g.tt + 0.5F - dist);
    if (c <= 0.0F) {
        // The same output as clear_run in render_dial, so rows and runs outside the ring can skip
        // this function without changing the image.
        pixel = g.background.to_packed();
        coverage = 0;
        return;
    }
    const Rgb base = blend(g.background, g.track, c);
    const Rgb grad = blend(g.start, g.end, clamp01(p));
    Rgb colour = base;
    // Pixels up to the value take the gradient directly. Beyond it only the knob's disc does, and
    // taking the smaller of k and c keeps the knob from painting outside the ring.
    if (p <= 1.0F && p <= g.value) {
        colour = blend(base, grad, std::min(c, 1.0F));
    } else {
        const float kx = u - g.knob_x;
        const float ky = v - g.knob_y;
        const float k = clamp01(g.tt + 0.5F - std::sqrt(kx * kx + ky * ky));
        const float m = std::min(k, c);
        if (m > 0.0F) {
            colour = blend(base, grad, std::min(m, 1.0F));
        }
    }
    pixel = colour.to_packed();
    coverage = static_cast<std::uint8_t>(round_saturate(c * 255.0F));
}


}  // namespace

DialGeometry detail::dial_geometry(std::int32_t side, float value, std::int32_t thickness, std::pair<Rgb, Rgb> gradient,
                                  Rgb track, Rgb background) noexcept {
    DialGeometry g{};
    g.half = static_cast<float>(side) / 2.0F;
    g.tt = static_cast<float>(thickness) / 2.0F;
    // The centre line sits so that the ring's outer edge stays 2 pixels inside the square. Side
    // 100 and thickness 10 give half 50, tt 5 and radius 43, so the outer edge is at 48.
    g.radius = g.half - g.tt - 2.0F;
    g.cap_left_x = g.half - CAP_OFFSET * g.radius;
    g.cap_right_x = g.half + CAP_OFFSET * g.radius;
    g.cap_y = g.half + CAP_OFFSET * g.radius;
    // Only the knob's angle uses the clamped value. g.value stays as given: above 1 it still fills
    // the whole sweep, while the knob rests at the end.
    const float knob_angle = START_ANGLE + clamp01(value) * SWEEP;
    g.knob_x = g.half + std::cos(knob_angle) * g.radius;
    g.knob_y = g.half + std::sin(knob_angle) * g.radius;
    g.value = value;
    g.start = gradient.first;
    g.end = gradient.second;
    g.track = track;
    g.background = background;
    g.background_packed = background.to_packed();
    // A gradient value start + t * span moves by |span| * slack when t does, plus two roundings
    // of values up to the largest magnitude involved; doubled for margin.
    auto reach = [](std::int32_t from, std::int32_t to) {
        // Subtracting in 64 bits keeps channels at opposite ends of the 32-bit range from
        // overflowing.
        const float span = static_cast<float>(std::int64_t{to} - from);
        const float largest =
            std::max({std::fabs(static_cast<float>(from)), std::fabs(static_cast<float>(to)), std::fabs(span)});
        return std::fabs(span) * SWEEP_SLACK + largest * 5e-7F + 1e-6F;
    };
    g.gradient_reach[0] = reach(gradient.first.r, gradient.second.r);
    g.gradient_reach[1] = reach(gradient.first.g, gradient.second.g);
    g.gradient_reach[2] = reach(gradient.first.b, gradient.second.b);
    return g;
}

void detail::dial_shade_scalar(const DialGeometry& g, const float* u, std::size_t n, float v, std::uint32_t* pixels,
                               std::uint8_t* coverage) noexcept {
    for (std::size_t i = 0; i < n; ++i) {
        shade(g, u[i], v, pixels[i], coverage[i]);
    }
}

RenderedShape render_dial(std::int32_t size, float value, std::int32_t thickness, std::pair<Rgb, Rgb> gradient,
                          Rgb track, Rgb background) {
    const std::int32_t side = std::max(size, std::int32_t{8});
    const std::int64_t count64 = std::int64_t{side} * side;
    // The largest side that passes is 46340. The check comes before the buffers are acquired, so
    // an oversized dial fails without allocating.
    verify(count64 <= std::int64_t{INT32_MAX}, "dial size exceeds the signed 32-bit pixel count");
    const auto count = static_cast<std::size_t>(count64);
    const auto stride = static_cast<std::size_t>(side);

    const DialGeometry g = detail::dial_geometry(side, value, thickness, gradient, track, background);

    ScratchVec<std::uint32_t> pixels = acquire_u32_buffer(count);
    ScratchVec<std::uint8_t> coverage = acquire_u8_buffer(count);
    // The pool's allocator leaves new elements uninitialised; every one is written below.
    pixels.resize(count);
    coverage.resize(count);
    const std::uint32_t bg = background.to_packed();

    auto clear_run = [&](std::size_t row, std::int64_t from, std::int64_t to) {  // inclusive
        // Callers pass from > to for an empty run, such as 0 to -1 when the span starts at column
        // 0.
        if (from > to) {
            return;
        }
        verify(from >= 0 && to < side, "dial background run outside its row");
        const std::size_t at = row * stride + static_cast<std::size_t>(from);
        const auto n = static_cast<std::size_t>(to - from + 1);
        std::fill_n(pixels.data() + at, n, bg);
        std::memset(coverage.data() + at, 0, n);
    };
#if !defined(KORVEX_PORTABLE)
    // One colour that fails this check sends the whole dial through the scalar loop.
    const bool wide = detail::wide_blend_safe(background) && detail::wide_blend_safe(track) &&
                      detail::wide_blend_safe(gradient.first) && detail::wide_blend_safe(gradient.second);
    // The same switch and processor test as compositing's AVX2 routine.
    const bool eight_lanes = wide && simd_allowed() && cpu_has_avx2();
#endif
    // The pixels of one row's runs (inclusive bounds) by the per-pixel rule. The wide kernels take
    // the runs' pixels in batches of four or eight, across the gap between two runs, so that the
    // short runs beside the hole fill whole batches.
    auto shade_runs = [&](std::size_t row, std::initializer_list<std::pair<std::int64_t, std::int64_t>> runs) {
        const float v = static_cast<float>(row) + 0.5F;
        for (const auto& [from, to] : runs) {
            verify(from >= 0 && to < side, "dial span outside its row");
        }
#if !defined(KORVEX_PORTABLE)
        if (wide) {
            const int lanes = eight_lanes ? 8 : 4;
            alignas(32) float u[8];
            std::size_t at[8];
            int n = 0;
            auto flush = [&] {
                for (int i = n; i < lanes; ++i) {
                    u[i] = u[0];  // a spare lane repeats a real pixel and is not stored
                }
                // A kernel writes a full batch to adjacent slots, but the gathered pixels may lie
                // on both sides of the hole, so results land here first and are then scattered
                // through at.
                std::uint32_t px[8];
                std::uint8_t cv[8];
                if (eight_lanes) {
                    detail::dial_shade8_avx2(g, u, v, px, cv);
                } else {
                    detail::dial_shade4_sse2(g, u, v, px, cv);
                }
                for (int i = 0; i < n; ++i) {
                    pixels[at[i]] = px[i];
                    coverage[at[i]] = cv[i];
                }
                n = 0;
            };
            for (const auto& [from, to] : runs) {
                for (std::int64_t x = from; x <= to;) {
                    // Batches go in place only while nothing is pending, because u also holds the
                    // pending centres and would be overwritten.
                    if (n == 0 && to - x + 1 >= lanes) {
                        // A whole batch of neighbours: computed in place.
                        for (int i = 0; i < lanes; ++i) {
                            u[i] = static_cast<float>(x + i) + 0.5F;
                        }
                        const std::size_t first = row * stride + static_cast<std::size_t>(x);
                        if (eight_lanes) {
                            detail::dial_shade8_avx2(g, u, v, pixels.data() + first, coverage.data() + first);
                        } else {
                            detail::dial_shade4_sse2(g, u, v, pixels.data() + first, coverage.data() + first);
                        }
                        x += lanes;
                        continue;
                    }
                    u[n] = static_cast<float>(x) + 0.5F;
                    at[n] = row * stride + static_cast<std::size_t>(x);
                    ++x;
                    if (++n == lanes) {
                        flush();
                    }
                }
            }
            // Pixels left over after the last run still need a partial batch.
            if (n > 0) {
                flush();
            }
            return;
        }
#endif
        for (const auto& [from, to] : runs) {
            for (std::int64_t x = from; x <= to; ++x) {
                const std::size_t at = row * stride + static_cast<std::size_t>(x);
                shade(g, static_cast<float>(x) + 0.5F, v, pixels[at], coverage[at]);
            }
        }
    };

    const std::int64_t last = side - 1;
    // Side 8 with thickness 5 gives radius -0.5 and takes this path.
    if (thickness < 0 || g.radius < 0.0F) {
        // A ring thicker than the square leaves no hole and no outside to skip.
        for (std::size_t row = 0; row < stride; ++row) {
            shade_runs(row, {{0, last}});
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
            // Pixel centres lie at x + 0.5, hence the 0.5 taken off before rounding inwards. In
            // row 1 of the side 100 example dy is -48.5 and s about 0.98, leaving columns 49 to
            // 50.
            const std::int64_t span_lo = std::max<std::int64_t>(ceil_saturate(g.half - s - 0.5F), 0);
            const std::int64_t span_hi = std::min<std::int64_t>(floor_saturate(g.half + s - 0.5F), last);
            if (span_lo > span_hi) {
                clear_run(row, 0, last);
                continue;
            }
            clear_run(row, 0, span_lo - 1);
            clear_run(row, span_hi + 1, last);
            // These bounds mean no hole, and stay so in rows that pass above or below the inner
            // circle.
            std::int64_t hole_lo = 1;
            std::int64_t hole_hi = 0;
            if (inner > 0.0F && inner > std::fabs(dy)) {
                const float si = std::sqrt(std::max(inner * inner - dy * dy, 0.0F));
                // Rounding outwards and then stepping in by one keeps a pixel centred exactly on
                // the inner bound out of the hole, so it is still shaded.
                hole_lo = std::max<std::int64_t>(std::int64_t{floor_saturate(g.half - si - 0.5F)} + 1, span_lo);
                hole_hi = std::min<std::int64_t>(std::int64_t{ceil_saturate(g.half + si - 0.5F)} - 1, span_hi);
            }
            if (hole_lo > hole_hi) {
                shade_runs(row, {{span_lo, span_hi}});
                continue;
            }
            // In row 50 of the side 100 example the span is 1 to 98 and the hole 13 to 86, so
            // columns 1 to 12 and 87 to 98 are shaded. With eight lanes that is three full
            // batches, the middle one taking four pixels from each side.
            clear_run(row, hole_lo, hole_hi);
            // Either run may be empty (from > to); the loops then skip it.
            shade_runs(row, {{span_lo, hole_lo - 1}, {hole_hi + 1, span_hi}});
        }
    }
    return RenderedShape(std::move(pixels), std::move(coverage), side, side, 0);
}

}  // namespace korvex
