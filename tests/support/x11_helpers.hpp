#pragma once
// Raw-libxcb helpers for tests: build window trees and properties on a connection of the test's
// own, independent of the code under test.

#include <cstdint>
#include <string_view>

#include <xcb/xcb.h>

namespace korvex::testing {

// An unmapped InputOutput child of `parent`, white background.
xcb_window_t make_window(xcb_connection_t* c, xcb_window_t parent, std::int16_t x = 0, std::int16_t y = 0,
                         std::uint16_t width = 10, std::uint16_t height = 10, std::uint16_t border = 0);
void set_property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type, std::uint8_t format,
                  std::string_view bytes);
void set_title(xcb_connection_t* c, xcb_window_t w, std::string_view title);
xcb_atom_t intern(xcb_connection_t* c, std::string_view name);
// Waits until the server has processed every request sent so far.
void sync(xcb_connection_t* c);
xcb_window_t root_of(xcb_connection_t* c);

}  // namespace korvex::testing
