#pragma once
// System calls of a test's own process held by the kernel at the moment they are made, through a
// seccomp listener (the kernel's own way to stop a call before it runs), so that a test can act at
// an exact point of the code under test (plant a link, send a signal) instead of by timing. A
// filter stays for the rest of a process's life: use these in a child process of the test only
// (run_in_child).

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

#include <sys/types.h>

namespace korvex::testing {

// One call, as the kernel reports it before it runs.
struct HeldCall {
    int nr = 0;  // the system call's number (__NR_...)
    std::uint64_t args[6] = {};
    pid_t tid = 0;  // the calling thread
};

// Starts a thread that receives every call of the numbers `watched` made from now on by the
// calling thread (and by the threads it starts later), calls `at` on it there, and lets the call go
// on once `at` returns. False where the kernel offers no listener (or is not x86-64).
[[nodiscard]] bool hold_calls(std::initializer_list<int> watched, std::function<void(const HeldCall&)> at);

// As hold_calls, with `answer` deciding each call's outcome: 0 lets it go on; an errno value makes
// it fail with that error without running, as a kernel that refuses it would answer.
[[nodiscard]] bool answer_calls(std::initializer_list<int> watched, std::function<int(const HeldCall&)> answer);

// Whether the thread `tid` of this process has `sig` blocked, from its SigBlk line in /proc.
[[nodiscard]] bool thread_blocks(pid_t tid, int sig);

// The end of a child process: its wait status and what it wrote to the channel it was given.
struct ChildOutcome {
    int status = 0;
    std::string text;
};

// Forks, runs `body` in the child with the write end of a pipe, and gives the child's status and
// all it wrote there. The child exits with what `body` returns; an alarm ends it after 20 s, so
// that a hang fails the test instead of holding the run.
[[nodiscard]] ChildOutcome run_in_child(const std::function<int(int channel)>& body);

}  // namespace korvex::testing
