#pragma once
// The calling thread's cache of rendered shapes, keyed by a 64-bit shape key (for instance
// RoundedRectStyle::cache_key) and holding shared references. Counted and cleared; lookups count
// a hit or a miss each.

#include <cstdint>
#include <memory>

#include "korvex/core/rendered_shape.hpp"

namespace korvex {

struct ShapeCacheStats {
    std::uint64_t hits = 0;
    std::uint64_t misses = 0;
    std::uint64_t entries = 0;
    friend constexpr bool operator==(const ShapeCacheStats&, const ShapeCacheStats&) = default;
};

[[nodiscard]] ShapeCacheStats shape_cache_stats() noexcept;

// Drops every entry (the table keeps its room) and sets both counters to 0. A shape whose last
// reference was the cache's is destroyed, returning its vectors to this thread's pools.
void clear_shape_cache() noexcept;

// The cached shape for `key`, or null; counts a hit or a miss.
[[nodiscard]] std::shared_ptr<const RenderedShape> shape_cache_find(std::uint64_t key);

// Stores `shape` under `key`, replacing any earlier entry.
void shape_cache_insert(std::uint64_t key, std::shared_ptr<const RenderedShape> shape);

}  // namespace korvex
