#pragma once
// Conversion of GetImage ZPixmap data (32 bits per pixel, red in bits 16-23, green 8-15, blue 0-7)
// into packed RGB bytes, in the server's image byte order. A pure function, so that the byte order
// no server here speaks (MSBFirst) is tested too.

#include <cstdint>
#include <span>

#include "korvex/common/x11_conn.hpp"

namespace korvex {

// Converts the whole 4-byte groups of `src` (a remainder of fewer than 4 bytes is ignored) into
// `dst`, which must hold exactly three bytes per group. The top byte of each pixel is dropped.
void zpixmap_to_rgb(std::span<const std::uint8_t> src, ImageByteOrder order, std::span<std::uint8_t> dst);

// The same conversion without SIMD: the reference the fast path is tested against.
void zpixmap_to_rgb_scalar(std::span<const std::uint8_t> src, ImageByteOrder order, std::span<std::uint8_t> dst);

}  // namespace korvex
