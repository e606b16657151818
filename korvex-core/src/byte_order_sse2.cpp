// The byte-order copy's SSE2 loop (part of every x86-64 processor, so built with the baseline
// flags).

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "byte_order_kernel.hpp"

namespace korvex::detail {
namespace {

// Reverses the bytes of each 32-bit lane with the baseline instruction set (no byte shuffle):
// swap the 16-bit halves, then the bytes within each half.
__m128i swap_words(__m128i v) noexcept {
    v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xB1), 0xB1);
    return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
}

}  // namespace

std::size_t copy_swapped_sse2(std::uint8_t* out, const std::uint32_t* in, std::size_t n) noexcept {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), swap_words(a));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i + 16), swap_words(b));
    }
    return i;
}

}  // namespace korvex::detail
