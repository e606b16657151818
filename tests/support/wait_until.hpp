#pragma once
// Waiting on something a test can observe (a process, a file, a window, a pixel count) instead of
// sleeping a fixed time: fast when the machine is fast, patient when it is loaded.

#include <chrono>
#include <thread>

namespace korvex::testing {

using Deadline = std::chrono::steady_clock::time_point;

[[nodiscard]] inline Deadline deadline_in(std::chrono::steady_clock::duration d) {
    return std::chrono::steady_clock::now() + d;
}

// Calls `ready` until it gives a value that tests true (a bool, an optional, a pointer) or the
// deadline has passed, a few milliseconds apart, and gives that last value. `ready` is always
// called at least once, also with a deadline already past.
template <class Predicate>
auto wait_until(Predicate ready, Deadline deadline) -> decltype(ready()) {
    for (;;) {
        auto value = ready();
        if (value || std::chrono::steady_clock::now() >= deadline) {
            return value;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace korvex::testing
