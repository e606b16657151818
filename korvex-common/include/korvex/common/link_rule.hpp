#pragma once
// The one rule by which every writer of the system follows a symbolic link: only where nobody else
// can have planted it. A link is followed, at the name that is written and at every folder on the
// way to it, only when the folder that holds the link cannot be written by its group or by others
// and belongs to this user or to root. The kernel's own link protection is not relied on: it is off
// on some machines, and a writer that replaces a file by rename never asks it.
//
// Paths are looked up here name by name, each folder judged on the descriptor that the next name is
// then looked up in, so a folder cannot change between its check and its use; a private folder's
// names change only at our own hand.

#include <string>
#include <string_view>

#include <sys/stat.h>
#include <sys/types.h>

#include "korvex/common/posix.hpp"
#include "korvex/core/error.hpp"

namespace korvex {

// Whether someone other than this user and root can add or replace a name in the folder that
// `folder` describes: its group or others may write it, or it belongs to another user. The sticky
// bit does not count: it keeps others from removing our names, not from planting their own.
[[nodiscard]] bool writable_by_others(const struct stat& folder) noexcept;

// Where a name is to be written: the folder that holds it, open for lookups only (O_PATH), and the
// last name there, which is never a link to follow by hand.
struct WritePlace {
    posix::Fd dir;
    std::string name;  // keeps the path's trailing slashes, so that opening it fails as the path would
    // The name is a link in /proc standing for an open descriptor (/dev/stdout ends in one). Such a
    // link has no name to look up, only the kernel can open it, and nobody can plant one.
    bool descriptor_link = false;
};

// Looks `path` up (a relative one from the folder `base`, or the working directory for AT_FDCWD),
// following links under the rule, at most posix::MAX_LINK_HOPS of them. The last name may be
// missing. Errors are the system's text, as opening the whole path would give them ("No such file
// or directory", "Not a directory", "Permission denied"), and "Too many levels of symbolic links"
// (ELOOP) for a link that the rule refuses or a chain that is too long. Links in /proc are the
// kernel's to follow.
[[nodiscard]] Result<WritePlace> resolve_for_writing(int base, std::string_view path);

// The folder at `path`, made with its missing parents (mode 0777 less the umask), looked up under
// the same rule, and open for lookups only. As a recursive mkdir does: an existing folder is no
// error, an empty path is EINVAL, a file on the way is ENOTDIR, and a name that a link points at
// is not made: the dangling link gives EEXIST.
[[nodiscard]] Result<posix::Fd> make_folders(int base, std::string_view path);

// The folder at `path`, looked up under the same rule (nothing is made), open for lookups only.
[[nodiscard]] Result<posix::Fd> open_folder(int base, std::string_view path);

// openat(2) of the place with O_NOFOLLOW added, so that a link planted since the lookup fails to
// open (ELOOP) instead of being followed; a descriptor link is opened by the kernel.
[[nodiscard]] Result<posix::Fd> open_place(const WritePlace& place, int flags, mode_t mode = 0);

}  // namespace korvex
