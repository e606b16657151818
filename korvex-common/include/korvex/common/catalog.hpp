#pragma once
// The built-in widget catalogue: one record per widget that the demo program can show, in a fixed
// order. The table is constant data, built at compile time; nothing changes or sorts it at run time,
// and any thread may read it at any time.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace korvex {

struct WidgetRecord {
    std::string_view name;   // unique, letters and digits only; the demo's argument and window title
    std::string_view group;  // "Gtk", "Ind", "Inst", "Stock", "T" or "K", also the start of the name
    std::uint64_t index;     // position in WIDGET_CATALOG
    std::uint64_t kind;      // 0 to 10: windows, containers, buttons, displays, editors, choosers,
                             // lists, menus, other, chart indicators, instruments
    std::uint16_t width;     // default size in pixels
    std::uint16_t height;
};

inline constexpr std::size_t WIDGET_COUNT = 563;

}  // namespace korvex

#include "korvex/common/catalog_table.hpp"

namespace korvex {

// The record whose name equals `name` byte for byte (no case folding, no trimming, no prefix
// match), or nullptr when there is none.
[[nodiscard]] const WidgetRecord* find_widget(std::string_view name) noexcept;

// The position of the record named `name`, equal to its `index`, or nothing.
[[nodiscard]] std::optional<std::size_t> widget_index(std::string_view name) noexcept;

}  // namespace korvex
