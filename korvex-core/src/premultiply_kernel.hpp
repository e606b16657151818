#pragma once
// What the premultiplied conversion (premultiply.cpp) shares with its SSE2 loops
// (premultiply_sse2.cpp): plain data and declarations only. A portable build (KORVEX_PORTABLE)
// has no SSE2 loop; the per-pixel forms in premultiply.cpp then do all the work.

#include <cstddef>
#include <cstdint>

namespace korvex::detail {

// The background's channels, each 0..255.
struct PremultiplyBackground {
    std::uint32_t r;
    std::uint32_t g;
    std::uint32_t b;
};

#if !defined(KORVEX_PORTABLE)
// Each writes the first n - n % 4 (dematting) or n - n % 8 (opaque copy) words of out, the same
// words as the per-pixel forms, and returns how many it wrote.
std::size_t dematt_sse2(const std::uint32_t* px, const std::uint8_t* cov, std::uint32_t* out, std::size_t n,
                        const PremultiplyBackground& bg) noexcept;
std::size_t copy_opaque_sse2(const std::uint32_t* px, std::uint32_t* out, std::size_t n) noexcept;

// Scans cov[i..n) for the end of the run of `value` sixteen bytes at a time: that end, or the
// first position from which fewer than sixteen bytes remain (the run reaches at least there).
std::size_t run_of_sse2(const std::uint8_t* cov, std::size_t i, std::size_t n, std::uint8_t value) noexcept;
#endif

}  // namespace korvex::detail
