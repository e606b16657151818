#pragma once
// The working values one widget test hands from its first phases to its later ones.

#include <optional>
#include <string>
#include <vector>

#include "korvex/common/rgb_image.hpp"
#include "korvex/common/x11_conn.hpp"
#include "korvex/runner/child_process.hpp"
#include "korvex/runner/run_config.hpp"
#include "korvex/runner/widget_test.hpp"

namespace korvex::detail {

struct WidgetRun {
    const RunConfig& config;
    const X11Conn& conn;
    ChildProcess& demo;
    xcb_window_t window = 0;
    WidgetBox box;
    std::optional<RgbImage> base;  // the first capture; absent when it failed
    std::vector<std::string> notes;
    ResultRow& row;

    // A capture of the window's (0, 0, cw, ch), its error dropped.
    [[nodiscard]] std::optional<RgbImage> capture() const;
    void add_note(std::string note) {
        if (!note.empty()) {
            notes.push_back(std::move(note));
        }
    }
};

void hover_phase(WidgetRun& run);
void click_phase(WidgetRun& run);
void key_phase(WidgetRun& run);
void exit_phase(WidgetRun& run);
// Reaps the demo and joins the notes into the row.
void end_phase(WidgetRun& run);

void sleep_ms(int ms);

}  // namespace korvex::detail
