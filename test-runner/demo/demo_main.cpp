// korvex-demo: shows one widget of the catalogue in a window of its own, for korvex-test-runner.
//
//   korvex-demo --list   prints the catalogue's names, one per line, and exits 0
//   korvex-demo NAME     opens "NAME - Korvex demo" with the widget at (40, 40) at its catalogue
//                        size, answers pointer and keys, and exits 0 on WM_DELETE_WINDOW
//
// Exit codes: 0 closed (or listed), 1 no X server or a broken connection, 2 a bad argument, an
// unknown widget or a bad KORVEX_DEMO_FAULT. The faults it can be asked for are in fault.hpp.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include "demo_widget.hpp"
#include "fault.hpp"
#include "korvex/common/catalog.hpp"
#include "korvex/common/posix.hpp"
#include "korvex/common/x11_conn.hpp"
#include "korvex/common/xcb_ptr.hpp"

namespace korvex::demo {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view USAGE = "usage: korvex-demo --list | korvex-demo NAME";
constexpr std::size_t FLOOD_BYTES = 50U * 1024U * 1024U;

void complain(std::string_view message) {
    std::fprintf(stderr, "korvex-demo: %.*s\n", static_cast<int>(message.size()), message.data());
}

int run_list(const DemoFaults& faults) {
    if (faults.list_fail) {
        complain("listing refused on request");
        return 1;
    }
    const std::string_view eol = faults.list_crlf ? "\r\n" : "\n";
    const auto omitted = fault_widget();
    std::string text;
    for (const auto& record : WIDGET_CATALOG) {
        if (faults.list_omit && (!omitted || *omitted == record.name)) {
            continue;
        }
        text.append(record.name);
        text.append(eol);
    }
    if (faults.list_invalid_utf8) {
        text.append("Bad\xFFName");
        text.append(eol);
    }
    // Straight to descriptor 1, whole: a closed or full standard output is status 1, a reader
    // gone is SIGPIPE (or status 1 where SIGPIPE is ignored).
    std::size_t written = 0;
    do {
        if (!posix::write_all(STDOUT_FILENO, text)) {
            return 1;
        }
        written += text.size();
    } while (faults.list_flood && !text.empty() && written < FLOOD_BYTES);
    if (faults.list_hang) {
        std::this_thread::sleep_for(GIVE_UP_AFTER);
    }
    return 0;
}

std::string window_title(std::string_view name) { return std::string(name) + " - Korvex demo"; }

// What one event asks of the loop.
struct Outcome {
    std::optional<int> exit_code;
    bool close_requested = false;
};

class DemoApp {
public:
    DemoApp(const X11Conn& conn, CreatedWindow window, const WidgetRecord& record, const DemoFaults& faults)
        : conn_(conn), window_(window), faults_(faults), widget_(conn, window, record, faults) {}

