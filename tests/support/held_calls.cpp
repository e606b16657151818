#include "held_calls.hpp"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include <csignal>

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "korvex/common/posix.hpp"

namespace korvex::testing {
namespace {

// A filter that hands the calls `watched` to a listener and allows every other: the listener's
// descriptor, or -1.
int install_listener(std::initializer_list<int> watched) {
    std::vector<sock_filter> filter = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    };
    // Each match jumps over the ones after it and the allow, to the notify at the end.
    auto left = static_cast<std::uint8_t>(watched.size());
    for (const int nr : watched) {
        filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(nr), left, 0));
        --left;
    }
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF));
    sock_fprog program{.len = static_cast<unsigned short>(filter.size()), .filter = filter.data()};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        return -1;
    }
    return static_cast<int>(::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program));
}

}  // namespace

bool hold_calls(std::initializer_list<int> watched, std::function<void(const HeldCall&)> at) {
    return answer_calls(watched, [at = std::move(at)](const HeldCall& call) {
        at(call);
        return 0;
    });
}

bool answer_calls(std::initializer_list<int> watched, std::function<int(const HeldCall&)> answer) {
    // The thread is started before the filter, which then does not apply to it: its own calls
    // (reading /proc, sleeping, planting files) are never held.
    auto listener = std::make_shared<std::atomic<int>>(-2);
    std::thread([listener, answer = std::move(answer)] {
        // Signals are the held threads' to take, at the moment the code under test allows.
        sigset_t all;
        sigfillset(&all);
        ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
        int fd = -2;
        while ((fd = listener->load()) == -2) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        for (;;) {
            seccomp_notif request{};
            if (fd < 0 || ::ioctl(fd, SECCOMP_IOCTL_NOTIF_RECV, &request) != 0) {
                return;
            }
            HeldCall call{.nr = request.data.nr, .args = {}, .tid = static_cast<pid_t>(request.pid)};
            for (int k = 0; k < 6; ++k) {
                call.args[k] = request.data.args[k];
            }
            const int error = answer(call);
            seccomp_notif_resp response{.id = request.id, .val = 0, .error = -error, .flags = 0};
            if (error == 0) {
                response.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
            }
            (void)::ioctl(fd, SECCOMP_IOCTL_NOTIF_SEND, &response);
        }
    }).detach();
    const int fd = install_listener(watched);
    listener->store(fd < 0 ? -1 : fd);  // an atomic store: no system call for the filter to hold
    return fd >= 0;
}

bool thread_blocks(pid_t tid, int sig) {
    std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("SigBlk:")) {
            return ((std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1U) != 0;
        }
    }
    return false;
}

ChildOutcome run_in_child(const std::function<int(int channel)>& body) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return {.status = -1, .text = "pipe failed"};
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        ::alarm(20);
        ::_exit(body(fds[1]));
    }
    ::close(fds[1]);
    const posix::Fd reader(fds[0]);
    const auto bytes = posix::read_all(reader.get(), 1 << 20);
    const auto waited = posix::waitpid(pid, 0);
    return {.status = waited && *waited ? (*waited)->status : -1,
            .text = bytes ? std::string(bytes->begin(), bytes->end()) : "read failed"};
}

}  // namespace korvex::testing
