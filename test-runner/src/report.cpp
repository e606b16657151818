#include "korvex/runner/report.hpp"

#include <array>
#include <cerrno>
#include <charconv>
#include <optional>
#include <random>
#include <system_error>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "korvex/common/posix.hpp"
#include "korvex/core/internal_error.hpp"
#include "korvex/runner/stop_signals.hpp"

namespace korvex {
namespace {

namespace fs = std::filesystem;

constexpr int TEMP_NAME_TRIES = 100;

std::size_t count_exact(std::span<const ResultRow> rows, std::string ResultRow::*field) noexcept {
    std::size_t n = 0;
    for (const auto& row : rows) {
        n += (row.*field == PASS) ? 1U : 0U;
    }
    return n;
}

// An Error keeps only its text: the few system error codes acted on here are told apart by it.
bool is_os_error(const Error& error, int code) { return error.message == os_error(code).message; }

fs::path folder_of(const fs::path& path) { return path.has_parent_path() ? path.parent_path() : fs::path("."); }

bool on_procfs(const fs::path& link) {
    struct statfs info {};
    return ::statfs(folder_of(link).c_str(), &info) == 0 && info.f_type == PROC_SUPER_MAGIC;
}

// The directory entry that a rewrite replaces, and the file there now (none when the name is free).
struct ReplaceTarget {
    fs::path path;
    std::optional<struct stat> existing;
};

// `out` itself or the end of its chain of symbolic links, a dangling link's missing target
// included. Nothing when `out` is written directly instead: it is not a regular file, cannot be
// looked at, its chain is a loop, or the chain runs through /proc, whose links (/dev/stdout
// among them) stand for open descriptors rather than names.
std::optional<ReplaceTarget> replace_target(const fs::path& out) {
    fs::path path = out;
    for (int hop = 0; hop <= posix::MAX_LINK_HOPS; ++hop) {
        auto st = posix::lstat(path);
        if (!st) {
            if (is_os_error(st.error(), ENOENT)) {
                return ReplaceTarget{.path = path, .existing = std::nullopt};
            }
            return std::nullopt;
        }
        if (S_ISREG(st->st_mode)) {
            return ReplaceTarget{.path = path, .existing = *st};
        }
        if (!S_ISLNK(st->st_mode) || on_procfs(path)) {
            return std::nullopt;
        }
        std::error_code ec;
        const fs::path next = fs::read_symlink(path, ec);
        if (ec) {
            return std::nullopt;
        }
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    return std::nullopt;
}

// Opened without blocking (a FIFO without a reader is ENXIO, not a hang), then written blocking:
// a FIFO's reader or a device may take the text slowly.
Result<void> write_in_place(const fs::path& out, std::string_view text) {
    auto fd = TRY(posix::open(out, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK, 0644));
    TRY_VOID(posix::set_nonblocking(fd.get(), false));
    TRY_VOID(posix::write_all(fd.get(), text));
    return fd.close();
}

struct TempFile {
    std::string name;
    posix::Fd fd;
};

// "." + name + "." + six random letters and digits, beside the report. O_EXCL never takes over an
// existing entry, whoever made it; a taken name is tried again with other letters. Mode 0644 as
// the in-place write creates a report, the umask applied by the kernel.
Result<TempFile> create_temp(int dir_fd, std::string_view name) {
    static constexpr std::string_view LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::mt19937_64 random{std::random_device{}()};  // the runner has one thread
    std::uniform_int_distribution<std::size_t> pick(0, LETTERS.size() - 1);
    for (int attempt = 1;; ++attempt) {
        std::string temp = "." + std::string(name) + ".";
        for (int k = 0; k < 6; ++k) {
            temp.push_back(LETTERS[pick(random)]);
        }
        auto opened = posix::openat(dir_fd, temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
        if (opened || attempt == TEMP_NAME_TRIES || !is_os_error(opened.error(), EEXIST)) {
            auto fd = TRY(std::move(opened));
            return TempFile{.name = std::move(temp), .fd = std::move(fd)};
        }
    }
}

// The old file's permission bits (and its owner, where we may give a file away), the text, then
// the rename over `name`.
Result<void> fill_and_rename(int dir_fd, TempFile& temp, const ReplaceTarget& target, std::string_view text) {
    if (target.existing) {
        const struct stat& old = *target.existing;
        if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
            (void)::fchown(temp.fd.get(), old.st_uid, old.st_gid);  // where refused, the file is ours
        }
        if (::fchmod(temp.fd.get(), old.st_mode & 07777) != 0) {
            return fail(last_os_error());
        }
    }
    TRY_VOID(posix::write_all(temp.fd.get(), text));
    TRY_VOID(temp.fd.close());
    if (::renameat(dir_fd, temp.name.c_str(), dir_fd, target.path.filename().c_str()) != 0) {
        return fail(last_os_error());
    }
    return {};
}

// Written whole by rename, or nothing when the folder does not let us replace the report that
// way: then it is written in place. No fsync before the rename: the faults to survive are a crash
// of the process and a full disk, and the rename alone keeps the report whole through both (the
// kernel holds the written data whatever becomes of the process), while a flush to the device
// after every widget costs milliseconds, more than the rewrite itself.
std::optional<Result<void>> replace_whole(const ReplaceTarget& target, std::string_view text) {
    // A report we may not write (a read-only file, a read-only file system) is refused as the
    // in-place write refuses it.
    if (target.existing && ::faccessat(AT_FDCWD, target.path.c_str(), W_OK, AT_EACCESS) != 0) {
        return std::nullopt;
    }
    // A stop signal is taken only once the temporary file has been renamed into place or removed.
    const StopSignalsBlocked held;
    auto dir = posix::open(folder_of(target.path), O_PATH | O_DIRECTORY);
    if (!dir) {
        return std::nullopt;
    }
    auto temp = create_temp(dir->get(), target.path.filename().string());
    if (!temp) {
        // A full disk is reported: writing in place could cut the report. Every other refusal
        // (a folder not ours to write, a name too long for the suffix) leaves the write in place.
        if (is_os_error(temp.error(), ENOSPC) || is_os_error(temp.error(), EDQUOT)) {
            return fail(std::move(temp).error());
        }
        return std::nullopt;
    }
    auto written = fill_and_rename(dir->get(), *temp, target, text);
    if (written) {
        return written;
    }
    (void)::unlinkat(dir->get(), temp->name.c_str(), 0);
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
    if (out.has_parent_path()) {
        std::error_code ec;
        std::filesystem::create_directories(out.parent_path(), ec);
    }
    const std::string text = report_text(rows);
    if (const auto target = replace_target(out)) {
        if (auto replaced = replace_whole(*target, text)) {
            return std::move(*replaced);
        }
    }
    return write_in_place(out, text);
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
