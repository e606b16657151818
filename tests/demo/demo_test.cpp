// The bundled demo program, run as the runner runs it: on a private Xvfb, driven by the real
// xdotool, its window read back with X11Conn. The runner's verdicts hang on the demo's responses
// clearing the runner's thresholds (draw: more than 20 non-background pixels; hover and release:
// more than 50 changed pixels; press: more than 10), so those are what is checked.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "korvex/common/catalog.hpp"
#include "korvex/common/x11_conn.hpp"
#include "xvfb_suite.hpp"

extern char** environ;

namespace korvex {
namespace {

using namespace std::chrono_literals;
using Env = std::vector<std::pair<std::string, std::string>>;

// The process's environment without the demo's switches, plus `added`.
std::vector<std::string> child_env(const Env& added) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view entry = *e;
        const bool replaced = entry.starts_with("KORVEX_DEMO_FAULT") ||
                              std::any_of(added.begin(), added.end(), [&](const auto& kv) {
                                  return entry.starts_with(kv.first + "=");
                              });
        if (!replaced) {
            env.emplace_back(entry);
        }
    }
    for (const auto& [key, value] : added) {
        env.push_back(key + "=" + value);
    }
    return env;
}

// A child started with posix_spawnp; killed by its PID and reaped if the test leaves it running.
class Child {
public:
    // Stdout is captured through a pipe when asked for, else it goes to the null device like stderr
    // of a quiet child (xdotool's warnings about the focus of a bare Xvfb are noise here).
    Child(const std::vector<std::string>& argv, const Env& env, bool capture_stdout, bool quiet = false) {
        std::vector<std::string> env_text = child_env(env);
        std::vector<char*> args;
        std::vector<char*> envp;
        for (const auto& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        for (auto& e : env_text) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        int fds[2] = {-1, -1};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (capture_stdout) {
            EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
            posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        } else {
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        }
        if (quiet) {
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        }
        const int rc = ::posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (capture_stdout) {
            ::close(fds[1]);
            out_fd_ = fds[0];
        }
        EXPECT_EQ(rc, 0) << "cannot start " << argv[0] << ": " << std::strerror(rc);
        if (rc != 0) {
            pid_ = -1;
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        if (out_fd_ >= 0) {
            ::close(out_fd_);
        }
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    // Everything the child writes to stdout, up to its end.
    std::string read_stdout() {
        std::string text;
        char buf[65536];
        ssize_t n = 0;
        while ((n = ::read(out_fd_, buf, sizeof buf)) > 0) {
            text.append(buf, static_cast<std::size_t>(n));
        }
        return text;
    }

    // The wait status once the child has ended within `limit`; nothing while it still runs.
    std::optional<int> wait_for(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!status_ && pid_ > 0) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                status_ = status;
            } else if (std::chrono::steady_clock::now() >= deadline) {
                break;
            } else {
                std::this_thread::sleep_for(5ms);
            }
        }
        return status_;
    }

private:
    pid_t pid_ = -1;
    int out_fd_ = -1;
    std::optional<int> status_;
};

int exit_code(std::optional<int> status) {
    if (!status || !WIFEXITED(*status)) {
        return -1;
    }
    return WEXITSTATUS(*status);
}

std::string catalogue_listing(std::string_view eol) {
    std::string text;
    for (const auto& record : WIDGET_CATALOG) {
        text.append(record.name);
        text.append(eol);
    }
    return text;
}

// --- command line and listing: no X server needed ---

struct CommandCase {
    const char* fault;
    std::vector<std::string> args;
    int code;
    std::optional<std::string> out;
};

