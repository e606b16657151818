#include "planted.hpp"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fstream>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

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
    check(::chmod(folder.c_str(), 01777), "chmod", folder);
}

void plant_link(const std::filesystem::path& target, const std::filesystem::path& at) {
    std::filesystem::create_symlink(target, at);
    check(::lchown(at.c_str(), OTHER_USER, OTHER_USER), "lchown", at);
}

void plant_fifo(const std::filesystem::path& at) {
    check(::mkfifo(at.c_str(), 0666), "mkfifo", at);
    check(::chmod(at.c_str(), 0666), "chmod", at);
    check(::chown(at.c_str(), OTHER_USER, OTHER_USER), "chown", at);
}

void plant_file(const std::filesystem::path& at, const std::string& text, uid_t owner) {
    std::ofstream(at, std::ios::binary) << text;
    check(::chmod(at.c_str(), 0666), "chmod", at);
    check(::chown(at.c_str(), owner, owner), "chown", at);
}

bool become(uid_t uid) {
    return ::setgroups(0, nullptr) == 0 && ::setgid(uid) == 0 && ::setuid(uid) == 0;
}

}  // namespace korvex::testing
