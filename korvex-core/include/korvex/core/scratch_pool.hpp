#pragma once
// Per-thread pools of idle vectors that keep steady-state drawing free of allocation.
//
// Every thread has five pools, one per element type: bytes (coverage masks), 32-bit pixels, floats,
// doubles and pairs of 32-bit values. A pool holds at most 64 vectors of capacity 1..4194304
// elements; pooled vectors have length 0. Acquire picks the best fit (smallest capacity >= n,
// nearest the front on ties); when every pooled vector is too small it grows the largest (nearest
// the back on ties); an empty pool allocates. Removal moves the last vector into the freed place.
// Nothing here is shared between threads: each call touches only the calling thread's pools.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace korvex {

// An allocator whose value-less construct leaves trivial elements uninitialised, so that a pooled
// vector can be resized to its final length without clearing memory the caller overwrites anyway.
template <class T>
struct UninitAllocator : std::allocator<T> {
    using value_type = T;
    template <class U>
    struct rebind {
        using other = UninitAllocator<U>;
    };

    UninitAllocator() noexcept = default;
    template <class U>
    constexpr UninitAllocator(const UninitAllocator<U>&) noexcept {}  // NOLINT: converting rebind

    template <class U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

// The vector type of every pool. resize() does not zero new trivial elements.
template <class T>
using ScratchVec = std::vector<T, UninitAllocator<T>>;

using I32Pair = std::pair<std::int32_t, std::int32_t>;

// The two counters shared by a thread's five pools.
struct ScratchCounters {
    std::uint64_t hits = 0;    // served by a pooled vector already large enough
    std::uint64_t misses = 0;  // served by a new allocation because the pool was empty
};

// One pool of idle vectors. The thread's pools are instances of this; it is public so that its
// order rules can be exercised on their own.
template <class T>
class ScratchPool {
public:
    static constexpr std::size_t MAX_VECTORS = 64;
    static constexpr std::size_t MAX_CAPACITY = 4194304;

    ScratchPool();

    // A vector of length 0 and capacity >= n, by the best-fit / largest-grow / allocate rule.
    [[nodiscard]] ScratchVec<T> acquire(std::size_t n, ScratchCounters& counters);
    // Appends `v` (emptied) when its capacity is 1..MAX_CAPACITY and the pool has room; frees it
    // otherwise.
    void release(ScratchVec<T> v) noexcept;
    // Frees every pooled vector.
    void clear() noexcept;
    [[nodiscard]] std::size_t size() const noexcept { return idle_.size(); }

private:
    [[nodiscard]] ScratchVec<T> take(std::size_t at) noexcept;

    std::vector<ScratchVec<T>> idle_;
};

extern template class ScratchPool<std::uint8_t>;
extern template class ScratchPool<std::uint32_t>;
extern template class ScratchPool<float>;
extern template class ScratchPool<double>;
extern template class ScratchPool<I32Pair>;

// The calling thread's pools. Once the thread's pools are gone (thread end), acquire allocates
// and release frees.
[[nodiscard]] ScratchVec<std::uint8_t> acquire_u8_buffer(std::uint64_t n);
[[nodiscard]] ScratchVec<std::uint32_t> acquire_u32_buffer(std::uint64_t n);
[[nodiscard]] ScratchVec<float> acquire_f32_buffer(std::uint64_t n);
void release_u8_buffer(ScratchVec<std::uint8_t> v) noexcept;
void release_u32_buffer(ScratchVec<std::uint32_t> v) noexcept;
void release_f32_buffer(ScratchVec<float> v) noexcept;
void release_f64_buffer(ScratchVec<double> v) noexcept;

// Public names of the byte- and pixel-pool operations.
[[nodiscard]] inline ScratchVec<std::uint8_t> acquire_mask_buffer(std::uint64_t n) { return acquire_u8_buffer(n); }
inline void release_mask_buffer(ScratchVec<std::uint8_t> v) noexcept { release_u8_buffer(std::move(v)); }
[[nodiscard]] inline ScratchVec<std::uint32_t> acquire_pixel_buffer(std::uint64_t n) { return acquire_u32_buffer(n); }
inline void release_pixel_buffer(ScratchVec<std::uint32_t> v) noexcept { release_u32_buffer(std::move(v)); }

// Frees every vector of the five pools and sets both counters to 0.
void clear_scratch_pools() noexcept;

struct ScratchPoolStats {
    std::uint64_t hits = 0;
    std::uint64_t misses = 0;
    std::uint64_t pooled = 0;  // vectors in the pixel pool plus vectors in the byte pool
    friend constexpr bool operator==(const ScratchPoolStats&, const ScratchPoolStats&) = default;
};

[[nodiscard]] ScratchPoolStats scratch_pool_stats() noexcept;

}  // namespace korvex
