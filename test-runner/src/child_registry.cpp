#include "child_registry.hpp"

#include <array>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <ctime>

#include <sys/wait.h>

namespace korvex::detail {
namespace {

// At most a few children run at once (the X server, the demo, one helper); released servers stay
// until they are found exited, so the table only needs room for a handful more.
constexpr std::size_t CAPACITY = 128;

constexpr std::uint8_t TERMINATE = 1;  // else SIGKILL at once
constexpr std::uint8_t RELEASED = 2;

struct Entry {
    std::atomic<pid_t> pid{0};  // 0: free
    std::atomic<std::uint8_t> flags{0};
};
static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<std::uint8_t>::is_always_lock_free,
              "the stop-signal handler reads the table: only lock-free atomics are async-signal-safe");

constinit std::array<Entry, CAPACITY> table{};

Entry* find(pid_t pid) noexcept {
    for (auto& e : table) {
        if (e.pid.load(std::memory_order_relaxed) == pid) {
            return &e;
        }
    }
    return nullptr;
}

timespec monotonic_now() noexcept {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

bool reached(const timespec& now, const timespec& deadline) noexcept {
    return now.tv_sec > deadline.tv_sec || (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec);
}

}  // namespace

bool registry_make_room() {
    if (find(0) != nullptr) {
        return true;
    }
    bool room = false;
    for (auto& e : table) {
        const pid_t pid = e.pid.load(std::memory_order_relaxed);
        if (pid <= 0 || (e.flags.load(std::memory_order_relaxed) & RELEASED) == 0) {
            continue;
        }
        // Still running: it keeps its entry. Reaped now, or not a child of ours: the PID goes.
        const auto exited = posix::waitpid(pid, WNOHANG);
        if (!exited || *exited) {
            e.pid.store(0, std::memory_order_relaxed);
            room = true;
        }
    }
    return room;
}

void registry_add(pid_t pid, OnStopSignal how) noexcept {
    Entry* e = find(0);
    if (e == nullptr) {
        return;  // the caller asked for room first
    }
    e->flags.store(how == OnStopSignal::terminate ? TERMINATE : 0, std::memory_order_relaxed);
    e->pid.store(pid, std::memory_order_release);
}

void registry_remove(pid_t pid) noexcept {
    if (Entry* e = find(pid)) {
        e->pid.store(0, std::memory_order_release);
    }
}

void registry_release(pid_t pid) noexcept {
    if (Entry* e = find(pid)) {
        e->flags.fetch_or(RELEASED, std::memory_order_relaxed);
    }
}

// Only async-signal-safe calls from here on: kill, waitpid, clock_gettime, nanosleep. The handler
// runs with every signal blocked, so none of them is interrupted, and a child killed with SIGKILL
// is always reaped by the blocking waitpid.
void stop_registered_children() noexcept {
    for (auto& e : table) {
        const pid_t pid = e.pid.load(std::memory_order_acquire);
        if (pid > 0) {
            ::kill(pid, (e.flags.load(std::memory_order_relaxed) & TERMINATE) != 0 ? SIGTERM : SIGKILL);
        }
    }
    for (auto& e : table) {
        const pid_t pid = e.pid.load(std::memory_order_relaxed);
        if (pid > 0 && (e.flags.load(std::memory_order_relaxed) & TERMINATE) == 0) {
            ::waitpid(pid, nullptr, 0);
            e.pid.store(0, std::memory_order_relaxed);
        }
    }

    timespec deadline = monotonic_now();
    deadline.tv_sec += STOP_GRACE.count() / 1000;
    deadline.tv_nsec += (STOP_GRACE.count() % 1000) * 1'000'000;
    if (deadline.tv_nsec >= 1'000'000'000) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1'000'000'000;
    }
    for (;;) {
        bool left = false;
        for (auto& e : table) {
            const pid_t pid = e.pid.load(std::memory_order_relaxed);
            if (pid > 0) {
                // Reaped, or (never expected) not ours: either way done with it.
                if (::waitpid(pid, nullptr, WNOHANG) != 0) {
                    e.pid.store(0, std::memory_order_relaxed);
                } else {
                    left = true;
                }
            }
        }
        if (!left || reached(monotonic_now(), deadline)) {
            break;
        }
        const timespec pause{.tv_sec = 0, .tv_nsec = 10'000'000};
        ::nanosleep(&pause, nullptr);
    }
    for (auto& e : table) {
        const pid_t pid = e.pid.load(std::memory_order_relaxed);
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            e.pid.store(0, std::memory_order_relaxed);
        }
    }
}

}  // namespace korvex::detail
