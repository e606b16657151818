#include "replace_file.hpp"

#include <cerrno>
#include <random>
#include <vector>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include "korvex/common/rewrite_in_place.hpp"

namespace korvex::detail {
namespace {

constexpr int TEMP_NAME_TRIES = 100;

// "." + name + "." + six random letters and digits.
std::string random_temp_name(std::string_view name) {
    static constexpr std::string_view LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::mt19937_64 random{std::random_device{}()};  // the runner has one thread
    std::uniform_int_distribution<std::size_t> pick(0, LETTERS.size() - 1);
    std::string temp = "." + std::string(name) + ".";
    for (int k = 0; k < 6; ++k) {
        temp.push_back(LETTERS[pick(random)]);
    }
    return temp;
}

// Calls `make(candidate)` with new random names until one is not taken (EEXIST) or the tries are
// spent, and gives the name that `make` accepted.
template <class Make>
Result<std::string> with_free_temp_name(std::string_view name, Make make) {
    for (int attempt = 1;; ++attempt) {
        std::string temp = random_temp_name(name);
        const Result<void> made = make(temp);
        if (made || attempt == TEMP_NAME_TRIES || !is_os_error(made.error(), EEXIST)) {
            TRY_VOID(made);
            return temp;
        }
    }
}

// Links the unnamed file `fd` into the folder as `temp`. Through its /proc entry, which any user
// may link; AT_EMPTY_PATH, the other way, needs a privilege before Linux 6.10, and serves only
// without /proc.
Result<void> link_unnamed(int fd, int dir_fd, const std::string& temp) {
    const std::string proc_entry = "/proc/self/fd/" + std::to_string(fd);
    const Result<void> linked = posix::linkat(AT_FDCWD, proc_entry, dir_fd, temp, AT_SYMLINK_FOLLOW);
    if (linked || !is_os_error(linked.error(), ENOENT)) {
        return linked;
    }
    return posix::linkat(fd, "", dir_fd, temp, AT_EMPTY_PATH);
}

// Everything in `from`, from its start, appended to `to`.
Result<void> copy_contents(int from, int to) {
    TRY_VOID(posix::lseek(from, 0, SEEK_SET));
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const std::size_t got = TRY(posix::read_some(from, buffer.data(), buffer.size()));
        if (got == 0) {
            return {};
        }
        TRY_VOID(posix::write_all(to, buffer.data(), got));
    }
}

// Gives the unnamed `temp` a temporary name beside `name`. Where the kernel lets no link be made
// to it (no /proc, and AT_EMPTY_PATH refused to an unprivileged user), its contents, mode and
// owner go into a named temporary file instead, which then stands for it: what was written into
// it is kept either way. On a failure `temp.name` is what is left to remove, if anything.
Result<void> name_unnamed(int dir_fd, TempFile& temp, std::string_view name) {
    auto linked = with_free_temp_name(
        name, [&](const std::string& candidate) { return link_unnamed(temp.fd.get(), dir_fd, candidate); });
    if (linked) {
        temp.name = std::move(*linked);
        return {};
    }
    const struct stat unnamed = TRY(posix::fstat(temp.fd.get()));
    TempFile named = TRY(create_temp_file(dir_fd, name, 0600));
    temp.name = named.name;
    TRY_VOID(take_mode_of(dir_fd, named, unnamed));
    TRY_VOID(copy_contents(temp.fd.get(), named.fd.get()));
    temp.fd = std::move(named.fd);
    return {};
}

}  // namespace

Result<TempFile> create_temp_file(int dir_fd, std::string_view name, mode_t mode) {
    posix::Fd fd;
    auto make = [&](const std::string& candidate) -> Result<void> {
        auto opened = posix::openat(dir_fd, candidate, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY, mode);
        if (!opened) {
            return fail(std::move(opened).error());
        }
        fd = std::move(*opened);
        return {};
    };
    std::string temp = TRY(with_free_temp_name(name, make));
    return TempFile{.name = std::move(temp), .fd = std::move(fd)};
}

Result<TempFile> create_unnamed_file(int dir_fd, std::string_view name, mode_t mode) {
    // Readable too, so that its contents can be copied where it cannot be named (name_unnamed).
    auto unnamed = posix::openat(dir_fd, ".", O_TMPFILE | O_RDWR | O_NOCTTY, mode);
    // EOPNOTSUPP: a file system without unnamed files; EISDIR: a kernel that does not know the flag.
    if (!unnamed && (is_os_error(unnamed.error(), EOPNOTSUPP) || is_os_error(unnamed.error(), EISDIR))) {
        return create_temp_file(dir_fd, name, mode);
    }
    return TempFile{.name = {}, .fd = TRY(std::move(unnamed))};
}

Result<void> take_mode_of(int dir_fd, const TempFile& temp, const struct stat& old) {
    if (TRY(left_by_another_user(dir_fd, old))) {
        return {};
    }
    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
        (void)posix::fchown(temp.fd.get(), old.st_uid, old.st_gid);
    }
    return posix::fchmod(temp.fd.get(), old.st_mode & 07777);
}

Result<void> rename_over(int dir_fd, TempFile& temp, std::string_view name) {
    if (temp.name.empty()) {
        TRY_VOID(name_unnamed(dir_fd, temp, name));
    }
    TRY_VOID(temp.fd.close());
    return posix::renameat(dir_fd, temp.name, dir_fd, name);
}

void discard(int dir_fd, const TempFile& temp) {
    if (!temp.name.empty()) {
        (void)posix::unlinkat(dir_fd, temp.name, 0);
    }
}

}  // namespace korvex::detail
