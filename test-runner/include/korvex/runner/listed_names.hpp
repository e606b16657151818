#pragma once
// The set of widget names the demo printed for "--list". The names are outside input, so the set
// hashes them with a keyed hash (SipHash-2-4) under a 128-bit key drawn once per process: without
// the key, nobody can craft a list whose names collide and turn lookups into linear scans.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace korvex {

struct SipKey {
    std::uint64_t k0 = 0;
    std::uint64_t k1 = 0;
};

// SipHash-2-4 of `bytes` under `key`.
[[nodiscard]] std::uint64_t siphash24(SipKey key, std::string_view bytes) noexcept;

// The process's random key, drawn at the first call.
[[nodiscard]] SipKey process_hash_key();

struct KeyedTextHash {
    using is_transparent = void;
    SipKey key = process_hash_key();

    [[nodiscard]] std::size_t operator()(std::string_view text) const noexcept {
        return static_cast<std::size_t>(siphash24(key, text));
    }
};

using ListedNames = std::unordered_set<std::string, KeyedTextHash, std::equal_to<>>;

}  // namespace korvex
