#include "korvex/common/zpixmap.hpp"

#include <endian.h>

#include <cstring>

#include "korvex/core/accel.hpp"
#include "korvex/core/internal_error.hpp"
#include "capture_kernels.hpp"

namespace korvex {

namespace detail {

namespace {

// Each group is read as one little-endian word, so that the byte stores cannot force the source
// to be read again; R, G and B are the bit offsets of red, green and blue inside that word.
template <unsigned R, unsigned G, unsigned B>
void convert(const std::uint8_t* src, std::size_t pixels, std::uint8_t* dst) noexcept {
    for (std::size_t i = 0; i < pixels; ++i, src += 4, dst += 3) {
        std::uint32_t v = 0;
        std::memcpy(&v, src, 4);
        v = le32toh(v);
        dst[0] = static_cast<std::uint8_t>(v >> R);
        dst[1] = static_cast<std::uint8_t>(v >> G);
        dst[2] = static_cast<std::uint8_t>(v >> B);
    }
}

}  // namespace

void zpixmap_portable(const std::uint8_t* src, std::size_t pixels, bool msb_first, std::uint8_t* dst) noexcept {
    if (msb_first) {
        convert<8, 16, 24>(src, pixels, dst);  // bytes 1, 2, 3
    } else {
        convert<16, 8, 0>(src, pixels, dst);  // bytes 2, 1, 0
    }
}

}  // namespace detail

namespace {

std::size_t checked_pixels(std::span<const std::uint8_t> src, std::span<std::uint8_t> dst) {
    const std::size_t pixels = src.size() / 4;
    verify(dst.size() == pixels * 3, "zpixmap_to_rgb: destination size does not match the pixel count");
    return pixels;
}

}  // namespace

void zpixmap_to_rgb_scalar(std::span<const std::uint8_t> src, ImageByteOrder order, std::span<std::uint8_t> dst) {
    const std::size_t pixels = checked_pixels(src, dst);
    detail::zpixmap_portable(src.data(), pixels, order == ImageByteOrder::msb_first, dst.data());
}

void zpixmap_to_rgb(std::span<const std::uint8_t> src, ImageByteOrder order, std::span<std::uint8_t> dst) {
    const std::size_t pixels = checked_pixels(src, dst);
    const bool msb_first = order == ImageByteOrder::msb_first;
    if (cpu_has_avx2()) {
        detail::zpixmap_avx2(src.data(), pixels, msb_first, dst.data());
    } else {
        detail::zpixmap_portable(src.data(), pixels, msb_first, dst.data());
    }
}

}  // namespace korvex
