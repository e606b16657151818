#pragma once
// A display number held for one test: parallel tests that start an X server on a number of their
// own (the runner's Xvfb, a server the test starts by hand) take it from here, so that no two of
// them ever hold the same number and no test's clean-up of the number's socket and lock file hits
// another test's server.
//
// The reservation is an exclusive flock on /tmp/korvex-test-display-<N>.lock, held until the value
// goes. A number is handed out only when that lock is free and neither the X socket nor the X lock
// file of the number exists. Locks go with the process, so a crashed test holds nothing.

#include <string>

#include <sys/types.h>

#include "korvex/common/posix.hpp"

namespace korvex::testing {

class DisplayReservation {
public:
    DisplayReservation(DisplayReservation&&) noexcept = default;
    DisplayReservation& operator=(DisplayReservation&&) noexcept;
    DisplayReservation(const DisplayReservation&) = delete;
    DisplayReservation& operator=(const DisplayReservation&) = delete;
    // Removes the reservation's own lock file (never the X server's files) and lets the number go.
    ~DisplayReservation();

    [[nodiscard]] int number() const noexcept { return number_; }
    // ":N"
    [[nodiscard]] std::string display() const { return ":" + std::to_string(number_); }
    // The files an X server on the number makes: its local socket and its lock file.
    [[nodiscard]] std::string x_socket_path() const;
    [[nodiscard]] std::string x_lock_path() const;

private:
    friend DisplayReservation reserve_display();
    DisplayReservation(posix::Fd lock, int number, std::string path) noexcept;
    void release() noexcept;

    posix::Fd lock_;
    int number_ = -1;
    std::string path_;
    pid_t owner_ = -1;  // a forked child (a death test) inherits the lock but must not remove it
};

// A free display number, held until the value goes. Throws std::runtime_error when none is free.
[[nodiscard]] DisplayReservation reserve_display();

}  // namespace korvex::testing
