/*
 * Keeps an ordered list of themes and the index of the current one. Name lookups go through find,
 * which returns the first match, so an earlier theme hides a later one of the same name. Most
 * getters fall back to current(), which also repairs an index past the end. Themes are handed out
 * as copies, so one taken before resolve_font does not gain the font stored later.
 */
#include "korvex/core/theme_registry.hpp"

#include <algorithm>

#include "korvex/core/internal_error.hpp"
#include "korvex/core/theme_specs.hpp"

namespace korvex {

std::int32_t Theme::text_width(std::string_view text) const { return fixed_advance_text_width(font, text); }

std::int32_t ThemeRegistry::add(std::string_view name, Rgb c0, Rgb c1, Rgb c2, Rgb c3, std::int32_t first,
                                std::int32_t second, std::string_view family) {
    // The current theme replaces the caller's colours for these two names, but only at the time of
    // adding; entries already in the list are not updated.
    if (const ThemeSpec* spec = current_theme()) {
        const auto& c = spec->colors;
        if (name == "dark") {
            c0 = c[0];
            c1 = c[5];
            c2 = c[6];
            c3 = c[1];
        } else if (name == "default") {
            c0 = c[2];
            c1 = c[5];
            c2 = c[1];
            c3 = c[1];
        }
    }
    themes.push_back(Theme{
        .font_family = std::string(family),
        .name = std::string(name),
        .font = std::nullopt,
        .colors = {c0.to_packed(), c1.to_packed(), c2.to_packed(), c3.to_packed()},
        .first_metric = std::max(first, 0),
        .second_metric = std::max(second, 1),
    });
    return 0;
}

// Uses c1 for both middle colours and black for the last; add may still override all four.
std::int32_t ThemeRegistry::add_two_colors(std::string_view name, Rgb c0, Rgb c1, std::int32_t first,
                                           std::int32_t second, std::string_view family) {
    return add(name, c0, c1, c1, Rgb{0, 0, 0}, first, second, family);
}

std::vector<Theme>::iterator ThemeRegistry::find(std::string_view name) {
    return std::find_if(themes.begin(), themes.end(), [&](const Theme& t) { return t.name == name; });
}

std::int32_t ThemeRegistry::remove(std::string_view name) {
    const auto it = find(name);
    if (it == themes.end()) {
        return -1;
    }
    themes.erase(it);
    // Only an index past the end moves; removing a theme in front of the current one leaves the
    // index where it is, on the next theme.
    if (!themes.empty() && current_index >= themes.size()) {
        // With three themes and index 2, a removal leaves two and the index becomes 1. An emptied
        // list keeps its old index.
        current_index = themes.size() - 1;
    }
    return 0;
}

// Tries the theme's own family, then the two fallbacks, and stores the first font that loads. A
// stored font ends later calls early; after a failure nothing is stored, so the next call tries
// again.
bool ThemeRegistry::resolve_font(std::string_view name, const FontLoader& loader) {
    const auto it = find(name);
    if (it == themes.end()) {
        return false;
    }
    if (it->font) {
        return true;
    }
    // By position, not iterator: a loader may add themes to this registry while it runs.
    const auto index = static_cast<std::size_t>(it - themes.begin());
    auto store = [&](std::optional<FontMetrics> font) {
        verify(index < themes.size(), "the font loader removed the theme it was resolving");
        themes[index].font = font;
    };
    if (!it->font_family.empty()) {
        const std::string family = it->font_family;  // the loader gets a view of a stable copy
        if (auto font = loader(family)) {
            store(font);
            return true;
        }
    }
    for (const std::string_view fallback : {std::string_view("fixed"), std::string_view("helvetica")}) {
        if (auto font = loader(fallback)) {
            store(font);
            return true;
        }
    }
    return false;
}

// Not const, because an index past the end is reset to 0 here. An empty list gives a default
// Theme.
Theme ThemeRegistry::current() {
    if (themes.empty()) {
        return Theme{};
    }
    if (current_index >= themes.size()) {
        current_index = 0;
    }
    return themes[current_index];
}

Theme ThemeRegistry::get(std::int32_t index) {
    if (index >= 0 && static_cast<std::size_t>(index) < themes.size()) {
        return themes[static_cast<std::size_t>(index)];
    }
    return current();
}

Theme ThemeRegistry::get_by_name(std::string_view name) {
    const auto it = find(name);
    if (it == themes.end()) {
        return current();
    }
    return *it;
}

// Returns the new index, or -1 with the selection unchanged when the name is unknown.
std::int32_t ThemeRegistry::select(std::string_view name) {
    const auto it = find(name);
    if (it == themes.end()) {
        return -1;
    }
    current_index = static_cast<std::size_t>(it - themes.begin());
    return static_cast<std::int32_t>(current_index);
}

Theme ThemeRegistry::find_or_current(std::string_view name) {
    // An empty name means the current theme, even if a stored theme has an empty name.
    if (name.empty()) {
        return current();
    }
    return get_by_name(name);
}

}  // namespace korvex
