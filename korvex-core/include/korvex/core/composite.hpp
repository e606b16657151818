#pragma once
// Compositing of premultiplied ARGB words over xRGB words, in place. Word i of the source goes
// over word i of the destination for every i below the shorter length; later words are untouched.
//
// The two routines give the same red, green and blue bytes for every premultiplied source. The top
// byte carries no colour and differs: the scalar routine leaves 0 in every word it visits; the
// AVX2 routine leaves it untouched in transparent groups of 8 (and blocks of 32), 0 in opaque
// ones, and the blended top byte in mixed groups.

#include <cstdint>
#include <span>

namespace korvex {

// The AVX2 routine when simd_allowed() and the processor has AVX2, else the scalar one.
void composite_over(std::span<std::uint32_t> dst, std::span<const std::uint32_t> src);

// The portable routine: alpha 0 clears the top byte, alpha 255 copies the colour, anything else
// gives s + floor(d * (255 - a) / 255) per channel.
void composite_over_scalar(std::span<std::uint32_t> dst, std::span<const std::uint32_t> src) noexcept;

// Eight pixels per step on 16-bit lanes, with opaque and transparent runs copied or skipped.
// Only to be run when cpu_has_avx2(), which a portable build (KORVEX_PORTABLE) never answers true:
// there this is a broken invariant.
void composite_over_avx2(std::span<std::uint32_t> dst, std::span<const std::uint32_t> src) noexcept;

}  // namespace korvex
