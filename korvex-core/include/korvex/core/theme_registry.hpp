#pragma once
// A list of named themes (font family, resolved font, four packed colours, two metrics) with one
// of them current. While a current ThemeSpec is set, entries added under the names "dark" and
// "default" take their colours from it. No operation fails: unmatched names and out-of-range
// indices fall back to the current theme, or to the empty Theme in an empty registry.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvex/core/font_metrics.hpp"
#include "korvex/core/rgb.hpp"

namespace korvex {

struct Theme {
    std::string font_family;  // handed to the font loader by ThemeRegistry::resolve_font
    std::string name;         // compared byte for byte
    std::optional<FontMetrics> font;
    std::array<std::uint32_t, 4> colors{};  // packed 0x00RRGGBB
    std::int32_t first_metric = 0;          // never below 0
    std::int32_t second_metric = 1;         // never below 1

    // Characters times the font's advance, or times 8 without a font; wrapping.
    [[nodiscard]] std::int32_t text_width(std::string_view text) const;
};

// Called with a font family name; none when that family cannot be loaded.
using FontLoader = std::function<std::optional<FontMetrics>(std::string_view family)>;

struct ThemeRegistry {
    std::vector<Theme> themes;  // in the order added
    // Index of the current theme. May point past the end after removals; current() repairs it.
    std::size_t current_index = 0;

    // Appends a theme (names need not be unique); metrics are raised to at least 0 and 1. Under
    // a current ThemeSpec, "dark" takes its background, border, muted and foreground and
    // "default" its surface, border, foreground and foreground, whatever was passed. Returns 0.
    std::int32_t add(std::string_view name, Rgb c0, Rgb c1, Rgb c2, Rgb c3, std::int32_t first,
                     std::int32_t second, std::string_view family);
    // add(name, c0, c1, c1, black, ...).
    std::int32_t add_two_colors(std::string_view name, Rgb c0, Rgb c1, std::int32_t first, std::int32_t second,
                                std::string_view family);
    // Removes the first theme of that name: 0, or -1 when there is none. The current index is
    // pulled back onto the last theme when it would point past the end of a non-empty list.
    std::int32_t remove(std::string_view name);
    // Gives the first theme of that name a font: true when it has one already, else the loader is
    // tried with its family (unless empty), then "fixed", then "helvetica". False when there is no
    // such theme (the loader is not called) or every attempt failed.
    bool resolve_font(std::string_view name, const FontLoader& loader);

    // Copies. get falls back to current() for an index out of range, get_by_name for an unknown
    // name; current() gives the empty Theme in an empty registry and otherwise first resets an
    // index past the end to 0.
    [[nodiscard]] Theme get(std::int32_t index);
    [[nodiscard]] Theme current();
    [[nodiscard]] Theme get_by_name(std::string_view name);
    // Makes the first theme of that name current and returns its index; -1 (nothing changed)
    // when there is none.
    std::int32_t select(std::string_view name);
    // current() for an empty name, else get_by_name(name).
    [[nodiscard]] Theme find_or_current(std::string_view name);

private:
    [[nodiscard]] std::vector<Theme>::iterator find(std::string_view name);
};

}  // namespace korvex
