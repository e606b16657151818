#pragma once
// The test of one catalogue entry against the demo program: build check, start, window search,
// draw, then hover, click, key and exit. It never fails: whatever goes wrong becomes a verdict and
// a note of the returned row, and every process it started has been waited for when it returns.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvex/common/catalog.hpp"
#include "korvex/common/posix.hpp"
#include "korvex/common/rgb_image.hpp"
#include "korvex/common/x11_conn.hpp"
#include "korvex/runner/listed_names.hpp"
#include "korvex/runner/run_config.hpp"

namespace korvex {

[[nodiscard]] ResultRow test_widget(const RunConfig& config, const X11Conn& conn, const WidgetRecord& record,
                                    const std::filesystem::path& stderr_folder, const ListedNames& listed);

// --- pieces with rules of their own, exposed for tests ---

// The widget box in root coordinates and the capture size, from the window's rectangle (or the
// fall-back values when it could not be read).
struct WidgetBox {
    std::int32_t x0 = 0;
    std::int32_t y0 = 0;
    std::uint32_t bw = 0;
    std::uint32_t bh = 0;
    std::int32_t cx = 0;
    std::int32_t cy = 0;
    std::uint16_t cw = 0;
    std::uint16_t ch = 0;

    friend bool operator==(const WidgetBox&, const WidgetBox&) = default;
};
[[nodiscard]] WidgetBox widget_box(const std::optional<WindowRect>& rect, std::uint16_t width,
                                   std::uint16_t height) noexcept;

// The k-th point (1..8) of the hover sweep along the box's diagonal.
[[nodiscard]] std::pair<std::int32_t, std::int32_t> sweep_point(const WidgetBox& box, std::uint32_t k) noexcept;

struct Verdict {
    std::string_view verdict;
    std::string note;  // empty: no note

    friend bool operator==(const Verdict&, const Verdict&) = default;
};
[[nodiscard]] Verdict draw_verdict(const LumaStats& stats);
[[nodiscard]] Verdict hover_verdict(std::int64_t changed);
// pressed and released are -1 when their capture failed.
[[nodiscard]] Verdict click_verdict(std::int64_t pressed, std::int64_t released);

// Runs xdotool with `args` and DISPLAY set to `display`, waiting for it without a time limit.
// Its standard output, decoded lossily, or nothing when it could not be started.
std::optional<std::string> run_xdotool(std::string_view display, std::vector<std::string> args);

// Makes the per-widget standard-error folder, private to the user when the runner creates it. The
// folders on the way are made and looked up under the link rule (link_rule.hpp): where that refuses
// a link, nothing is made.
void create_stderr_folder(const std::filesystem::path& folder);

// Creates or empties "<name>.stderr" in `folder` without following a symbolic link at the folder
// or the file (links on the way to the folder under the link rule), opened for blocking writes.
// Nothing (an invalid Fd) when the folder is not privately ours or the file cannot be created, is
// not a regular file, or has more than one hard link; then it is left as it was.
[[nodiscard]] posix::Fd open_stderr_file(const std::filesystem::path& folder, std::string_view name);

}  // namespace korvex
