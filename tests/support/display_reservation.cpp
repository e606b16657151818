#include "display_reservation.hpp"

#include <cerrno>
#include <stdexcept>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace korvex::testing {
namespace {

// High numbers keep clear of real displays and of the servers started with -displayfd, which
// take the lowest free number.
constexpr int FIRST = 400;
constexpr int SPREAD = 400;
constexpr int END = 2000;

std::string reservation_path(int n) { return "/tmp/korvex-test-display-" + std::to_string(n) + ".lock"; }

bool exists(const std::string& path) { return posix::lstat(path).has_value(); }

}  // namespace

DisplayReservation::DisplayReservation(posix::Fd lock, int number, std::string path) noexcept
    : lock_(std::move(lock)), number_(number), path_(std::move(path)), owner_(::getpid()) {}

DisplayReservation& DisplayReservation::operator=(DisplayReservation&& other) noexcept {
    if (this != &other) {
        release();
        lock_ = std::move(other.lock_);
        number_ = other.number_;
        path_ = std::move(other.path_);
        owner_ = other.owner_;
    }
    return *this;
}

DisplayReservation::~DisplayReservation() { release(); }

void DisplayReservation::release() noexcept {
    // The file goes while the lock is still held: a process that opened it just before sees, once
    // it gets the lock, that the path no longer names its file, and tries again.
    if (lock_.valid() && ::getpid() == owner_) {
        ::unlink(path_.c_str());
    }
    lock_.reset();
}

std::string DisplayReservation::x_socket_path() const { return "/tmp/.X11-unix/X" + std::to_string(number_); }

std::string DisplayReservation::x_lock_path() const { return "/tmp/.X" + std::to_string(number_) + "-lock"; }

DisplayReservation reserve_display() {
    // Each process starts at a number of its own, so parallel tests rarely contend for one.
    for (int n = FIRST + static_cast<int>(::getpid() % SPREAD); n < END; ++n) {
        const std::string path = reservation_path(n);
        for (;;) {
            auto fd = posix::open(path, O_RDONLY | O_CREAT | O_NOFOLLOW, 0644);
            if (!fd) {
                break;  // another user's file, or a link: not ours to use
            }
            if (::flock(fd->get(), LOCK_EX | LOCK_NB) != 0) {
                break;  // held by another test
            }
            const auto held = posix::fstat(fd->get());
            const auto named = posix::stat(path);
            if (!held || !named || held->st_dev != named->st_dev || held->st_ino != named->st_ino) {
                continue;  // its holder removed the file between our open and our lock
            }
            DisplayReservation reservation(std::move(*fd), n, path);
            if (exists(reservation.x_socket_path()) || exists(reservation.x_lock_path())) {
                break;  // an X server, or what a killed one left, sits on the number
            }
            return reservation;
        }
    }
    throw std::runtime_error("reserve_display: no free display number in " + std::to_string(FIRST) + ".." +
                             std::to_string(END - 1));
}

}  // namespace korvex::testing
