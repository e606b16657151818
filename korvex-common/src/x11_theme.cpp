#include "korvex/common/x11_theme.hpp"

#include <algorithm>

namespace korvex {

X11ThemeList X11ThemeList::builtin() {
    return {.themes = std::vector<X11Theme>(X11_THEMES.begin(), X11_THEMES.end()), .selected = 0};
}

bool X11ThemeList::select(std::string_view name) {
    const auto it = std::ranges::find(themes, name, &X11Theme::name);
    if (it == themes.end()) {
        return false;
    }
    selected = static_cast<std::size_t>(it - themes.begin());
    return true;
}

std::optional<X11Theme> X11ThemeList::find(std::string_view name) const {
    const auto it = std::ranges::find(themes, name, &X11Theme::name);
    if (it == themes.end()) {
        return std::nullopt;
    }
    return *it;
}

}  // namespace korvex
