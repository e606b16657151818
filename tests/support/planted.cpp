/*
 * Creates filesystem entries, hands them to other users, and runs test bodies under a chosen uid.
 * A test asks why_no_planting() first, because the ownership changes need root. Entries are made
 * under the caller's own uid and given away afterwards; an ownership or mode call that fails
 * throws with the path and the errno text, and what was already created stays.
 */
#include "planted.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "korvex/common/posix.hpp"

namespace korvex::testing {
namespace {

void check(int rc, const char* what, const std::filesystem::path& path) {
    if (rc != 0) {
        throw std::runtime_error(std::string(what) + " " + path.string() + ": " + std::strerror(errno));
    }
}

}  // namespace

std::optional<std::string> why_no_planting() {
    if (::geteuid() != 0) {
        return "giving a folder and a link to another user needs root";
    }
    return std::nullopt;
}

void make_shared_folder(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    check(::chown(folder.c_str(), OTHER_USER, OTHER_USER), "chown", folder);
    // Set explicitly because create_directories() leaves the mode to the umask and never sets the
    // sticky bit.
    check(::chmod(folder.c_str(), 01777), "chmod", folder);
}

void plant_link(const std::filesystem::path& target, const std::filesystem::path& at) {
    std::filesystem::create_symlink(target, at);
    // chown would follow the link and change the owner of its target.
    check(::lchown(at.c_str(), OTHER_USER, OTHER_USER), "lchown", at);
}

void plant_fifo(const std::filesystem::path& at) {
    check(::mkfifo(at.c_str(), 0666), "mkfifo", at);
    // mkfifo's mode is cut by the umask: under 022, 0666 becomes 0644.
    check(::chmod(at.c_str(), 0666), "chmod", at);
    check(::chown(at.c_str(), OTHER_USER, OTHER_USER), "chown", at);
}

void plant_file(const std::filesystem::path& at, const std::string& text, uid_t owner, mode_t mode) {
    std::ofstream(at, std::ios::binary) << text;
    check(::chown(at.c_str(), owner, owner), "chown", at);
    check(::chmod(at.c_str(), mode), "chmod", at);  // after chown, which clears set-id bits
}

ChildOutcome run_in_child_as(uid_t user, const std::function<int(int channel)>& body) {
    return run_in_child([&](int channel) {
        // The groups go first, while the child is still root: after setuid it could no longer
        // change them.
        if (user != 0 && (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0)) {
            (void)posix::write_all(channel, "cannot become " + std::to_string(user));
            // The status is 0 here as well, so only the text tells the caller that the body never
            // ran.
            return 0;
        }
        return body(channel);
    });
}

}  // namespace korvex::testing
