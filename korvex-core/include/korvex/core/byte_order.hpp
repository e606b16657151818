#pragma once
// Copy of 32-bit pixel words into a byte buffer in the machine's own byte order or big-endian.

#include <cstdint>
#include <span>

namespace korvex {

// Writes the first 4 x src.size() bytes of dst: each word in the machine's order when same_order,
// else with its bytes reversed (0xAARRGGBB becomes AA, RR, GG, BB on a little-endian machine).
// dst must hold at least 4 x src.size() bytes (a broken invariant otherwise).
void copy_pixels_to_bytes(std::span<std::uint8_t> dst, std::span<const std::uint32_t> src, bool same_order);

}  // namespace korvex
