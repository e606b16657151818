// AVX2 form of the ZPixmap conversion. Built with -mavx2 and called only after cpu_has_avx2().
//
// Eight pixels per step: an in-lane shuffle packs each lane's four pixels into its first 12 bytes,
// a cross-lane permute closes the gap, and one 32-byte store writes the 24 bytes plus 8 that the
// next step overwrites. The last pixels, where that store would pass the end, go to the portable
// kernel.

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "capture_kernels.hpp"

namespace korvex::detail {

void zpixmap_avx2(const std::uint8_t* src, std::size_t pixels, bool msb_first, std::uint8_t* dst) noexcept {
    const __m256i lsb = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,  //
                                         2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    const __m256i msb = _mm256_setr_epi8(1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15, -1, -1, -1, -1,  //
                                         1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15, -1, -1, -1, -1);
    const __m256i shuffle = msb_first ? msb : lsb;
    const __m256i compact = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    std::size_t i = 0;
    // A step stores 32 bytes at 3 * i: it stays inside dst while 11 pixels (33 bytes) remain.
    for (; pixels - i >= 11; i += 8) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i * 4));
        const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(v, shuffle), compact);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i * 3), packed);
    }
    zpixmap_portable(src + i * 4, pixels - i, msb_first, dst + i * 3);
}

}  // namespace korvex::detail
