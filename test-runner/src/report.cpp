#include "korvex/runner/report.hpp"

#include <array>
#include <cerrno>
#include <charconv>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "korvex/common/link_rule.hpp"
#include "korvex/common/posix.hpp"
#include "korvex/common/rewrite_in_place.hpp"
#include "korvex/core/internal_error.hpp"
#include "korvex/runner/stop_signals.hpp"
#include "replace_file.hpp"

namespace korvex {
namespace {

std::size_t count_exact(std::span<const ResultRow> rows, std::string ResultRow::*field) noexcept {
    std::size_t n = 0;
    for (const auto& row : rows) {
        n += (row.*field == PASS) ? 1U : 0U;
    }
    return n;
}

// Written into what stands at the name. A regular file of one link is written over with the stop
// signals held, its space reserved before its old text is given up, so that neither a stop nor a
// full disk leaves it cut. A FIFO or device is written into only where nobody else can have put it.
Result<void> write_in_place(const WritePlace& place, std::string_view text) {
    OpenedForWriting opened = TRY(open_for_writing(place, O_WRONLY, 0644));
    if (!S_ISREG(opened.info.st_mode)) {
        TRY_VOID(check_special_unplanted(place, opened.info));
        TRY_VOID(posix::write_all(opened.fd.get(), text));
        return opened.fd.close();
    }
    TRY_VOID(check_rewritable(place, opened.info));
    const StopSignalsBlocked held;
    TRY_VOID(rewrite_contents(opened.fd.get(), text));
    return opened.fd.close();
}

// The old file's permission bits (and its owner, where we may; not another user's planted file's),
// the text, then the rename over the report's name.
Result<void> fill_and_rename(const WritePlace& place, detail::TempFile& temp, const std::optional<struct stat>& old,
                             std::string_view text) {
    if (old) {
        TRY_VOID(detail::take_mode_of(place.dir.get(), temp, *old));
    }
    TRY_VOID(posix::write_all(temp.fd.get(), text));
    return detail::rename_over(place.dir.get(), temp, place.name);
}

std::string_view without_trailing_slashes(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    return path;
}

// Written whole by rename, or nothing when the folder does not let us replace the report that
// way: then it is written in place. No fsync before the rename: the faults to survive are a crash
// of the process and a full disk, and the rename alone keeps the report whole through both (the
// kernel holds the written data whatever becomes of the process), while a flush to the device
// after every widget costs milliseconds, more than the rewrite itself.
std::optional<Result<void>> replace_whole(const WritePlace& place, const std::optional<struct stat>& old,
                                          std::string_view text) {
    // A report we may not write (a read-only file, a read-only file system) is refused as the
    // in-place write refuses it.
    if (old && !posix::faccessat(place.dir.get(), place.name, W_OK, AT_EACCESS)) {
        return std::nullopt;
    }
    // A stop signal is taken only once the temporary file has been renamed into place or removed.
    const StopSignalsBlocked held;
    auto temp = detail::create_temp_file(place.dir.get(), place.name, 0644);
    if (!temp) {
        // A full disk is reported: writing in place could cut the report. Every other refusal
        // (a folder not ours to write, a name too long for the suffix) leaves the write in place.
        if (is_os_error(temp.error(), ENOSPC) || is_os_error(temp.error(), EDQUOT)) {
            return fail(std::move(temp).error());
        }
        return std::nullopt;
    }
    auto written = fill_and_rename(place, *temp, old, text);
    if (written) {
        return written;
    }
    detail::discard(place.dir.get(), *temp);
    // A sticky folder lets us make a file but not replace another user's.
    if (is_os_error(written.error(), EPERM) || is_os_error(written.error(), EACCES)) {
        return std::nullopt;
    }
    return written;
}

}  // namespace

std::string csv_quote(std::string_view field) {
    if (field.find_first_of(",\"\n") == std::string_view::npos) {
        return std::string(field);
    }
    std::string quoted;
    quoted.reserve(field.size() + 2);
    quoted.push_back('"');
    for (const char c : field) {
        if (c == '"') {
            quoted.push_back('"');
        }
        quoted.push_back(c);
    }
    quoted.push_back('"');
    return quoted;
}

std::string format_fixed(double value, int digits) {
    // std::to_chars with a precision rounds the exact binary value, half to even: the rule wanted.
    std::array<char, 400> buf{};  // DBL_MAX in fixed notation has 309 digits before the point
    const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, digits);
    verify(r.ec == std::errc{}, "format_fixed buffer too small");
    return std::string(buf.data(), r.ptr);
}

