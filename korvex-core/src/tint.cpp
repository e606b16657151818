/*
 * Keeps an optional tint colour for each thread, stored packed, so setting it on one thread leaves
 * the others' tints unchanged.
 */
#include "korvex/core/tint.hpp"

#include <cstdint>

namespace korvex {
namespace {

struct Tint {
    bool present = false;
    std::uint32_t packed = 0;
};

thread_local Tint t_tint;

}  // namespace

std::optional<Rgb> tint_color() noexcept {
    if (!t_tint.present) {
        return std::nullopt;
    }
    return Rgb::from_packed(t_tint.packed);
}

void set_tint_color(std::optional<Rgb> colour) noexcept {
    t_tint = colour ? Tint{true, colour->to_packed()} : Tint{};
}

}  // namespace korvex
