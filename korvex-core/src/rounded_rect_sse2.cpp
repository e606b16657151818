// The rounded-rectangle rasteriser's word fill in 16-byte stores (SSE2, part of every x86-64
// processor, so built with the baseline flags); the compiler leaves the plain loop scalar at the
// project's optimisation level.

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "rounded_rect_kernel.hpp"

namespace korvex::detail {

std::size_t fill_words_sse2(std::uint32_t* p, std::size_t n, std::uint32_t value) noexcept {
    const __m128i v = _mm_set1_epi32(static_cast<int>(value));
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), v);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i + 4), v);
    }
    return i;
}

}  // namespace korvex::detail