TEST(DemoCommandLine, ListingsAndExitCodes) {
    const std::vector<CommandCase> cases = {
        {"", {"--list"}, 0, catalogue_listing("\n")},
        {"list-crlf", {"--list"}, 0, catalogue_listing("\r\n")},
        {"list-invalid-utf8", {"--list"}, 0, catalogue_listing("\n") + "Bad\xFFName\n"},
        {"list-fail", {"--list"}, 1, ""},
        {"exit:7", {"GtkButton"}, 7, std::nullopt},
        {"", {"GtkButtonX"}, 2, std::nullopt},  // unknown widget
        {"", {}, 2, std::nullopt},
        {"no-such-fault", {"--list"}, 2, ""},
        {"exit:256", {"GtkButton"}, 2, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("fault '") + c.fault + "', " + std::to_string(c.args.size()) + " argument(s)");
        std::vector<std::string> argv = {KORVEX_DEMO_PATH};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        // No DISPLAY: none of these cases may need an X server.
        Child child(argv, {{"KORVEX_DEMO_FAULT", c.fault}, {"DISPLAY", ":0.999"}}, true);
        const std::string out = child.read_stdout();
        EXPECT_EQ(exit_code(child.wait_for(5s)), c.code);
        if (c.out) {
            EXPECT_EQ(out, *c.out);
        }
    }
}

// --- the window, driven like the runner drives it ---

struct Range {
    std::int64_t lo;
    std::int64_t hi;
};
constexpr std::int64_t MAX = std::numeric_limits<std::int64_t>::max();
constexpr Range VISIBLE = {51, MAX};  // passes the runner's hover and release checks
constexpr Range NONE = {0, 0};

struct WindowCase {
    const char* widget;
    const char* fault;
    const char* fault_widget;  // empty: unset
    bool drawn;
    Range hover;     // changed pixels against the first capture
    Range pressed;   // likewise, button held
    Range released;  // likewise, button released
    Range keys;      // changed pixels of the two keys, against the capture before them
};

void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.widget << " '" << c.fault << "'"; }

constexpr WindowCase WINDOW_CASES[] = {
    {"GtkButton", "", "", true, VISIBLE, VISIBLE, VISIBLE, VISIBLE},
    // The tallest widget; another widget's fault leaves it alone.
    {"TFontDialog", "exit:7", "GtkButton", true, VISIBLE, VISIBLE, VISIBLE, VISIBLE},
    {"GtkButton", "blank", "", false, NONE, NONE, NONE, NONE},
    {"GtkButton", "no-hover", "", true, {0, 50}, VISIBLE, VISIBLE, VISIBLE},
    {"GtkButton", "no-click", "", true, VISIBLE, {0, 10}, {0, 50}, VISIBLE},
    {"GtkButton", "click-minimal", "", true, VISIBLE, {11, 50}, {0, 50}, VISIBLE},
    {"GtkButton", "click-release-only", "", true, VISIBLE, {0, 10}, VISIBLE, VISIBLE},
    {"GtkButton", "no-key", "", true, VISIBLE, VISIBLE, VISIBLE, NONE},
};

class DemoWindowTest : public testing::XvfbParamSuite<WindowCase> {
protected:
    void xdotool(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        Child child(args, {{"DISPLAY", server_->display()}}, false, true);
        EXPECT_EQ(exit_code(child.wait_for(10s)), 0) << args[1];
    }

    std::optional<RgbImage> capture(xcb_window_t window, const WindowRect& rect) const {
        auto image = conn_->capture(window, 0, 0, rect.width, rect.height);
        return image ? std::optional(std::move(*image)) : std::nullopt;
    }

