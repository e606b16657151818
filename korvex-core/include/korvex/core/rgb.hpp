#pragma once
// The core library's colour: three signed channels carried unclamped through all arithmetic and
// clamped to 0..255 only when packed into a 0x00RRGGBB word.

#include <algorithm>
#include <cstdint>

namespace korvex {

struct Rgb {
    std::int32_t r = 0;
    std::int32_t g = 0;
    std::int32_t b = 0;

    friend constexpr bool operator==(const Rgb&, const Rgb&) = default;

    // Each channel clamped to 0..255, then r << 16 | g << 8 | b.
    [[nodiscard]] constexpr std::uint32_t to_packed() const noexcept {
        return clamp_channel(r) << 16 | clamp_channel(g) << 8 | clamp_channel(b);
    }

    // The channels of a 0x00RRGGBB word; the top byte is ignored.
    [[nodiscard]] static constexpr Rgb from_packed(std::uint32_t word) noexcept {
        return {static_cast<std::int32_t>(word >> 16 & 0xFF), static_cast<std::int32_t>(word >> 8 & 0xFF),
                static_cast<std::int32_t>(word & 0xFF)};
    }

    // Each channel moved towards 0 (darken) or 255 (lighten) by the fraction t, clamped to [0, 1],
    // and rounded; the result is not clamped further. A NaN t gives (0, 0, 0).
    [[nodiscard]] Rgb darken(float t) const noexcept;
    [[nodiscard]] Rgb lighten(float t) const noexcept;

    // A channel clamped to 0..255.
    [[nodiscard]] static constexpr std::uint32_t clamp_channel(std::int32_t c) noexcept {
        return static_cast<std::uint32_t>(std::clamp(c, 0, 255));
    }
};

}  // namespace korvex