    Outcome handle(const xcb_generic_event_t& event) {
        // Keys typed with xdotool --window arrive through SendEvent: the top bit marks them
        // as synthetic, and they are taken like any other key.
        switch (event.response_type & 0x7F) {
        case XCB_EXPOSE:
            if (reinterpret_cast<const xcb_expose_event_t&>(event).count == 0) {
                widget_.redraw_all();
            }
            break;
        case XCB_MOTION_NOTIFY: {
            const auto& motion = reinterpret_cast<const xcb_motion_notify_event_t&>(event);
            if (faults_.unmap_on_hover && widget_.inside(motion.event_x, motion.event_y)) {
                xcb_unmap_window(conn_.raw(), window_.window);
            } else {
                widget_.on_motion(motion.event_x, motion.event_y);
            }
            break;
        }
        case XCB_LEAVE_NOTIFY:
            // Grab and ungrab crossings come with button presses; only a real leave ends the hover.
            if (reinterpret_cast<const xcb_leave_notify_event_t&>(event).mode == XCB_NOTIFY_MODE_NORMAL) {
                widget_.on_leave();
            }
            break;
        case XCB_BUTTON_PRESS:
            if (faults_.click == ClickFault::crash) {
                std::abort();
            }
            if (faults_.click == ClickFault::unmap) {
                xcb_unmap_window(conn_.raw(), window_.window);
            } else {
                widget_.on_press();
            }
            break;
        case XCB_BUTTON_RELEASE:
            widget_.on_release();
            break;
        case XCB_KEY_PRESS:
            if (faults_.crash_on_key) {
                std::abort();
            }
            widget_.on_key(conn_.keycode_to_keysym(reinterpret_cast<const xcb_key_press_event_t&>(event).detail));
            break;
        case XCB_CLIENT_MESSAGE: {
            const auto& message = reinterpret_cast<const xcb_client_message_event_t&>(event);
            if (message.type == conn_.wm_protocols && message.format == 32 &&
                message.data.data32[0] == conn_.wm_delete_window && !faults_.ignore_close) {
                if (faults_.close_delay.count() > 0) {
                    return {.exit_code = std::nullopt, .close_requested = true};
                }
                return {.exit_code = faults_.close_exit, .close_requested = true};
            }
            break;
        }
        default:
            break;  // errors of unchecked requests and events nobody asked for
        }
        return {};
    }

private:
    const X11Conn& conn_;
    CreatedWindow window_;
    const DemoFaults& faults_;
    DemoWidget widget_;
};

int event_loop(const X11Conn& conn, DemoApp& app, const DemoFaults& faults) {
    std::optional<Clock::time_point> deadline;
    int deadline_code = 0;
    if (faults.ignore_close) {
        deadline = Clock::now() + GIVE_UP_AFTER;
    }
    const int fd = xcb_get_file_descriptor(conn.raw());
    while (true) {
        // Flush first: a flush may read events into the queue, which the poll below would miss.
        xcb_flush(conn.raw());
        if (XcbPtr<xcb_generic_event_t> event(xcb_poll_for_event(conn.raw())); event != nullptr) {
            const Outcome outcome = app.handle(*event);
            if (outcome.exit_code) {
                return *outcome.exit_code;
            }
            if (outcome.close_requested && !deadline) {
                deadline = Clock::now() + faults.close_delay;
                deadline_code = faults.close_exit;
            }
            continue;
        }
        if (xcb_connection_has_error(conn.raw()) != 0) {
            complain("lost the connection to the X server");
            return 1;
        }
        int timeout_ms = -1;
        if (deadline) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
            if (left.count() <= 0) {
                return deadline_code;
            }
            timeout_ms = static_cast<int>(left.count());
        }
        pollfd p{.fd = fd, .events = POLLIN, .revents = 0};
        if (!posix::poll(std::span(&p, 1), timeout_ms)) {
            complain("poll failed");
            return 1;
        }
    }
}

int run_widget(std::string_view name, const DemoFaults& faults) {
    const WidgetRecord* record = find_widget(name);
    if (record == nullptr) {
        complain("unknown widget '" + std::string(name) + "'");
        return 2;
    }
    if (faults.exit_at_start) {
        return *faults.exit_at_start;
    }
    auto conn = X11Conn::connect();
    if (!conn) {
        complain("cannot connect to the X server: " + conn.error().message);
        return 1;
    }
    if (faults.no_window) {
        std::this_thread::sleep_for(GIVE_UP_AFTER);
        return 0;
    }
    std::this_thread::sleep_for(faults.map_delay);

    const WindowSize size = window_size_for(record->width, record->height);
    constexpr std::uint32_t EVENTS = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_KEY_PRESS |
                                     XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                     XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_LEAVE_WINDOW;
    auto window = conn->create_window(0, 0, size.width, size.height, window_title(name), EVENTS);
    if (!window) {
        complain("cannot create the window: " + window.error().message);
        return 1;
    }
    if (faults.no_map) {
        xcb_unmap_window(conn->raw(), window->window);
    }
    DemoApp app(*conn, *window, *record, faults);
    return event_loop(*conn, app, faults);
}

}  // namespace
}  // namespace korvex::demo

int main(int argc, char** argv) {
    using namespace korvex::demo;
    if (argc != 2) {
        complain(USAGE);
        return 2;
    }
    const std::string_view arg = argv[1];
    const bool list = arg == "--list";
    auto faults = faults_from_env(list ? std::string_view() : arg);
    if (!faults) {
        complain("KORVEX_DEMO_FAULT: " + faults.error().message);
        return 2;
    }
    return list ? run_list(*faults) : run_widget(arg, *faults);
}
