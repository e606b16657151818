// Requests that change windows: the close request the runner sends, and the operations a toolkit
// program uses on its own top-level window. All are sent unchecked; only a failure to send (or to
// flush) is reported, never an X error the server answers with later.

#include <array>
#include <cstring>

#include "korvex/common/x11_conn.hpp"
#include "x11_requests.hpp"

namespace korvex {
namespace {

// A 32-byte ClientMessage of format 32; multi-byte fields in the client's byte order, which
// libxcb declares to the server at set-up.
xcb_client_message_event_t client_message(xcb_window_t window, xcb_atom_t type,
                                          const std::array<std::uint32_t, 5>& data) {
    xcb_client_message_event_t event;
    // Clears the padding and unused union bytes too, since all 32 bytes are sent as they lie in
    // memory.
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.sequence = 0;
    event.window = window;
    event.type = type;
    for (std::size_t i = 0; i < data.size(); ++i) {
        event.data.data32[i] = data[i];
    }
    return event;
}

}  // namespace

X11Result<void> X11Conn::send_wm_delete_window(xcb_window_t window) const {
    TRY_VOID(check_connection());
    const auto event = client_message(window, wm_protocols, {wm_delete_window, 0, 0, 0, 0});
    // With an empty event mask the server delivers the event to the client that created the
    // window, whatever events that client selected.
    TRY_VOID(sent(xcb_send_event(raw(), 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event))));
    return flush();
}

X11Result<CreatedWindow> X11Conn::create_window(std::int16_t x, std::int16_t y, std::uint16_t width,
                                                std::uint16_t height, std::string_view title,
                                                std::uint32_t event_mask) const {
    const auto& screen = default_screen();
    // The server reads the values in the order of their mask bits, lowest first, so the background
    // pixel must stand before the event mask.
    const std::uint32_t values[] = {screen.white_pixel, event_mask};
    const xcb_window_t window = TRY(detail::new_resource_id(*this));
    TRY_VOID(sent(xcb_create_window(raw(), XCB_COPY_FROM_PARENT, window, screen.root, x, y, width, height, 0,
                                    XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                                    XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values)));
    // Title and protocols are set before the window is mapped, so a window manager finds them when
    // it first handles the window.
    TRY_VOID(sent(xcb_change_property(raw(), XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                                      static_cast<std::uint32_t>(title.size()), title.data())));
    // Announces that the program handles the close message itself; without it a window manager may
    // simply cut the client's connection.
    TRY_VOID(sent(xcb_change_property(raw(), XCB_PROP_MODE_REPLACE, window, wm_protocols, XCB_ATOM_ATOM, 32, 1,
                                      &wm_delete_window)));
    TRY_VOID(sent(xcb_map_window(raw(), window)));
    const xcb_gcontext_t gc = TRY(detail::new_resource_id(*this));
    TRY_VOID(sent(xcb_create_gc(raw(), gc, window, 0, nullptr)));
    // Until this flush the requests may still sit in libxcb's buffer and no window need appear.
    TRY_VOID(flush());
    return CreatedWindow{.window = window, .gc = gc};
}

// Raises the window, asks the window manager to activate it, and sets the focus directly, so it
// does not depend on a window manager that knows the message.
X11Result<void> X11Conn::activate_window(xcb_window_t window) const {
    const std::uint32_t stack_mode = XCB_STACK_MODE_ABOVE;
    TRY_VOID(sent(xcb_configure_window(raw(), window, XCB_CONFIG_WINDOW_STACK_MODE, &stack_mode)));
    // The first value, 1, says that the request comes from an ordinary application.
    const auto event = client_message(window, net_active_window, {1, 0, 0, 0, 0});
    // The event names the window but is sent to the root, where the two substructure masks reach
    // the window manager.
    TRY_VOID(sent(xcb_send_event(raw(), 0, root(),
                                 XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                                 reinterpret_cast<const char*>(&event))));
    // If the window later stops being viewable, the focus goes to its parent instead of being
    // lost.
    TRY_VOID(sent(xcb_set_input_focus(raw(), XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME)));
    return flush();
}

// Equal minimum and maximum fix the width and leave the height free: 400 gives a range from 400x0
// to 400x32767, with flags 16 | 32 = 48. It is a hint that a window manager may ignore. The whole
// property is replaced, so size hints set earlier are gone.
X11Result<void> X11Conn::pin_width(xcb_window_t window, std::uint16_t width) const {
    constexpr std::uint32_t P_MIN_SIZE = 16;
    constexpr std::uint32_t P_MAX_SIZE = 32;
    const std::array<std::uint32_t, 18> hints = {
        P_MIN_SIZE | P_MAX_SIZE, 0, 0, 0, 0,  // flags, then the obsolete position and size
        width, 0,                             // minimum width and height
        width, 32767,                         // maximum width and height
        0, 0, 0, 0, 0, 0, 0, 0, 0,            // increments, aspects, base size, gravity
    };
    TRY_VOID(sent(xcb_change_property(raw(), XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS,
                                      XCB_ATOM_WM_SIZE_HINTS, 32, static_cast<std::uint32_t>(hints.size()),
                                      hints.data())));
    return flush();
}

X11Result<void> X11Conn::set_window_title(xcb_window_t window, std::string_view title) const {
    TRY_VOID(sent(xcb_change_property(raw(), XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                                      static_cast<std::uint32_t>(title.size()), title.data())));
    return flush();
}

// Waits for a reply from the server on each call. 0 stands both for a failure and for a key
// without a symbol, so a caller cannot tell them apart.
std::uint32_t X11Conn::keycode_to_keysym(std::uint8_t keycode) const {
    if (!check_connection()) {
        return 0;
    }
    const auto cookie = xcb_get_keyboard_mapping(raw(), keycode, 1);
    auto reply = await_reply(xcb_get_keyboard_mapping_reply, cookie);
    if (!reply) {
        return 0;
    }
    // The reply may carry no symbols, and reading element 0 would then run past its end.
    if (xcb_get_keyboard_mapping_keysyms_length(reply->get()) <= 0) {
        return 0;
    }
    // The first entry is the symbol without modifiers; shifted ones follow it and are not looked
    // at.
    return xcb_get_keyboard_mapping_keysyms(reply->get())[0];
}

}  // namespace korvex
