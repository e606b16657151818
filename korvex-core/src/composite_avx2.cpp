// Compiled with -mavx2. Only this file's own functions and intrinsics are used here, so no inline
// function shared with other files gets an AVX2 body that the linker might pick for them.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "composite_kernels.hpp"

namespace korvex::detail {
namespace {

constexpr std::size_t GROUP = 8;
constexpr std::size_t BLOCK = 32;

__m256i load(const std::uint32_t* p) noexcept { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
void store(std::uint32_t* p, __m256i v) noexcept { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

__m256i alpha_mask() noexcept { return _mm256_set1_epi32(static_cast<int>(0xFF000000U)); }
__m256i colour_mask() noexcept { return _mm256_set1_epi32(0x00FFFFFF); }

// Every byte of the pixel: min(255, s + floor(d * ia / 255)) with ia = 255 - the pixel's source
// alpha. floor(v / 255) for every 16-bit v is (v * 0x8081) >> 23, taken as the high half of the
// product shifted by 7; the same quotient as (v >> 8) + 1 where (v >> 8) + (v & 255) > 254.
// The saturating byte add does the clamp of the packed result.
__m256i blend8(__m256i s, __m256i d) noexcept {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i inverse = _mm256_xor_si256(s, _mm256_set1_epi32(-1));
    // 255 - alpha of each pixel, spread over its four 16-bit lanes (0x80 selects a zero byte).
    const __m256i spread_lo = _mm256_setr_epi8(3, -128, 3, -128, 3, -128, 3, -128, 7, -128, 7, -128, 7, -128, 7, -128,
                                               3, -128, 3, -128, 3, -128, 3, -128, 7, -128, 7, -128, 7, -128, 7, -128);
    const __m256i spread_hi = _mm256_setr_epi8(11, -128, 11, -128, 11, -128, 11, -128, 15, -128, 15, -128, 15, -128,
                                               15, -128, 11, -128, 11, -128, 11, -128, 11, -128, 15, -128, 15, -128,
                                               15, -128, 15, -128);
    const __m256i ia_lo = _mm256_shuffle_epi8(inverse, spread_lo);
    const __m256i ia_hi = _mm256_shuffle_epi8(inverse, spread_hi);
    const __m256i v_lo = _mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero), ia_lo);
    const __m256i v_hi = _mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero), ia_hi);
    const __m256i magic = _mm256_set1_epi16(static_cast<short>(0x8081));
    const __m256i q_lo = _mm256_srli_epi16(_mm256_mulhi_epu16(v_lo, magic), 7);
    const __m256i q_hi = _mm256_srli_epi16(_mm256_mulhi_epu16(v_hi, magic), 7);
    return _mm256_adds_epu8(s, _mm256_packus_epi16(q_lo, q_hi));
}

// All alphas 255 / all alphas 0.
bool all_opaque(__m256i s) noexcept { return _mm256_testc_si256(s, alpha_mask()) != 0; }
bool all_clear(__m256i s) noexcept { return _mm256_testz_si256(s, alpha_mask()) != 0; }

// One group of 8 by its own alphas; returns whether it was uniform.
bool group(__m256i s, std::uint32_t* dst) noexcept {
    if (all_opaque(s)) {
        store(dst, _mm256_and_si256(s, colour_mask()));
        return true;
    }
    if (all_clear(s)) {
        return true;
    }
    store(dst, blend8(s, load(dst)));
    return false;
}

}  // namespace

void composite_avx2_raw(std::uint32_t* dst, const std::uint32_t* src, std::size_t n) noexcept {
    std::size_t i = 0;

    if (n >= BLOCK) {
        // Classification pays only where uniform areas exist; three mixed blocks in a row before
        // any uniform block or group means the source is noise, so it is blended as it comes.
        unsigned mixed = 0;
        bool seen_uniform = false;
        for (; i + BLOCK <= n; i += BLOCK) {
            const __m256i s0 = load(src + i);
            const __m256i s1 = load(src + i + 8);
            const __m256i s2 = load(src + i + 16);
            const __m256i s3 = load(src + i + 24);
            if (all_opaque(_mm256_and_si256(_mm256_and_si256(s0, s1), _mm256_and_si256(s2, s3)))) {
                const __m256i rgb = colour_mask();
                store(dst + i, _mm256_and_si256(s0, rgb));
                store(dst + i + 8, _mm256_and_si256(s1, rgb));
                store(dst + i + 16, _mm256_and_si256(s2, rgb));
                store(dst + i + 24, _mm256_and_si256(s3, rgb));
                mixed = 0;
                seen_uniform = true;
                continue;
            }
            if (all_clear(_mm256_or_si256(_mm256_or_si256(s0, s1), _mm256_or_si256(s2, s3)))) {
                mixed = 0;
                seen_uniform = true;
                continue;
            }
            ++mixed;
            if (mixed >= 3 && !seen_uniform) {
                for (; i + GROUP <= n; i += GROUP) {
                    store(dst + i, blend8(load(src + i), load(dst + i)));
                }
                composite_scalar_raw(dst + i, src + i, n - i);
                return;
            }
            // Every group is handled, whatever the earlier ones were: no short-circuit.
            const bool u0 = group(s0, dst + i);
            const bool u1 = group(s1, dst + i + 8);
            const bool u2 = group(s2, dst + i + 16);
            const bool u3 = group(s3, dst + i + 24);
            if (u0 | u1 | u2 | u3) {
                seen_uniform = true;
            }
        }
    }
    for (; i + GROUP <= n; i += GROUP) {
        group(load(src + i), dst + i);
    }
    composite_scalar_raw(dst + i, src + i, n - i);
}

}  // namespace korvex::detail
