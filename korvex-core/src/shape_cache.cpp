/*
 * Keeps rendered shapes in a hash map under 64-bit keys supplied by the caller and counts hits and
 * misses. Map and counters belong to the calling thread, so they need no lock, and a shape
 * inserted on one thread is not found from another.
 */
#include "korvex/core/shape_cache.hpp"

#include <unordered_map>

#include "korvex/core/fasthash.hpp"

namespace korvex {
namespace {

struct ShapeCache {
    std::unordered_map<std::uint64_t, std::shared_ptr<const RenderedShape>, FxBuildHasher> map;
    std::uint64_t hits = 0;
    std::uint64_t misses = 0;
};

ShapeCache& thread_cache() {
    thread_local ShapeCache cache;
    return cache;
}

}  // namespace

ShapeCacheStats shape_cache_stats() noexcept {
    const ShapeCache& c = thread_cache();
    return {c.hits, c.misses, c.map.size()};
}

void clear_shape_cache() noexcept {
    ShapeCache& c = thread_cache();
    c.map.clear();
    c.hits = 0;
    c.misses = 0;
}

std::shared_ptr<const RenderedShape> shape_cache_find(std::uint64_t key) {
    ShapeCache& c = thread_cache();
    if (auto it = c.map.find(key); it != c.map.end()) {
        ++c.hits;
        return it->second;
    }
    ++c.misses;
    return nullptr;
}

// A key already present gets the new shape. Nothing is evicted here, so entries stay until
// clear_shape_cache or the thread's end.
void shape_cache_insert(std::uint64_t key, std::shared_ptr<const RenderedShape> shape) {
    thread_cache().map.insert_or_assign(key, std::move(shape));
}

}  // namespace korvex
