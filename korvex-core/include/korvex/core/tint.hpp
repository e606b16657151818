#pragma once
// The calling thread's tint colour: optional, stored packed, so it reads back clamped to 0..255.

#include <optional>

#include "korvex/core/rgb.hpp"

namespace korvex {

[[nodiscard]] std::optional<Rgb> tint_color() noexcept;
void set_tint_color(std::optional<Rgb> colour) noexcept;

}  // namespace korvex
