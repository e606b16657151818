/*
 * Exercises the theme registry on small instances, reading its fields directly to check what
 * adding, removing, selecting and font resolution leave behind. Lookups that miss depend on the
 * current index, so several cases set or select it first. The last two tests involve the
 * process-wide theme spec, which can supply the colours of entries named "dark" or "default", and
 * run in child processes so that no setting reaches the others.
 */
#include "korvex/core/theme_registry.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "korvex/core/theme_specs.hpp"
#include "own_process.hpp"

namespace korvex {
namespace {

constexpr Rgb RED{255, 0, 0};
constexpr Rgb GREEN{0, 255, 0};
constexpr Rgb BLUE{0, 0, 255};
constexpr Rgb WHITE{255, 255, 255};

using Colors = std::array<std::uint32_t, 4>;

// The entries share the same colours and metrics, so a test with duplicate names has to change a
// field itself to tell them apart.
ThemeRegistry registry_of(std::initializer_list<std::string_view> names) {
    ThemeRegistry registry;
    for (const std::string_view name : names) {
        registry.add(name, RED, GREEN, BLUE, WHITE, 1, 2, "");
    }
    return registry;
}

TEST(ThemeRegistry, TextWidthCountsCharacters) {
    Theme theme;
    // The é takes two bytes, so the string has 6 bytes but 5 characters. With no font set the
    // width is 5 * 8 = 40, where counting bytes would give 48.
    EXPECT_EQ(theme.text_width("h\xC3\xA9llo"), 40);
    theme.font = FontMetrics{9, 2, 7};
    EXPECT_EQ(theme.text_width("h\xC3\xA9llo"), 35);
    // The full product is 5368709120, or 2^32 + 2^30, and the low 32 bits that remain are 2^30.
    theme.font->advance = 1 << 30;
    EXPECT_EQ(theme.text_width("abcde"), 1 << 30);  // 5 * 2^30 wraps
}

TEST(ThemeRegistry, AddPacksColoursAndClampsMetrics) {
    ThemeRegistry registry;
    // Channels are clamped to 0..255 and packed as 0xRRGGBB, so 300, -5, 128 becomes 0xFF0080. The
    // metrics have floors of 0 and 1, which turn -3 into 0 and 0 into 1. The result is a status,
    // not an index: the later adds return 0 too.
    EXPECT_EQ(registry.add("a", Rgb{300, -5, 128}, RED, GREEN, BLUE, -3, 0, "sans"), 0);
    EXPECT_EQ(registry.add_two_colors("x", RED, BLUE, 4, 5, ""), 0);
    EXPECT_EQ(registry.add("a", RED, RED, RED, RED, 0, 1, ""), 0);  // duplicates are appended
    ASSERT_EQ(registry.themes.size(), 3U);
    const Theme& a = registry.themes[0];
    EXPECT_EQ(a.name, "a");
    EXPECT_EQ(a.font_family, "sans");
    EXPECT_FALSE(a.font.has_value());
    EXPECT_EQ(a.colors, (Colors{0xFF0080, 0xFF0000, 0x00FF00, 0x0000FF}));
    EXPECT_EQ(a.first_metric, 0);
    EXPECT_EQ(a.second_metric, 1);
    // The two-colour form repeats its second colour in slots 1 and 2 and leaves the last slot
    // black.
    EXPECT_EQ(registry.themes[1].colors, (Colors{0xFF0000, 0x0000FF, 0x0000FF, 0x000000}));
    EXPECT_EQ(registry.themes[1].first_metric, 4);
    EXPECT_EQ(registry.themes[1].second_metric, 5);
    EXPECT_EQ(registry.current_index, 0U);
}

TEST(ThemeRegistry, RemoveAndCurrentIndex) {
    struct Case {
        std::size_t current_before;
        std::string_view remove;
        std::int32_t status;
        std::vector<std::string> left;
        std::size_t current_after;
        std::string current_name;
    };
    const Case cases[] = {
        {2, "one", 0, {"two", "three"}, 1, "three"},  // past the end: pulled back onto the last
        {1, "one", 0, {"two", "three"}, 1, "three"},  // not adjusted: now on the next theme
        {0, "three", 0, {"one", "two"}, 0, "one"},
        {1, "four", -1, {"one", "two", "three"}, 1, "two"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.remove) + " with current " + std::to_string(c.current_before));
        ThemeRegistry registry = registry_of({"one", "two", "three"});
        registry.current_index = c.current_before;
        EXPECT_EQ(registry.remove(c.remove), c.status);
        std::vector<std::string> names;
        for (const Theme& t : registry.themes) {
            names.push_back(t.name);
        }
        EXPECT_EQ(names, c.left);
        // Checked before current() is called, because that call resets an out-of-range index to 0
        // and would hide what remove left.
        EXPECT_EQ(registry.current_index, c.current_after);
        EXPECT_EQ(registry.current().name, c.current_name);
    }

