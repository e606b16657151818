// Lookups in the widget catalogue, and the compile-time checks of its table.

#include "korvex/common/catalog.hpp"

#include <array>

namespace korvex {
namespace {

// One run of consecutive catalogue rows sharing a group, covering positions first to first + count
// - 1; a kind of 0 or more applies to the whole run.
struct GroupRule {
    std::string_view group;
    std::size_t first;
    std::size_t count;
    int kind;  // -1: given per row, 0 to 8
};

// The runs must tile the table without gaps: Gtk covers 0 to 101, so Ind starts at 102, and K ends
// at 545 + 18 = 563, the required table size. Adding a row means raising its group's count and
// every later first.
constexpr std::array<GroupRule, 6> GROUP_RULES = {{
    {"Gtk", 0, 102, -1},
    {"Ind", 102, 250, 9},
    {"Inst", 352, 66, 10},
    {"Stock", 418, 37, 9},
    {"T", 455, 90, -1},
    {"K", 545, 18, 8},
}};

constexpr bool is_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

constexpr bool indices_are_positions() {
    for (std::size_t i = 0; i < WIDGET_CATALOG.size(); ++i) {
        if (WIDGET_CATALOG[i].index != i) return false;
    }
    return true;
}

// A name equal to its group is rejected too, so at least one character must follow the prefix, and
// no name can be empty.
constexpr bool names_are_alnum_and_start_with_group() {
    for (const auto& r : WIDGET_CATALOG) {
        if (r.name.size() <= r.group.size() || !r.name.starts_with(r.group)) return false;
        for (const char c : r.name) {
            if (!is_alnum(c)) return false;
        }
    }
    return true;
}

// Compares every pair, so the compile-time work grows with the square of the table size. The
// lookups below return the first match, which would leave a duplicate unreachable.
constexpr bool names_are_unique() {
    for (std::size_t i = 0; i < WIDGET_CATALOG.size(); ++i) {
        for (std::size_t j = i + 1; j < WIDGET_CATALOG.size(); ++j) {
            if (WIDGET_CATALOG[i].name == WIDGET_CATALOG[j].name) return false;
        }
    }
    return true;
}

// string_view compares as unsigned bytes, so upper case sorts before lower case.
constexpr bool groups_are_contiguous_sorted_and_kinded() {
    std::size_t next = 0;
    for (const auto& rule : GROUP_RULES) {
        if (rule.first != next) return false;
        for (std::size_t i = rule.first; i < rule.first + rule.count; ++i) {
            const auto& r = WIDGET_CATALOG[i];
            if (r.group != rule.group) return false;
            // Strict order is required only within a group; the first row is exempt because the
            // groups themselves are not alphabetical (K follows T).
            if (i > rule.first && !(WIDGET_CATALOG[i - 1].name < r.name)) return false;
            // The sign is tested first, so -1 never reaches the unsigned cast, where it would
            // become a huge value.
            if (rule.kind < 0 ? r.kind > 8 : r.kind != static_cast<std::uint64_t>(rule.kind)) return false;
        }
        next = rule.first + rule.count;
    }
    // Rejects rows left over after the last rule.
    return next == WIDGET_CATALOG.size();
}

constexpr bool sizes_fit() {
    for (const auto& r : WIDGET_CATALOG) {
        if (r.width == 0 || r.height == 0 || r.width > 560 || r.height > 420) return false;
    }
    return true;
}

static_assert(indices_are_positions(), "every record's index must equal its position");
static_assert(names_are_alnum_and_start_with_group(), "names are letters and digits beginning with their group");
static_assert(names_are_unique(), "widget names must be unique");
static_assert(groups_are_contiguous_sorted_and_kinded(),
              "groups must be contiguous in order, sorted by name, with their kinds");
static_assert(sizes_fit(), "default sizes must be non-empty and fit 560 x 420");

}  // namespace

// Linear, case-sensitive scan; the result points into the table itself, and is null when nothing
// matches, as for an empty name.
const WidgetRecord* find_widget(std::string_view name) noexcept {
    for (const auto& r : WIDGET_CATALOG) {
        // string_view equality compares the lengths before any byte.
        if (r.name == name) return &r;
    }
    return nullptr;
}

// The position returned also equals the record's index field, as asserted above. Absence needs
// nullopt because 0 is a valid position.
std::optional<std::size_t> widget_index(std::string_view name) noexcept {
    for (std::size_t i = 0; i < WIDGET_CATALOG.size(); ++i) {
        if (WIDGET_CATALOG[i].name == name) return i;
    }
    return std::nullopt;
}

}  // namespace korvex
