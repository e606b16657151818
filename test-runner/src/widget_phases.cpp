// The later phases of a widget test: hover, click, key and exit, and the final reaping.

#include <chrono>
#include <thread>

#include "korvex/core/utf8.hpp"
#include "widget_phases.hpp"

namespace korvex {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The change limits are exclusive: 50 changed pixels are still no hover response, 51 are one.
constexpr std::int64_t HOVER_MIN_CHANGED = 50;
constexpr std::int64_t PRESSED_MIN_CHANGED = 10;
constexpr std::int64_t QUIET_CLICK_MAX = 50;
constexpr std::int64_t RELEASED_MIN_CHANGED = 50;

// The coordinates are the screen's, not the window's, as no window is named. A failed xdotool run
// is dropped here and shows only as pixels that do not change.
void move_pointer(const detail::WidgetRun& run, std::int32_t x, std::int32_t y) {
    (void)run_xdotool(run.config.display, {"mousemove", std::to_string(x), std::to_string(y)});
}

// Names the window, so that the key goes to the demo whichever window holds the focus.
void type_key(const detail::WidgetRun& run, const char* key) {
    (void)run_xdotool(run.config.display, {"key", "--window", std::to_string(run.window), key});
}

// The demo's status for the verdicts: a failed query counts as still running.
std::optional<ExitStatus> exited(ChildProcess& demo) {
    // Two layers: the outer one is empty when the query failed, the inner one while the demo still
    // runs.
    auto status = demo.try_wait();
    return status ? *status : std::nullopt;
}

}  // namespace

// Point `k` of the diagonal cut into ninths. With x0 = 140 and bw = 720, k = 1 gives x = 220 and k
// = 8 gives 780, so the sweep's points 1 to 8 stay off the box's corners. The product comes before
// the division, which would otherwise lose the fraction.
std::pair<std::int32_t, std::int32_t> sweep_point(const WidgetBox& box, std::uint32_t k) noexcept {
    return {box.x0 + static_cast<std::int32_t>(k * box.bw / 9), box.y0 + static_cast<std::int32_t>(k * box.bh / 9)};
}

Verdict hover_verdict(std::int64_t changed) {
    if (changed > HOVER_MIN_CHANGED) {
        return {PASS, {}};
    }
    return {NORESP, "no visible hover response (on_motion no-op)"};
}

// The order of the tests decides. A pressed count of 11 to 50 passes with a note, a larger one
// without; from 10 down the released count is asked. A failed pressed capture (-1) therefore still
// passes when released is 51 or more, and fails only after that.
Verdict click_verdict(std::int64_t pressed, std::int64_t released) {
    if (pressed > PRESSED_MIN_CHANGED) {
        if (pressed <= QUIET_CLICK_MAX) {
            return {PASS, "minimal but real click response (" + std::to_string(pressed) + " px)"};
        }
        return {PASS, {}};
    }
    if (released > RELEASED_MIN_CHANGED) {
        return {PASS, "click response visible only after release (focus ring/state change)"};
    }
    if (pressed < 0) {
        return {FAIL, "click screenshots failed"};
    }
    return {NORESP, "no observable click response (no pressed/focus visual, no on_click in demo)"};
}

// Gives the output whatever exit status xdotool ended with; nothing means that the run itself
// failed.
std::optional<std::string> run_xdotool(std::string_view display, std::vector<std::string> args) {
    auto out = run_captured(SpawnOptions{
        .program = "xdotool",
        .args = std::move(args),
        .env = {{"DISPLAY", std::string(display)}},
        .stdin_to = Stdio::null_device(),
    });
    if (!out) {
        return std::nullopt;
    }
    return utf8_lossy(out->out);
}

