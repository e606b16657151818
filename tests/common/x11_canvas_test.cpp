// The X11 canvas over a painter on a private Xvfb, and the built-in X11 themes.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backend_support.hpp"
#include "korvex/common/x11_canvas.hpp"
#include "korvex/common/x11_theme.hpp"

namespace korvex {
namespace {

using backend_test::Desk;
using backend_test::mark;
using backend_test::sent_since;

// The desk is shared by the whole suite and only the canvas is new for each test, so state that a
// test leaves in the painter carries over to the next one.
class X11CanvasTest : public backend_test::DeskSuite {
protected:
    void SetUp() override {
        DeskSuite::SetUp();
        canvas_ = std::make_unique<X11Canvas>(*desk_->painter);
        // A font chosen by an earlier test would still be current in the shared painter. It is put
        // back and flushed here, ahead of the test's own requests.
        desk_->painter->reset_font();
        desk_->painter->flush();
    }
    void TearDown() override { desk_->painter->flush(); }

    std::unique_ptr<X11Canvas> canvas_;
};

TEST_F(X11CanvasTest, SizesThatPassTheTestsStillArriveCut) {
    const Painter& p = *desk_->painter;
    canvas_->color = 0xFF0000;
    // Taken before the four calls, so that the comparison below sees a difference and not the
    // suite's running total.
    const auto calls = conn_->stats.draw_calls;
    canvas_->fill_rect(0, 0, 0, 5);
    canvas_->fill_rect(0, 0, -3, 5);
    canvas_->fill_arc(0, 0, 5, 0, 0, 64);
    canvas_->fill_rect(0, 0, 65536, 5);  // passes, arrives as width 0
    // Two checks are needed because a call could be left waiting in the batch without having been
    // counted as a draw call yet.
    EXPECT_EQ(conn_->stats.draw_calls, calls);
    EXPECT_EQ(p.pending(), std::nullopt);

    // 65536 + 10 is position 10; the colour is split from the packed word, its top byte ignored.
    canvas_->color = 0xAB0000FF;
    // Positions and sizes keep their low 16 bits, so this paints a 4 x 4 square at (10, 10). Pixel
    // (11, 11) lies inside it and (9, 11) just to its left. The low bytes 00 00 FF give pure blue.
    canvas_->fill_rect(65536 + 10, 10, 65536 + 4, 4);
    EXPECT_EQ(desk_->pixel_at(11, 11), backend_test::BLUE);
    EXPECT_EQ(desk_->pixel_at(9, 11), backend_test::WHITE);
}

TEST_F(X11CanvasTest, LineWidthReachesThePainterOnlyForOutlines) {
    const Painter& p = *desk_->painter;
    struct Case {
        const char* what;
        void (*draw)(X11Canvas&);
        bool sets_width;
        bool adds;
    };
    // The first two rows mark the boundary: a width of 0 gets as far as setting the line width and
    // then adds nothing, while -1 is turned away before that. An arc of height 0 is turned away
    // early as well.
    static constexpr Case CASES[] = {
        {"rectangle of width 0", [](X11Canvas& c) { c.draw_rectangle(0, 0, 0, 5); }, true, false},
        {"rectangle of width -1", [](X11Canvas& c) { c.draw_rectangle(0, 0, -1, 5); }, false, false},
        {"line", [](X11Canvas& c) { c.draw_line(0, 0, 5, 5); }, true, true},
        {"arc", [](X11Canvas& c) { c.draw_arc(0, 0, 5, 5, 0, 64 * 90); }, true, true},
        {"flat arc", [](X11Canvas& c) { c.draw_arc(0, 0, 5, 0, 0, 64 * 90); }, false, false},
        {"filled rectangle", [](X11Canvas& c) { c.fill_rect(0, 0, 5, 5); }, false, true},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.what);
        // Empties the batch, so that pending() afterwards speaks for this case alone.
        p.flush_batch();
        // 99 is a marker that no case would set itself: reading it back proves that the call left
        // the line width alone.
        p.set_line_width(99);
        canvas_->line_width = 0;
        c.draw(*canvas_);
        EXPECT_EQ(p.get_line_width(), c.sets_width ? 1U : 99U);  // 0 goes to the painter as 1
        EXPECT_EQ(p.pending().has_value(), c.adds);
    }
    // The painter outlives this test, so the odd width must not stay behind.
    p.flush_batch();
    p.set_line_width(1);
}

TEST_F(X11CanvasTest, ImagesAreConvertedAtMostWidthTimesHeight) {
    // Five words for a 2 x 2 image: the fifth is surplus, and the scratch size of 4 pixels x 4
    // bytes = 16 shows that it is not converted.
    const std::vector<std::uint32_t> words = {0xFF8000, 0x0000FF, 0xFF0000, 0x00FF00, 0x123456};
    canvas_->put_image(100, 50, 2, 2, words);
    EXPECT_EQ(canvas_->rgba_scratch.size(), 16U);
    // 0xFF8000 splits into red 255, green 128 and blue 0, followed by a fourth byte that is fixed
    // at 255.
    EXPECT_EQ(std::vector<std::uint8_t>(canvas_->rgba_scratch.begin(), canvas_->rgba_scratch.begin() + 4),
              (std::vector<std::uint8_t>{255, 128, 0, 255}));
    // Words run row by row, so the second one lands at (101, 50) and the fourth at (101, 51).
    EXPECT_EQ(desk_->pixel_at(101, 50), backend_test::BLUE);
    EXPECT_EQ(desk_->pixel_at(101, 51), (std::array<std::uint8_t, 3>{0, 255, 0}));

    // Three words for four pixels: the server refuses the short image and nothing reaches the caller.
    canvas_->put_image(120, 50, 2, 2, std::span(words).first(3));
    // The conversion stops with the source: 3 words x 4 bytes = 12, without padding up to the 16
    // that the image would need.
    EXPECT_EQ(canvas_->rgba_scratch.size(), 12U);
    EXPECT_EQ(desk_->pixel_at(120, 50), backend_test::WHITE);
    EXPECT_TRUE(conn_->check_connection());
}

TEST_F(X11CanvasTest, LabelFontKeepsMeasuringUntilRestored) {
    const auto label = canvas_->label_font(13, false);  // 7 x 13 bold
    ASSERT_TRUE(label);
    ASSERT_TRUE(canvas_->set_font(20, false));          // 10 x 20 medium
    // The canvas holds two sets of metrics. After set_font the label font still measures 3 x 7 =
    // 21, while text_width follows the newer font with 3 x 10 = 30.
    EXPECT_EQ(canvas_->text_width_in_font("abc"), 3U * static_cast<std::uint32_t>(label->advance));
    EXPECT_EQ(canvas_->text_width("abc"), 30U);

    canvas_->restore_default_font();
    EXPECT_EQ(canvas_->label_font_id, std::nullopt);
    EXPECT_EQ(desk_->painter->font(), desk_->painter->base_font());
    ASSERT_TRUE(canvas_->font);
    EXPECT_EQ(canvas_->font->advance, 6);
    // With the label font gone, text_width_in_font falls back to the canvas font: 3 x 6 = 18.
    EXPECT_EQ(canvas_->text_width_in_font("abc"), 18U);
}

TEST_F(X11CanvasTest, RestoreWithoutLabelFontChangesNothing) {
    ASSERT_TRUE(canvas_->set_named_font("10x20"));
    const std::uint32_t font = desk_->painter->font();
    const auto before = mark(*conn_);
    canvas_->restore_default_font();
    // The restore depends on a label font having been set. Without one it sends nothing, and the
    // 10 x 20 font chosen by name stays current.
    EXPECT_EQ(sent_since(*conn_, before), 0U);
    EXPECT_EQ(desk_->painter->font(), font);
    EXPECT_EQ(canvas_->font->advance, 10);

    // A name the server cannot open must leave the previous font in use, not a half-made switch.
    EXPECT_EQ(canvas_->set_named_font("no-such-font"), std::nullopt);
    EXPECT_EQ(desk_->painter->font(), font);

    // Supplying metrics directly sends the painter back to its base font, while the canvas
    // measures with the given advance of 3.
    canvas_->set_metrics(FontMetrics{.ascent = 1, .descent = 2, .advance = 3});
    EXPECT_EQ(desk_->painter->font(), desk_->painter->base_font());
    EXPECT_EQ(canvas_->font->advance, 3);
}

// A server whose font path adds a folder of aliases onto misc fonts: the second proportional
// candidate at 12 pixels and the fixed candidate at 4 pixels name 13-pixel fonts.
class X11CanvasLabelFont : public backend_test::DeskSuite {
protected:
    // The folder must be complete before the server starts, because its font path is given on the
    // command line. The process id in the name keeps parallel runs apart.
    static void SetUpTestSuite() {
        dir_ = std::filesystem::temp_directory_path() / ("korvex-fonts-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        // A font folder needs a fonts.dir to be accepted into the path; a count of 0 is enough
        // when it holds nothing but aliases.
        std::ofstream(dir_ / "fonts.dir") << "0\n";
        std::ofstream(dir_ / "fonts.alias")
            << "\"-urw-nimbus sans l-bold-r-normal--12-0-0-0-p-0-iso8859-1\" "
               "-misc-fixed-bold-r-normal--13-120-75-75-c-70-iso8859-1\n"
               "-misc-fixed-bold-r-normal--4-0-75-75-c-0-iso8859-1 -misc-fixed-bold-r-normal--13-120-75-75-c-80-iso8859-1\n";
        desk_ = std::make_unique<Desk>(
            backend_test::small_server(24, {"-fp", "built-ins,/usr/share/fonts/X11/misc," + dir_.string()}));
    }
    static void TearDownTestSuite() {
        // The server goes first, since it has the folder in its font path.
        DeskSuite::TearDownTestSuite();
        std::filesystem::remove_all(dir_);
    }

    static inline std::filesystem::path dir_;
};

TEST_F(X11CanvasLabelFont, ProportionalFallsBackToTheSecondName) {
    X11Canvas canvas(*desk_->painter);
    const auto requests = desk_->conn->stats.requests_sent;
    const auto metrics = canvas.label_font(12, true);
    ASSERT_TRUE(metrics);
    // The alias for the second name leads to the 13-pixel font with average width 70, given in
    // tenths of a pixel, hence 7.
    EXPECT_EQ(metrics->advance, 7);
    // Two OpenFont (helvetica refused), one QueryFont, one ChangeGC.
    EXPECT_EQ(desk_->conn->stats.requests_sent - requests, 4U);
    const auto before = mark(*desk_->conn);
    // The same size and kind again is answered from the cache, without a request to the server.
    EXPECT_TRUE(canvas.label_font(12, true));
    EXPECT_EQ(sent_since(*desk_->conn, before), 0U);
    desk_->painter->reset_font();
}

TEST_F(X11CanvasLabelFont, SizesBelowFiveAreFour) {
    X11Canvas canvas(*desk_->painter);
    const auto tiny = canvas.label_font(2, false);
    ASSERT_TRUE(tiny);
    // 2 is raised to 4, whose alias names the font of width 80, so the advance is 8. A 7 here
    // would mean that the wrong alias was followed.
    EXPECT_EQ(tiny->advance, 8);
    const auto before = mark(*desk_->conn);
    // The cache is keyed by the size after it has been raised, so 4 finds the entry made for 2 and
    // the cache keeps one entry.
    EXPECT_TRUE(canvas.label_font(4, false));
    EXPECT_EQ(sent_since(*desk_->conn, before), 0U);
    EXPECT_EQ(canvas.label_font_cache.size(), 1U);
    // 5 stays 5: the server scales a misc font for it instead of the 13-pixel alias of 4.
    const auto five = canvas.label_font(5, false);
    ASSERT_TRUE(five);
    EXPECT_NE(five->ascent + five->descent, 13);
    EXPECT_EQ(canvas.label_font_cache.size(), 2U);
    EXPECT_EQ(canvas.label_font_id, desk_->painter->font());
    desk_->painter->reset_font();
}

TEST(X11ThemeList, SelectsAndFindsByExactName) {
    X11ThemeList list = X11ThemeList::builtin();
    ASSERT_EQ(list.themes.size(), 2U);
    EXPECT_EQ(list.selected, 0U);
    EXPECT_EQ(list.themes[1].colors[0], (X11ThemeColor{45, 45, 48}));
    // Matching is case-sensitive, and a failed select keeps the old selection.
    EXPECT_FALSE(list.select("Dark"));
    EXPECT_EQ(list.selected, 0U);
    EXPECT_TRUE(list.select("dark"));
    EXPECT_EQ(list.selected, 1U);
    const auto found = list.find("default");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->colors[3], (X11ThemeColor{20, 20, 20}));
    EXPECT_EQ(found->font_pattern, "-misc-fixed-medium-r-normal--13-*");
    // A prefix of a name is not a match either.
    EXPECT_FALSE(list.find("defaul"));
}

}  // namespace
}  // namespace korvex
