#pragma once
// Entries that another user plants in a folder that everybody may write to, as /tmp is: the cases
// that a writer which follows links must refuse. Handing a folder or a link to another user needs
// root; a test that cannot skips with the reason these give.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <sys/types.h>

#include "held_calls.hpp"

namespace korvex::testing {

// The user who plants: "nobody".
inline constexpr uid_t OTHER_USER = 65534;

// Two more users, by number only (no account needs to exist for a test to take the uid): one who
// leaves a file in the other user's shared folder, and an ordinary user, neither of them, who runs
// the code under test where root's rights would hide what is tried.
inline constexpr uid_t THIRD_USER = 65533;
inline constexpr uid_t ORDINARY_USER = 65532;

// Why entries cannot be planted as another user here, or nothing when they can.
[[nodiscard]] std::optional<std::string> why_no_planting();

// Makes `folder` as /tmp is: mode 1777, belonging to the other user.
void make_shared_folder(const std::filesystem::path& folder);

// A symbolic link at `at` to `target`, the link itself belonging to the other user.
void plant_link(const std::filesystem::path& target, const std::filesystem::path& at);

// A FIFO at `at`, belonging to the other user, that anyone may write to.
void plant_fifo(const std::filesystem::path& at);

// A regular file at `at` holding `text`, belonging to `owner` (user and group), with `mode` (by
// default one that lets anyone write to it).
void plant_file(const std::filesystem::path& at, const std::string& text, uid_t owner, mode_t mode = 0666);

// run_in_child, with the child made the user `user` first (the group of that number, and no
// other), for a test run as root; 0 leaves it root. A child that cannot become the user writes
// "cannot become <user>" and runs nothing.
[[nodiscard]] ChildOutcome run_in_child_as(uid_t user, const std::function<int(int channel)>& body);

}  // namespace korvex::testing
