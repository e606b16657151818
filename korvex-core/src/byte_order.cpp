#include "korvex/core/byte_order.hpp"

#include <bit>
#include <cstddef>
#include <cstring>

#include "korvex/core/internal_error.hpp"
#include "byte_order_kernel.hpp"

namespace korvex {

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
#if !defined(KORVEX_PORTABLE)
    i = detail::copy_swapped_sse2(out, in, n);
#endif
    for (; i < n; ++i) {
        const std::uint32_t w = std::byteswap(in[i]);
        std::memcpy(out + 4 * i, &w, 4);
    }
}

}  // namespace korvex
