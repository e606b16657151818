#include "korvex/core/composite.hpp"

#include <algorithm>
#include <cstddef>

#include "korvex/core/accel.hpp"
#include "korvex/core/internal_error.hpp"
#include "composite_kernels.hpp"

namespace korvex {

void composite_over(std::span<std::uint32_t> dst, std::span<const std::uint32_t> src) {
#if !defined(KORVEX_PORTABLE)
    // The processor is asked only once SIMD is allowed at all.
    if (simd_allowed() && cpu_has_avx2()) {
        composite_over_avx2(dst, src);
        return;
    }
#endif
    composite_over_scalar(dst, src);
}

void composite_over_scalar(std::span<std::uint32_t> dst, std::span<const std::uint32_t> src) noexcept {
    detail::composite_scalar_raw(dst.data(), src.data(), std::min(dst.size(), src.size()));
}

void composite_over_avx2(std::span<std::uint32_t> dst, std::span<const std::uint32_t> src) noexcept {
#if defined(KORVEX_PORTABLE)
    static_cast<void>(dst);
    static_cast<void>(src);
    unreachable("composite_over_avx2 in a portable build, where cpu_has_avx2() is false");
#else
    detail::composite_avx2_raw(dst.data(), src.data(), std::min(dst.size(), src.size()));
#endif
}

void detail::composite_scalar_raw(std::uint32_t* d, const std::uint32_t* s, std::size_t n) noexcept {
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t sw = s[i];
        const std::uint32_t a = sw >> 24;
        if (a == 0) {
            d[i] &= 0x00FFFFFFU;
            continue;
        }
        if (a == 255) {
            d[i] = sw & 0x00FFFFFFU;
            continue;
        }
        const std::uint32_t ia = 255 - a;
        const std::uint32_t dw = d[i];
        std::uint32_t out = 0;
        for (unsigned shift = 0; shift <= 16; shift += 8) {
            // floor(t / 255) by the shift form, exact for every t up to 65025.
            const std::uint32_t t = ((dw >> shift) & 0xFF) * ia;
            const std::uint32_t sum = ((sw >> shift) & 0xFF) + ((t + (t >> 8) + 1) >> 8);
            // A source that is not premultiplied could overflow a byte; saturate as the SIMD
            // routine does rather than carry into the neighbouring channel.
            out |= std::min(sum, 255U) << shift;
        }
        d[i] = out;
    }
}

}  // namespace korvex
