/*
 * Checks how scratch vectors circulate between their users and the pools, and how a RenderedShape
 * takes part in that. The pool tests follow buffers by data pointer, so they show which vector was
 * picked, not just that one fitted. The later tests use the per-thread pools behind the acquire
 * and release functions, whose contents and counters outlive a single test, so they clear them
 * before counting. Shapes built from those pools hand their two vectors back on release, on
 * assignment and on destruction.
 */
#include "korvex/core/scratch_pool.hpp"

#include <cstdint>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "korvex/core/rendered_shape.hpp"

namespace korvex {
namespace {

// The result has size 0. Tests at a limit need the capacity to be exactly n: MAX_CAPACITY is kept
// but MAX_CAPACITY + 1 is refused.
template <class T>
ScratchVec<T> with_capacity(std::size_t n) {
    ScratchVec<T> v;
    v.reserve(n);
    return v;
}

// A pool filled in list order with vectors of the given capacities; their data pointers identify
// them afterwards.
struct FilledPool {
    ScratchPool<std::uint32_t> pool;
    std::vector<const std::uint32_t*> ids;

    explicit FilledPool(std::initializer_list<std::size_t> capacities) {
        for (const std::size_t c : capacities) {
            ScratchVec<std::uint32_t> v = with_capacity<std::uint32_t>(c);
            // The pointer is read before the move, which hands over the heap buffer and leaves the
            // address valid as an identity. ids[i] belongs to the i-th capacity in the list.
            ids.push_back(v.data());
            pool.release(std::move(v));
        }
    }
};

TEST(ScratchPool, BestFitTakesTheFrontMostSmallestAndSwapsTheLastIn) {
    FilledPool p{8, 4, 4};
    ScratchCounters counters;
    // Both 4s fit a request for 3 and the 8 is larger than needed, so the front one of the 4s,
    // ids[1], is taken. Keeping it in a variable keeps its buffer alive, so no later allocation
    // can reuse that address.
    const ScratchVec<std::uint32_t> got = p.pool.acquire(3, counters);
    EXPECT_EQ(got.data(), p.ids[1]);
    EXPECT_EQ(got.size(), 0U);
    EXPECT_EQ(counters.hits, 1U);
    EXPECT_EQ(counters.misses, 0U);
    ASSERT_EQ(p.pool.size(), 2U);
    // [8, 4] left: the remaining 4 is the one that was last.
    EXPECT_EQ(p.pool.acquire(4, counters).data(), p.ids[2]);
    // Only the 8 is left. A larger vector still serves the request when nothing closer fits.
    EXPECT_EQ(p.pool.acquire(4, counters).data(), p.ids[0]);
}

TEST(ScratchPool, SwapRemovalDecidesLaterTies) {
    // Taking the 3 moves the second 5 to the front, so it wins the next tie.
    FilledPool p{3, 5, 5};
    ScratchCounters counters;
    EXPECT_EQ(p.pool.acquire(3, counters).data(), p.ids[0]);
    EXPECT_EQ(p.pool.acquire(4, counters).data(), p.ids[2]);
    EXPECT_EQ(p.pool.acquire(4, counters).data(), p.ids[1]);
    EXPECT_EQ(counters.hits, 3U);
}

TEST(ScratchPool, TooSmallPoolGrowsTheBackMostLargestWithoutCounting) {
    FilledPool p{2, 5, 5};
    ScratchCounters counters;
    // No vector holds 10, so the largest is taken out and grown; of the two 5s that is the back
    // one, ids[2]. This is neither a hit nor a miss, and [2, 5] stays pooled, as the next two
    // acquires show.
    const ScratchVec<std::uint32_t> grown = p.pool.acquire(10, counters);
    EXPECT_GE(grown.capacity(), 10U);
    EXPECT_EQ(grown.size(), 0U);
    EXPECT_EQ(counters.hits, 0U);
    EXPECT_EQ(counters.misses, 0U);
    ASSERT_EQ(p.pool.size(), 2U);
    EXPECT_EQ(p.pool.acquire(5, counters).data(), p.ids[1]);
    EXPECT_EQ(p.pool.acquire(2, counters).data(), p.ids[0]);

    // Growth is amortised: at least twice the old capacity.
    FilledPool q{100};
    EXPECT_GE(q.pool.acquire(101, counters).capacity(), 200U);
}

TEST(ScratchPool, EmptyRequestsAndEmptyPools) {
    FilledPool p{7, 3};
    ScratchCounters counters;
    // Zero fits everything, so best fit hands out the smallest vector, the 3, and it counts as a
    // hit.
    EXPECT_EQ(p.pool.acquire(0, counters).data(), p.ids[1]);
    EXPECT_EQ(counters.hits, 1U);

    ScratchPool<std::uint32_t> empty;
    // With nothing pooled, even a request for 0 is a miss. It returns a vector without storage,
    // which release would drop.
    const ScratchVec<std::uint32_t> none = empty.acquire(0, counters);
    EXPECT_EQ(none.capacity(), 0U);
    EXPECT_EQ(counters.misses, 1U);
    EXPECT_EQ(empty.acquire(9, counters).capacity(), 9U);
    EXPECT_EQ(counters.misses, 2U);
}

TEST(ScratchPool, ReleaseKeepsOnlyUsableVectorsUpToTheLimit) {
    ScratchPool<std::uint8_t> pool;
    // A vector without capacity is not worth a slot, and one above MAX_CAPACITY would hold on to
    // too much memory; both are freed instead of pooled.
    pool.release({});
    pool.release(with_capacity<std::uint8_t>(ScratchPool<std::uint8_t>::MAX_CAPACITY + 1));
    EXPECT_EQ(pool.size(), 0U);
    pool.release(with_capacity<std::uint8_t>(ScratchPool<std::uint8_t>::MAX_CAPACITY));
    EXPECT_EQ(pool.size(), 1U);

    ScratchVec<std::uint8_t> filled = with_capacity<std::uint8_t>(16);
    filled.assign(16, 7);
    pool.release(std::move(filled));
    ScratchCounters counters;
    // Two vectors are pooled here; best fit picks the one of 16 over the one of MAX_CAPACITY, so
    // this checks the vector that was filled with sevens.
    EXPECT_EQ(pool.acquire(16, counters).size(), 0U) << "pooled vectors come back empty";

    // The large vector is still pooled, so these 70 releases run past MAX_VECTORS and the surplus
    // is dropped.
    for (int i = 0; i < 70; ++i) {
        pool.release(with_capacity<std::uint8_t>(4));
    }
    EXPECT_EQ(pool.size(), ScratchPool<std::uint8_t>::MAX_VECTORS);
}

TEST(ScratchPool, ThreadStatsCountPixelAndBytePoolsOnly) {
    clear_scratch_pools();
    EXPECT_EQ(scratch_pool_stats(), (ScratchPoolStats{0, 0, 0}));
    release_u8_buffer(with_capacity<std::uint8_t>(4));
    release_u8_buffer(with_capacity<std::uint8_t>(4));
    release_u32_buffer(with_capacity<std::uint32_t>(4));
    for (int i = 0; i < 3; ++i) {
        release_f32_buffer(with_capacity<float>(4));
    }
    release_f64_buffer(with_capacity<double>(4));
    // The fields are hits, misses and pooled vectors. Two byte vectors and one pixel vector make
    // 3; the three f32 and the one f64 are left out.
    EXPECT_EQ(scratch_pool_stats(), (ScratchPoolStats{0, 0, 3}));

    (void)acquire_f32_buffer(2);   // hit in the f32 pool
    (void)acquire_u32_buffer(2);   // hit: the pixel pool's only vector
    (void)acquire_u32_buffer(2);   // miss: the pixel pool is empty now
    (void)acquire_mask_buffer(1);  // hit in the byte pool
    // Hits do include the f32 pool, unlike the pooled count. The acquired vectors are destroyed
    // without a release, so of the three counted before only one byte vector remains.
    EXPECT_EQ(scratch_pool_stats(), (ScratchPoolStats{3, 1, 1}));

    clear_scratch_pools();
    EXPECT_EQ(scratch_pool_stats(), (ScratchPoolStats{0, 0, 0}));
    // The f32 pool was emptied too: this is a miss.
    (void)acquire_f32_buffer(1);
    EXPECT_EQ(scratch_pool_stats().misses, 1U);
    clear_scratch_pools();
}

// Both vectors hold 3 * 2 = 6 elements. Straight after a clear, the two acquires are two misses on
// the calling thread.
RenderedShape small_shape() {
    ScratchVec<std::uint32_t> px = acquire_u32_buffer(6);
    ScratchVec<std::uint8_t> cov = acquire_u8_buffer(6);
    px.assign(6, 0x123456);
    cov.assign(6, 255);
    return RenderedShape(std::move(px), std::move(cov), 3, 2, 1);
}

TEST(RenderedShape, ReleaseHandsBothVectorsBackOnce) {
    clear_scratch_pools();
    RenderedShape shape = small_shape();
    shape.release_buffers();
    EXPECT_TRUE(shape.pixels.empty());
    EXPECT_TRUE(shape.coverage.empty());
    EXPECT_EQ(shape.pixels.capacity(), 0U);
    EXPECT_EQ(shape.width, 3);
    EXPECT_EQ(shape.height, 2);
    EXPECT_EQ(shape.margin, 1);
    EXPECT_EQ(scratch_pool_stats().pooled, 2U);
    shape.release_buffers();
    EXPECT_EQ(scratch_pool_stats().pooled, 2U) << "empty vectors are freed, not pooled";
    clear_scratch_pools();
}

TEST(RenderedShape, MovesTransferAndAssignmentReturnsTheOldBuffers) {
    clear_scratch_pools();
    RenderedShape a = small_shape();
    RenderedShape b(std::move(a));
    EXPECT_TRUE(a.pixels.empty());  // NOLINT: the moved-from state is specified
    EXPECT_EQ(b.pixels.size(), 6U);
    // The first shape still owns its buffers, so this one needs a fresh pair and the pools stay
    // empty until the assignment.
    RenderedShape c = small_shape();
    c = std::move(b);
    EXPECT_EQ(scratch_pool_stats().pooled, 2U) << "c's old buffers went back to the pools";
    EXPECT_EQ(c.pixels.size(), 6U);
    clear_scratch_pools();
}

TEST(RenderedShape, DestructionFeedsTheDestroyingThreadsPools) {
    // A shape that dies after its test's last clear puts its vectors back into this thread's
    // pools, so the counts below need a fresh start.
    clear_scratch_pools();
    auto shape = std::make_unique<RenderedShape>(small_shape());
    ScratchPoolStats other{};
    // The stats must be read inside the thread, since its pools end with it. The join makes it
    // well defined to read other afterwards.
    std::thread([&] {
        shape.reset();
        other = scratch_pool_stats();
    }).join();
    EXPECT_EQ(other.pooled, 2U);
    EXPECT_EQ(other.misses, 0U);
    EXPECT_EQ(scratch_pool_stats().pooled, 0U);
    // The misses stay with the thread that acquired the buffers, while the vectors went to the one
    // that destroyed the shape.
    EXPECT_EQ(scratch_pool_stats().misses, 2U);
    clear_scratch_pools();
}

}  // namespace
}  // namespace korvex
