#pragma once
// The toolkit's shared places on the machine: the selection file (a selected text and a number),
// the layout-state file and the icon folder, each overridable by an environment variable that is
// read afresh at every call. A variable that is unset or not valid UTF-8 gives the default; any
// other value, even an empty one, is the path as it stands.
//
// The selection file is two lines of UTF-8: the text, a line feed, the number in decimal, a line
// feed. Writers are not coordinated; a reader sees whatever the file holds when it reads it.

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

// Creates or truncates the file at selection_path and writes format_selection's content straight
// into it. The default path lies in a folder every user can write to, so the file is opened
// without following a symbolic link at its name: a planted link makes the write fail. Fails with
// the system's error of the open, a write or the close.
[[nodiscard]] Result<void> write_selection(std::string_view text, std::uint64_t number);

// The selection file's content: read whole, then parse_selection. Absence and every read error
// alike are none.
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
