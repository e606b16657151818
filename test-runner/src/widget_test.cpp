// The first phases of a widget test: build check, the standard-error file, the start of the demo,
// the window search, the widget box and the draw phase. The later phases are in widget_phases.cpp.

#include "korvex/runner/widget_test.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "korvex/common/link_rule.hpp"
#include "korvex/common/posix.hpp"
#include "korvex/common/rewrite_in_place.hpp"
#include "korvex/runner/report.hpp"
#include "korvex/runner/screenshot.hpp"
#include "widget_phases.hpp"

namespace korvex {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t MAX_BOX_WIDTH = 720;
constexpr std::uint32_t MAX_BOX_HEIGHT = 520;
constexpr std::uint64_t DRAW_MIN_NON_BG = 20;

// A row whose test ended before the draw phase: `build` as given, every other phase "FAIL".
ResultRow early_row(std::string_view name, std::string_view build, std::string note) {
    ResultRow row;
    row.name = std::string(name);
    row.build = std::string(build);
    row.draw = row.hover = row.click = row.key = row.exit = std::string(FAIL);
    row.notes = std::move(note);
    return row;
}

// The folder that holds `folder`, looked up or made under the link rule (link_rule.hpp).
std::string parent_of(const std::filesystem::path& folder) {
    return folder.has_parent_path() ? folder.parent_path().native() : std::string(".");
}

}  // namespace

WidgetBox widget_box(const std::optional<WindowRect>& rect, std::uint16_t width, std::uint16_t height) noexcept {
    WidgetBox box;
    if (rect) {
        box.x0 = static_cast<std::int32_t>(rect->x) + 40;
        box.y0 = static_cast<std::int32_t>(rect->y) + 40;
        box.cw = rect->width;
        box.ch = rect->height;
    } else {
        box.x0 = 140;
        box.y0 = 140;
        box.cw = 800;
        box.ch = 600;
    }
    box.bw = std::min<std::uint32_t>(width, MAX_BOX_WIDTH);
    box.bh = std::min<std::uint32_t>(height, MAX_BOX_HEIGHT);
    box.cx = box.x0 + static_cast<std::int32_t>(box.bw / 2);
    box.cy = box.y0 + static_cast<std::int32_t>(box.bh / 2);
    return box;
}

Verdict draw_verdict(const LumaStats& stats) {
    if (stats.non_bg > DRAW_MIN_NON_BG) {
        return {PASS, {}};
    }
    return {FAIL, "blank window: only " + std::to_string(stats.non_bg) + " non-bg px, modal " +
                      format_fixed(stats.modal_pct, 1) + "%"};
}

void create_stderr_folder(const std::filesystem::path& folder) {
    const auto parent = make_folders(AT_FDCWD, parent_of(folder));
    if (!parent) {
        return;
    }
    // The folder sits in a shared temporary directory: made private so that no other user can
    // plant entries in it. A folder of ours that already exists is made private too.
    const std::string name = folder.filename().native();
    if (const auto made = posix::mkdirat(parent->get(), name, 0700); !made && is_os_error(made.error(), EEXIST)) {
        if (const auto dir = posix::openat(parent->get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW)) {
            const auto st = posix::fstat(dir->get());
            if (st && st->st_uid == ::geteuid() && (st->st_mode & 0077) != 0) {
                (void)posix::fchmod(dir->get(), 0700);
            }
        }
    }
}