namespace detail {

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The size comes from the box, fixed before the base is taken, so later captures ask for the same
// rectangle as the base they are compared with.
std::optional<RgbImage> WidgetRun::capture() const {
    auto image = conn.capture(window, 0, 0, box.cw, box.ch);
    if (!image) {
        return std::nullopt;
    }
    return std::move(*image);
}

void hover_phase(WidgetRun& run) {
    // No note here: the draw phase has already noted the missing base.
    if (!run.base) {
        run.row.hover = std::string(FAIL);
        return;
    }
    for (std::uint32_t k = 1; k <= 8; ++k) {
        const auto [x, y] = sweep_point(run.box, k);
        move_pointer(run, x, y);
        sleep_ms(30);
    }
    // The pointer comes to rest at the centre, and the pause gives the demo time to repaint before
    // the capture.
    move_pointer(run, run.box.cx, run.box.cy);
    sleep_ms(250);
    const auto shot = run.capture();
    if (!shot) {
        run.row.hover = std::string(FAIL);
        run.add_note("hover screenshot failed");
        return;
    }
    const std::int64_t d = shot->diff_pixels(*run.base);
    run.row.hover_diff = std::to_string(d);
    const Verdict v = hover_verdict(d);
    run.row.hover = std::string(v.verdict);
    run.add_note(v.note);
}

void click_phase(WidgetRun& run) {
    if (!run.base) {
        run.row.click = std::string(FAIL);
        return;
    }
    // The button events carry no position and act where the pointer is, so it is placed first.
    move_pointer(run, run.box.cx, run.box.cy);
    (void)run_xdotool(run.config.display, {"mousedown", "1"});
    sleep_ms(250);
    // -1 marks a failed capture, which click_verdict tells apart from 0 changed pixels. The button
    // is released in either case, so it is not left held for the key phase.
    std::int64_t pressed = -1;
    if (const auto shot = run.capture()) {
        pressed = shot->diff_pixels(*run.base);
        run.row.pressed_diff = std::to_string(pressed);
    }
    (void)run_xdotool(run.config.display, {"mouseup", "1"});
    sleep_ms(250);
    std::int64_t released = -1;
    if (const auto shot = run.capture()) {
        // Compared with the base, not the pressed capture, so it counts what remains changed after
        // the click.
        released = shot->diff_pixels(*run.base);
        run.row.released_diff = std::to_string(released);
    }
    const Verdict v = click_verdict(pressed, released);
    run.row.click = std::string(v.verdict);
    run.add_note(v.note);
}

// The verdict rests only on the demo surviving both keys; the pixel difference is recorded but not
// judged.
void key_phase(WidgetRun& run) {
    if (exited(run.demo)) {
        run.row.key = std::string(FAIL);
        auto again = run.demo.try_wait();
        run.add_note("process died before key test rc=" + debug_text(again ? *again : std::nullopt));
        return;
    }
    type_key(run, "Tab");
    sleep_ms(150);
    type_key(run, "a");
    sleep_ms(200);
    // Captured even without a base, which then only leaves key_diff empty.
    if (const auto shot = run.capture(); shot && run.base) {
        run.row.key_diff = std::to_string(shot->diff_pixels(*run.base));
    }
    if (const auto status = exited(run.demo)) {
        run.row.key = std::string(FAIL);
        run.add_note("crashed on keypress rc=" + status->display_text());
        return;
    }
    run.row.key = std::string(PASS);
}

void exit_phase(WidgetRun& run) {
    if (exited(run.demo)) {
        run.row.exit = std::string(FAIL);
        auto again = run.demo.try_wait();
        run.add_note("already dead before close rc=" + debug_text(again ? *again : std::nullopt));
        return;
    }
    // A failed send is only noted: the wait below still runs, and the demo's exit decides the
    // verdict.
    if (!run.conn.send_wm_delete_window(run.window)) {
        run.add_note("send WM_DELETE failed");
    }
    const auto start = Clock::now();
    for (;;) {
        // The deadline is tested before the status, so an exit first noticeable after 5 s counts
        // as a hang. It also ends the loop when every status query fails.
        if (Clock::now() - start >= 5s) {
            run.row.exit = std::string(FAIL);
            run.add_note("hang on WM_DELETE_WINDOW; killed");
            (void)run.demo.kill();
            (void)run.demo.wait();
            return;
        }
        if (const auto status = exited(run.demo)) {
            if (status->success()) {
                run.row.exit = std::string(PASS);
            } else {
                run.row.exit = std::string(FAIL);
                run.add_note("exit rc=" + status->display_text());
            }
            return;
        }
        sleep_ms(100);
    }
}

// Must run after exit_phase, which returns only once the demo was seen to exit or was sent a kill;
// before that, the wait could block on a running demo.
void end_phase(WidgetRun& run) {
    (void)run.demo.wait();
    std::string joined;
    for (std::size_t i = 0; i < run.notes.size(); ++i) {
        // add_note drops empty notes, so the separator never stands beside an empty piece.
        if (i > 0) {
            joined += "; ";
        }
        joined += run.notes[i];
    }
    run.row.notes = std::move(joined);
}

}  // namespace detail
}  // namespace korvex