std::string report_text(std::span<const ResultRow> rows) {
    std::string text;
    text.reserve(128 + rows.size() * 128);
    text.append(REPORT_HEADER).push_back('\n');
    for (const auto& row : rows) {
        const std::string* fields[] = {&row.name,       &row.build,     &row.draw,         &row.hover,
                                       &row.click,      &row.key,       &row.exit,         &row.notes,
                                       &row.modal_pct,  &row.distinct,  &row.hover_diff,   &row.pressed_diff,
                                       &row.released_diff, &row.key_diff};
        bool first = true;
        for (const std::string* f : fields) {
            if (!first) {
                text.push_back(',');
            }
            first = false;
            text += csv_quote(*f);
        }
        text.push_back('\n');
    }
    return text;
}

Result<void> write_report(const std::filesystem::path& out, std::span<const ResultRow> rows) {
    // The folder that holds the report's name; "d/r.csv/" names a folder in "d", and only "d" is made.
    const std::string_view named = without_trailing_slashes(out.native());
    if (const std::size_t slash = named.rfind('/'); slash != std::string_view::npos && slash > 0) {
        (void)make_folders(AT_FDCWD, named.substr(0, slash));
    }
    const std::string text = report_text(rows);
    const WritePlace place = TRY(resolve_for_writing(AT_FDCWD, out.native()));
    // A descriptor link (/dev/stdout) names an open file, not a name to replace: written directly.
    // Nor is a name that ends in a slash: it can only be a folder, and its open fails as it should.
    if (!place.descriptor_link && !place.name.ends_with('/')) {
        const Result<struct stat> info = posix::fstatat(place.dir.get(), place.name, AT_SYMLINK_NOFOLLOW);
        const bool absent = !info && is_os_error(info.error(), ENOENT);
        if (absent || (info && S_ISREG(info->st_mode))) {
            const std::optional<struct stat> old = info ? std::optional(*info) : std::nullopt;
            if (auto replaced = replace_whole(place, old, text)) {
                return std::move(*replaced);
            }
        }
    }
    return write_in_place(place, text);
}

std::size_t count_pass_build_draw_exit(std::span<const ResultRow> rows) noexcept {
    std::size_t n = 0;
    for (const auto& row : rows) {
        n += row.fails_build_draw_exit() ? 0U : 1U;
    }
    return n;
}

std::vector<std::string> failing_names(std::span<const ResultRow> rows) {
    std::vector<std::string> names;
    for (const auto& row : rows) {
        if (row.fails_build_draw_exit()) {
            names.push_back(row.name);
        }
    }
    return names;
}

double elapsed_seconds(std::chrono::steady_clock::duration elapsed) noexcept {
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - secs);
    return static_cast<double>(secs.count()) + static_cast<double>(nanos.count()) / 1e9;
}

std::string progress_line(std::uint64_t i, std::uint64_t n, double elapsed, std::span<const ResultRow> rows) {
    return "[" + std::to_string(i) + "/" + std::to_string(n) + "] " + format_fixed(elapsed, 0) +
           "s elapsed; build+draw+exit PASS so far: " + std::to_string(count_pass_build_draw_exit(rows));
}

std::string summary_text(std::uint64_t n, double elapsed, std::span<const ResultRow> rows,
                         const std::filesystem::path& out) {
    std::string text = "DONE " + std::to_string(n) + " in " + format_fixed(elapsed, 0) + "s\n";
    text += "build+draw+exit PASS: " + std::to_string(count_pass_build_draw_exit(rows)) + "/" + std::to_string(n) +
            "  hover PASS: " + std::to_string(count_exact(rows, &ResultRow::hover)) +
            "  click PASS: " + std::to_string(count_exact(rows, &ResultRow::click)) +
            "  key PASS: " + std::to_string(count_exact(rows, &ResultRow::key)) + "\n";
    const auto failing = failing_names(rows);
    if (!failing.empty()) {
        text += "failing build/draw/exit: ";
        for (std::size_t k = 0; k < failing.size(); ++k) {
            if (k > 0) {
                text += ", ";
            }
            text += failing[k];
        }
        text += "\n";
    }
    text += "results: " + out.string() + "\n";
    return text;
}

}  // namespace korvex
