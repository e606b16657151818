#pragma once
// A local stream socket listening at a path and never accepting, for tests of what a connect to a
// socket file finds. Closing it leaves the file behind with nothing listening on it, as a server
// killed by SIGKILL leaves its socket. Linux counts a listener's queue full once it holds more
// than `backlog` pending connections, so backlog 0 is full after one.

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

#include <sys/socket.h>
#include <sys/un.h>

#include "korvex/common/posix.hpp"

namespace korvex::testing {

// Binds a socket at `path` (which must not exist yet) and listens on it. Throws
// std::runtime_error when that fails.
[[nodiscard]] inline posix::Fd listen_unix(const std::string& path, int backlog = 8) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        throw std::runtime_error("listen_unix: unusable path " + path);
    }
    std::memcpy(address.sun_path, path.data(), path.size());
    posix::Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid() || ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd.get(), backlog) != 0) {
        throw std::runtime_error("listen_unix " + path + ": " + std::strerror(errno));
    }
    return fd;
}

// What a connect (posix::connect_unix) to `path` finds: "connected" (the connection is closed again
// at once), or the error's text.
[[nodiscard]] inline std::string connect_outcome(const std::filesystem::path& path) {
    const auto connection = posix::connect_unix(path);
    return connection ? std::string("connected") : connection.error().message;
}

}  // namespace korvex::testing