    ThemeRegistry single = registry_of({"only"});
    single.current_index = 7;
    EXPECT_EQ(single.remove("only"), 0);
    EXPECT_EQ(single.current_index, 7U);  // an emptied registry leaves the index alone
    EXPECT_EQ(single.current().name, "");
    EXPECT_EQ(single.remove("only"), -1);
}

TEST(ThemeRegistry, QueriesFallBackToTheCurrentTheme) {
    ThemeRegistry empty;
    // The blank fallback theme carries metrics 0 and 1, the same floors that add applies, rather
    // than two zeros.
    for (const Theme& t : {empty.current(), empty.get(0), empty.get_by_name("x"), empty.find_or_current("")}) {
        EXPECT_EQ(t.name, "");
        EXPECT_EQ(t.font_family, "");
        EXPECT_EQ(t.colors, (Colors{0, 0, 0, 0}));
        EXPECT_EQ(t.first_metric, 0);
        EXPECT_EQ(t.second_metric, 1);
    }

    ThemeRegistry registry = registry_of({"one", "two", "two"});
    registry.themes[2].first_metric = 9;  // tells the two "two" entries apart
    // With duplicates the first match wins, so this gives position 1, not 2. A miss returns -1 and
    // keeps the selection, which the lookups below then fall back to.
    EXPECT_EQ(registry.select("two"), 1);
    EXPECT_EQ(registry.select("none"), -1);
    EXPECT_EQ(registry.current_index, 1U);
    EXPECT_EQ(registry.get(-1).name, "two");
    EXPECT_EQ(registry.get(3).name, "two");
    EXPECT_EQ(registry.get(2).first_metric, 9);
    EXPECT_EQ(registry.get(0).name, "one");
    // Metric 1 shows that the first "two" was found, since the second now holds 9.
    EXPECT_EQ(registry.get_by_name("two").first_metric, 1);
    EXPECT_EQ(registry.get_by_name("zzz").name, "two");
    EXPECT_EQ(registry.find_or_current("").name, "two");
    EXPECT_EQ(registry.find_or_current("one").name, "one");

    registry.current_index = 5;
    EXPECT_EQ(registry.current().name, "one");  // repaired to 0
    EXPECT_EQ(registry.current_index, 0U);

    Theme copy = registry.get(0);
    copy.name = "changed";
    EXPECT_EQ(registry.themes[0].name, "one");
}

TEST(ThemeRegistry, ResolveFontFallsBackToFixedThenHelvetica) {
    struct Case {
        std::string_view family;
        std::vector<std::string> loadable;
        bool resolved;
        std::vector<std::string> calls;
        // Shows which family supplied the font: 3 for helvetica, 2 for fixed, 1 for another one.
        // The 0 marks a failed case, where it is not read.
        std::int32_t advance;
    };
    // An empty family is skipped, not passed to the loader, so the chain then starts at fixed.
    // Each row lists the exact order of attempts, which stops at the first success.
    const Case cases[] = {
        {"mono", {"mono", "fixed"}, true, {"mono"}, 1},
        {"", {"mono", "fixed"}, true, {"fixed"}, 2},
        {"mono", {"helvetica"}, true, {"mono", "fixed", "helvetica"}, 3},
        {"mono", {}, false, {"mono", "fixed", "helvetica"}, 0},
        {"", {"helvetica"}, true, {"fixed", "helvetica"}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("family '" + std::string(c.family) + "'");
        ThemeRegistry registry;
        registry.add("t", RED, RED, RED, RED, 0, 1, c.family);
        std::vector<std::string> calls;
        const FontLoader loader = [&](std::string_view family) -> std::optional<FontMetrics> {
            calls.emplace_back(family);
            for (const std::string& ok : c.loadable) {
                if (ok == family) {
                    const std::int32_t advance = family == "helvetica" ? 3 : family == "fixed" ? 2 : 1;
                    return FontMetrics{10, 2, advance};
                }
            }
            return std::nullopt;
        };
        EXPECT_EQ(registry.resolve_font("t", loader), c.resolved);
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(registry.themes[0].font.has_value(), c.resolved);
        if (c.resolved) {
            EXPECT_EQ(registry.themes[0].font->advance, c.advance);
            calls.clear();
            // Once metrics are stored, resolving again succeeds without asking the loader.
            EXPECT_TRUE(registry.resolve_font("t", loader));
            EXPECT_TRUE(calls.empty());
        }
        calls.clear();
        // An unknown theme name fails before any family is tried.
        EXPECT_FALSE(registry.resolve_font("missing", loader));
        EXPECT_TRUE(calls.empty());
    }
}

// The current ThemeSpec is process-wide and write-once: these cases run in child processes.
using testing::in_own_process;

TEST(ThemeRegistry, DarkAndDefaultKeepTheirColoursWithoutACurrentTheme) {
    in_own_process([] {
        ThemeRegistry registry;
        registry.add("dark", RED, GREEN, BLUE, WHITE, 0, 1, "");
        registry.add_two_colors("default", RED, GREEN, 0, 1, "");
        EXPECT_EQ(registry.themes[0].colors, (Colors{0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}));
        EXPECT_EQ(registry.themes[1].colors, (Colors{0xFF0000, 0x00FF00, 0x00FF00, 0x000000}));
    });
}

TEST(ThemeRegistry, DarkAndDefaultTakeTheCurrentThemesColours) {
    in_own_process([] {
        ThemeRegistry registry;
        registry.add("dark", RED, RED, RED, RED, 0, 1, "");  // added before the theme is set
        set_current_theme(*find_theme_spec("github-dark"));
        registry.add("dark", RED, GREEN, BLUE, WHITE, 0, 1, "");
        registry.add("default", RED, GREEN, BLUE, WHITE, 0, 1, "");
        registry.add_two_colors("default", RED, GREEN, 0, 1, "");
        registry.add("Dark", RED, GREEN, BLUE, WHITE, 0, 1, "");
        registry.add("dark ", RED, GREEN, BLUE, WHITE, 0, 1, "");
        ASSERT_EQ(registry.themes.size(), 6U);
        // Colours are settled when an entry is added, so a theme set later does not repaint it.
        EXPECT_EQ(registry.themes[0].colors, (Colors{0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000}));
        // Taken from spec slots 0, 5, 6 and 1; the colours passed to add are ignored.
        EXPECT_EQ(registry.themes[1].colors, (Colors{0x0d1117, 0x30363d, 0x8b949e, 0xe6edf3}));
        // "default" uses slots 2, 5, 1 and 1 instead, and add_two_colors gives the same result as
        // add.
        EXPECT_EQ(registry.themes[2].colors, (Colors{0x161b22, 0x30363d, 0xe6edf3, 0xe6edf3}));
        EXPECT_EQ(registry.themes[3].colors, (Colors{0x161b22, 0x30363d, 0xe6edf3, 0xe6edf3}));
        // The name match is exact: a capital letter or a trailing space keeps the colours passed
        // in.
        EXPECT_EQ(registry.themes[4].colors, (Colors{0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}));
        EXPECT_EQ(registry.themes[5].colors, (Colors{0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}));
    });
}

}  // namespace
}  // namespace korvex
