// The batching painter against a private Xvfb: when batches are cut and sent (counted through the
// connection's sequence numbers and the painter's counters) and what reaches the window.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "alloc_counter.hpp"
#include "backend_support.hpp"
#include "korvex/core/accel.hpp"
#include "korvex/core/rounded_rect.hpp"

namespace korvex {
namespace {

using backend_test::Desk;
using backend_test::mark;
using backend_test::sent_since;

class PainterTest : public backend_test::DeskSuite {
protected:
    void SetUp() override {
        DeskSuite::SetUp();
        p_ = desk_->painter.get();
        p_->set_line_width(1);
        // Make the pooled contexts of the colours used below, so that the counts below see only
        // the drawing requests themselves.
        for (const auto& [r, g, b] : {std::array<std::uint8_t, 3>{255, 0, 0}, {0, 0, 255}}) {
            p_->draw_point(0, 0, r, g, b);
            p_->draw_line(0, 0, 0, 0, r, g, b);
            p_->fill_rect(0, 0, 1, 1, r, g, b);
        }
        p_->set_line_width(3);
        p_->draw_line(0, 0, 0, 0, 255, 0, 0);
        p_->set_line_width(1);
        p_->draw_text(0, 0, "x", 255, 0, 0);
        p_->flush();
        p_->fill_rect(0, 0, 200, 100, 255, 255, 255);
        p_->flush();
    }

