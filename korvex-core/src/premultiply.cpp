/*
 * Recovers premultiplied ARGB words from pixels already blended over a known background, by
 * subtracting the background's share from each colour channel and storing the coverage as alpha. A
 * sample of the coverage picks the route: noisy input goes through the dematting arithmetic in one
 * pass, other input is split into runs that are empty, opaque or partial. Both routes give the
 * same words, so the choice affects speed alone. Where SSE2 loops exist they take the bulk of a
 * range and the scalar loops finish the remainder.
 */
#include "korvex/core/premultiply.hpp"

#include <algorithm>

#include "premultiply_kernel.hpp"

namespace korvex {
namespace {

// The sample has 511 neighbouring pairs, so more than 64 changes means runs shorter than about 8
// pixels on average, too short to repay the run scanning.
constexpr std::size_t NOISY_MIN_PIXELS = 4096;
constexpr std::size_t NOISY_SAMPLE = 512;
constexpr std::size_t NOISY_MAX_CHANGES = 64;

using Background = detail::PremultiplyBackground;

// round(bx * (255 - c) / 255) by the exact shift form (valid for every product up to 65025),
// subtracted without going below 0, then capped at the coverage.
std::uint32_t dematt_channel(std::uint32_t p, std::uint32_t bx, std::uint32_t c) noexcept {
    // For bx = 200 and c = 128, t = 25400, the inner shift gives 99 and s = 25627 >> 8 = 100, the
    // rounded value of 99.6. A channel p = 150 then leaves 50.
    const std::uint32_t t = bx * (255 - c);
    const std::uint32_t s = (t + ((t + 127) >> 8) + 128) >> 8;
    // The operands are unsigned, so without the test a p below s would wrap to a huge value and
    // come out as c.
    const std::uint32_t v = p >= s ? p - s : 0;
    return std::min(v, c);
}

// The top byte of p is ignored. Coverage 0 gives the word 0, and coverage 255 makes s 0 and keeps
// the colour, which is why the run shortcuts match this arithmetic.
std::uint32_t dematt(std::uint32_t p, std::uint32_t c, const Background& bg) noexcept {
    const std::uint32_t r = dematt_channel((p >> 16) & 0xFF, bg.r, c);
    const std::uint32_t g = dematt_channel((p >> 8) & 0xFF, bg.g, c);
    const std::uint32_t b = dematt_channel(p & 0xFF, bg.b, c);
    return c << 24 | r << 16 | g << 8 | b;
}

void dematt_range(const std::uint32_t* px, const std::uint8_t* cov, std::uint32_t* out, std::size_t n,
                  const Background& bg) noexcept {
    std::size_t i = 0;
#if !defined(KORVEX_PORTABLE)
    if (n >= 4) {
        i = detail::dematt_sse2(px, cov, out, n, bg);
    }
#endif
    // Continues from the vector loop's count: with n = 10 it has done 8 pixels and 2 remain here.
    for (; i < n; ++i) {
        out[i] = dematt(px[i], cov[i], bg);
    }
}

void copy_opaque(const std::uint32_t* px, std::uint32_t* out, std::size_t n) noexcept {
    std::size_t i = 0;
#if !defined(KORVEX_PORTABLE)
    if (n >= 8) {
        i = detail::copy_opaque_sse2(px, out, n);
    }
#endif
    for (; i < n; ++i) {
        out[i] = px[i] | 0xFF000000U;
    }
}

// The end of the run starting at `i` whose bytes all equal `value`.
std::size_t run_of(const std::uint8_t* cov, std::size_t i, std::size_t n, std::uint8_t value) noexcept {
#if !defined(KORVEX_PORTABLE)
    if (n - i >= 16) {
        i = detail::run_of_sse2(cov, i, n, value);
    }
#endif
    // Finishes the last bytes after the vector scan, or stops at once if that scan already found a
    // different byte.
    while (i < n && cov[i] == value) {
        ++i;
    }
    return i;
}

std::size_t partial_run(const std::uint8_t* cov, std::size_t i, std::size_t n) noexcept {
    while (i < n && cov[i] != 0 && cov[i] != 255) {
        ++i;
    }
    return i;
}

int coverage_class(std::uint8_t c) noexcept { return c == 0 ? 0 : (c == 255 ? 2 : 1); }

}  // namespace

// Only the first 512 coverage bytes are examined. Moving between two partial values, such as 10
// and 200, is no change of class.
bool coverage_is_noisy(std::span<const std::uint8_t> coverage, std::size_t n) noexcept {
    if (n < NOISY_MIN_PIXELS || coverage.size() < NOISY_SAMPLE) {
        return false;
    }
    std::size_t changes = 0;
    for (std::size_t k = 0; k + 1 < NOISY_SAMPLE; ++k) {
        changes += coverage_class(coverage[k]) != coverage_class(coverage[k + 1]) ? 1U : 0U;
    }
    return changes > NOISY_MAX_CHANGES;
}

ScratchVec<std::uint32_t> to_premultiplied_argb_per_pixel(std::span<const std::uint32_t> pixels,
                                                         std::span<const std::uint8_t> coverage, std::uint32_t bg_r,
                                                         std::uint32_t bg_g, std::uint32_t bg_b) {
    const std::size_t n = std::min(pixels.size(), coverage.size());
    ScratchVec<std::uint32_t> out;
    out.reserve(n);
    out.resize(n);
    dematt_range(pixels.data(), coverage.data(), out.data(), n, Background{bg_r, bg_g, bg_b});
    return out;
}

ScratchVec<std::uint32_t> to_premultiplied_argb(const RenderedShape& shape, Rgb background) {
    const Background bg{Rgb::clamp_channel(background.r), Rgb::clamp_channel(background.g),
                        Rgb::clamp_channel(background.b)};
    const std::size_t n = std::min(shape.pixels.size(), shape.coverage.size());
    if (n == 0) {
        return {};
    }
    if (coverage_is_noisy(shape.coverage, n)) {
        return to_premultiplied_argb_per_pixel(shape.pixels, shape.coverage, bg.r, bg.g, bg.b);
    }
    ScratchVec<std::uint32_t> out;
    out.reserve(n);
    out.resize(n);  // uninitialised: every word is written by exactly one run below
    const std::uint32_t* px = shape.pixels.data();
    const std::uint8_t* cov = shape.coverage.data();
    std::uint32_t* dst = out.data();
    std::size_t i = 0;
    // Each branch's scan accepts cov[i] itself, so i advances by at least one and the loop ends.
    while (i < n) {
        const std::uint8_t c = cov[i];
        if (c == 0) {
            const std::size_t end = run_of(cov, i, n, 0);
            std::fill(dst + i, dst + end, 0U);
            i = end;
        } else if (c == 255) {
            const std::size_t end = run_of(cov, i, n, 255);
            copy_opaque(px + i, dst + i, end - i);
            i = end;
        } else {
            const std::size_t end = partial_run(cov, i, n);
            dematt_range(px + i, cov + i, dst + i, end - i, bg);
            i = end;
        }
    }
    return out;
}

}  // namespace korvex
