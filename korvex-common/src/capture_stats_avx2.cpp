// AVX2 forms of the capture statistics' kernels. Built with -mavx2 and called only after
// cpu_has_avx2(); nothing here may be an inline function shared with other translation units, since
// the linker could then pick this AVX2 copy for callers on any processor.
//
// Eight pixels (24 bytes) are read as two 16-byte loads at offsets 0 and 12, so that each 128-bit
// lane holds four whole pixels in its first 12 bytes; in-lane shuffles then spread the channels to
// 16-bit words for _mm256_madd_epi16. The last pixels, where a load would read past the image, go
// to the portable kernel.

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "capture_kernels.hpp"

namespace korvex::detail {
namespace {

// Whole 8-pixel groups may be loaded while this many pixels remain: a group reads 28 bytes.
constexpr std::size_t GROUP_SLACK = 10;

__m256i load8(const std::uint8_t* p) {
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}

// 299 r + 587 g + 114 b of eight pixels as 32-bit lanes (pixel order 0-3 low lane, 4-7 high lane).
__m256i weighted(__m256i v) {
    const __m256i rg = _mm256_setr_epi8(0, -1, 1, -1, 3, -1, 4, -1, 6, -1, 7, -1, 9, -1, 10, -1,  //
                                        0, -1, 1, -1, 3, -1, 4, -1, 6, -1, 7, -1, 9, -1, 10, -1);
    const __m256i b = _mm256_setr_epi8(2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1,  //
                                       2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1);
    const __m256i w_rg = _mm256_set1_epi32(299 | (587 << 16));
    const __m256i w_b = _mm256_set1_epi32(114);
    return _mm256_add_epi32(_mm256_madd_epi16(_mm256_shuffle_epi8(v, rg), w_rg),
                            _mm256_madd_epi16(_mm256_shuffle_epi8(v, b), w_b));
}

// Sum of the eight 32-bit lanes of per-lane counters.
std::uint64_t lane_sum(__m256i counts) {
    alignas(32) std::uint32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), counts);
    std::uint64_t sum = 0;
    for (const std::uint32_t c : lanes) sum += c;
    return sum;
}

// Per-lane 32-bit counters gain at most one per group; flushing them this often keeps them exact.
constexpr std::size_t GROUPS_PER_FLUSH = std::size_t{1} << 30;

// Sixteen weighted sums (two groups of eight) to sixteen lumas in 16-bit lanes: n / 1000 as
// ((n >> 3) * 33555) >> 22, exact for every n up to 255000 (proved in capture_stats.cpp). The
// packs interleave the pixels' order, which a histogram does not mind.
__m256i luma16(__m256i s0, __m256i s1) {
    const __m256i packed = _mm256_packus_epi32(_mm256_srli_epi32(s0, 3), _mm256_srli_epi32(s1, 3));
    return _mm256_srli_epi16(_mm256_mulhi_epu16(packed, _mm256_set1_epi16(static_cast<short>(33555))), 6);
}

}  // namespace

std::uint64_t diff_count_avx2(const std::uint8_t* a, const std::uint8_t* b, std::size_t pixels) noexcept {
    const __m256i threshold = _mm256_set1_epi32(30999);
    std::uint64_t changed = 0;
    std::size_t i = 0;
    while (pixels - i >= GROUP_SLACK) {
        __m256i counts = _mm256_setzero_si256();
        for (std::size_t groups = 0; pixels - i >= GROUP_SLACK && groups < GROUPS_PER_FLUSH; ++groups, i += 8) {
            const __m256i va = load8(a + i * 3);
            const __m256i vb = load8(b + i * 3);
            const __m256i d = _mm256_or_si256(_mm256_subs_epu8(va, vb), _mm256_subs_epu8(vb, va));
            // A changed pixel's lane is all ones, i.e. -1: subtracting it counts it.
            counts = _mm256_sub_epi32(counts, _mm256_cmpgt_epi32(weighted(d), threshold));
        }
        changed += lane_sum(counts);
    }
    return changed + diff_count_portable(a + i * 3, b + i * 3, pixels - i);
}

void luma_histogram_avx2(const std::uint8_t* rgb, std::size_t pixels, std::uint64_t* histogram) noexcept {
    // Blocks of 32 lumas; a block of one luma (most of a widget's background) is one addition,
    // the others go to four tables so that repeated lumas do not serialise on one counter.
    std::uint64_t tables[4][256] = {};
    alignas(32) std::uint8_t block[32];
    std::size_t i = 0;
    for (; pixels - i >= 24 + GROUP_SLACK; i += 32) {
        const std::uint8_t* p = rgb + i * 3;
        const __m256i l01 = luma16(weighted(load8(p)), weighted(load8(p + 24)));
        const __m256i l23 = luma16(weighted(load8(p + 48)), weighted(load8(p + 72)));
        const __m256i lumas = _mm256_packus_epi16(l01, l23);
        const __m256i first = _mm256_broadcastb_epi8(_mm256_castsi256_si128(lumas));
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(lumas, first)) == -1) {
            histogram[static_cast<std::uint8_t>(_mm256_extract_epi8(lumas, 0))] += 32;
            continue;
        }
        _mm256_store_si256(reinterpret_cast<__m256i*>(block), lumas);
        for (std::size_t k = 0; k < 32; k += 4) {
            ++tables[0][block[k]];
            ++tables[1][block[k + 1]];
            ++tables[2][block[k + 2]];
            ++tables[3][block[k + 3]];
        }
    }
    for (std::size_t l = 0; l < 256; ++l) {
        histogram[l] += tables[0][l] + tables[1][l] + tables[2][l] + tables[3][l];
    }
    luma_histogram_portable(rgb + i * 3, pixels - i, histogram);
}

std::uint64_t non_white_avx2(const std::uint8_t* rgb, std::size_t pixels) noexcept {
    // 250 - byte, saturated, is non-zero exactly for a byte below 250; a pixel is white when its
    // three such bytes, gathered into one 32-bit lane with a zero top byte, are all zero.
    const __m256i limit = _mm256_set1_epi8(static_cast<char>(250));
    const __m256i gather = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                                            0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m256i zero = _mm256_setzero_si256();
    std::uint64_t white = 0;
    std::size_t i = 0;
    while (pixels - i >= GROUP_SLACK) {
        __m256i counts = _mm256_setzero_si256();
        for (std::size_t groups = 0; pixels - i >= GROUP_SLACK && groups < GROUPS_PER_FLUSH; ++groups, i += 8) {
            const __m256i below = _mm256_shuffle_epi8(_mm256_subs_epu8(limit, load8(rgb + i * 3)), gather);
            counts = _mm256_sub_epi32(counts, _mm256_cmpeq_epi32(below, zero));
        }
        white += lane_sum(counts);
    }
    return (i - white) + non_white_portable(rgb + i * 3, pixels - i);
}

}  // namespace korvex::detail
