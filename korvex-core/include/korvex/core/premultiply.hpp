#pragma once
// Turns a rendered shape, whose pixels are already blended over a known background, back into
// premultiplied ARGB words whose alpha is the coverage (removing the background's share of every
// colour channel). The result is 0xAARRGGBB with every colour channel at most the alpha.

#include <cstddef>
#include <cstdint>
#include <span>

#include "korvex/core/rendered_shape.hpp"
#include "korvex/core/rgb.hpp"

namespace korvex {

// One word per pixel for the first n = min(pixels, coverage) pixels; the top byte of a pixel word
// is ignored and the background's channels are clamped to 0..255. Coverage 255 gives
// 0xFF000000 | rgb, coverage 0 gives 0. Allocates the result (exactly n words, a fresh vector of
// the pools' non-zeroing type, not taken from a pool) and nothing else.
[[nodiscard]] ScratchVec<std::uint32_t> to_premultiplied_argb(const RenderedShape& shape, Rgb background);

// The same words, computed pixel by pixel without looking for runs: the path for coverage that
// changes between empty, partial and full too often for runs to pay. The channels are 0..255.
[[nodiscard]] ScratchVec<std::uint32_t> to_premultiplied_argb_per_pixel(std::span<const std::uint32_t> pixels,
                                                                       std::span<const std::uint8_t> coverage,
                                                                       std::uint32_t bg_r, std::uint32_t bg_g,
                                                                       std::uint32_t bg_b);

// Whether the first n coverage bytes send the conversion down the per-pixel path: n >= 4096 and
// more than 64 of the 511 adjacent pairs among the first 512 bytes change between empty (0),
// partial (1..254) and full (255).
[[nodiscard]] bool coverage_is_noisy(std::span<const std::uint8_t> coverage, std::size_t n) noexcept;

}  // namespace korvex
