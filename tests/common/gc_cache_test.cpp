// Colours, graphics contexts and images against private Xvfb servers of depth 24, 16 and 8, the
// requests counted through the connection's sequence numbers.

#include <array>
#include <vector>

#include <gtest/gtest.h>

#include "backend_support.hpp"
#include "korvex/common/gc_cache.hpp"

namespace korvex {
namespace {

using backend_test::Desk;
using backend_test::mark;
using backend_test::sent_since;

TEST(VisualProbe, UsableOnlyForDirectClassesWithEightBitMasks) {
    struct Case {
        const char* what;
        std::uint8_t visual_class;
        std::uint32_t red, green, blue;
        bool usable;
    };
    // Each refused row breaks one condition. The 5-6-5 masks are too narrow and the 10-bit ones
    // too wide; 0xF0F000 has eight bits set but not side by side, so counting bits would let it
    // through. The PseudoColor row has good masks and fails by its class alone.
    static constexpr Case CASES[] = {
        {"TrueColor RGB", XCB_VISUAL_CLASS_TRUE_COLOR, 0xFF0000, 0xFF00, 0xFF, true},
        {"DirectColor BGR", XCB_VISUAL_CLASS_DIRECT_COLOR, 0xFF, 0xFF00, 0xFF0000, true},
        {"16-bit TrueColor", XCB_VISUAL_CLASS_TRUE_COLOR, 0xF800, 0x7E0, 0x1F, false},
        {"10-bit masks", XCB_VISUAL_CLASS_TRUE_COLOR, 0x3FF00000, 0xFFC00, 0x3FF, false},
        {"split mask", XCB_VISUAL_CLASS_TRUE_COLOR, 0xF0F000, 0xFF00, 0xFF, false},
        {"PseudoColor", XCB_VISUAL_CLASS_PSEUDO_COLOR, 0xFF0000, 0xFF00, 0xFF, false},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.what);
        const VisualProbe probe = probe_visual(c.visual_class, c.red, c.green, c.blue);
        EXPECT_EQ(probe.state == VisualProbe::State::usable, c.usable);
    }
    // Red goes to the top byte, green to the middle and blue to the bottom: 0x12 << 16 | 0x34 << 8
    // | 0x56. With the masks reversed, as in the next check, red lands in the bottom byte and blue
    // in the top one.
    EXPECT_EQ(pixel_from_masks(probe_visual(XCB_VISUAL_CLASS_TRUE_COLOR, 0xFF0000, 0xFF00, 0xFF), 0x12, 0x34, 0x56),
              0x123456U);
    EXPECT_EQ(pixel_from_masks(probe_visual(XCB_VISUAL_CLASS_TRUE_COLOR, 0xFF, 0xFF00, 0xFF0000), 0x12, 0x34, 0x56),
              0x563412U);
}

TEST(ImageBytes, BothByteOrdersAndAShortTail) {
    // Two whole pixels and two bytes of a third. The 99 in each fourth byte must come out as 0,
    // which shows that the padding is written and not copied.
    const std::vector<std::uint8_t> rgbx = {1, 2, 3, 99, 4, 5, 6, 99, 7, 8};
    std::vector<std::uint8_t> out;
    rgbx_to_image_bytes(rgbx, ImageByteOrder::lsb_first, out);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{3, 2, 1, 0, 6, 5, 4, 0}));
    // The vector still holds the eight bytes of the first call. Expecting exactly eight again
    // shows that the output is replaced, not appended to.
    rgbx_to_image_bytes(rgbx, ImageByteOrder::msb_first, out);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{0, 1, 2, 3, 0, 4, 5, 6}));
}

TEST(PixelFor, TrueColorRootVisualCostsNoRequest) {
    Desk desk;
    const auto before = mark(*desk.conn);
    EXPECT_EQ(desk.conn->pixel_for(0x12, 0x34, 0x56), 0x123456U);
    EXPECT_EQ(desk.conn->pixel_for(0x12, 0x34, 0x56), 0x123456U);
    EXPECT_EQ(sent_since(*desk.conn, before), 0U);
    // Compared with 0 and not with an earlier value, so setting up the desk must not have raised
    // this counter either.
    EXPECT_EQ(desk.conn->stats.requests_sent, 0U);
    // The pixel is computed from the visual's masks, so there is no server answer to remember and
    // no entry is made.
    EXPECT_TRUE(desk.conn->pixel_cache.borrow()->empty());
}

