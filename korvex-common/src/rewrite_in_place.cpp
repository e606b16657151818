/*
 * Opens files for writing in place and writes new text over the old. Opening refuses a regular
 * file that another user left in a shared sticky folder; rewriting also wants a regular file with
 * a single link, since the change would show under its other names. Where space can be reserved, a
 * full disk is reported before the old text is touched.
 */
#include "korvex/common/rewrite_in_place.hpp"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace korvex {

namespace {

// A regular file that another user left in a shared sticky folder is not written into: EACCES, the
// kernel's own answer where its protection is on.
Result<void> check_regular_unplanted(const WritePlace& place, const struct stat& opened) {
    if (!place.descriptor_link && S_ISREG(opened.st_mode) && TRY(left_by_another_user(place.dir.get(), opened))) {
        return fail(os_error(EACCES));
    }
    return {};
}

}  // namespace

Result<bool> left_by_another_user(int folder, const struct stat& file) {
    if (file.st_uid == ::geteuid()) {
        return false;
    }
    const struct stat info = TRY(posix::fstat(folder));
    // In a folder of mode 1777 a file passes only if this process or the folder's owner owns it;
    // mode 0755 is not shared.
    const bool shared_sticky = (info.st_mode & S_ISVTX) != 0 && (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    return shared_sticky && file.st_uid != info.st_uid;
}

Result<OpenedForWriting> open_for_writing(const WritePlace& place, int access, mode_t mode) {
    // O_NONBLOCK keeps the open from hanging on a FIFO without a reader; the next line restores
    // blocking writes.
    posix::Fd fd = TRY(open_place(place, access | O_CREAT | O_NONBLOCK | O_NOCTTY, mode));
    TRY_VOID(posix::set_nonblocking(fd.get(), false));
    const struct stat info = TRY(posix::fstat(fd.get()));
    TRY_VOID(check_regular_unplanted(place, info));
    return OpenedForWriting{.fd = std::move(fd), .info = info};
}

Result<void> check_rewritable(const WritePlace& place, const struct stat& info) {
    if (!S_ISREG(info.st_mode)) {
        return fail(os_error(EINVAL));
    }
    if (info.st_nlink != 1 && !place.descriptor_link) {
        return fail(os_error(EMLINK));
    }
    return {};
}

Result<posix::Fd> open_for_rewriting(const WritePlace& place, int access, mode_t mode) {
    OpenedForWriting opened = TRY(open_for_writing(place, access, mode));
    TRY_VOID(check_rewritable(place, opened.info));
    return std::move(opened.fd);
}

Result<void> rewrite_contents(int fd, std::string_view text) {
    const auto length = static_cast<off_t>(text.size());
    // KEEP_SIZE: the old text stays as long as it was until the new one is written over it.
    const Result<void> reserved =
        text.empty() ? Result<void>{} : posix::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, length);
    const bool cannot_reserve =
        !reserved && (is_os_error(reserved.error(), EOPNOTSUPP) || is_os_error(reserved.error(), ENOSYS));
    if (!reserved && !cannot_reserve) {
        return reserved;
    }
    if (cannot_reserve) {
        // With no way to reserve, emptying the file first frees its own blocks for the new text.
        TRY_VOID(posix::ftruncate(fd, 0));
    }
    TRY_VOID(posix::lseek(fd, 0, SEEK_SET));
    TRY_VOID(posix::write_all(fd, text));
    // Cuts off the old tail: 10 bytes written over 25 leave 15 old ones until here.
    return posix::ftruncate(fd, length);
}

Result<void> check_special_unplanted(const WritePlace& place, const struct stat& opened) {
    if (place.descriptor_link || opened.st_uid == ::geteuid()) {
        return {};
    }
    if (writable_by_others(TRY(posix::fstat(place.dir.get())))) {
        return fail(os_error(EACCES));
    }
    return {};
}

}  // namespace korvex
