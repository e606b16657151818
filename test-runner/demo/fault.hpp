#pragma once
// Misbehaviour on request, so that the runner's verdicts can be produced on purpose.
//
// KORVEX_DEMO_FAULT holds one or more of the values below, separated by commas. A widget fault
// applies to every widget, or only to the one named by KORVEX_DEMO_FAULT_WIDGET when that is set;
// the --list faults ignore KORVEX_DEMO_FAULT_WIDGET, except list-omit, which leaves that name out.
// An unknown or malformed value is reported on stderr and the demo exits 2, so that a typo in a
// test cannot pass for a working fault.
//
// Start and draw:
//   exit:N              exit with code N (0..255) at start, before connecting
//   no-window           connect but create no window; wait until killed
//   no-map              create the titled window but keep it unmapped (captures of it fail)
//   map-delay:MS        wait MS milliseconds (0..60000) before creating the window
//   blank               never draw anything into the window
// Hover and click (the runner compares every capture with the first one):
//   no-hover            no hover highlight
//   no-click            a press only drops the hover highlight: the window looks as it did at first
//   click-minimal       a press drops the hover highlight and shows a 30-pixel mark
//   click-release-only  a press drops the hover highlight; only the release shows a change
//   unmap-on-hover      the first pointer motion over the widget unmaps the window
//   unmap-on-click      a button press unmaps the window
//   crash-on-click      abort() on a button press
// Keys:
//   no-key              keys change nothing
//   crash-on-key        abort() on the first key press
// Close:
//   ignore-close        WM_DELETE_WINDOW is ignored
//   close-exit:N        exit with code N (0..255) on WM_DELETE_WINDOW
//   close-delay:MS      exit 0 only MS milliseconds (0..60000) after WM_DELETE_WINDOW
// --list:
//   list-fail           print nothing and exit 1
//   list-crlf           end every line with a carriage return and a line feed
//   list-invalid-utf8   add a line holding a 0xFF byte after the names
//   list-omit           leave out KORVEX_DEMO_FAULT_WIDGET's name (every name when it is unset)
//   list-flood          print the names over and over, about 50 MB in all
//   list-hang           print the names, then do not exit
//
// Whatever would wait forever (no-window, ignore-close, list-hang) gives up after 60 s and exits
// 0, so that a demo nobody kills does not linger.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "korvex/core/error.hpp"

namespace korvex::demo {

enum class ClickFault : std::uint8_t { none, no_response, minimal, release_only, unmap, crash };

struct DemoFaults {
    // start and draw
    std::optional<std::uint8_t> exit_at_start;
    bool no_window = false;
    bool no_map = false;
    std::chrono::milliseconds map_delay{0};
    bool blank = false;
    // input
    bool no_hover = false;
    bool unmap_on_hover = false;
    ClickFault click = ClickFault::none;
    bool no_key = false;
    bool crash_on_key = false;
    // close
    bool ignore_close = false;
    std::uint8_t close_exit = 0;
    std::chrono::milliseconds close_delay{0};
    // --list
    bool list_fail = false;
    bool list_crlf = false;
    bool list_invalid_utf8 = false;
    bool list_omit = false;
    bool list_flood = false;
    bool list_hang = false;
};

// How long anything that would wait forever waits.
inline constexpr std::chrono::seconds GIVE_UP_AFTER{60};

// Parses a comma-separated list of values; the empty text is no fault. Error: "unknown fault '{}'"
// or "bad number in fault '{}'".
[[nodiscard]] Result<DemoFaults> parse_faults(std::string_view spec);

// The faults from the environment as they apply to a run for `widget` (empty for --list): none
// when KORVEX_DEMO_FAULT_WIDGET names another widget.
[[nodiscard]] Result<DemoFaults> faults_from_env(std::string_view widget);

// KORVEX_DEMO_FAULT_WIDGET, when set.
[[nodiscard]] std::optional<std::string_view> fault_widget();

}  // namespace korvex::demo
