// korvex-test-runner: tests every selected widget of the demo program on an X server.

#include <csignal>
#include <string>
#include <vector>

#include <fcntl.h>

#include "korvex/common/posix.hpp"
#include "korvex/runner/run_loop.hpp"

namespace {

// A closed standard descriptor would be the next one opened: the X connection would take 1 and
// the progress lines would go into the X protocol stream. Each closed one of 0, 1 and 2 gets the
// null device instead, without close-on-exec, since the children inherit their standard streams.
void fill_closed_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (korvex::posix::fd_flags(fd)) {
            continue;
        }
        auto null_device = korvex::posix::open("/dev/null", O_RDWR);
        if (!null_device) {
            return;  // nothing better to put there
        }
        if (null_device->get() == fd) {
            (void)korvex::posix::set_cloexec(fd, false);
            (void)null_device->release();
        } else {
            (void)korvex::posix::dup2(null_device->get(), fd);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    fill_closed_standard_descriptors();
    // A closed standard output must not kill the run half-way; its lines are simply lost.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        args.emplace_back(argv[i]);
    }
    return korvex::run_main(args);
}
