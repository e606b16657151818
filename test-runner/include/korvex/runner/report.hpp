#pragma once
// The CSV report and the console lines of a run: quoting, the report text (rebuilt whole after
// every widget), the progress line and the summary, and the fixed-point number forms they use.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "korvex/core/error.hpp"
#include "korvex/runner/run_config.hpp"

namespace korvex {

inline constexpr std::string_view REPORT_HEADER =
    "name,build,draw,hover,click,key,exit,notes,modal_pct,distinct,hover_diff,pressed_diff,released_diff,key_diff";

// A field with a comma, a double quote or a line feed goes in double quotes with its quotes
// doubled; every other field (a carriage return included) is written as it is.
[[nodiscard]] std::string csv_quote(std::string_view field);

// `value` in fixed-point notation with `digits` digits after the point, correctly rounded from the
// double's exact value with an exact half going to the even digit ("{:.1}", "{:.0}").
[[nodiscard]] std::string format_fixed(double value, int digits);

// The header line and one line per row, each ending in a line feed.
[[nodiscard]] std::string report_text(std::span<const ResultRow> rows);

// Creates the parent folder (a failure ignored), then writes the whole text so that the file holds
// either the new text or the old one, never a part: a new file ".<name>.XXXXXX" (six random letters
// and digits) in the same folder, renamed over `out`. A report that exists keeps its permission
// bits (and its owner, where we may give a file away); a new one gets 0644 less the umask, and so
// does one that replaces a file another user left in a shared sticky folder (rewrite_in_place.hpp),
// which is not theirs to read or change. A symbolic link, at `out` or at a folder on the way, is
// followed only where nobody else can have planted it (link_rule.hpp): then the link stays a link
// and the file at the end of its chain (created where the link dangles) is the one replaced; any
// other link fails with "Too many levels of symbolic links" (ELOOP), and nothing it names is
// opened, made or cut. Where no file can be made in that folder, or the one there cannot be
// replaced, the text is written over the old in place (rewrite_in_place.hpp): its space is reserved
// first, so a full disk fails ("No space left on device") with the old report whole, and a file
// that another name also leads to (a planted hard link) is refused with "Too many links". Anything
// that is not a regular file (a FIFO, /dev/stdout, a device) is written directly, opened without
// blocking: a FIFO without a reader fails at once; one that another user may have put there
// (theirs, in a folder others can write) is refused with "Permission denied". A name ending in "/"
// names a folder: only the folder that holds it is made, and the write fails as the system says. On
// a failure the temporary file is gone and the previous report is untouched; the error is the
// operating system's text. SIGTERM, SIGINT and SIGHUP are held back while the temporary file
// exists, and while a regular file is written in place. A terminal given as `out` never becomes the
// runner's controlling terminal.
[[nodiscard]] Result<void> write_report(const std::filesystem::path& out, std::span<const ResultRow> rows);

[[nodiscard]] std::size_t count_pass_build_draw_exit(std::span<const ResultRow> rows) noexcept;

// The name of every row that fails build, draw or exit, in row order.
[[nodiscard]] std::vector<std::string> failing_names(std::span<const ResultRow> rows);

// Whole seconds plus nanoseconds over 1e9, as a double.
[[nodiscard]] double elapsed_seconds(std::chrono::steady_clock::duration elapsed) noexcept;

// "[i/n] Ns elapsed; build+draw+exit PASS so far: K", no line feed.
[[nodiscard]] std::string progress_line(std::uint64_t i, std::uint64_t n, double elapsed,
                                        std::span<const ResultRow> rows);

// The summary lines after the loop, each ending in a line feed.
[[nodiscard]] std::string summary_text(std::uint64_t n, double elapsed, std::span<const ResultRow> rows,
                                       const std::filesystem::path& out);

}  // namespace korvex
