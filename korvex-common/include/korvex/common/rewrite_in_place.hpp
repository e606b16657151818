#pragma once
// Writing a file over in place, where it is not replaced by rename: the screenshot's PPM, the
// selection file, the report's fallback and each widget's standard-error file. Every such writer
// opens its file through here, so that none of them writes through what another user may have put
// at the name, and none cuts a file that a full disk then keeps short.

#include <string_view>

#include <sys/stat.h>
#include <sys/types.h>

#include "korvex/common/link_rule.hpp"
#include "korvex/common/posix.hpp"
#include "korvex/core/error.hpp"

namespace korvex {

// Whether `file`, which stands in the folder `folder`, was left there by another user, by the
// kernel's rule for sticky folders where its own protection is on (in the form that covers folders
// a group can write too): the folder is sticky and its group or others can write it, and the file
// belongs neither to the user nor to the folder's owner. Whoever left it can read what is written
// into it and change it afterwards, so it is neither written into nor handed its replacement
// (replace_file.hpp). The folder is looked at only when the file is not the user's own.
[[nodiscard]] Result<bool> left_by_another_user(int folder, const struct stat& file);

// What stands at a place, opened for writing.
struct OpenedForWriting {
    posix::Fd fd;
    struct stat info;  // of the open file itself, not of whatever the name leads to now
};

// Opens what stands at `place` for writing (`access` is O_WRONLY or O_RDWR), creating a regular
// file with `mode` less the umask where nothing is. Opened without blocking, so that a FIFO without
// a reader is ENXIO at once instead of a wait, then switched back to blocking: a reader or a device
// may take the text slowly. Nothing is emptied here; O_NOCTTY keeps a terminal from becoming ours.
// A regular file that another user left in a shared sticky folder (/tmp) is refused with EACCES,
// as the kernel refuses it where its own protection is on: in a sticky folder that its group or
// others can write, only the user's own files and the folder owner's are written into.
[[nodiscard]] Result<OpenedForWriting> open_for_writing(const WritePlace& place, int access, mode_t mode);

// Refuses to rewrite what `info` describes, opened at `place`, unless it is a regular file that no
// other name leads to: EINVAL (ftruncate's own answer) for anything else, EMLINK for a second link.
// A hard link planted at a name in a shared folder is one of the user's files under another name,
// and the link rule cannot see it. A descriptor link (/dev/stdout) names a file already open, which
// nobody planted: its links are not counted.
[[nodiscard]] Result<void> check_rewritable(const WritePlace& place, const struct stat& info);

// open_for_writing, then check_rewritable: a regular file of one link, not yet emptied.
[[nodiscard]] Result<posix::Fd> open_for_rewriting(const WritePlace& place, int access, mode_t mode);

// Replaces the whole contents of the regular file `fd` with `text`. The space of the new text is
// reserved before any of the old is given up, so a disk or quota that cannot take it fails (ENOSPC,
// EDQUOT) with the old contents whole; then the text is written from the start and the file cut to
// its length. A file system that cannot reserve space has the file emptied and then written.
[[nodiscard]] Result<void> rewrite_contents(int fd, std::string_view text);

// Whether a FIFO or device that `opened` describes, at `place`, may be written into: it is the
// user's own, or it stands in a folder where nobody else can have put it (/dev, a private folder).
// EACCES otherwise, the kernel's own answer where it protects FIFOs: another user who plants one in
// a shared folder would read every text written there, or stall the writer by never reading.
[[nodiscard]] Result<void> check_special_unplanted(const WritePlace& place, const struct stat& opened);

}  // namespace korvex
