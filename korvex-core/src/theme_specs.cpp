/*
 * Looks up and lists the built-in themes, and holds the one current theme shared by all threads.
 */
#include "korvex/core/theme_specs.hpp"

#include <atomic>

namespace korvex {

namespace {

// A compare-and-swap from null makes exactly one first caller win without a lock.
std::atomic<const ThemeSpec*> g_current_theme{nullptr};

}  // namespace

const ThemeSpec* find_theme_spec(std::string_view name) noexcept {
    for (const ThemeSpec& spec : THEME_SPECS) {
        if (spec.name == name) {
            return &spec;
        }
    }
    return nullptr;
}

std::string theme_list_text() {
    std::string text = "Available themes (--theme <name> or AMBRIT_THEME=<name>):\n";
    for (const ThemeSpec& spec : THEME_SPECS) {
        text += "  ";
        text += spec.name;
        // Pads names to 20 columns; a longer name would wrap this unsigned subtraction.
        text.append(20 - spec.name.size(), ' ');
        text += ' ';
        text += spec.description;
        text += spec.dark ? " (dark)\n" : " (light)\n";
    }
    return text;
}

void set_current_theme(const ThemeSpec& spec) noexcept {
    const ThemeSpec* expected = nullptr;
    // The first call wins and later ones change nothing. Only the address is kept, so the spec
    // must outlive its readers.
    g_current_theme.compare_exchange_strong(expected, &spec, std::memory_order_acq_rel, std::memory_order_acquire);
}

const ThemeSpec* current_theme() noexcept { return g_current_theme.load(std::memory_order_acquire); }

}  // namespace korvex
