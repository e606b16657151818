#include "korvex/runner/report.hpp"

#include <array>
#include <cerrno>
#include <charconv>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "korvex/core/internal_error.hpp"

namespace korvex {
namespace {

// Writes all of `bytes`, retrying short writes and EINTR.
Result<void> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail(last_os_error());
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

std::size_t count_exact(std::span<const ResultRow> rows, std::string ResultRow::*field) noexcept {
    std::size_t n = 0;
    for (const auto& row : rows) {
        n += (row.*field == PASS) ? 1U : 0U;
    }
    return n;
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
    if (out.has_parent_path()) {
        std::error_code ec;
        std::filesystem::create_directories(out.parent_path(), ec);
    }
    const std::string text = report_text(rows);
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return fail(last_os_error());
    }
    auto written = write_all(fd, text);
    if (::close(fd) != 0 && written) {
        written = fail(last_os_error());
    }
    return written;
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
