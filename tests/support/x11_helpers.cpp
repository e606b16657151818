/*
 * Builds windows and properties with plain libxcb requests on the connection the caller passes.
 * Creating a window or setting a property only queues a request, and its errors are not checked
 * here, so a test calls sync() before it relies on the result from another connection.
 */
#include "x11_helpers.hpp"

#include <cstdlib>

namespace korvex::testing {

xcb_window_t root_of(xcb_connection_t* c) { return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root; }

xcb_window_t make_window(xcb_connection_t* c, xcb_window_t parent, std::int16_t x, std::int16_t y,
                         std::uint16_t width, std::uint16_t height, std::uint16_t border) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t w = xcb_generate_id(c);
    const std::uint32_t values[] = {screen->white_pixel};
    // Depth and visual come from the parent, while the white pixel is the first screen's.
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, parent, x, y, width, height, border,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL, values);
    return w;
}

void set_property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type, std::uint8_t format,
                  std::string_view bytes) {
    // The length counts elements, not bytes: 8 bytes at format 32 are 2 elements. The format must
    // be 8, 16 or 32.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, property, type, format,
                        static_cast<std::uint32_t>(bytes.size() / (format / 8)), bytes.data());
}

void set_title(xcb_connection_t* c, xcb_window_t w, std::string_view title) {
    set_property(c, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, title);
}

xcb_atom_t intern(xcb_connection_t* c, std::string_view name) {
    // The 0 makes the server create the atom if it does not exist yet; a missing reply gives
    // XCB_ATOM_NONE.
    auto* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

// The server handles one connection's requests in order, so a reply to this one means the earlier
// ones are done.
void sync(xcb_connection_t* c) { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

}  // namespace korvex::testing
