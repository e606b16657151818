#pragma once
// The built-in widget catalogue: one record per widget that the demo program can show, in a fixed
// order. The table is constant data, built at compile time; nothing changes or sorts it at run time,
// and any thread may read it at any time.

#include <cstddef>
#include <optional>
#include <string_view>

#include "korvex/common/catalog_table.hpp"

namespace korvex {

// The record whose name equals `name` byte for byte (no case folding, no trimming, no prefix
// match), or nullptr when there is none.
[[nodiscard]] const WidgetRecord* find_widget(std::string_view name) noexcept;

// The position of the record named `name`, equal to its `index`, or nothing.
[[nodiscard]] std::optional<std::size_t> widget_index(std::string_view name) noexcept;

}  // namespace korvex
