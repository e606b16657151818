#pragma once
// Replacing a file whole: a new file is made beside it and renamed over it once complete, so that
// the name holds the old contents or the new, never a part. Used by the report and the screenshots.

#include <string>
#include <string_view>

#include <sys/stat.h>
#include <sys/types.h>

#include "korvex/common/posix.hpp"
#include "korvex/core/error.hpp"

namespace korvex::detail {

// A new file in a folder, open for writing. `name` is empty while the file has none: nothing of
// it is then left behind when the process ends before it is named.
struct TempFile {
    std::string name;
    posix::Fd fd;
};

// Makes "." + name + "." + six random letters and digits in the folder `dir_fd`, with `mode` less
// the umask. O_EXCL never takes over an existing entry, whoever made it; a taken name is tried
// again with other letters. Errors are the system's (EACCES for a folder we may not write,
// ENAMETOOLONG when the suffix does not fit).
[[nodiscard]] Result<TempFile> create_temp_file(int dir_fd, std::string_view name, mode_t mode);

// A file without a name in the folder `dir_fd` (O_TMPFILE, open for reading and writing), with
// `mode` less the umask, for a writer that may be stopped while it fills the file: until
// rename_over names it, nothing exists that a stop could leave behind. Where the file system has
// no unnamed files, a named one as create_temp_file makes it for `name`.
[[nodiscard]] Result<TempFile> create_unnamed_file(int dir_fd, std::string_view name, mode_t mode);

// Gives `temp` the permission bits of the file that `old` describes, in the folder `dir_fd`, and
// its owner and group where we may give a file away (where refused, the file stays ours). Not
// those of a file that another user left in a shared sticky folder (left_by_another_user): the
// file that replaces it stays ours, with the mode it was made with, so that whoever left the old
// one can neither read the new contents through its permission bits nor change them as its owner.
[[nodiscard]] Result<void> take_mode_of(int dir_fd, const TempFile& temp, const struct stat& old);

// Gives an unnamed `temp` a temporary name beside `name` first (where the kernel lets no link be
// made to it, its contents go into a named temporary file instead); then closes it (a failed close
// can be the first report of a lost write) and renames it over `name` in the same folder. On a
// failure `temp.name` is what is left to remove, if anything.
[[nodiscard]] Result<void> rename_over(int dir_fd, TempFile& temp, std::string_view name);

// Removes what `temp` left under a name, if it has one; a failure to remove is ignored.
void discard(int dir_fd, const TempFile& temp);

}  // namespace korvex::detail
