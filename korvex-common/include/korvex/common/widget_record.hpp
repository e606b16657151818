#pragma once
// One record of the built-in widget catalogue (catalog.hpp).

#include <cstdint>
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

}  // namespace korvex
