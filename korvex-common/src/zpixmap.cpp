#include "korvex/common/zpixmap.hpp"

#include "korvex/core/internal_error.hpp"

namespace korvex {

void zpixmap_to_rgb_scalar(std::span<const std::uint8_t> src, ImageByteOrder order, std::span<std::uint8_t> dst) {
    const std::size_t pixels = src.size() / 4;
    verify(dst.size() == pixels * 3, "zpixmap_to_rgb: destination size does not match the pixel count");
    const std::uint8_t* s = src.data();
    std::uint8_t* d = dst.data();
    if (order == ImageByteOrder::lsb_first) {
        for (std::size_t i = 0; i < pixels; ++i, s += 4, d += 3) {
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
        }
    } else {
        for (std::size_t i = 0; i < pixels; ++i, s += 4, d += 3) {
            d[0] = s[1];
            d[1] = s[2];
            d[2] = s[3];
        }
    }
}

void zpixmap_to_rgb(std::span<const std::uint8_t> src, ImageByteOrder order, std::span<std::uint8_t> dst) {
    zpixmap_to_rgb_scalar(src, order, dst);
}

}  // namespace korvex
