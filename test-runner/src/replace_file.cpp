#include "replace_file.hpp"

#include <cerrno>
#include <random>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace korvex::detail {
namespace {

constexpr int TEMP_NAME_TRIES = 100;

}  // namespace

Result<TempFile> create_temp_file(int dir_fd, std::string_view name, mode_t mode) {
    static constexpr std::string_view LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::mt19937_64 random{std::random_device{}()};  // the runner has one thread
    std::uniform_int_distribution<std::size_t> pick(0, LETTERS.size() - 1);
    for (int attempt = 1;; ++attempt) {
        std::string temp = "." + std::string(name) + ".";
        for (int k = 0; k < 6; ++k) {
            temp.push_back(LETTERS[pick(random)]);
        }
        auto opened = posix::openat(dir_fd, temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY, mode);
        if (opened || attempt == TEMP_NAME_TRIES || !is_os_error(opened.error(), EEXIST)) {
            auto fd = TRY(std::move(opened));
            return TempFile{.name = std::move(temp), .fd = std::move(fd)};
        }
    }
}

Result<void> take_mode_of(const TempFile& temp, const struct stat& old) {
    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
        (void)::fchown(temp.fd.get(), old.st_uid, old.st_gid);
    }
    if (::fchmod(temp.fd.get(), old.st_mode & 07777) != 0) {
        return fail(last_os_error());
    }
    return {};
}

Result<void> rename_over(int dir_fd, TempFile& temp, std::string_view name) {
    TRY_VOID(temp.fd.close());
    if (::renameat(dir_fd, temp.name.c_str(), dir_fd, std::string(name).c_str()) != 0) {
        return fail(last_os_error());
    }
    return {};
}

}  // namespace korvex::detail
