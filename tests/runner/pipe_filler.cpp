// A child for the capture's tests: makes the pipe on its standard output hold the number of bytes
// given as its argument, writes that many at once and exits, so that its exit comes while most of
// what it wrote is still in the pipe. Exits 2 when the pipe cannot be made that large.

#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "korvex/common/posix.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    const int size = std::stoi(argv[1]);
    if (::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, size) < size) {
        (void)korvex::posix::write_all(STDERR_FILENO, "pipe_filler: cannot enlarge the pipe\n");
        return 2;
    }
    return korvex::posix::write_all(STDOUT_FILENO, std::string(static_cast<std::size_t>(size), 'x')) ? 0 : 1;
}
