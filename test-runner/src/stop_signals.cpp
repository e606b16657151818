#include "korvex/runner/stop_signals.hpp"

#include <array>
#include <csignal>

#include <unistd.h>

#include "child_registry.hpp"

namespace korvex {
namespace {

constexpr std::array STOP_SIGNALS = {SIGTERM, SIGINT, SIGHUP};

sigset_t stop_signal_set() noexcept {
    sigset_t stops;
    sigemptyset(&stops);
    for (const int sig : STOP_SIGNALS) {
        sigaddset(&stops, sig);
    }
    return stops;
}

void set_default_action(int sig) noexcept {
    struct sigaction dfl{};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
}

// Runs with every signal blocked (see the sa_mask below), so a second stop signal waits until the
// children are gone, and nothing interrupts the waits inside.
void on_stop_signal(int sig) {
    detail::stop_registered_children();
    set_default_action(sig);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(sig);
    ::_exit(128 + sig);  // not reached: the default action of each of the three ends the process
}

}  // namespace

StopSignalsBlocked::StopSignalsBlocked() noexcept {
    const sigset_t stops = stop_signal_set();
    ::pthread_sigmask(SIG_BLOCK, &stops, &previous_);
}

StopSignalsBlocked::~StopSignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

void install_stop_signal_handlers() {
    set_default_action(SIGCHLD);
    struct sigaction sa{};
    sa.sa_handler = on_stop_signal;
    sigfillset(&sa.sa_mask);
    sa.sa_flags = 0;
    for (const int sig : STOP_SIGNALS) {
        struct sigaction old{};
        if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) {
            continue;
        }
        ::sigaction(sig, &sa, nullptr);
    }
    // Only now that the handlers are in place: one that came while the mask held it is answered
    // at once, as one arriving later is. Unblocking an ignored signal changes nothing.
    const sigset_t stops = stop_signal_set();
    ::pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
}

}  // namespace korvex
