// Fonts and text widths against a private Xvfb with the misc fonts.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backend_support.hpp"

namespace korvex {
namespace {

using backend_test::Desk;
using backend_test::mark;
using backend_test::sent_since;

class FontsTest : public backend_test::DeskSuite {
protected:
    void SetUp() override {
        DeskSuite::SetUp();
        fixed_ = desk_->painter->base_font();  // "fixed": 6 x 13, ascent 11, descent 2
    }
    // A refused name does not stop the test: the expectation records the failure and the caller
    // carries on with font 0. The span makes a list of one from the string, so there is no second
    // name to fall back on.
    [[nodiscard]] std::uint32_t open(const std::string& name) const {
        auto font = conn_->open_first_font(std::span(&name, 1));
        EXPECT_TRUE(font) << name;
        return font.value_or(0);
    }

    std::uint32_t fixed_ = 0;
};

TEST_F(FontsTest, TextWidthIsAskedOncePerFontAndText) {
    const std::uint32_t other = open("10x20");
    // The counters run on for the life of the connection, so the test compares differences from a
    // starting value, not totals.
    const auto counted = conn_->stats.query_text_extents_sent;
    auto before = mark(*conn_);
    EXPECT_EQ(conn_->text_width(fixed_, "hello"), 30U);
    EXPECT_EQ(conn_->text_width(fixed_, "hello"), 30U);
    EXPECT_EQ(sent_since(*conn_, before), 1U);
    EXPECT_EQ(conn_->stats.query_text_extents_sent - counted, 1U);

    // The same text on another font costs a request of its own, so the font is part of the cache
    // key. At 10 pixels a character the five letters give 50, against 5 * 6 = 30 before.
    before = mark(*conn_);
    EXPECT_EQ(conn_->text_width(other, "hello"), 50U);
    EXPECT_EQ(sent_since(*conn_, before), 1U);
}

TEST_F(FontsTest, TextIsMeasuredByteByByte) {
    struct Case {
        const char* what;
        std::string_view text;
        std::uint32_t width;
    };
    // The literal is split because a hex escape takes every hex digit after it: written in one
    // piece, the letter a would join \xA9. The three bytes are measured as three characters, 3 * 6
    // = 18, although the first two are one character in UTF-8.
    static constexpr Case CASES[] = {
        {"empty", "", 0},
        {"two-byte character and one letter: three characters", "\xC3\xA9" "a", 18},
        {"ascii", "abcd", 24},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(conn_->text_width(fixed_, c.text), c.width);
        // The empty text gets a cache entry too. at() throws if the font has no entry at all.
        EXPECT_TRUE(conn_->text_width_cache.borrow()->at(fixed_).contains(c.text));
    }
}

TEST_F(FontsTest, NoFontFallsBackToEightPerByteAndKeepsIt) {
    const std::uint32_t missing = 0x0BADF00D;
    EXPECT_EQ(conn_->text_width(missing, "abcde"), 40U);
    const auto before = mark(*conn_);
    // The guess, 5 * 8 = 40, is stored like a real answer, so the repeat sends nothing. Failed
    // metrics behave differently: they are asked for again.
    EXPECT_EQ(conn_->text_width(missing, "abcde"), 40U);
    EXPECT_EQ(sent_since(*conn_, before), 0U);
}

TEST_F(FontsTest, MetricsAreCachedAndFailuresAskAgain) {
    const auto requests = conn_->stats.requests_sent;
    EXPECT_EQ(conn_->font_metrics(fixed_).value_or(FontMetrics{}).advance, 6);
    auto before = mark(*conn_);
    const auto m = conn_->font_metrics(fixed_);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->ascent, 11);
    EXPECT_EQ(m->descent, 2);
    EXPECT_EQ(sent_since(*conn_, before), 0U);
    EXPECT_EQ(conn_->font_ascent_descent(fixed_), (std::pair<std::int16_t, std::int16_t>{11, 2}));

