#include "korvex/common/link_rule.hpp"

#include <cerrno>
#include <deque>
#include <utility>

#include <fcntl.h>
#include <linux/magic.h>
#include <unistd.h>

namespace korvex {
namespace {

constexpr int FOLDER_FLAGS = O_PATH | O_DIRECTORY;

// One name of a path still to be looked up. A name that came from a link's target is never made
// by make_folders: a recursive mkdir makes no folder where a link dangles.
struct Name {
    std::string text;
    bool from_link = false;
};

std::deque<Name> split(std::string_view path, bool from_link) {
    std::deque<Name> names;
    std::size_t at = 0;
    while (at < path.size()) {
        const std::size_t slash = path.find('/', at);
        const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
        if (end > at) {
            names.push_back(Name{.text = std::string(path.substr(at, end - at)), .from_link = from_link});
        }
        at = end + 1;
    }
    return names;
}

bool on_procfs(int dir) {
    const auto info = posix::fstatfs(dir);
    return info && info->f_type == PROC_SUPER_MAGIC;
}

// The folder `name` in `dir`, open for lookups only, never through a link. O_DIRECTORY, so that an
// automount point not mounted yet is mounted, as any open of a folder there mounts it (an O_PATH
// open without it gives the empty mount point itself). A link put there since it was looked at
// then fails with ENOTDIR; a second look, at the name itself, refuses it with the text of every
// other refused link (ELOOP). A folder at that second look was swapped away for the open and
// back: what stood there then was planted too, and is refused alike.
Result<posix::Fd> open_folder_not_link(int dir, const std::string& name) {
    auto opened = posix::openat(dir, name, FOLDER_FLAGS | O_NOFOLLOW);
    if (!opened && is_os_error(opened.error(), ENOTDIR)) {
        const auto info = posix::fstatat(dir, name, AT_SYMLINK_NOFOLLOW);
        if (info && (S_ISLNK(info->st_mode) || S_ISDIR(info->st_mode))) {
            return fail(os_error(ELOOP));
        }
    }
    return opened;
}

Result<posix::Fd> start_folder(int base, std::string_view path) {
    return posix::openat(base, path.front() == '/' ? "/" : ".", FOLDER_FLAGS);
}

enum class Goal : bool { place, folder };

// A lookup in progress: the folder reached so far and the names left.
class Walk {
public:
    Walk(posix::Fd dir, std::string_view path)
        : dir_(std::move(dir)), names_(split(path, false)), trailing_slash_(path.back() == '/') {}

    // Follows the names to the folder that holds the last one (Goal::place), or through the last
    // one as well (Goal::folder), making missing folders when asked.
    Result<WritePlace> run(Goal goal, bool make) {
        while (!names_.empty()) {
            Name name = std::move(names_.front());
            names_.pop_front();
            const bool last = names_.empty();
            const Result<struct stat> info = posix::fstatat(dir_.get(), name.text, AT_SYMLINK_NOFOLLOW);
            if (info && S_ISLNK(info->st_mode)) {
                if (on_procfs(dir_.get())) {
                    if (last && goal == Goal::place) {
                        return WritePlace{.dir = std::move(dir_), .name = final_name(name), .descriptor_link = true};
                    }
                    dir_ = TRY(posix::openat(dir_.get(), name.text, FOLDER_FLAGS));
                    continue;
                }
                TRY_VOID(follow(name.text, last));
                continue;
            }
            if (last && goal == Goal::place) {
                return WritePlace{.dir = std::move(dir_), .name = final_name(name), .descriptor_link = false};
            }
            if (make && !info && is_os_error(info.error(), ENOENT)) {
                if (name.from_link) {
                    return fail(os_error(EEXIST));
                }
                const Result<void> made = posix::mkdirat(dir_.get(), name.text, 0777);
                if (!made && !is_os_error(made.error(), EEXIST)) {
                    return fail(made.error());
                }
            }
            dir_ = TRY(open_folder_not_link(dir_.get(), name.text));
        }
        // Only a path of slashes alone, or a folder goal, ends here.
        return WritePlace{.dir = std::move(dir_), .name = ".", .descriptor_link = false};
    }

private:
    std::string final_name(const Name& name) const { return trailing_slash_ ? name.text + "/" : name.text; }

    // Puts the target of the link `name` in the current folder before the names left, or refuses.
    Result<void> follow(const std::string& name, bool last) {
        if (writable_by_others(TRY(posix::fstat(dir_.get()))) || hops_ == posix::MAX_LINK_HOPS) {
            return fail(os_error(ELOOP));
        }
        ++hops_;
        const std::string target = TRY(posix::readlinkat(dir_.get(), name));
        if (target.empty()) {
            return fail(os_error(ENOENT));
        }
        if (target.front() == '/') {
            dir_ = TRY(posix::open("/", FOLDER_FLAGS));
        }
        if (last) {
            trailing_slash_ = trailing_slash_ || target.back() == '/';
        }
        std::deque<Name> inserted = split(target, true);
        names_.insert(names_.begin(), std::make_move_iterator(inserted.begin()),
                      std::make_move_iterator(inserted.end()));
        return {};
    }

    posix::Fd dir_;
    std::deque<Name> names_;
    bool trailing_slash_;
    int hops_ = 0;
};

// `path` walked from `base`; an empty path is `empty_error`, as the system call standing in
// gives it (open ENOENT, a recursive mkdir EINVAL).
Result<WritePlace> walk(int base, std::string_view path, int empty_error, Goal goal, bool make) {
    if (path.empty()) {
        return fail(os_error(empty_error));
    }
    Walk walk(TRY(start_folder(base, path)), path);
    return walk.run(goal, make);
}

}  // namespace

bool writable_by_others(const struct stat& folder) noexcept {
    return (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0 || (folder.st_uid != ::geteuid() && folder.st_uid != 0);
}

Result<WritePlace> resolve_for_writing(int base, std::string_view path) {
    return walk(base, path, ENOENT, Goal::place, false);
}

Result<posix::Fd> make_folders(int base, std::string_view path) {
    return std::move(TRY(walk(base, path, EINVAL, Goal::folder, true)).dir);
}

Result<posix::Fd> open_folder(int base, std::string_view path) {
    return std::move(TRY(walk(base, path, ENOENT, Goal::folder, false)).dir);
}

Result<posix::Fd> open_place(const WritePlace& place, int flags, mode_t mode) {
    return posix::openat(place.dir.get(), place.name, place.descriptor_link ? flags : flags | O_NOFOLLOW, mode);
}

}  // namespace korvex
