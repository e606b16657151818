#pragma once
// The toolkit's shared places on the machine: the selection file (a selected text and a number),
// the layout-state file and the icon folder, each overridable by an environment variable that is
// read afresh at every call. A variable that is unset or not valid UTF-8 gives the default; any
// other value, even an empty one, is the path as it stands.
//
// The selection file is two lines of UTF-8: the text, a line feed, the number in decimal, a line
// feed. Writers are not coordinated; a reader sees whatever the file holds when it reads it.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "korvex/core/error.hpp"

namespace korvex {

__extension__ using u128 = unsigned __int128;

struct Selection {
    std::string text;
    std::int64_t number = -1;  // -1 when the second line is missing or not a number

    friend bool operator==(const Selection&, const Selection&) = default;
};

// AMBRIT_SELECTION, else "/tmp/ambrit-selection.txt".
[[nodiscard]] std::filesystem::path selection_path();
// AMBRIT_LAYOUT_STATE, else "/tmp/ambrit-layout-state.txt".
[[nodiscard]] std::filesystem::path layout_state_path();
// AMBRIT_ICONS, else "/opt/ambrit/widgets/icons".
[[nodiscard]] std::filesystem::path icons_dir();

// The longest selection file read_selection reads and write_selection writes, line feeds and
// number included: 16 MiB, far beyond any text a person selects to share through a two-line file,
// and still a bound on what a reader holds in memory. The writer refuses what the reader would, so
// every file it writes reads back.
inline constexpr std::size_t SELECTION_MAX_FILE_BYTES = 16 * 1024 * 1024;

// Creates the file at selection_path, or writes format_selection's content over the one there in
// place (rewrite_in_place.hpp: the new content's space is reserved first, so a full disk fails with
// the old content whole). Fails with the system's error of opening, reserving, writing or closing
// it, and:
// - "File too large" (EFBIG), the file untouched, when the content exceeds SELECTION_MAX_FILE_BYTES;
// - "Too many links" (EMLINK), the file untouched, for a regular file that another name also leads
//   to: a hard link planted at the name would be one of the user's files;
// - for a name that is not a regular file, never blocking: a FIFO without a reader and a socket
//   fail to open with "No such device or address" (ENXIO); any other FIFO and a device are refused
//   with "Invalid argument" (EINVAL, ftruncate's answer for such a file), nothing written to them;
// - "Too many levels of symbolic links" (ELOOP) for a symbolic link, at the file or at a folder on
//   the way to it, that lies in a folder others can write to: what it names is untouched. The
//   default path lies in /tmp, where another user can plant a link before we first write. A folder
//   counts as writable by others as link_rule.hpp says. A link in any other folder is followed to
//   what it names (a missing file is created), and the link stays as it is; each link on the way
//   is judged by the folder that holds it, at most 40 of them (ELOOP beyond).
[[nodiscard]] Result<void> write_selection(std::string_view text, std::uint64_t number);

// The selection file's content: read whole, then parse_selection. Absence and every read error
// alike are none, and so are a file that is not regular (a FIFO or a device is opened without
// blocking and never read) and one longer than SELECTION_MAX_FILE_BYTES.
[[nodiscard]] std::optional<Selection> read_selection();

// The selection file's content for `text` and `number`. A text holding line feeds of its own is
// written as given; only its first line is read back.
[[nodiscard]] std::string format_selection(std::string_view text, std::uint64_t number);

// Parses the bytes of a selection file. None when they are not valid UTF-8 or empty. Lines end at
// a line feed, a carriage return directly before it belonging to the line end (a final carriage
// return without a line feed stays in the line). The first line, otherwise untouched, is the text;
// the second, trimmed of Unicode white space, is a signed 64-bit decimal with at most one leading
// sign, or -1 when it is missing, empty, out of range or holds anything else. Later lines are
// ignored.
[[nodiscard]] std::optional<Selection> parse_selection(std::string_view bytes);

// Nanoseconds from 1970-01-01 00:00:00 UTC to the last modification of the file at `path`
// (symbolic links followed). None when its metadata cannot be read or the time is before 1970.
[[nodiscard]] std::optional<u128> file_mtime_nanos(const std::filesystem::path& path);

}  // namespace korvex
