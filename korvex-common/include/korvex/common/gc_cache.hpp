#pragma once
// The pure parts of the colour and graphics-context caches (X11Conn::pixel_for, X11Conn::put_image
// and their neighbours are declared in x11_conn.hpp): the root-visual probe and the conversion of
// R, G, B, X bytes into server pixels of either image byte order.

#include <bit>
#include <cstdint>
#include <span>
#include <vector>

#include <xcb/xcb.h>

#include "korvex/common/draw_state.hpp"
#include "korvex/common/x11_conn.hpp"

namespace korvex {

// Exactly eight adjacent set bits.
[[nodiscard]] constexpr bool mask_is_eight_bits(std::uint32_t mask) noexcept {
    return std::popcount(mask) == 8 && mask == (0xFFU << std::countr_zero(mask));
}

// The probe from a visual's class and masks: usable for TrueColor (4) or DirectColor (5) with three
// eight-bit masks.
[[nodiscard]] VisualProbe probe_visual(std::uint8_t visual_class, std::uint32_t red_mask, std::uint32_t green_mask,
                                       std::uint32_t blue_mask) noexcept;

// The root visual of `screen` looked up among its allowed depths; unusable when it is missing.
[[nodiscard]] VisualProbe probe_root_visual(const xcb_screen_t& screen) noexcept;

// (r << s_red) | (g << s_green) | (b << s_blue), s being each mask's trailing zero count.
[[nodiscard]] constexpr std::uint32_t pixel_from_masks(const VisualProbe& probe, std::uint8_t r, std::uint8_t g,
                                                       std::uint8_t b) noexcept {
    return static_cast<std::uint32_t>(r) << std::countr_zero(probe.red_mask) |
           static_cast<std::uint32_t>(g) << std::countr_zero(probe.green_mask) |
           static_cast<std::uint32_t>(b) << std::countr_zero(probe.blue_mask);
}

// Replaces `out` by the pixels of `rgbx` (groups of R, G, B, ignored; a short tail is dropped):
// 0, R, G, B for MSBFirst and B, G, R, 0 for LSBFirst.
void rgbx_to_image_bytes(std::span<const std::uint8_t> rgbx, ImageByteOrder order, std::vector<std::uint8_t>& out);

// Whether AMBRIT_NO_GC_POOL is present (any value), asked once per process.
[[nodiscard]] bool gc_pool_switched_off();

}  // namespace korvex
