#pragma once
// Counts heap allocations made through the global operator new on the calling thread. Linking
// alloc_counter.cpp into a test binary replaces the global allocation functions of that binary.

#include <cstdint>

namespace korvex::testing {

[[nodiscard]] std::uint64_t allocations_on_this_thread() noexcept;

}  // namespace korvex::testing
