#pragma once
// The one error value of the project: a readable message, owned. Every error is built through
// make_error, so a single breakpoint there catches them all.

#include <expected>
#include <string>

namespace korvex {

struct Error {
    std::string message;
};

[[nodiscard]] Error make_error(std::string message);

// The system's message for errno value `code`, followed by " (os error N)".
[[nodiscard]] Error os_error(int code);

// os_error of the current errno.
[[nodiscard]] Error last_os_error();

// Whether `error` is os_error(code). An Error keeps only its text: the few system error codes that
// callers act on are told apart by it.
[[nodiscard]] bool is_os_error(const Error& error, int code);

template <class T>
using Result = std::expected<T, Error>;

// Shorthand for returning an error from a function whose result is Result<T>.
[[nodiscard]] inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected(make_error(std::move(message)));
}
[[nodiscard]] inline std::unexpected<Error> fail(Error error) { return std::unexpected(std::move(error)); }

}  // namespace korvex

// The one way to pass an error on, inside a function whose result is a Result:
//   auto fd = TRY(posix::open(path, O_RDONLY));   // the value, or return the error
//   TRY_VOID(posix::write_all(fd.get(), text));    // return the error, if there is one
// TRY is a GNU statement expression (g++ and clang both have them); TRY_VOID is a plain statement.
#define TRY(expression)                                                      \
    __extension__({                                                          \
        auto&& korvex_try_result_ = (expression);                            \
        if (!korvex_try_result_) [[unlikely]]                                \
            return ::korvex::fail(std::move(korvex_try_result_).error());    \
        *std::move(korvex_try_result_);                                      \
    })

#define TRY_VOID(expression)                                                 \
    do {                                                                     \
        if (auto&& korvex_try_result_ = (expression); !korvex_try_result_)   \
            [[unlikely]] return ::korvex::fail(std::move(korvex_try_result_).error()); \
    } while (false)
