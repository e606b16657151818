/*
 * Folds 64-bit values into one hash, starting from their count so that {0} and {0, 0} start
 * differently.
 */
#include "korvex/core/slice_hash.hpp"

#include "korvex/core/fasthash.hpp"

namespace korvex {

std::uint64_t hash_u64_slice(std::span<const std::uint64_t> values) noexcept {
    std::uint64_t h = static_cast<std::uint64_t>(values.size()) * FX_MULTIPLIER;
    for (const std::uint64_t v : values) {
        h = fx_step(h, v);
    }
    return fx_final_mix(h);
}

}  // namespace korvex