// The parameter is the depth of the server. At 16 and 8 the pixel has to come from the server,
// unlike in the case above.
class PixelForAllocColor : public ::testing::TestWithParam<int> {};

TEST_P(PixelForAllocColor, AsksTheServerOncePerColour) {
    Desk desk(backend_test::small_server(GetParam()));
    const auto before = mark(*desk.conn);
    auto first = desk.conn->pixel_for(0x12, 0x34, 0x56);
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_EQ(sent_since(*desk.conn, before), 1U);
    EXPECT_EQ(desk.conn->stats.requests_sent, 1U);
    EXPECT_EQ(desk.conn->stats.round_trips, 1U);
    EXPECT_EQ(desk.conn->stats.alloc_color_sent, 1U);
    // Depth 16 has an answer that can be worked out here: 2 << 11 | 13 << 5 | 10 = 0x11AA. At
    // depth 8 the pixel is the number of a colormap cell, which the server picks.
    if (GetParam() == 16) {
        // The server's own answer for a 5-6-5 visual, not a computed one.
        EXPECT_EQ(*first, (0x12U >> 3) << 11 | (0x34U >> 2) << 5 | (0x56U >> 3));
    }

    const auto again = mark(*desk.conn);
    EXPECT_EQ(desk.conn->pixel_for(0x12, 0x34, 0x56).value_or(0), *first);
    EXPECT_EQ(sent_since(*desk.conn, again), 0U);
    EXPECT_EQ(desk.conn->stats.alloc_color_sent, 1U);
}

INSTANTIATE_TEST_SUITE_P(Depths, PixelForAllocColor, ::testing::Values(16, 8));

TEST(PixelFor, RefusedColourIsNotCachedAndAskedAgain) {
    // A PseudoColor colormap has 256 cells: distinct colours run out.
    Desk desk(backend_test::small_server(8));
    std::optional<ColorKey> refused;
    // 300 tries are more than the 256 cells, and no colour comes twice: red wraps to 0 at i = 256,
    // but green is then 128 where it was 0 at i = 0. A repeated colour could be answered without
    // taking a new cell, and the refusal might not come.
    for (int i = 0; i < 300 && !refused; ++i) {
        const ColorKey c{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i / 2), 7};
        if (!desk.conn->pixel_for(c.r, c.g, c.b)) {
            refused = c;
        }
    }
    ASSERT_TRUE(refused);
    EXPECT_FALSE(desk.conn->pixel_cache.borrow()->contains(*refused));
    const auto sent_before = desk.conn->stats.alloc_color_sent;
    const auto before = mark(*desk.conn);
    // The refusal left no entry behind, so the same colour goes to the server again and is counted
    // again.
    EXPECT_FALSE(desk.conn->pixel_for(refused->r, refused->g, refused->b));
    EXPECT_EQ(sent_since(*desk.conn, before), 1U);
    EXPECT_EQ(desk.conn->stats.alloc_color_sent, sent_before + 1);
}

class GcCacheTest : public backend_test::DeskSuite {
protected:
    // A fresh graphics context on the window, unknown to every cache.
    [[nodiscard]] std::uint32_t new_gc() const {
        const std::uint32_t gc = xcb_generate_id(conn_->raw());
        // Made directly through xcb with no attributes set, so the server's defaults apply. The
        // request moves the sequence numbers but not the connection's own counters, so callers
        // take their mark after this call.
        xcb_create_gc(conn_->raw(), gc, desk_->window, 0, nullptr);
        return gc;
    }
};

