#pragma once
// The rounded-rectangle rasteriser's SSE2 loop (rounded_rect_sse2.cpp), declared without
// intrinsics. A portable build (KORVEX_PORTABLE) has none; the plain loop then does all the work.

#include <cstddef>
#include <cstdint>

namespace korvex::detail {

#if !defined(KORVEX_PORTABLE)
// Sets the first n - n % 8 words of p to value in 16-byte stores and returns how many it set.
std::size_t fill_words_sse2(std::uint32_t* p, std::size_t n, std::uint32_t value) noexcept;
#endif

}  // namespace korvex::detail
