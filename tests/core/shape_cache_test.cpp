#include "korvex/core/shape_cache.hpp"

#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "korvex/core/scratch_pool.hpp"

namespace korvex {
namespace {

std::shared_ptr<const RenderedShape> cached_shape() {
    ScratchVec<std::uint32_t> px = acquire_u32_buffer(4);
    ScratchVec<std::uint8_t> cov = acquire_u8_buffer(4);
    px.assign(4, 0);
    cov.assign(4, 0);
    return std::make_shared<const RenderedShape>(std::move(px), std::move(cov), 2, 2, 0);
}

TEST(ShapeCache, CountsLookupsAndClearsEverything) {
    std::thread([] {
        EXPECT_EQ(shape_cache_stats(), (ShapeCacheStats{0, 0, 0}));
        shape_cache_insert(1, cached_shape());
        shape_cache_insert(2, cached_shape());
        EXPECT_NE(shape_cache_find(1), nullptr);
        EXPECT_EQ(shape_cache_find(3), nullptr);
        EXPECT_EQ(shape_cache_stats(), (ShapeCacheStats{1, 1, 2}));

        // The cache's reference was the last for key 2; key 1 is still held here.
        const std::shared_ptr<const RenderedShape> held = shape_cache_find(1);
        clear_scratch_pools();
        clear_shape_cache();
        EXPECT_EQ(shape_cache_stats(), (ShapeCacheStats{0, 0, 0}));
        EXPECT_EQ(scratch_pool_stats().pooled, 2U);
        EXPECT_EQ(held->pixels.size(), 4U);
    }).join();
}

// Can fail only in the sanitizer build, which reports a use of freed memory or a leak.
TEST(ShapeCache, AddressSanitizerFindsShapesFreedAtThreadEndWithoutTheDeadPools) {
    // Thread-local pools and cache are torn down in either order; a shape outliving its thread's
    // pools must free its vectors instead of handing them back to the dead pools.
    for (int order = 0; order < 2; ++order) {
        std::thread([order] {
            if (order == 0) {
                (void)scratch_pool_stats();  // pools first: destroyed after the cache
            } else {
                (void)shape_cache_stats();  // cache first: the pools go before its shapes
            }
            shape_cache_insert(7, cached_shape());
        }).join();
    }
    SUCCEED();
}

}  // namespace
}  // namespace korvex