TEST_F(GcCacheTest, SettersSendOnlyChanges) {
    const std::uint32_t gc = new_gc();
    const auto stats = conn_->stats;
    auto before = mark(*conn_);
    // The result tells whether a request went out: true for a change, false when the recorded
    // value is already the same.
    EXPECT_TRUE(conn_->set_gc_foreground(gc, 0xFF0000));
    EXPECT_FALSE(conn_->set_gc_foreground(gc, 0xFF0000));
    EXPECT_EQ(sent_since(*conn_, before), 1U);

    before = mark(*conn_);
    EXPECT_TRUE(conn_->set_gc_line_width(gc, 0));
    EXPECT_FALSE(conn_->set_gc_line_width(gc, 1));  // 0 went out as 1
    EXPECT_TRUE(conn_->set_gc_font(gc, desk_->painter->base_font()));
    EXPECT_EQ(sent_since(*conn_, before), 2U);
    // One each for the foreground, the line width and the font; the two repeated calls add
    // nothing.
    EXPECT_EQ(conn_->stats.change_gc_sent - stats.change_gc_sent, 3U);
    EXPECT_EQ(conn_->stats.requests_sent - stats.requests_sent, 3U);
    EXPECT_EQ(conn_->gc_state_cache.borrow()->at(gc).line_width, 1U);
}

TEST_F(GcCacheTest, PoolGivesOneContextPerKeyWithTheKeysAttributes) {
    const std::uint32_t base = new_gc();
    const std::uint32_t red = *conn_->pixel_for(255, 0, 0);
    auto before = mark(*conn_);
    const auto gc = conn_->pooled_gc(base, desk_->window, red, 0, 0);
    ASSERT_TRUE(gc);
    // A single request makes the context together with its attributes, with no separate change
    // after it.
    EXPECT_EQ(sent_since(*conn_, before), 1U);

    // Line width 0 is 1, and the drawable is not part of the key.
    const xcb_window_t other = testing::make_window(conn_->raw(), conn_->root());
    // Marked again after the second window is made, so that window's own request is not counted
    // against the pool.
    before = mark(*conn_);
    EXPECT_EQ(conn_->pooled_gc(base, desk_->window, red, 1, 0), gc);
    EXPECT_EQ(conn_->pooled_gc(base, other, red, 0, 0), gc);
    EXPECT_EQ(sent_since(*conn_, before), 0U);

    // The context really carries the key's foreground.
    const xcb_rectangle_t r{10, 10, 5, 5};
    xcb_poly_fill_rectangle(conn_->raw(), desk_->window, *gc, 1, &r);
    // The rectangle covers 10 to 14 in both directions, so this point lies inside it.
    EXPECT_EQ(desk_->pixel_at(12, 12), backend_test::RED);
}

TEST_F(GcCacheTest, PoolStopsAt256AndKeepsWhatItHas) {
    const std::uint32_t base = new_gc();
    // The pool may hold contexts from before this test, so the loop fills just the room that is
    // left. A fixed count of 256 could meet the limit early and fail on the assertion inside the
    // loop.
    const std::size_t room = GC_POOL_LIMIT - conn_->gc_pool.borrow()->size();
    std::vector<std::uint32_t> made;
    for (std::uint32_t i = 0; i < room; ++i) {
        auto gc = conn_->pooled_gc(base, desk_->window, 0x1000 + i, 1, 0);
        ASSERT_TRUE(gc);
        made.push_back(*gc);
    }
    const auto before = mark(*conn_);
    // 0x9999 lies above every foreground used in the loop, which end at 0x10FF at the latest, so
    // this is a new key. A full pool answers it with nothing and sends nothing.
    EXPECT_EQ(conn_->pooled_gc(base, desk_->window, 0x9999, 1, 0), std::nullopt);
    // The oldest and the newest key still give their contexts, so the refused request pushed
    // neither of them out.
    EXPECT_EQ(conn_->pooled_gc(base, desk_->window, 0x1000, 1, 0), made.front());
    EXPECT_EQ(conn_->pooled_gc(base, desk_->window, static_cast<std::uint32_t>(0x1000 + room - 1), 1, 0),
              made.back());
    EXPECT_EQ(sent_since(*conn_, before), 0U);

    conn_->release_gcs_of(base);  // leaves room for the other cases
}