    const std::uint32_t missing = 0x0BADF00E;
    before = mark(*conn_);
    EXPECT_EQ(conn_->font_metrics(missing), std::nullopt);
    // The fallback descent is 3 where the fixed font has 2, so this answer cannot be mistaken for
    // that font's cached metrics.
    EXPECT_EQ(conn_->font_ascent_descent(missing), (std::pair<std::int16_t, std::int16_t>{11, 3}));
    EXPECT_EQ(sent_since(*conn_, before), 2U);
    // At most one request for the fixed font, which may be cached already, plus the two for the
    // missing one.
    EXPECT_LE(conn_->stats.requests_sent - requests, 3U);
}

TEST_F(FontsTest, MetricsGiveTheWidestCharacter) {
    // The cursor font's glyphs differ in width; the advance is the widest one's.
    const std::uint32_t cursor = open("cursor");
    const auto m = conn_->font_metrics(cursor);
    ASSERT_TRUE(m);
    std::int32_t widest = 0;
    std::int32_t narrowest = 1000;
    for (int ch = 0; ch < 154; ++ch) {
        const char c = static_cast<char>(ch);
        // The explicit length of 1 makes code 0 count as a character and not as the end of a
        // string.
        const auto w = static_cast<std::int32_t>(conn_->text_width(cursor, std::string_view(&c, 1)));
        widest = std::max(widest, w);
        narrowest = std::min(narrowest, w);
    }
    EXPECT_EQ(m->advance, widest);
    // Were all widths equal, the check above would hold for whichever glyph the advance came from.
    EXPECT_LT(narrowest, widest);
}

TEST_F(FontsTest, SingleByteFontsAreTellable) {
    auto before = mark(*conn_);
    EXPECT_TRUE(conn_->font_is_single_byte("fixed"));
    EXPECT_EQ(sent_since(*conn_, before), backend_test::CHECKED + 2);  // OpenFont, QueryFont, CloseFont

    EXPECT_FALSE(conn_->font_is_single_byte("-misc-fixed-medium-r-normal--14-*-*-*-*-*-jisx0208.1983-0"));

    before = mark(*conn_);
    // A name that cannot be opened gives the same false as a two-byte font, so the result alone
    // does not tell them apart.
    EXPECT_FALSE(conn_->font_is_single_byte("no-such-font"));
    EXPECT_EQ(sent_since(*conn_, before), backend_test::CHECKED);  // no CloseFont after a refused OpenFont
}

TEST_F(FontsTest, OpenFirstFontTriesInOrder) {
    auto before = mark(*conn_);
    auto none = conn_->open_first_font({});
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message, "no font");
    EXPECT_EQ(sent_since(*conn_, before), 0U);

    const std::vector<std::string> second_opens = {"no-such-font", "6x13"};
    before = mark(*conn_);
    auto opened = conn_->open_first_font(second_opens);
    ASSERT_TRUE(opened);
    EXPECT_EQ(sent_since(*conn_, before), 2 * backend_test::CHECKED);
    // Two characters at 6 pixels give 12. An id that names no font would give the fallback, 2 * 8
    // = 16, so this shows that the returned id is the font that opened.
    EXPECT_EQ(conn_->text_width(*opened, "ab"), 12U);

    const std::vector<std::string> both_missing = {"no-such-font", "no-such-font-either"};
    auto failed = conn_->open_first_font(both_missing);
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().message.find("BadName"), std::string::npos) << failed.error().message;
}

TEST_F(FontsTest, NameTooLongForItsLengthFieldIsRefusedNotCut) {
    // The length travels in 16 bits: cut to them, this name would be "fixed".
    const std::string name = "fixed" + std::string(65536, '-');
    const auto before = mark(*conn_);
    EXPECT_FALSE(conn_->open_first_font(std::span(&name, 1)));
    EXPECT_FALSE(conn_->font_is_single_byte(name));
    EXPECT_TRUE(conn_->list_fonts(name, 10).empty());
    EXPECT_EQ(sent_since(*conn_, before), 0U);
    EXPECT_TRUE(conn_->check_connection());
}

TEST_F(FontsTest, ListFontsInTheServersOrder) {
    const auto names = conn_->list_fonts("-misc-fixed-medium-r-normal--13-*-iso8859-1", 50);
    // Checked first, because the loop below would pass on an empty list.
    EXPECT_FALSE(names.empty());
    for (const auto& name : names) {
        EXPECT_TRUE(name.starts_with("-misc-fixed-medium-r-normal--13-")) << name;
    }
    EXPECT_EQ(conn_->list_fonts("-misc-fixed-medium-r-normal--13-*-iso8859-1", 1).size(), 1U);
    EXPECT_TRUE(conn_->list_fonts("-nobody-nothing-*", 10).empty());
}

}  // namespace
}  // namespace korvex
