#pragma once
// The common library's two built-in X11 themes, "default" and "dark", and a list that selects or
// finds one by its exact name. Nothing ties them to the core library's themes.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace korvex {

struct X11ThemeColor {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    friend constexpr bool operator==(const X11ThemeColor&, const X11ThemeColor&) = default;
};

struct X11Theme {
    std::string_view name;
    std::string_view font_pattern;  // an XLFD pattern
    std::uint16_t first_metric = 0;
    std::uint16_t second_metric = 0;
    std::array<X11ThemeColor, 4> colors{};
};

inline constexpr std::array<X11Theme, 2> X11_THEMES = {{
    {"default", "-misc-fixed-medium-r-normal--13-*", 6, 1, {{{225, 225, 225}, {120, 120, 120}, {60, 60, 60}, {20, 20, 20}}}},
    {"dark", "-misc-fixed-medium-r-normal--13-*", 6, 1, {{{45, 45, 48}, {20, 20, 22}, {200, 200, 200}, {240, 240, 240}}}},
}};

struct X11ThemeList {
    std::vector<X11Theme> themes;
    std::size_t selected = 0;

    // The two built-in themes in table order, "default" selected.
    [[nodiscard]] static X11ThemeList builtin();
    // Byte-for-byte name match; the first match becomes selected. False (and no change) without one.
    bool select(std::string_view name);
    [[nodiscard]] std::optional<X11Theme> find(std::string_view name) const;
};

}  // namespace korvex
