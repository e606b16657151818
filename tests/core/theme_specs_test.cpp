/*
 * Checks the built-in theme table, exact name lookup, the printed theme list, and the process-wide
 * current theme with the recolouring based on it. The table and listing tests compare the library
 * with a second copy of the data held here, so a change to a theme must be made in both places.
 * Row order matters too, since table entries and listing lines are matched by index. Tests of the
 * current theme run in child processes, because the first theme set stays for the life of the
 * process.
 */
#include "korvex/core/theme_specs.hpp"

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "korvex/core/style.hpp"
#include "own_process.hpp"

namespace korvex {
namespace {

struct Row {
    std::string_view name;
    std::string_view display_name;
    bool dark;
    std::string_view description;
    std::string_view colors;  // 18 x rrggbb, space-separated, slot order
};

// The theme table, written out independently of the library's table.
constexpr Row ROWS[] = {
    {"github-dark", "GitHub Dark", true,
     "GitHub Primer dark; most-installed VS Code color theme family.",
     "0d1117 e6edf3 161b22 2f81f7 1f6feb 30363d 8b949e 3fb950 d29922"
     " f85149 2f81f7 3fb950 d29922 f85149 bc8cff 39c5cf db6d28 f778ba"},
    {"one-dark", "One Dark", true,
     "Atom One Dark blue-grey dark theme.",
     "282c34 abb2bf 21252b 61afef 3e4451 4b5263 828997 98c379 e5c07b"
     " e06c75 61afef 98c379 e5c07b e06c75 c678dd 56b6c2 d19a66 abb2bf"},
    {"dracula", "Dracula", true,
     "Dark purple-grey with candy-bright pink, purple, green and cyan.",
     "282a36 f8f8f2 343746 bd93f9 44475a 44475a 6272a4 50fa7b f1fa8c"
     " ff5555 bd93f9 50fa7b f1fa8c ff5555 ff79c6 8be9fd ffb86c f8f8f2"},
    {"monokai", "Monokai", true,
     "Sublime-era olive-black with hot pink, lime and orange.",
     "272822 f8f8f2 3e3d31 66d9ef 49483e 75715e a59f85 a6e22e e6db74"
     " f92672 66d9ef a6e22e e6db74 f92672 ae81ff a1efe4 fd971f f8f8f2"},
    {"tokyo-night", "Tokyo Night", true,
     "Deep blue-black city-night palette with neon blue and violet.",
     "1a1b26 c0caf5 24283b 7aa2f7 292e42 3b4261 9aa5ce 9ece6a e0af68"
     " f7768e 7aa2f7 9ece6a e0af68 f7768e bb9af7 7dcfff ff9e64 73daca"},
    {"catppuccin-mocha", "Catppuccin Mocha", true,
     "Soothing pastel dark flavour of Catppuccin.",
     "1e1e2e cdd6f4 313244 cba6f7 45475a 585b70 a6adc8 a6e3a1 f9e2af"
     " f38ba8 89b4fa a6e3a1 f9e2af f38ba8 cba6f7 94e2d5 fab387 f5c2e7"},
    {"nord", "Nord", true,
     "Arctic north-bluish polar-night and frost palette.",
     "2e3440 eceff4 3b4252 88c0d0 434c5e 4c566a d8dee9 a3be8c ebcb8b"
     " bf616a 88c0d0 a3be8c ebcb8b bf616a b48ead 8fbcbb d08770 81a1c1"},
    {"solarized-dark", "Solarized Dark", true,
     "CIELAB-designed low-contrast teal-on-navy classic.",
     "002b36 93a1a1 073642 268bd2 073642 586e75 839496 859900 b58900"
     " dc322f 268bd2 859900 b58900 dc322f 6c71c4 2aa198 cb4b16 d33682"},
    {"gruvbox-dark", "Gruvbox Dark", true,
     "Warm retro-groove browns, cream, mustard and orange.",
     "282828 ebdbb2 3c3836 83a598 504945 665c54 bdae93 b8bb26 fabd2f"
     " fb4934 83a598 b8bb26 fabd2f fb4934 d3869b 8ec07c fe8019 ebdbb2"},
    {"github-light", "GitHub Light", false,
     "GitHub Primer light; familiar white and blue-grey.",
     "ffffff 1f2328 f6f8fa 0969da ddf4ff d0d7de 59636e 1a7f37 9a6700"
     " cf222e 0969da 1a7f37 9a6700 cf222e 8250df 1b7c83 bc4c00 bf3989"},
    {"catppuccin-latte", "Catppuccin Latte", false,
     "Pastel light flavour of Catppuccin.",
     "eff1f5 4c4f69 e6e9ef 8839ef ccd0da bcc0cc 5c5f77 2f8a20 df8e1d"
     " d20f39 1e66f5 2f8a20 df8e1d d20f39 8839ef 179299 fe640b ea76cb"},
    {"solarized-light", "Solarized Light", false,
     "Ink-on-cream Solarized counterpart sharing the accent set.",
     "fdf6e3 586e75 eee8d5 268bd2 eee8d5 93a1a1 657b83 6b7f00 b58900"
     " dc322f 268bd2 6b7f00 b58900 dc322f 6c71c4 2aa198 cb4b16 d33682"},
};

// Six digits and the terminator fit the buffer for channels 0..255. A negative channel prints as
// eight digits, and snprintf then cuts the text to seven characters: -5, -5, -5 gives "fffffff",
// which serves only as a trace label.
std::string hex_of(Rgb c) {
    char text[8];
    std::snprintf(text, sizeof text, "%02x%02x%02x", static_cast<unsigned>(c.r), static_cast<unsigned>(c.g),
                  static_cast<unsigned>(c.b));
    return text;
}

TEST(ThemeSpecs, TableMatchesTheThemeData) {
    // Fatal on a mismatch, because the loop uses one index for both tables.
    ASSERT_EQ(THEME_SPECS.size(), std::size(ROWS));
    for (std::size_t i = 0; i < THEME_SPECS.size(); ++i) {
        const ThemeSpec& spec = THEME_SPECS[i];
        const Row& row = ROWS[i];
        SCOPED_TRACE(std::string(row.name));
        EXPECT_EQ(spec.name, row.name);
        EXPECT_EQ(spec.display_name, row.display_name);
        EXPECT_EQ(spec.dark, row.dark);
        EXPECT_EQ(spec.description, row.description);
        // Colours are split on whitespace, so the second literal of each row starts with a space;
        // without it the ninth and tenth colours would join into one word. A row with too few
        // colours leaves the word empty and fails the comparison.
        std::istringstream expected{std::string(row.colors)};
        for (std::size_t slot = 0; slot < THEME_COLOR_COUNT; ++slot) {
            std::string want;
            expected >> want;
            EXPECT_EQ(hex_of(spec.colors[slot]), want) << "slot " << slot;
        }
    }
}

TEST(ThemeSpecs, FindMatchesNamesExactly) {
    ASSERT_NE(find_theme_spec("nord"), nullptr);
    // Compares addresses: the lookup returns the table entry itself, not a copy. Index 6 is the
    // seventh row and 11 the last.
    EXPECT_EQ(find_theme_spec("nord"), &THEME_SPECS[6]);
    EXPECT_EQ(find_theme_spec("solarized-light"), &THEME_SPECS[11]);
    // Near misses: changed case, a trailing space, a display name, an empty name and a prefix of
    // "nord".
    for (const std::string_view miss : {"Nord", "nord ", "GitHub Dark", "", "nor"}) {
        SCOPED_TRACE(std::string(miss));
        EXPECT_EQ(find_theme_spec(miss), nullptr);
    }
}

TEST(ThemeSpecs, ListingIsByteExact) {
    const std::string text = theme_list_text();
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Only text closed by a line feed counts as a line. After the loop, start sits just past the
    // last line feed, so it equals the text size only if nothing follows.
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
        lines.push_back(text.substr(start, nl - start));
    }
    EXPECT_EQ(start, text.size()) << "the listing ends with a line feed";
    // One heading and 12 themes; fatal because fixed indexes follow.
    ASSERT_EQ(lines.size(), 13U);
    EXPECT_EQ(lines[0], "Available themes (--theme <name> or AMBRIT_THEME=<name>):");
    EXPECT_EQ(lines[7], "  nord                 Arctic north-bluish polar-night and frost palette. (dark)");
    EXPECT_EQ(lines[10], "  github-light         GitHub Primer light; familiar white and blue-grey. (light)");
    EXPECT_EQ(lines[6], "  catppuccin-mocha     Soothing pastel dark flavour of Catppuccin. (dark)");
    for (std::size_t i = 0; i < std::size(ROWS); ++i) {
        std::string want = "  " + std::string(ROWS[i].name);
        // Pads the indent and name to 22 characters, and the space added next puts the description
        // at offset 23. "nord" takes 6 and gets 16 spaces; the longest names take 18, so nothing
        // is cut.
        want.resize(22, ' ');
        want += " " + std::string(ROWS[i].description) + (ROWS[i].dark ? " (dark)" : " (light)");
        EXPECT_EQ(lines[i + 1], want);
    }
}

// The current theme is process-wide and write-once, so every case that reads or sets it runs in
// a child process of its own.
using testing::in_own_process;

TEST(CurrentTheme, UnsetUntilTheFirstSetWhichWins) {
    in_own_process([] {
        EXPECT_EQ(current_theme(), nullptr);
        EXPECT_FALSE(current_style().has_value());
        // With no theme set, colours pass unchanged, even an accent and a grey that the next test
        // shows being mapped.
        EXPECT_EQ(recolor_to_theme(Rgb{0, 120, 200}), (Rgb{0, 120, 200}));
        EXPECT_EQ(recolor_to_theme(Rgb{130, 130, 130}), (Rgb{130, 130, 130}));

        set_current_theme(*find_theme_spec("dracula"));
        // The second set has no effect, and the style follows the first theme as well.
        set_current_theme(*find_theme_spec("nord"));
        EXPECT_EQ(current_theme(), find_theme_spec("dracula"));
        ASSERT_TRUE(current_style().has_value());
        EXPECT_EQ(*current_style(), Style::derive(*find_theme_spec("dracula"), 16.0F));
    });
}

TEST(CurrentTheme, RecolorMapsLiteralColoursIntoThePalette) {
    in_own_process([] {
        set_current_theme(*find_theme_spec("github-dark"));
        struct Case {
            Rgb in;
            Rgb out;
        };
        // Known colours are matched first, then greys, whose largest and smallest channels differ
        // by at most 20 and whose channel sum picks the slot; the rest are returned as they are.
        // For {12, 12, 14} the sum 38 would mean foreground, but its table entry gives the
        // background. In these rows surface starts at a sum of 552 and foreground ends at 137;
        // between them lie muted, from 138, and then border, up to 551.
        static constexpr Case CASES[] = {
            {{0, 120, 200}, {0x2f, 0x81, 0xf7}},    // known accent
            {{12, 12, 14}, {0x0d, 0x11, 0x17}},     // the table wins over the grey bands
            {{205, 205, 205}, {0x30, 0x36, 0x3d}},  // known border
            {{168, 85, 247}, {0xbc, 0x8c, 0xff}},   // known purple, palette slot 14
            {{255, 176, 0}, {0xd2, 0x99, 0x22}},    // known warning
            {{130, 130, 130}, {0x30, 0x36, 0x3d}},  // grey, sum 390: border
            {{60, 60, 60}, {0x8b, 0x94, 0x9e}},     // grey, sum 180: muted
            {{20, 20, 30}, {0xe6, 0xed, 0xf3}},     // grey, sum 70: foreground
            {{184, 184, 184}, {0x16, 0x1b, 0x22}},  // grey, sum 552: surface
            {{183, 184, 184}, {0x30, 0x36, 0x3d}},  // sum 551: border
            {{46, 46, 46}, {0x8b, 0x94, 0x9e}},     // sum 138: muted
            {{46, 46, 45}, {0xe6, 0xed, 0xf3}},     // sum 137: foreground
            {{100, 100, 120}, {0x8b, 0x94, 0x9e}},  // spread 20 is still grey (sum 340)
            {{100, 100, 121}, {100, 100, 121}},     // spread 21 is not
            {{255, 0, 0}, {255, 0, 0}},             // neither grey nor listed
            {{0x2f, 0x81, 0xf7}, {0x2f, 0x81, 0xf7}},  // already a theme colour
            {{-5, -5, -5}, {0xe6, 0xed, 0xf3}},     // unclamped grey
        };
        for (const Case& c : CASES) {
            SCOPED_TRACE(hex_of(c.in));
            EXPECT_EQ(recolor_to_theme(c.in), c.out);
        }
    });
}

}  // namespace
}  // namespace korvex
