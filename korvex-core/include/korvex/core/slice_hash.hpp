#pragma once
// A 64-bit hash over a slice of 64-bit words: seeded by the length, one fast-hasher step per word,
// then a final mixing that spreads the high bits into the low ones.

#include <cstdint>
#include <span>

namespace korvex {

// The final mixing shared by the slice hash and the shape keys.
[[nodiscard]] constexpr std::uint64_t fx_final_mix(std::uint64_t h) noexcept {
    h ^= h >> 32;
    h *= 0xd6e8feb86659fd93ULL;
    h ^= h >> 32;
    return h;
}

// 0 for an empty slice.
[[nodiscard]] std::uint64_t hash_u64_slice(std::span<const std::uint64_t> values) noexcept;

}  // namespace korvex
