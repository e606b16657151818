/*
 * Keeps released vectors in per-thread idle lists so that later requests can reuse their capacity
 * instead of allocating. An acquired vector is empty with room for at least the requested count,
 * so the caller must resize it before use. The free functions route each element type to its own
 * pool, and the pools need no locks because they and their counters are thread-local. Once a
 * thread's pools are destroyed, requests allocate directly and releases simply free the vector.
 */
#include "korvex/core/scratch_pool.hpp"

#include <algorithm>

namespace korvex {

template <class T>
ScratchPool<T>::ScratchPool() {
    // The list itself never grows past its limit, so reserving it once keeps release allocation-free.
    idle_.reserve(MAX_VECTORS);
}

// Needs at < idle_.size(). The last vector fills the gap, so removal is constant-time but changes
// the order: taking index 1 of A, B, C, D leaves A, D, C. The test avoids moving the last vector
// onto itself.
template <class T>
ScratchVec<T> ScratchPool<T>::take(std::size_t at) noexcept {
    ScratchVec<T> v = std::move(idle_[at]);
    if (at + 1 != idle_.size()) {
        idle_[at] = std::move(idle_.back());
    }
    idle_.pop_back();
    return v;
}

template <class T>
ScratchVec<T> ScratchPool<T>::acquire(std::size_t n, ScratchCounters& counters) {
    // Best fit keeps large vectors for large requests; the strict comparisons give the front-most
    // of equal smallest capacities.
    std::size_t best = idle_.size();
    // With idle capacities 100, 400 and 200, a request for 150 picks the 200. best equal to the
    // list size means nothing fits yet.
    for (std::size_t i = 0; i < idle_.size(); ++i) {
        const std::size_t cap = idle_[i].capacity();
        if (cap >= n && (best == idle_.size() || cap < idle_[best].capacity())) {
            best = i;
        }
    }
    if (best != idle_.size()) {
        ++counters.hits;
        return take(best);
    }
    // Reached when every idle vector is too small. This path reallocates but counts as neither hit
    // nor miss.
    if (!idle_.empty()) {
        // Growing the largest vector wastes the least of what is already allocated; `>=` picks the
        // back-most of equal largest capacities.
        std::size_t largest = 0;
        for (std::size_t i = 1; i < idle_.size(); ++i) {
            if (idle_[i].capacity() >= idle_[largest].capacity()) {
                largest = i;
            }
        }
        ScratchVec<T> v = take(largest);
        // Doubling limits repeated regrowth: capacity 1000 asked for 1100 reserves 2000. The
        // vector was cleared on release, so there are no elements to carry over.
        v.reserve(std::max(n, 2 * v.capacity()));
        return v;
    }
    ++counters.misses;
    ScratchVec<T> v;
    v.reserve(n);
    return v;
}

template <class T>
void ScratchPool<T>::release(ScratchVec<T> v) noexcept {
    const std::size_t cap = v.capacity();
    // A vector that is refused is freed when the parameter goes out of scope. The size limit also
    // keeps push_back within the reserved list, which this noexcept function relies on.
    if (cap >= 1 && cap <= MAX_CAPACITY && idle_.size() < MAX_VECTORS) {
        v.clear();
        idle_.push_back(std::move(v));
    }
}

template <class T>
void ScratchPool<T>::clear() noexcept {
    idle_.clear();
}

// The member bodies are defined here, so an element type used elsewhere needs an instantiation in
// this list.
template class ScratchPool<std::uint8_t>;
template class ScratchPool<std::uint32_t>;
template class ScratchPool<float>;
template class ScratchPool<double>;
template class ScratchPool<I32Pair>;

namespace {

// Plain thread_local values: trivially destructible, so they stay usable while other thread-local
// objects (a cached shape returning its vectors) are destroyed at thread end.
thread_local ScratchCounters t_counters;
thread_local bool t_pools_gone = false;

struct ThreadPools {
    ScratchPool<std::uint8_t> bytes;
    ScratchPool<std::uint32_t> pixels;
    ScratchPool<float> f32;
    ScratchPool<double> f64;
    ScratchPool<I32Pair> pairs;

    ThreadPools() = default;
    ThreadPools(const ThreadPools&) = delete;
    ThreadPools& operator=(const ThreadPools&) = delete;
    ~ThreadPools() { t_pools_gone = true; }
};

ThreadPools* thread_pools() {
    // The flag must be tested before pools is touched, since using a thread-local object after its
    // destructor has run is undefined. The pools are built on a thread's first call.
    if (t_pools_gone) {
        return nullptr;
    }
    thread_local ThreadPools pools;
    return &pools;
}

// The member pointer selects which of the thread's pools serves the request.
template <class T>
ScratchVec<T> acquire_from(ScratchPool<T> ThreadPools::*pool, std::uint64_t n) {
    const auto count = static_cast<std::size_t>(n);
    if (ThreadPools* p = thread_pools()) {
        return (p->*pool).acquire(count, t_counters);
    }
    ++t_counters.misses;
    ScratchVec<T> v;
    v.reserve(count);
    return v;
}

template <class T>
void release_to(ScratchPool<T> ThreadPools::*pool, ScratchVec<T> v) noexcept {
    if (ThreadPools* p = thread_pools()) {
        (p->*pool).release(std::move(v));
    }
}

}  // namespace

ScratchVec<std::uint8_t> acquire_u8_buffer(std::uint64_t n) { return acquire_from(&ThreadPools::bytes, n); }
ScratchVec<std::uint32_t> acquire_u32_buffer(std::uint64_t n) { return acquire_from(&ThreadPools::pixels, n); }
ScratchVec<float> acquire_f32_buffer(std::uint64_t n) { return acquire_from(&ThreadPools::f32, n); }

void release_u8_buffer(ScratchVec<std::uint8_t> v) noexcept { release_to(&ThreadPools::bytes, std::move(v)); }
void release_u32_buffer(ScratchVec<std::uint32_t> v) noexcept { release_to(&ThreadPools::pixels, std::move(v)); }
void release_f32_buffer(ScratchVec<float> v) noexcept { release_to(&ThreadPools::f32, std::move(v)); }
void release_f64_buffer(ScratchVec<double> v) noexcept { release_to(&ThreadPools::f64, std::move(v)); }

// Affects the calling thread alone. The counters are reset even when the pools are already gone.
void clear_scratch_pools() noexcept {
    if (ThreadPools* p = thread_pools()) {
        p->pixels.clear();
        p->bytes.clear();
        p->f32.clear();
        p->f64.clear();
        p->pairs.clear();
    }
    t_counters = {};
}

ScratchPoolStats scratch_pool_stats() noexcept {
    std::uint64_t pooled = 0;
    if (ThreadPools* p = thread_pools()) {
        // Counts idle vectors, not bytes, in the pixel and byte pools only, whereas hits and
        // misses cover every pool reached through acquire_from.
        pooled = p->pixels.size() + p->bytes.size();
    }
    return {t_counters.hits, t_counters.misses, pooled};
}

}  // namespace korvex
