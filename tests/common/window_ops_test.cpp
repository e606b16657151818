// Window management operations against a private Xvfb, read back with a connection of the test's own.

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "korvex/common/x11_conn.hpp"
#include "x11_helpers.hpp"
#include "xvfb_suite.hpp"

namespace korvex {
namespace {

// The 32-bit values of a property, read on the test's connection.
std::vector<std::uint32_t> property32(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t& type) {
    auto* reply = xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 64),
                                         nullptr);
    std::vector<std::uint32_t> values;
    type = XCB_ATOM_NONE;
    if (reply != nullptr) {
        type = reply->type;
        if (reply->format == 32) {
            const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
            values.assign(v, v + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
    }
    return values;
}

class WindowOpsTest : public testing::XvfbSuite {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(testing::XvfbSuite::SetUp());
        c_ = server_->keeper();
    }

    xcb_connection_t* c_ = nullptr;
};

TEST_F(WindowOpsTest, CreatedWindowIsTitledMappedAndSpeaksDeleteWindow) {
    auto made = conn_->create_window(-20, 10, 640, 480, "demo", XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_KEY_PRESS);
    ASSERT_TRUE(made) << made.error().message;
    EXPECT_NE(made->window, made->gc);
    testing::sync(conn_->raw());  // requests of two connections are processed in no fixed order

    EXPECT_EQ(conn_->window_title(made->window), "demo");
    EXPECT_EQ(conn_->find_window_by_title("demo"), made->window);
    xcb_atom_t type = 0;
    EXPECT_EQ(property32(c_, made->window, conn_->wm_protocols, type),
              std::vector<std::uint32_t>{conn_->wm_delete_window});
    EXPECT_EQ(type, XCB_ATOM_ATOM);

    auto* attrs = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, made->window), nullptr);
    ASSERT_NE(attrs, nullptr);
    EXPECT_EQ(attrs->map_state, XCB_MAP_STATE_VIEWABLE);
    EXPECT_EQ(attrs->your_event_mask, 0U);  // the mask belongs to the creating client, not to us
    EXPECT_EQ(attrs->all_event_masks, XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_KEY_PRESS);
    std::free(attrs);

    auto* geometry = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, made->window), nullptr);
    ASSERT_NE(geometry, nullptr);
    EXPECT_EQ(geometry->x, -20);
    EXPECT_EQ(geometry->y, 10);
    EXPECT_EQ(geometry->width, 640);
    EXPECT_EQ(geometry->height, 480);
    EXPECT_EQ(geometry->border_width, 0);
    std::free(geometry);

    // The background is the screen's white pixel.
    auto image = conn_->capture(made->window, 100, 100, 1, 1);
    ASSERT_TRUE(image) << image.error().message;
    EXPECT_EQ(image->pixel(0, 0), (std::array<std::uint8_t, 3>{255, 255, 255}));
}

TEST_F(WindowOpsTest, PinWidthWritesMinAndMaxSizeHints) {
    auto made = conn_->create_window(0, 0, 300, 100, "pinned", 0);
    ASSERT_TRUE(made);
    ASSERT_TRUE(conn_->pin_width(made->window, 300));
    testing::sync(conn_->raw());
    xcb_atom_t type = 0;
    const auto hints = property32(c_, made->window, XCB_ATOM_WM_NORMAL_HINTS, type);
    EXPECT_EQ(type, XCB_ATOM_WM_SIZE_HINTS);
    ASSERT_EQ(hints.size(), 18U);
    const std::vector<std::uint32_t> expected = {48, 0, 0, 0, 0, 300, 0, 300, 32767, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(hints, expected);
}

TEST_F(WindowOpsTest, RetitlingAndAnEmptyTitle) {
    auto made = conn_->create_window(0, 0, 50, 50, "before", 0);
    ASSERT_TRUE(made);
    ASSERT_TRUE(conn_->set_window_title(made->window, "after"));
    EXPECT_EQ(conn_->window_title(made->window), "after");
    ASSERT_TRUE(conn_->set_window_title(made->window, ""));
    EXPECT_EQ(conn_->window_title(made->window), std::nullopt);
}

TEST_F(WindowOpsTest, ActivationFocusesTheWindowAndIgnoresDeadOnes) {
    auto made = conn_->create_window(0, 0, 50, 50, "focus me", 0);
    ASSERT_TRUE(made);
    ASSERT_TRUE(conn_->activate_window(made->window));
    testing::sync(conn_->raw());
    auto* focus = xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr);
    ASSERT_NE(focus, nullptr);
    EXPECT_EQ(focus->focus, made->window);
    EXPECT_EQ(focus->revert_to, XCB_INPUT_FOCUS_PARENT);
    std::free(focus);

    const xcb_window_t gone = testing::make_window(c_, testing::root_of(c_));
    xcb_destroy_window(c_, gone);
    testing::sync(c_);
    EXPECT_TRUE(conn_->activate_window(gone));
    // The connection is still good after the server's unread errors.
    EXPECT_EQ(conn_->window_title(made->window), "focus me");
}

TEST_F(WindowOpsTest, KeycodeToKeysym) {
    EXPECT_EQ(conn_->keycode_to_keysym(0), 0U);  // below every server's keycode range
    const std::uint8_t min = xcb_get_setup(c_)->min_keycode;
    const std::uint8_t max = xcb_get_setup(c_)->max_keycode;
    // The server's own mapping, read independently, decides what every keycode should give.
    auto* mapping = xcb_get_keyboard_mapping_reply(
        c_, xcb_get_keyboard_mapping(c_, min, static_cast<std::uint8_t>(max - min + 1)), nullptr);
    ASSERT_NE(mapping, nullptr);
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping);
    bool saw_symbol = false;
    for (int code = min; code <= max; ++code) {
        const xcb_keysym_t expected = syms[(code - min) * mapping->keysyms_per_keycode];
        saw_symbol = saw_symbol || expected != 0;
        ASSERT_EQ(conn_->keycode_to_keysym(static_cast<std::uint8_t>(code)), expected) << code;
    }
    std::free(mapping);
    EXPECT_TRUE(saw_symbol);
}

}  // namespace
}  // namespace korvex
