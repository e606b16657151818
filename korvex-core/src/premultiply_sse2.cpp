// The premultiplied conversion's SSE2 loops (part of every x86-64 processor, so built with the
// baseline flags): the same arithmetic as the per-pixel forms of premultiply.cpp.

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "premultiply_kernel.hpp"

namespace korvex::detail {
namespace {

// Two pixels per 16-bit-lane register; every intermediate of the shift form stays below 65536.
__m128i dematt_pair(__m128i p16, __m128i c16, __m128i bg16) noexcept {
    // The low 16 bits hold the whole product, at most 65025. With the largest round term, 254, and
    // 128 added, the sum is 65407, so no lane wraps; the shifts must be logical because such
    // values have the sign bit set.
    const __m128i t = _mm_mullo_epi16(bg16, _mm_sub_epi16(_mm_set1_epi16(255), c16));
    const __m128i round = _mm_srli_epi16(_mm_add_epi16(t, _mm_set1_epi16(127)), 8);
    const __m128i s = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, round), _mm_set1_epi16(128)), 8);
    // The saturating subtraction stops at 0 like the scalar test. A signed minimum is enough since
    // both operands are at most 255.
    return _mm_min_epi16(_mm_subs_epu16(p16, s), c16);
}

// Four pixels at once, the same arithmetic as the per-pixel dematt().
void dematt4(const std::uint32_t* px, const std::uint8_t* cov, std::uint32_t* out, __m128i bg16) noexcept {
    const __m128i zero = _mm_setzero_si128();
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px));
    std::uint32_t c4 = 0;
    // Copying reads exactly four coverage bytes with no alignment requirement.
    std::memcpy(&c4, cov, 4);
    // Each coverage byte spread over its pixel's four bytes.
    __m128i c = _mm_cvtsi32_si128(static_cast<int>(c4));
    // Coverage bytes 10, 20 become 10, 10, 20, 20 here and four of each after the next unpack.
    c = _mm_unpacklo_epi8(c, c);
    c = _mm_unpacklo_epi16(c, c);
    const __m128i lo = dematt_pair(_mm_unpacklo_epi8(p, zero), _mm_unpacklo_epi8(c, zero), bg16);
    const __m128i hi = dematt_pair(_mm_unpackhi_epi8(p, zero), _mm_unpackhi_epi8(c, zero), bg16);
    // The source's top byte went through the same arithmetic, so it is masked off and replaced by
    // the coverage.
    const __m128i rgb = _mm_and_si128(_mm_packus_epi16(lo, hi), _mm_set1_epi32(0x00FFFFFF));
    const __m128i alpha = _mm_slli_epi32(_mm_and_si128(c, _mm_set1_epi32(0xFF)), 24);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(rgb, alpha));
}

}  // namespace

std::size_t dematt_sse2(const std::uint32_t* px, const std::uint8_t* cov, std::uint32_t* out, std::size_t n,
                        const PremultiplyBackground& bg) noexcept {
    // Arguments run from the highest lane down, so the lanes from the bottom are b, g, r, 0, the
    // byte order of an ARGB word in little-endian memory.
    const __m128i bg16 = _mm_set_epi16(0, static_cast<short>(bg.r), static_cast<short>(bg.g),
                                       static_cast<short>(bg.b), 0, static_cast<short>(bg.r),
                                       static_cast<short>(bg.g), static_cast<short>(bg.b));
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        dematt4(px + i, cov + i, out + i, bg16);
    }
    return i;
}

std::size_t copy_opaque_sse2(const std::uint32_t* px, std::uint32_t* out, std::size_t n) noexcept {
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000U));
    std::size_t i = 0;
    // The bound is tested for the whole step, so nothing past n is read or written; n = 19 stops
    // at 16.
    for (; i + 8 <= n; i += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px + i + 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_or_si128(a, alpha));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 4), _mm_or_si128(b, alpha));
    }
    return i;
}

std::size_t run_of_sse2(const std::uint8_t* cov, std::size_t i, std::size_t n, std::uint8_t value) noexcept {
    const __m128i v = _mm_set1_epi8(static_cast<char>(value));
    while (i + 16 <= n) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cov + i));
        const auto same = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, v)));
        // Bit k of same is set when byte k matches. If only the first three bytes match, the
        // lowest set bit of ~same is bit 3 and the run ends at i + 3.
        if (same != 0xFFFFU) {
            return i + static_cast<std::size_t>(__builtin_ctz(~same));
        }
        i += 16;
    }
    return i;
}

}  // namespace korvex::detail
