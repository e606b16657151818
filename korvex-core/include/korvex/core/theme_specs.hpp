#pragma once
// The twelve built-in colour themes, their lookup and listing, and the process-wide current theme.
//
// Each theme has eighteen colours by slot: 0 background, 1 foreground, 2 surface, 3 accent,
// 4 selection, 5 border, 6 muted, 7 success, 8 warning, 9 error, then eight palette colours
// 10..17 (blue, green, yellow, red, purple, cyan, orange, and a free eighth).

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "korvex/core/rgb.hpp"

namespace korvex {

inline constexpr std::size_t THEME_COLOR_COUNT = 18;

struct ThemeSpec {
    std::string_view name;  // the lookup key
    std::string_view display_name;
    std::string_view description;
    std::array<Rgb, THEME_COLOR_COUNT> colors;
    bool dark;
};

namespace detail {
constexpr Rgb hex(std::uint32_t rrggbb) { return Rgb::from_packed(rrggbb); }
}  // namespace detail

// In listing order.
inline constexpr std::array<ThemeSpec, 12> THEME_SPECS = [] {
    using detail::hex;
    return std::array{
        ThemeSpec{"github-dark", "GitHub Dark",
                  "GitHub Primer dark; most-installed VS Code color theme family.",
                  {hex(0x0d1117), hex(0xe6edf3), hex(0x161b22), hex(0x2f81f7), hex(0x1f6feb), hex(0x30363d),
                   hex(0x8b949e), hex(0x3fb950), hex(0xd29922), hex(0xf85149), hex(0x2f81f7), hex(0x3fb950),
                   hex(0xd29922), hex(0xf85149), hex(0xbc8cff), hex(0x39c5cf), hex(0xdb6d28), hex(0xf778ba)},
                  true},
        ThemeSpec{"one-dark", "One Dark",
                  "Atom One Dark blue-grey dark theme.",
                  {hex(0x282c34), hex(0xabb2bf), hex(0x21252b), hex(0x61afef), hex(0x3e4451), hex(0x4b5263),
                   hex(0x828997), hex(0x98c379), hex(0xe5c07b), hex(0xe06c75), hex(0x61afef), hex(0x98c379),
                   hex(0xe5c07b), hex(0xe06c75), hex(0xc678dd), hex(0x56b6c2), hex(0xd19a66), hex(0xabb2bf)},
                  true},
        ThemeSpec{"dracula", "Dracula",
                  "Dark purple-grey with candy-bright pink, purple, green and cyan.",
                  {hex(0x282a36), hex(0xf8f8f2), hex(0x343746), hex(0xbd93f9), hex(0x44475a), hex(0x44475a),
                   hex(0x6272a4), hex(0x50fa7b), hex(0xf1fa8c), hex(0xff5555), hex(0xbd93f9), hex(0x50fa7b),
                   hex(0xf1fa8c), hex(0xff5555), hex(0xff79c6), hex(0x8be9fd), hex(0xffb86c), hex(0xf8f8f2)},
                  true},
        ThemeSpec{"monokai", "Monokai",
                  "Sublime-era olive-black with hot pink, lime and orange.",
                  {hex(0x272822), hex(0xf8f8f2), hex(0x3e3d31), hex(0x66d9ef), hex(0x49483e), hex(0x75715e),
                   hex(0xa59f85), hex(0xa6e22e), hex(0xe6db74), hex(0xf92672), hex(0x66d9ef), hex(0xa6e22e),
                   hex(0xe6db74), hex(0xf92672), hex(0xae81ff), hex(0xa1efe4), hex(0xfd971f), hex(0xf8f8f2)},
                  true},
        ThemeSpec{"tokyo-night", "Tokyo Night",
                  "Deep blue-black city-night palette with neon blue and violet.",
                  {hex(0x1a1b26), hex(0xc0caf5), hex(0x24283b), hex(0x7aa2f7), hex(0x292e42), hex(0x3b4261),
                   hex(0x9aa5ce), hex(0x9ece6a), hex(0xe0af68), hex(0xf7768e), hex(0x7aa2f7), hex(0x9ece6a),
                   hex(0xe0af68), hex(0xf7768e), hex(0xbb9af7), hex(0x7dcfff), hex(0xff9e64), hex(0x73daca)},
                  true},
        ThemeSpec{"catppuccin-mocha", "Catppuccin Mocha",
                  "Soothing pastel dark flavour of Catppuccin.",
                  {hex(0x1e1e2e), hex(0xcdd6f4), hex(0x313244), hex(0xcba6f7), hex(0x45475a), hex(0x585b70),
                   hex(0xa6adc8), hex(0xa6e3a1), hex(0xf9e2af), hex(0xf38ba8), hex(0x89b4fa), hex(0xa6e3a1),
                   hex(0xf9e2af), hex(0xf38ba8), hex(0xcba6f7), hex(0x94e2d5), hex(0xfab387), hex(0xf5c2e7)},
                  true},
        ThemeSpec{"nord", "Nord",
                  "Arctic north-bluish polar-night and frost palette.",
                  {hex(0x2e3440), hex(0xeceff4), hex(0x3b4252), hex(0x88c0d0), hex(0x434c5e), hex(0x4c566a),
                   hex(0xd8dee9), hex(0xa3be8c), hex(0xebcb8b), hex(0xbf616a), hex(0x88c0d0), hex(0xa3be8c),
                   hex(0xebcb8b), hex(0xbf616a), hex(0xb48ead), hex(0x8fbcbb), hex(0xd08770), hex(0x81a1c1)},
                  true},
        ThemeSpec{"solarized-dark", "Solarized Dark",
                  "CIELAB-designed low-contrast teal-on-navy classic.",
                  {hex(0x002b36), hex(0x93a1a1), hex(0x073642), hex(0x268bd2), hex(0x073642), hex(0x586e75),
                   hex(0x839496), hex(0x859900), hex(0xb58900), hex(0xdc322f), hex(0x268bd2), hex(0x859900),
                   hex(0xb58900), hex(0xdc322f), hex(0x6c71c4), hex(0x2aa198), hex(0xcb4b16), hex(0xd33682)},
                  true},
        ThemeSpec{"gruvbox-dark", "Gruvbox Dark",
                  "Warm retro-groove browns, cream, mustard and orange.",
                  {hex(0x282828), hex(0xebdbb2), hex(0x3c3836), hex(0x83a598), hex(0x504945), hex(0x665c54),
                   hex(0xbdae93), hex(0xb8bb26), hex(0xfabd2f), hex(0xfb4934), hex(0x83a598), hex(0xb8bb26),
                   hex(0xfabd2f), hex(0xfb4934), hex(0xd3869b), hex(0x8ec07c), hex(0xfe8019), hex(0xebdbb2)},
                  true},
        ThemeSpec{"github-light", "GitHub Light",
                  "GitHub Primer light; familiar white and blue-grey.",
                  {hex(0xffffff), hex(0x1f2328), hex(0xf6f8fa), hex(0x0969da), hex(0xddf4ff), hex(0xd0d7de),
                   hex(0x59636e), hex(0x1a7f37), hex(0x9a6700), hex(0xcf222e), hex(0x0969da), hex(0x1a7f37),
                   hex(0x9a6700), hex(0xcf222e), hex(0x8250df), hex(0x1b7c83), hex(0xbc4c00), hex(0xbf3989)},
                  false},
        ThemeSpec{"catppuccin-latte", "Catppuccin Latte",
                  "Pastel light flavour of Catppuccin.",
                  {hex(0xeff1f5), hex(0x4c4f69), hex(0xe6e9ef), hex(0x8839ef), hex(0xccd0da), hex(0xbcc0cc),
                   hex(0x5c5f77), hex(0x2f8a20), hex(0xdf8e1d), hex(0xd20f39), hex(0x1e66f5), hex(0x2f8a20),
                   hex(0xdf8e1d), hex(0xd20f39), hex(0x8839ef), hex(0x179299), hex(0xfe640b), hex(0xea76cb)},
                  false},
        ThemeSpec{"solarized-light", "Solarized Light",
                  "Ink-on-cream Solarized counterpart sharing the accent set.",
                  {hex(0xfdf6e3), hex(0x586e75), hex(0xeee8d5), hex(0x268bd2), hex(0xeee8d5), hex(0x93a1a1),
                   hex(0x657b83), hex(0x6b7f00), hex(0xb58900), hex(0xdc322f), hex(0x268bd2), hex(0x6b7f00),
                   hex(0xb58900), hex(0xdc322f), hex(0x6c71c4), hex(0x2aa198), hex(0xcb4b16), hex(0xd33682)},
                  false},    };
}();

namespace detail {
constexpr bool theme_names_unique() {
    for (std::size_t i = 0; i < THEME_SPECS.size(); ++i) {
        for (std::size_t j = i + 1; j < THEME_SPECS.size(); ++j) {
            if (THEME_SPECS[i].name == THEME_SPECS[j].name) {
                return false;
            }
        }
    }
    return true;
}
constexpr bool theme_table_well_formed() {
    for (const ThemeSpec& spec : THEME_SPECS) {
        // The listing pads names to 20 characters.
        if (spec.name.empty() || spec.name.size() > 20 || spec.display_name.empty() || spec.description.empty()) {
            return false;
        }
        for (const Rgb& c : spec.colors) {
            if (c.r < 0 || c.r > 255 || c.g < 0 || c.g > 255 || c.b < 0 || c.b > 255) {
                return false;
            }
        }
    }
    return true;
}
}  // namespace detail
static_assert(detail::theme_names_unique(), "theme names must be unique");
static_assert(detail::theme_table_well_formed(), "theme table entry malformed");

// The entry whose name equals `name` byte for byte, or nullptr.
[[nodiscard]] const ThemeSpec* find_theme_spec(std::string_view name) noexcept;

// A header line, then per theme: two spaces, the name padded to 20, a space, the description and
// " (dark)" or " (light)"; every line ends with a line feed.
[[nodiscard]] std::string theme_list_text();

// Process-wide and write-once: the first call stores `spec`, every later call changes nothing.
// Safe from any thread; readers see either no theme or the one first set.
void set_current_theme(const ThemeSpec& spec) noexcept;
// The theme first set, or nullptr.
[[nodiscard]] const ThemeSpec* current_theme() noexcept;

}  // namespace korvex
