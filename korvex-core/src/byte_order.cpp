#include "korvex/core/byte_order.hpp"

#include <bit>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "korvex/core/internal_error.hpp"

namespace korvex {
namespace {

#if defined(__SSE2__)
// Reverses the bytes of each 32-bit lane with the baseline instruction set (no byte shuffle):
// swap the 16-bit halves, then the bytes within each half.
__m128i swap_words(__m128i v) noexcept {
    v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xB1), 0xB1);
    return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
}
#endif

}  // namespace

void copy_pixels_to_bytes(std::span<std::uint8_t> dst, std::span<const std::uint32_t> src, bool same_order) {
    const std::size_t n = src.size();
    verify(dst.size() / 4 >= n, "copy_pixels_to_bytes destination shorter than 4 bytes a word");
    if (n == 0) {
        return;
    }
    std::uint8_t* out = dst.data();
    const std::uint32_t* in = src.data();
    if (same_order) {
        std::memcpy(out, in, n * 4);
        return;
    }
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 8 <= n; i += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), swap_words(a));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i + 16), swap_words(b));
    }
#endif
    for (; i < n; ++i) {
        const std::uint32_t w = std::byteswap(in[i]);
        std::memcpy(out + 4 * i, &w, 4);
    }
}

}  // namespace korvex
