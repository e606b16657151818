// X11Conn against a private Xvfb: connection, window search, rectangles and captures.

#include "korvex/common/x11_conn.hpp"

#include <cstdlib>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "x11_helpers.hpp"
#include "xvfb_server.hpp"
#include "xvfb_suite.hpp"

namespace korvex {
namespace {

using testing::make_window;
using testing::set_title;
using testing::sync;
using testing::XvfbServer;

class X11ConnTest : public testing::XvfbSuite {
protected:
    void SetUp() override {
        // A fatal assertion inside the base SetUp only returns from that function; this wrapper
        // makes the failure stop here too, before server_ is used.
        ASSERT_NO_FATAL_FAILURE(testing::XvfbSuite::SetUp());
        // The test builds its windows on a connection of its own.
        c_ = xcb_connect(server_->display().c_str(), nullptr);
        ASSERT_EQ(xcb_connection_has_error(c_), 0);
        root_ = testing::root_of(c_);
    }
    void TearDown() override {
        conn_.reset();
        xcb_disconnect(c_);  // its windows go with it
    }

    // A chain of `levels` windows below the root; element k sits at depth k + 1.
    std::vector<xcb_window_t> chain(int levels) {
        std::vector<xcb_window_t> windows;
        xcb_window_t parent = root_;
        for (int i = 0; i < levels; ++i) {
            // Each new window becomes the parent of the next, which makes a single line downwards
            // and not a row of siblings.
            parent = make_window(c_, parent);
            windows.push_back(parent);
        }
        return windows;
    }

    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
};

TEST_F(X11ConnTest, ConnectInternsTheThreeAtomsAndStartsWithZeroCounters) {
    // An atom has the same value for all clients of one server, so interning the names on the
    // test's own connection gives an independent answer.
    EXPECT_EQ(conn_->wm_delete_window, testing::intern(c_, "WM_DELETE_WINDOW"));
    EXPECT_EQ(conn_->wm_protocols, testing::intern(c_, "WM_PROTOCOLS"));
    EXPECT_EQ(conn_->net_active_window, testing::intern(c_, "_NET_ACTIVE_WINDOW"));
    EXPECT_EQ(conn_->screen_num, 0U);
    EXPECT_EQ(conn_->root(), root_);
    const DrawStats zero{};
    // Interning atoms needs replies from the server, yet the counters read zero once connect() has
    // returned.
    EXPECT_EQ(conn_->stats.requests_sent, zero.requests_sent);
    EXPECT_EQ(conn_->stats.round_trips, 0U);
    EXPECT_EQ(conn_->stats.batch_flushes, 0U);
}

TEST_F(X11ConnTest, ConnectFailsReadablyWithoutAServerOrWithABadScreen) {
    struct Case {
        std::string display;
        std::string_view expected;
    };
    // The three rows fail at different stages: nobody listens on the display, the server runs but
    // lacks screen 3, and the name cannot be parsed at all.
    const Case cases[] = {
        {":" + std::to_string(testing::unused_display_number()), "cannot connect to X display"},
        {server_->display() + ".3", "no such screen"},
        {"not a display", "bad display name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.display);
        ::setenv("DISPLAY", c.display.c_str(), 1);
        // connect() takes no argument and finds its server through DISPLAY, which is why each case
        // changes the environment.
        auto conn = X11Conn::connect();
        ASSERT_FALSE(conn);
        EXPECT_NE(conn.error().message.find(c.expected), std::string::npos) << conn.error().message;
    }
}

TEST_F(X11ConnTest, SearchReachesDepthEightButNotNine) {
    // windows[7] sits at depth 8 and windows[8] at depth 9, one on either side of the limit.
    const auto windows = chain(9);
    set_title(c_, windows[7], "at depth 8");
    set_title(c_, windows[8], "at depth 9");
    sync(c_);
    EXPECT_EQ(conn_->find_window_by_title("at depth 8"), windows[7]);
    EXPECT_EQ(conn_->find_window_by_title("at depth 9"), std::nullopt);
    // From a deeper start the same window is within reach.
    EXPECT_EQ(conn_->search_window_tree(windows[0], "at depth 9", 0), windows[8]);
    // The last argument is the depth already reached. Starting at 9 is past the limit, so the
    // search gives up although the start window itself carries the title.
    EXPECT_EQ(conn_->search_window_tree(windows[8], "at depth 9", 9), std::nullopt);
}

TEST_F(X11ConnTest, FirstMatchInPreOrderWins) {
    // a (bottom-most) holds a titled grandchild; b, above it, carries the title itself.
    const xcb_window_t a = make_window(c_, root_);
    // The titled window is two levels below a, so it lies deeper than b. A search level by level
    // would return b instead.
    const xcb_window_t a_child = make_window(c_, make_window(c_, a));
    const xcb_window_t b = make_window(c_, root_);
    set_title(c_, a_child, "twin");
    set_title(c_, b, "twin");
    sync(c_);
    // Siblings are visited from the bottom of the stack upwards, and everything below a is
    // searched before b is looked at.
    EXPECT_EQ(conn_->find_window_by_title("twin"), a_child);
}

TEST_F(X11ConnTest, TitlesAreStringPropertiesOfAtMost4096Bytes) {
    const xcb_window_t utf8 = make_window(c_, root_);
    // The property has the right name but the type UTF8_STRING instead of STRING, and that alone
    // makes the window count as untitled.
    testing::set_property(c_, utf8, XCB_ATOM_WM_NAME, testing::intern(c_, "UTF8_STRING"), 8, "utf8 title");
    const xcb_window_t empty = make_window(c_, root_);
    set_title(c_, empty, "");
    const xcb_window_t untitled = make_window(c_, root_);
    const std::string long_title(5000, 'L');
    const xcb_window_t long_window = make_window(c_, root_);
    set_title(c_, long_window, long_title);
    const xcb_window_t invalid = make_window(c_, root_);
    set_title(c_, invalid, "bad \xFF byte");
    sync(c_);

    EXPECT_EQ(conn_->window_title(utf8), std::nullopt);
    EXPECT_EQ(conn_->find_window_by_title("utf8 title"), std::nullopt);
    EXPECT_EQ(conn_->window_title(empty), std::nullopt);
    EXPECT_EQ(conn_->window_title(untitled), std::nullopt);
    // Empty and absent titles both read as no title, so a search for the empty string has nothing
    // to match, even with such windows present.
    EXPECT_EQ(conn_->find_window_by_title(""), std::nullopt);

    // The title is cut to 4096 bytes before it is compared. The full 5000-byte text therefore
    // finds nothing, while its first 4096 bytes do.
    EXPECT_EQ(conn_->window_title(long_window), long_title.substr(0, 4096));
    EXPECT_EQ(conn_->find_window_by_title(long_title), std::nullopt);
    EXPECT_EQ(conn_->find_window_by_title(long_title.substr(0, 4096)), long_window);

    // The byte FF is not valid UTF-8 and is replaced by U+FFFD, the bytes EF BF BD. The comparison
    // uses the replaced text, so a search with the raw byte fails.
    EXPECT_EQ(conn_->window_title(invalid), "bad \xEF\xBF\xBD byte");
    EXPECT_EQ(conn_->find_window_by_title("bad \xEF\xBF\xBD byte"), invalid);
    EXPECT_EQ(conn_->find_window_by_title("bad \xFF byte"), std::nullopt);
}

TEST_F(X11ConnTest, AVanishedWindowEndsOnlyItsOwnBranch) {
    const xcb_window_t gone = make_window(c_, root_);
    const xcb_window_t later = make_window(c_, root_);
    set_title(c_, later, "survivor");
    xcb_destroy_window(c_, gone);
    sync(c_);
    // The id now names no window, so the server answers these queries with errors. They come back
    // as empty results and leave the connection usable for the search at the end.
    EXPECT_EQ(conn_->window_title(gone), std::nullopt);
    EXPECT_EQ(conn_->search_window_tree(gone, "survivor", 0), std::nullopt);
    EXPECT_EQ(conn_->window_rect(gone), std::nullopt);
    EXPECT_EQ(conn_->find_window_by_title("survivor"), later);
}

TEST_F(X11ConnTest, WindowRectIsTheInsideCornerInRootCoordinates) {
    const xcb_window_t top = make_window(c_, root_, 100, 50, 300, 200, 5);
    const xcb_window_t child = make_window(c_, top, 10, 20, 40, 30, 3);
    sync(c_);
    // The border is added to the position and left out of the size: 100 + 5 = 105 and 50 + 5 = 55.
    EXPECT_EQ(conn_->window_rect(top), (WindowRect{105, 55, 300, 200}));
    // Offsets add up through the parent's inside corner: 105 + 10 + 3 = 118 and 55 + 20 + 3 = 78.
    EXPECT_EQ(conn_->window_rect(child), (WindowRect{118, 78, 40, 30}));
}

TEST_F(X11ConnTest, CaptureReadsBackWhatWasDrawn) {
    const xcb_window_t w = make_window(c_, root_, 0, 0, 4, 3);
    // The server refuses to read an image from a window that is not viewable, so it has to be
    // mapped first.
    xcb_map_window(c_, w);
    const xcb_gcontext_t gc = xcb_generate_id(c_);
    xcb_create_gc(c_, gc, w, 0, nullptr);
    const std::uint32_t colours[] = {0x102030, 0xFF0080, 0x00FF00};
    for (std::int16_t row = 0; row < 3; ++row) {
        // One colour per row, so that swapped rows or swapped channels would show.
        xcb_change_gc(c_, gc, XCB_GC_FOREGROUND, &colours[row]);
        const xcb_rectangle_t r{0, row, 4, 1};
        xcb_poly_fill_rectangle(c_, w, gc, 1, &r);
    }
    // Drawing and capture use different connections, and the server gives no order between those.
    // The sync makes sure that the drawing is done before conn_ reads.
    sync(c_);
    auto image = conn_->capture(w, 0, 0, 4, 3);
    ASSERT_TRUE(image) << image.error().message;
    ASSERT_EQ(image->width, 4U);
    ASSERT_EQ(image->height, 3U);
    // 4 x 3 pixels at 3 bytes each, with no padding at the end of a row.
    ASSERT_EQ(image->data.size(), 36U);
    for (std::uint32_t y = 0; y < 3; ++y) {
        for (std::uint32_t x = 0; x < 4; ++x) {
            const std::uint32_t c = colours[y];
            EXPECT_EQ(image->pixel(x, y), (std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(c >> 16),
                                                                       static_cast<std::uint8_t>(c >> 8),
                                                                       static_cast<std::uint8_t>(c)}));
        }
    }
    // A rectangle reaching past the window is the server's error, not a short image.
    auto outside = conn_->capture(w, 2, 0, 4, 3);
    ASSERT_FALSE(outside);
    EXPECT_NE(outside.error().message.find("BadMatch"), std::string::npos) << outside.error().message;
}

TEST_F(X11ConnTest, DeleteRequestReachesTheWindowOwnerAndIgnoresDeadWindows) {
    const xcb_window_t w = make_window(c_, root_);
    sync(c_);
    ASSERT_TRUE(conn_->send_wm_delete_window(w));
    xcb_generic_event_t* event = nullptr;
    // Polls for at most 200 x 10 ms, about two seconds, so that a message that never arrives fails
    // the test and does not hang it.
    for (int i = 0; i < 200 && event == nullptr; ++i) {
        event = xcb_poll_for_event(c_);
        if (event == nullptr) ::usleep(10000);
    }
    ASSERT_NE(event, nullptr);
    // The top bit marks events that another client sent, so it is masked off before the type is
    // compared.
    ASSERT_EQ(event->response_type & 0x7F, XCB_CLIENT_MESSAGE);
    const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
    EXPECT_EQ(message->format, 32);
    EXPECT_EQ(message->window, w);
    EXPECT_EQ(message->type, conn_->wm_protocols);
    EXPECT_EQ(message->data.data32[0], conn_->wm_delete_window);
    EXPECT_EQ(message->data.data32[1], 0U);
    // xcb hands the event over to the caller, who has to free it.
    std::free(event);

    xcb_destroy_window(c_, w);
    sync(c_);
    // Success means that the request was sent; the dead window does not turn it into a failure.
    EXPECT_TRUE(conn_->send_wm_delete_window(w));
}

TEST(X11ConnDepth16, CaptureRefusesOtherDepths) {
    XvfbServer server({.width = 64, .height = 64, .depth = 16, .extra_args = {}});
    // Must come before connect(), which takes no server of its own choosing.
    server.use();
    auto conn = X11Conn::connect();
    ASSERT_TRUE(conn) << conn.error().message;
    // The rectangle lies well inside the 64 x 64 root, so the depth is the one thing left to
    // refuse.
    auto image = conn->capture(conn->root(), 0, 0, 8, 8);
    ASSERT_FALSE(image);
    EXPECT_EQ(image.error().message, "unsupported GetImage depth 16");
}

}  // namespace
}  // namespace korvex
