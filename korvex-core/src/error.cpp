#include "korvex/core/error.hpp"

#include <cerrno>
#include <cstring>

namespace korvex {

Error make_error(std::string message) { return Error{std::move(message)}; }

Error os_error(int code) {
    // strerror is not thread-safe in general, but the project reports OS errors from one thread;
    // strerror_r's two incompatible signatures are not worth the trouble here.
    return make_error(std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")");
}

Error last_os_error() { return os_error(errno); }

bool is_os_error(const Error& error, int code) { return error.message == os_error(code).message; }

}  // namespace korvex
