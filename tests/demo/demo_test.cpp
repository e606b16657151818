// The bundled demo program, run as the runner runs it: on a private Xvfb, driven by the real
// xdotool, its window read back with X11Conn. The runner's verdicts hang on the demo's responses
// clearing the runner's thresholds (draw: more than 20 non-background pixels; hover and release:
// more than 50 changed pixels; press: more than 10), so those are what is checked.

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "korvex/common/catalog.hpp"
#include "korvex/common/posix.hpp"
#include "korvex/common/x11_conn.hpp"
#include "korvex/runner/child_process.hpp"
#include "wait_until.hpp"
#include "xvfb_suite.hpp"

namespace korvex {
namespace {

using namespace std::chrono_literals;
using Env = std::vector<std::pair<std::string, std::string>>;
using testing::deadline_in;
using testing::wait_until;

// Starts `argv` through the runner's own child-process layer, with `env` added to the test's
// environment. The demo's switches come from `env` only: none is inherited from the test's own
// environment. Stdout is piped when asked for, else it goes to the null device like stderr of a
// quiet child (xdotool's warnings about the focus of a bare Xvfb are noise here). A child the test
// leaves running is killed and reaped when its value goes.
std::optional<ChildProcess> start(std::vector<std::string> argv, Env env, bool capture_stdout, bool quiet = false) {
    ::unsetenv("KORVEX_DEMO_FAULT");
    ::unsetenv("KORVEX_DEMO_FAULT_WIDGET");
    const std::string program = argv.front();
    argv.erase(argv.begin());
    auto child = ChildProcess::spawn({.program = program,
                                      .args = std::move(argv),
                                      .env = std::move(env),
                                      .stdin_to = Stdio::null_device(),
                                      .stdout_to = capture_stdout ? Stdio::piped() : Stdio::null_device(),
                                      .stderr_to = quiet ? Stdio::null_device() : Stdio::inherited()});
    if (!child) {
        ADD_FAILURE() << "cannot start " << program << ": " << child.error().message;
        return std::nullopt;
    }
    return std::move(*child);
}

// Everything the child writes to stdout, up to its end.
std::string read_stdout(const ChildProcess& child) {
    auto bytes = posix::read_all(child.stdout_fd(), std::size_t{1} << 20);
    if (!bytes) {
        ADD_FAILURE() << "cannot read the child's output: " << bytes.error().message;
        return {};
    }
    return {bytes->begin(), bytes->end()};
}

// The child's exit code once it has ended within `limit` (128 + N after signal N), else -1.
int exit_code_within(ChildProcess& child, std::chrono::milliseconds limit) {
    const auto status = wait_until(
        [&]() -> std::optional<ExitStatus> {
            auto s = child.try_wait();
            return s ? *s : std::nullopt;
        },
        deadline_in(limit));
    return status ? static_cast<int>(status->code) : -1;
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
        auto child = start(argv, {{"KORVEX_DEMO_FAULT", c.fault}, {"DISPLAY", ":0.999"}}, true);
        ASSERT_TRUE(child);
        const std::string out = read_stdout(*child);
        EXPECT_EQ(exit_code_within(*child, 5s), c.code);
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
        auto child = start(args, {{"DISPLAY", server_->display()}}, false, true);
        ASSERT_TRUE(child) << args[1];
        EXPECT_EQ(exit_code_within(*child, 10s), 0) << args[1];
    }

    std::optional<RgbImage> capture(xcb_window_t window, const WindowRect& rect) const {
        auto image = conn_->capture(window, 0, 0, rect.width, rect.height);
        return image ? std::optional(std::move(*image)) : std::nullopt;
    }

    // After the runner's own pause, the first capture whose count against `reference` lies in
    // `want` (a response may take a little longer on a loaded machine), else the last one.
    std::int64_t changed_after_pause(xcb_window_t window, const WindowRect& rect, const RgbImage& reference,
                                     Range want, std::chrono::milliseconds pause, std::optional<RgbImage>& shot) {
        std::this_thread::sleep_for(pause);  // the runner's own pause before its capture
        std::int64_t count = -1;
        wait_until(
            [&] {
                shot = capture(window, rect);
                count = shot ? shot->diff_pixels(reference) : -1;
                return count >= want.lo && count <= want.hi;
            },
            deadline_in(2s));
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
    auto demo = start({KORVEX_DEMO_PATH, c.widget}, env, false);
    ASSERT_TRUE(demo);

    const std::string title = std::string(c.widget) + " - Korvex demo";
    std::optional<xcb_window_t> window;
    bool ended = false;
    wait_until(
        [&] {
            window = conn_->find_window_by_title(title);
            if (!window) {
                auto status = demo->try_wait();
                ended = !status || status->has_value();
            }
            return window || ended;
        },
        deadline_in(10s));
    ASSERT_FALSE(ended) << "the demo ended without a window";
    ASSERT_TRUE(window) << title;
    const auto rect = conn_->window_rect(*window);
    ASSERT_TRUE(rect);
    EXPECT_GE(rect->width, record->width + 80);
    EXPECT_GE(rect->height, record->height + 80);

    // Draw: the box covers exactly (40, 40) to (40 + width - 1, 40 + height - 1); the pixels just
    // outside its edges are background. The reference capture is taken once the drawing has
    // settled (two captures in a row agree), since every later phase is measured against it.
    std::this_thread::sleep_for(300ms);  // the runner's own pause before its capture
    std::optional<RgbImage> base;
    std::optional<RgbImage> previous;
    wait_until(
        [&] {
            previous = std::move(base);
            base = capture(*window, *rect);
            const bool drawn = !c.drawn || (base && base->luma_stats().non_bg > 20);
            return !base || (drawn && previous && base->diff_pixels(*previous) == 0);
        },
        deadline_in(3s));
    ASSERT_TRUE(base);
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
        std::this_thread::sleep_for(30ms);  // the runner's pace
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
    std::this_thread::sleep_for(150ms);  // the runner's pace
    xdotool({"key", "--window", std::to_string(*window), "a"});
    expect_in(changed_after_pause(*window, *rect, before_keys, c.keys, 200ms, shot), c.keys, "keys");

    ASSERT_TRUE(conn_->send_wm_delete_window(*window));
    EXPECT_EQ(exit_code_within(*demo, 5s), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, DemoWindowTest, ::testing::ValuesIn(WINDOW_CASES));

}  // namespace
}  // namespace korvex