posix::Fd open_stderr_file(const std::filesystem::path& folder, std::string_view name) {
    // The folder must be our own, a real directory that nobody else can write to: a folder that
    // another user created under the shared name first would let them plant the files we open.
    const auto parent = open_folder(AT_FDCWD, parent_of(folder));
    if (!parent) {
        return {};
    }
    auto dir = posix::openat(parent->get(), folder.filename(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (!dir) {
        return {};
    }
    const auto dir_st = posix::fstat(dir->get());
    if (!dir_st || dir_st->st_uid != ::geteuid() || (dir_st->st_mode & 0022) != 0) {
        return {};
    }
    // Opened for rewriting (rewrite_in_place.hpp): no symbolic link is followed, a planted FIFO
    // cannot block the open, and the file is emptied only once it is known to be a regular file
    // with no other name: emptying a planted hard link would empty the file it shares its contents
    // with.
    const WritePlace place{.dir = std::move(*dir), .name = std::string(name) + ".stderr", .descriptor_link = false};
    auto fd = open_for_rewriting(place, O_WRONLY, 0600);
    if (!fd || !posix::ftruncate(fd->get(), 0)) {
        return {};
    }
    return std::move(*fd);
}

ResultRow test_widget(const RunConfig& config, const X11Conn& conn, const WidgetRecord& record,
                      const std::filesystem::path& stderr_folder, const ListedNames& listed) {
    const std::string_view name = record.name;

    // Build check: the demo's path as configured (no search of PATH), and the name in its list.
    if (!posix::stat(config.demo) || !listed.contains(name)) {
        return early_row(name, FAIL, "demo binary missing or widget not in --list");
    }

    // The demo's standard error goes to the widget's own file, or to the null device when that
    // file cannot be made.
    posix::Fd stderr_file = open_stderr_file(stderr_folder, name);

    // Start the demo on the widget.
    auto spawned = ChildProcess::spawn(SpawnOptions{
        .program = config.demo.string(),
        .args = {std::string(name)},
        .env = {{"DISPLAY", config.display}},
        .stdin_to = Stdio::inherited(),
        .stdout_to = Stdio::null_device(),
        .stderr_to = stderr_file.valid() ? Stdio::to_fd(stderr_file.get()) : Stdio::null_device(),
    });
    if (!spawned) {
        return early_row(name, PASS, "launch failed: " + spawned.error().message);
    }
    ChildProcess& demo = *spawned;
    stderr_file.reset();  // the child has its own copy

    // Look for the window by its title for up to 10 s, giving up early when the demo exits.
    const std::string title = std::string(name) + " - Korvex demo";
    std::optional<xcb_window_t> window;
    const auto search_start = Clock::now();
    while (Clock::now() - search_start < 10s) {
        auto status = demo.try_wait();
        if (status && *status) {
            break;
        }
        window = conn.find_window_by_title(title);
        if (window) {
            break;
        }
        detail::sleep_ms(100);
    }
    if (!window) {
        auto status = demo.try_wait();
        std::string note;
        if (status && *status) {
            note = "no window; exited rc=" + (*status)->display_text() + " at startup";
        } else {
            note = "no window within 10s; process alive, killed";
            (void)demo.kill();
        }
        (void)demo.wait();
        return early_row(name, PASS, std::move(note));
    }

    ResultRow row;
    row.name = std::string(name);
    row.build = std::string(PASS);
    detail::WidgetRun run{.config = config, .conn = conn, .demo = demo, .window = *window, .box = {}, .base = {},
                          .notes = {}, .row = row};

    // The widget box from the window's rectangle, or the fall-back box when it cannot be read.
    const auto rect = conn.window_rect(*window);
    if (!rect) {
        run.add_note("window geometry failed");
    }
    run.box = widget_box(rect, record.width, record.height);

    // Draw: the first capture is the base of every later comparison and the screenshot.
    detail::sleep_ms(300);
    run.base = run.capture();
    if (!run.base) {
        run.add_note("default screenshot failed");
        row.draw = std::string(FAIL);
    } else {
        const LumaStats stats = run.base->luma_stats();
        row.modal_pct = format_fixed(stats.modal_pct, 1);
        row.distinct = std::to_string(run.base->distinct_colors());
        if (!config.no_shots) {
            save_screenshot(*run.base, config.shots, name);
        }
        const Verdict v = draw_verdict(stats);
        row.draw = std::string(v.verdict);
        run.add_note(v.note);
    }

    // Hover, click, key and close, then the reaping of the demo and the joined notes.
    detail::hover_phase(run);
    detail::click_phase(run);
    detail::key_phase(run);
    detail::exit_phase(run);
    detail::end_phase(run);
    return row;
}

}  // namespace korvex