TEST_F(GcCacheTest, ReleaseFreesOnlyTheBasesContexts) {
    const std::uint32_t base = new_gc();
    const std::uint32_t other_base = new_gc();
    const std::uint32_t font = desk_->painter->base_font();
    // The three differ in foreground, line width and font, so release has to find contexts with
    // different keys. The fourth has the same attributes as the first under another base, so it
    // stays a separate context and must survive.
    const auto a = conn_->pooled_gc(base, desk_->window, 1, 1, 0);
    const auto b = conn_->pooled_gc(base, desk_->window, 2, 3, 0);
    const auto c = conn_->pooled_gc(base, desk_->window, 3, 1, font);
    const auto kept = conn_->pooled_gc(other_base, desk_->window, 1, 1, 0);
    ASSERT_TRUE(a && b && c && kept);
    ASSERT_TRUE(conn_->set_gc_foreground(base, 5));

    const auto requests = conn_->stats.requests_sent;
    auto before = mark(*conn_);
    conn_->release_gcs_of(base);
    // One request for each of the three pooled contexts. The base itself is not freed: a fourth
    // request would show here, and the base is used again below.
    EXPECT_EQ(sent_since(*conn_, before), 3U);
    EXPECT_EQ(conn_->stats.requests_sent - requests, 3U);

    before = mark(*conn_);
    EXPECT_EQ(conn_->pooled_gc(other_base, desk_->window, 1, 1, 0), kept);
    EXPECT_EQ(sent_since(*conn_, before), 0U);
    before = mark(*conn_);
    const auto again = conn_->pooled_gc(base, desk_->window, 1, 1, 0);
    EXPECT_TRUE(conn_->set_gc_foreground(base, 5));  // what was recorded for the base is forgotten
    // One request makes the context anew and one sends the foreground, although the server's copy
    // of the base still has the value 5.
    EXPECT_EQ(sent_since(*conn_, before), 2U);
    EXPECT_TRUE(again);
    conn_->release_gcs_of(base);
    conn_->release_gcs_of(other_base);
}

TEST_F(GcCacheTest, PutImageLandsInTheServersByteOrder) {
    const std::uint32_t gc = new_gc();
    // Two pixels and two stray bytes that are dropped.
    const std::vector<std::uint8_t> rgbx = {255, 0, 0, 7, 0, 0, 255, 7, 9, 9};
    // At 2 by 1 the image takes 8 of the 10 bytes. The 7 in each fourth byte is padding and must
    // not affect the colours.
    ASSERT_TRUE(conn_->put_image(desk_->window, gc, 40, 40, rgbx, 2, 1));
    EXPECT_EQ(desk_->pixel_at(40, 40), backend_test::RED);
    EXPECT_EQ(desk_->pixel_at(41, 40), backend_test::BLUE);
}

TEST(PutImage, OverLongImageThatDoesNotFillItsSizeIsRefusedAndTheConnectionLives) {
    // More bytes than one request takes even with BIG-REQUESTS: as one request libxcb would close
    // the connection, and cut into bands it would draw rows the server would never have taken.
    Desk desk;
    constexpr std::uint16_t SIDE = 2100;
    // 2100 * 4 = 8400 bytes, so a full image has 17,640,000. The rows below give the width and the
    // amount of data separately, so that the two can disagree.
    constexpr std::size_t ROW = std::size_t{SIDE} * 4;
    struct Case {
        const char* what;
        std::uint16_t width;
        std::size_t rows_of_bytes;
    };
    static constexpr Case CASES[] = {
        {"width 0", 0, SIDE},
        {"one row short", SIDE, SIDE - 1},
        {"one row too many", SIDE, SIDE + 1},
    };
    const std::uint32_t gc = desk.painter->gc();
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> rgbx(ROW * c.rows_of_bytes, 0);
        // The third byte of each pixel is blue, so the picture is solid blue and any part of it
        // that got drawn would show on the white window.
        for (std::size_t i = 2; i < rgbx.size(); i += 4) {
            rgbx[i] = 255;
        }
        // From -1000 the image would reach 1099, so the window's corner falls on row 1000, column
        // 1000 of the picture. A partial draw that stopped at the missing last row would still
        // colour it.
        EXPECT_FALSE(desk.conn->put_image(desk.window, gc, -1000, -1000, rgbx, c.width, SIDE));
        EXPECT_TRUE(desk.conn->check_connection());
        EXPECT_EQ(desk.pixel_at(0, 0), backend_test::WHITE);
    }
}

}  // namespace
}  // namespace korvex