    // After the runner's own pause, the first capture whose count against `reference` lies in
    // `want` (a response may take a little longer on a loaded machine), else the last one.
    std::int64_t changed_after_pause(xcb_window_t window, const WindowRect& rect, const RgbImage& reference,
                                     Range want, std::chrono::milliseconds pause, std::optional<RgbImage>& shot) {
        std::this_thread::sleep_for(pause);
        const auto deadline = std::chrono::steady_clock::now() + 2s;
        std::int64_t count = -1;
        do {
            shot = capture(window, rect);
            count = shot ? shot->diff_pixels(reference) : -1;
            if (count >= want.lo && count <= want.hi) {
                break;
            }
            std::this_thread::sleep_for(20ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return count;
    }
};

void expect_in(std::int64_t value, Range range, const char* what) {
    EXPECT_GE(value, range.lo) << what;
    EXPECT_LE(value, range.hi) << what;
}

TEST_P(DemoWindowTest, AnswersTheRunnersPhases) {
    const WindowCase& c = GetParam();
    const WidgetRecord* record = find_widget(c.widget);
    ASSERT_NE(record, nullptr);
    Env env = {{"DISPLAY", server_->display()}, {"KORVEX_DEMO_FAULT", c.fault}};
    if (*c.fault_widget != '\0') {
        env.emplace_back("KORVEX_DEMO_FAULT_WIDGET", c.fault_widget);
    }
    Child demo({KORVEX_DEMO_PATH, c.widget}, env, false);

    const std::string title = std::string(c.widget) + " - Korvex demo";
    std::optional<xcb_window_t> window;
    for (const auto deadline = std::chrono::steady_clock::now() + 10s;
         !window && std::chrono::steady_clock::now() < deadline;) {
        window = conn_->find_window_by_title(title);
        if (!window) {
            ASSERT_FALSE(demo.wait_for(20ms)) << "the demo ended without a window";
        }
    }
    ASSERT_TRUE(window) << title;
    const auto rect = conn_->window_rect(*window);
    ASSERT_TRUE(rect);
    EXPECT_GE(rect->width, record->width + 80);
    EXPECT_GE(rect->height, record->height + 80);

    // Draw: the box covers exactly (40, 40) to (40 + width - 1, 40 + height - 1); the pixels just
    // outside its edges are background.
    std::optional<RgbImage> base;
    for (const auto deadline = std::chrono::steady_clock::now() + 3s; std::chrono::steady_clock::now() < deadline;
         std::this_thread::sleep_for(20ms)) {
        base = capture(*window, *rect);
        ASSERT_TRUE(base);
        if (!c.drawn || base->luma_stats().non_bg > 20) {
            break;
        }
    }
    if (c.drawn) {
        ASSERT_GT(base->luma_stats().non_bg, 20U);
        const std::uint32_t right = 40U + record->width - 1;
        const std::uint32_t bottom = 40U + record->height - 1;
        const std::uint32_t mid_x = 40U + record->width / 2;
        const std::uint32_t mid_y = 40U + record->height / 2;
        const auto bg = base->pixel(0, 0);
        EXPECT_NE(base->pixel(40, 40), bg);
        EXPECT_NE(base->pixel(right, bottom), bg);
        EXPECT_EQ(base->pixel(39, mid_y), bg);
        EXPECT_EQ(base->pixel(right + 1, mid_y), bg);
        EXPECT_EQ(base->pixel(mid_x, 39), bg);
        EXPECT_EQ(base->pixel(mid_x, bottom + 1), bg);
    } else {
        EXPECT_EQ(base->luma_stats().non_bg, 0U);
    }

    // Hover: the runner's sweep along the box's diagonal, then the centre.
    const std::int32_t x0 = rect->x + 40;
    const std::int32_t y0 = rect->y + 40;
    const std::int32_t cx = x0 + record->width / 2;
    const std::int32_t cy = y0 + record->height / 2;
    for (std::int32_t k = 1; k <= 8; ++k) {
        xdotool({"mousemove", std::to_string(x0 + k * record->width / 9), std::to_string(y0 + k * record->height / 9)});
        std::this_thread::sleep_for(30ms);
    }
    xdotool({"mousemove", std::to_string(cx), std::to_string(cy)});
    std::optional<RgbImage> shot;
    expect_in(changed_after_pause(*window, *rect, *base, c.hover, 250ms, shot), c.hover, "hover");

    xdotool({"mousedown", "1"});
    expect_in(changed_after_pause(*window, *rect, *base, c.pressed, 250ms, shot), c.pressed, "pressed");
    xdotool({"mouseup", "1"});
    expect_in(changed_after_pause(*window, *rect, *base, c.released, 250ms, shot), c.released, "released");
    ASSERT_TRUE(shot);
    const RgbImage before_keys = std::move(*shot);

    // Keys come as synthetic events sent to the window, as "xdotool key --window" sends them.
    xdotool({"key", "--window", std::to_string(*window), "Tab"});
    std::this_thread::sleep_for(150ms);
    xdotool({"key", "--window", std::to_string(*window), "a"});
    expect_in(changed_after_pause(*window, *rect, before_keys, c.keys, 200ms, shot), c.keys, "keys");

    ASSERT_TRUE(conn_->send_wm_delete_window(*window));
    EXPECT_EQ(exit_code(demo.wait_for(5s)), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, DemoWindowTest, ::testing::ValuesIn(WINDOW_CASES));

}  // namespace
}  // namespace korvex
