#pragma once
// The spine of a run: start-up (X server, connection, the demo's widget list, the selection), the
// loop over the selected widgets with its one retry after an X server death, the report after
// every widget, the progress lines and the summary.

#include <chrono>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "korvex/common/catalog.hpp"
#include "korvex/runner/run_config.hpp"

namespace korvex {

// The demo's "--list" output, decoded lossily, cut at line feeds (a carriage return before one
// dropped; a last piece without one kept as it stands). Never prints, never fails.
[[nodiscard]] std::vector<std::string> split_widget_list(std::string_view output);

// Keeps, in place and in order, the entries whose name equals `name` byte for byte.
void filter_only(std::vector<const WidgetRecord*>& entries, std::string_view name);

// How long the demo's "--list" run may take before it is killed and counts as failed.
inline constexpr std::chrono::seconds LIST_TIME_LIMIT{10};

// The whole program after the arguments have been read: the process's exit status (0, 1 or 2).
[[nodiscard]] int run_main(std::span<const std::string> args);

}  // namespace korvex
