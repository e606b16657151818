#pragma once
// The raw-pointer kernels behind the compositing entry points. The AVX2 file sees only these
// declarations and fixed-width integers, so no inline library function gets an AVX2 body there.
// A portable build (KORVEX_PORTABLE) has no AVX2 kernel.

#include <cstddef>
#include <cstdint>

namespace korvex::detail {

void composite_scalar_raw(std::uint32_t* dst, const std::uint32_t* src, std::size_t n) noexcept;
#if !defined(KORVEX_PORTABLE)
void composite_avx2_raw(std::uint32_t* dst, const std::uint32_t* src, std::size_t n) noexcept;
#endif

}  // namespace korvex::detail