    const Painter* p_ = nullptr;
};

TEST_F(PainterTest, SingleAdditionsAreCutAt1024) {
    const auto stats = conn_->stats;
    const auto before = mark(*conn_);
    for (int i = 0; i < 1024; ++i) {
        p_->draw_point(static_cast<std::int16_t>(i % 200), static_cast<std::int16_t>(i / 200), 255, 0, 0);
    }
    EXPECT_EQ(sent_since(*conn_, before), 0U);
    EXPECT_EQ(p_->pending(), (std::pair{Batch::Kind::Points, std::size_t{1024}}));

    const auto cut = mark(*conn_);
    p_->draw_point(5, 50, 255, 0, 0);
    EXPECT_EQ(sent_since(*conn_, cut), 1U);
    EXPECT_EQ(p_->pending(), (std::pair{Batch::Kind::Points, std::size_t{1}}));
    EXPECT_EQ(conn_->stats.draw_calls - stats.draw_calls, 1025U);
    EXPECT_EQ(conn_->stats.batch_flushes - stats.batch_flushes, 1U);
    EXPECT_EQ(desk_->pixel_at(5, 50), backend_test::RED);
}

TEST_F(PainterTest, PointSlicesGoOutWholeOnceTheBatchIsFull) {
    std::vector<xcb_point_t> points(3000, xcb_point_t{7, 7});
    auto before = mark(*conn_);
    p_->draw_points(points, 255, 0, 0);
    EXPECT_EQ(sent_since(*conn_, before), 1U);
    EXPECT_EQ(p_->pending(), std::nullopt);

    for (int i = 0; i < 1020; ++i) {
        p_->draw_point(1, 1, 255, 0, 0);
    }
    before = mark(*conn_);
    p_->draw_points(std::span(points).first(10), 255, 0, 0);
    EXPECT_EQ(sent_since(*conn_, before), 1U);  // 1030 points in one request
    EXPECT_EQ(p_->pending(), std::nullopt);

    const auto calls = conn_->stats.draw_calls;
    p_->draw_points({}, 255, 0, 0);
    EXPECT_EQ(conn_->stats.draw_calls, calls);
}

TEST_F(PainterTest, AnotherColourKindOrLineWidthCutsTheBatch) {
    auto before = mark(*conn_);
    p_->draw_point(10, 10, 255, 0, 0);
    p_->draw_point(11, 10, 0, 0, 255);
    p_->draw_point(12, 10, 255, 0, 0);
    EXPECT_EQ(sent_since(*conn_, before), 2U);
    before = mark(*conn_);
    p_->flush();
    EXPECT_EQ(sent_since(*conn_, before), 1U);

    // Stroked kinds keep their width; fills do not look at it.
    before = mark(*conn_);
    p_->stroke_rect(20, 20, 10, 10, 255, 0, 0);
    p_->set_line_width(3);
    p_->stroke_rect(40, 20, 10, 10, 255, 0, 0);
    p_->fill_rect(60, 20, 5, 5, 255, 0, 0);
    p_->set_line_width(1);
    p_->fill_rect(70, 20, 5, 5, 255, 0, 0);
    p_->flush_batch();
    EXPECT_EQ(sent_since(*conn_, before), 3U);  // two PolyRectangle, one PolyFillRectangle
    EXPECT_EQ(desk_->pixel_at(39, 19), backend_test::RED);  // the wide outline reaches outside its box
    EXPECT_EQ(desk_->pixel_at(19, 19), backend_test::WHITE);
}

TEST_F(PainterTest, EmptyShapesAreIgnoredAndDegenerateLinesKept) {
    p_->draw_point(1, 1, 255, 0, 0);
    const auto stats = conn_->stats;
    const auto before = mark(*conn_);
    p_->fill_rect(0, 0, 0, 10, 255, 0, 0);
    p_->stroke_rect(0, 0, 10, 0, 255, 0, 0);
    p_->fill_arc(0, 0, 0, 5, 0, 360 * 64, 255, 0, 0);
    p_->stroke_arc(0, 0, 5, 0, 0, 360 * 64, 255, 0, 0);
    p_->draw_text(0, 0, "", 255, 0, 0);
    EXPECT_EQ(sent_since(*conn_, before), 0U);
    EXPECT_EQ(conn_->stats.draw_calls, stats.draw_calls);
    EXPECT_EQ(p_->pending(), (std::pair{Batch::Kind::Points, std::size_t{1}}));

    p_->draw_line(30, 30, 30, 30, 0, 0, 255);
    EXPECT_EQ(p_->pending(), (std::pair{Batch::Kind::Segments, std::size_t{1}}));
}

TEST_F(PainterTest, RepeatedFrameAllocatesNothing) {
    RoundedRectStyle style;
    style.width = 20;
    style.height = 10;
    style.radius = 3;
    style.fill_top = {200, 0, 0};
    style.fill_bottom = {120, 0, 0};
    style.background = {255, 255, 255};
    const RenderedShape shape = render_rounded_rect(style);
    const std::vector<xcb_point_t> points(50, xcb_point_t{3, 3});
    set_accel_mode_override(1);
    auto frame = [&] {
        for (std::int16_t i = 0; i < 40; ++i) {
            p_->fill_rect(i, 5, 3, 3, 255, 0, 0);
            p_->draw_line(i, 20, i, 30, 0, 0, 255);
        }
        p_->draw_points(points, 255, 0, 0);
        p_->stroke_rect(50, 50, 20, 20, 0, 0, 255);
        (void)p_->text_width("label");
        p_->draw_text(60, 90, "label", 255, 0, 0);
        (void)p_->present_shape_accelerated(100, 40, shape, style.cache_key(), style.background);
        p_->flush();
    };
    frame();
    frame();
    const auto before = testing::allocations_on_this_thread();
    frame();
    EXPECT_EQ(testing::allocations_on_this_thread() - before, 0U);
    set_accel_mode_override(-1);
}

TEST(PolyText8Items, PiecesOfAtMost254Bytes) {
    struct Case {
        std::size_t length;
        std::vector<std::uint8_t> pieces;
    };
    const Case cases[] = {{0, {}}, {254, {254}}, {255, {254, 1}}, {600, {254, 254, 92}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        const std::string text(c.length, 'x');
        std::vector<std::uint8_t> items;
        poly_text8_items(text, items);
        std::vector<std::uint8_t> lengths;
        for (std::size_t at = 0; at < items.size(); at += 2U + items[at]) {
            lengths.push_back(items[at]);
            EXPECT_EQ(items[at + 1], 0);  // delta
        }
        EXPECT_EQ(lengths, c.pieces);
        EXPECT_EQ(items.size(), c.length + 2 * c.pieces.size());
    }
}

TEST_F(PainterTest, LongTextIsDrawnToItsEnd) {
    // 300 characters of the 6-pixel font, placed so that characters 255 and on fall in the window.
    p_->fill_rect(0, 0, 5, 5, 0, 0, 255);
    const std::string text(300, '#');
    const auto before = mark(*conn_);
    p_->draw_text(static_cast<std::int16_t>(10 - 254 * 6), 50, text, 255, 0, 0);
    EXPECT_EQ(sent_since(*conn_, before), 2U);  // the pending rectangle, then one PolyText8
    p_->flush();
    auto image = conn_->capture(desk_->window, 10, 38, 190, 14);
    ASSERT_TRUE(image) << image.error().message;
    EXPECT_GT(image->count_non_white(), 100U);
    for (std::uint32_t x = 0; x < image->width; ++x) {
        for (std::uint32_t y = 0; y < image->height; ++y) {
            const auto px = image->pixel(x, y);
            ASSERT_TRUE(px == backend_test::WHITE || px == backend_test::RED) << x << "," << y;
        }
    }
}

TEST_F(PainterTest, ImageLiesOverWhatWasAddedBefore) {
    p_->fill_rect(50, 50, 10, 10, 255, 0, 0);
    const std::vector<std::uint8_t> blue(4 * 4, 0);
    std::vector<std::uint8_t> rgbx;
    for (int i = 0; i < 4; ++i) {
        rgbx.insert(rgbx.end(), {0, 0, 255, 0});
    }
    const auto requests = conn_->stats.requests_sent;
    const auto calls = conn_->stats.draw_calls;
    p_->put_image(52, 52, rgbx, 2, 2);
    EXPECT_EQ(conn_->stats.requests_sent - requests, 2U);  // the batch and the image
    EXPECT_EQ(conn_->stats.draw_calls, calls);
    EXPECT_EQ(desk_->pixel_at(52, 52), backend_test::BLUE);
    EXPECT_EQ(desk_->pixel_at(50, 50), backend_test::RED);
}

TEST_F(PainterTest, ImageLongerThanOneRequestStillArrives) {
    // 2100 x 2100 pixels are more than the server takes in one request even with BIG-REQUESTS;
    // sent as one, libxcb would close the connection.
    constexpr std::uint16_t SIDE = 2100;
    std::vector<std::uint8_t> rgbx(static_cast<std::size_t>(SIDE) * SIDE * 4, 0);
    for (std::size_t i = 2; i < rgbx.size(); i += 4) {
        rgbx[i] = 255;
    }
    ASSERT_GT(rgbx.size(), static_cast<std::size_t>(xcb_get_maximum_request_length(conn_->raw())) * 4);
    p_->put_image(-1000, -1000, rgbx, SIDE, SIDE);
    EXPECT_TRUE(conn_->check_connection());
    EXPECT_EQ(desk_->pixel_at(0, 0), backend_test::BLUE);
    EXPECT_EQ(desk_->pixel_at(199, 99), backend_test::BLUE);
}

TEST(PainterLongRequests, NothingLongerThanTheServerTakesClosesTheConnection) {
    // Handed such a request, libxcb closes the connection for good.
    Desk desk;
    const Painter& p = *desk.painter;
    const X11Conn& conn = *desk.conn;
    const std::size_t limit = static_cast<std::size_t>(xcb_get_maximum_request_length(conn.raw())) * 4;

    // A point slice goes out whole as far as the server allows: every point is drawn.
    std::vector<xcb_point_t> points(limit / sizeof(xcb_point_t) + 10, xcb_point_t{3, 3});
    points.back() = {150, 80};
    const auto batches = conn.stats.batch_flushes;
    p.draw_points(points, 255, 0, 0);
    EXPECT_TRUE(conn.check_connection());
    EXPECT_EQ(conn.stats.batch_flushes - batches, 1U);
    EXPECT_EQ(desk.pixel_at(150, 80), backend_test::RED);

    // Text: not drawn and not measured by the server, like a request that cannot be sent.
    const std::string text(limit + 10, 'x');
    p.draw_text(0, 50, text, 255, 0, 0);
    EXPECT_TRUE(conn.check_connection());
    EXPECT_EQ(conn.text_width(p.font(), text), static_cast<std::uint32_t>(text.size() * 8));
    EXPECT_TRUE(conn.check_connection());
    p.flush();
    auto band = conn.capture(desk.window, 0, 38, 200, 14);
    ASSERT_TRUE(band) << band.error().message;
    EXPECT_EQ(band->count_non_white(), 0U);
}

TEST_F(PainterTest, UiFontOpensOncePerSizeAndWeight) {
    const auto stats = conn_->stats;
    auto before = mark(*conn_);
    const auto first = p_->ui_font(13, false);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->ascent + first->descent, 13);
    // One checked OpenFont, one QueryFont, one ChangeGC for the new font.
    EXPECT_EQ(sent_since(*conn_, before), backend_test::CHECKED + 2);
    EXPECT_EQ(conn_->stats.round_trips - stats.round_trips, 2U);
    const std::uint32_t font = p_->font();
    EXPECT_NE(font, p_->base_font());

    p_->reset_font();
    before = mark(*conn_);
    const auto second = p_->ui_font(13, false);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->advance, first->advance);
    EXPECT_EQ(p_->font(), font);
    EXPECT_EQ(sent_since(*conn_, before), 1U);  // only the ChangeGC back to the cached font
    EXPECT_EQ(p_->text_width("abc"), 3U * static_cast<std::uint32_t>(first->advance));
    p_->reset_font();
}

TEST(UiFont, NoNameOpensChangesNothing) {
    // Every server opens "fixed", so only a server that is gone refuses every name.
    Desk desk;
    const std::uint32_t font = desk.painter->font();
    desk.server.kill_now();
    EXPECT_EQ(desk.painter->ui_font(13, true), std::nullopt);
    EXPECT_EQ(desk.painter->font(), font);
    EXPECT_TRUE(desk.conn->ui_font_cache.borrow()->empty());
}

TEST(UiFontCandidates, TheFixedOrder) {
    const auto medium = ui_font_candidates(-3, false);
    ASSERT_EQ(medium.size(), 5U);
    EXPECT_EQ(medium[0], "-misc-fixed-medium-r-normal---3-*-75-75-c-*-iso8859-1");
    EXPECT_EQ(medium[1], "-misc-fixed-medium-r-normal--20-120-100-100-c-60-iso8859-1");
    EXPECT_EQ(medium[3], "-misc-fixed-medium-r-normal--13-120-100-100-c-60-iso8859-1");
    EXPECT_EQ(medium[4], "fixed");
    const auto bold = ui_font_candidates(12, true);
    ASSERT_EQ(bold.size(), 7U);
    EXPECT_EQ(bold[1], "-misc-fixed-bold-r-normal--18-120-100-100-c-60-iso8859-1");
    EXPECT_EQ(bold[5], "-misc-fixed-bold-r-normal--13-120-100-100-c-60-iso8859-1");
}

TEST(UiFont, OnlyFixedOpensAfterEveryOtherName) {
    // The server's built-in fonts alone: "fixed" and "cursor".
    Desk desk(backend_test::small_server(24, {"-fp", "built-ins"}));
    const X11Conn& conn = *desk.conn;
    struct Case {
        bool bold;
        std::uint32_t refused;
    };
    for (const Case c : {Case{true, 6}, Case{false, 4}}) {
        SCOPED_TRACE(c.bold);
        const auto stats = conn.stats;
        const auto metrics = desk.painter->ui_font(13, c.bold);
        ASSERT_TRUE(metrics);
        // Every name: one OpenFont; then QueryFont of the winner (it is the default font, whose
        // metrics are not known yet on the first pass) and the ChangeGC.
        EXPECT_EQ(conn.stats.requests_sent - stats.requests_sent, c.refused + 1 + 2);
        EXPECT_EQ(conn.ui_font_cache.borrow()->at(UiFontKey{13, c.bold}).font, desk.painter->font());
        desk.painter->reset_font();
    }
}

}  // namespace
}  // namespace korvex
