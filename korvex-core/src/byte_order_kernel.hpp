#pragma once
// The byte-order copy's SSE2 loop (byte_order_sse2.cpp), declared without intrinsics. A portable
// build (KORVEX_PORTABLE) has none; the per-word loop of byte_order.cpp then does all the work.

#include <cstddef>
#include <cstdint>

namespace korvex::detail {

#if !defined(KORVEX_PORTABLE)
// Writes the first n - n % 8 words of in to out (4 bytes each) with their bytes reversed, and
// returns how many words it wrote.
std::size_t copy_swapped_sse2(std::uint8_t* out, const std::uint32_t* in, std::size_t n) noexcept;
#endif

}  // namespace korvex::detail
