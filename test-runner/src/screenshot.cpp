#include "korvex/runner/screenshot.hpp"

#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "korvex/common/link_rule.hpp"
#include "korvex/common/posix.hpp"
#include "korvex/common/rewrite_in_place.hpp"
#include "korvex/core/error.hpp"
#include "korvex/runner/child_process.hpp"
#include "korvex/runner/console.hpp"
#include "korvex/runner/stop_signals.hpp"
#include "replace_file.hpp"

namespace korvex {
namespace {

std::string ppm_header(const RgbImage& image) {
    return "P6\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n";
}

// The PPM file `file` in the folder, written whole, and open for reading from its start for
// convert's input; nothing when it cannot be made. Opened for rewriting (rewrite_in_place.hpp): a
// FIFO, device or second link planted at the name neither blocks the run nor gets the capture, and
// the file is emptied only once it is known to be ours alone.
std::optional<posix::Fd> write_ppm(int folder, const std::string& file, const RgbImage& image) {
    const auto place = resolve_for_writing(folder, file);
    if (!place) {
        return std::nullopt;
    }
    auto fd = open_for_rewriting(*place, O_RDWR, 0644);
    if (!fd || !posix::ftruncate(fd->get(), 0)) {
        return std::nullopt;
    }
    if (!posix::write_all(fd->get(), ppm_header(image)) ||
        !posix::write_all(fd->get(), image.data.data(), image.data.size()) || !posix::lseek(fd->get(), 0, SEEK_SET)) {
        return std::nullopt;
    }
    return std::move(*fd);
}

// `convert ppm:- png:-` from the descriptor `ppm` to the descriptor `png`; true when it exits with 0.
bool run_convert(int ppm, int png) {
    auto child = ChildProcess::spawn(SpawnOptions{
        .program = "convert",
        .args = {"ppm:-", "png:-"},
        .env = {},
        .stdin_to = Stdio::to_fd(ppm),
        .stdout_to = Stdio::to_fd(png),
        .stderr_to = Stdio::null_device(),
    });
    if (!child) {
        return false;
    }
    const auto status = child->wait();
    return status && status->success();
}

// Runs `convert` from the PPM on its standard input to a PNG on its standard output, a new file that
// is renamed over `file` once convert succeeded. convert is handed no name at all, so that no folder
// name reaches it as its own syntax (a "%d", a leading "png:" or "-"), and it never opens what lies
// at the PNG's name: a link or FIFO planted there is refused or replaced, never written through.
// A PNG that is there stays until the new one is complete, and keeps its permission bits. The new
// file has no name while convert runs, which takes as long as it takes and so cannot be shielded
// from stop signals; they are held only for the short naming that follows.
bool convert_to_png(int folder, int ppm, const std::string& file) {
    const auto place = resolve_for_writing(folder, file);
    if (!place || place->descriptor_link) {
        return false;
    }
    const auto old = posix::fstatat(place->dir.get(), place->name, AT_SYMLINK_NOFOLLOW);
    if (old && (!S_ISREG(old->st_mode) || !posix::faccessat(place->dir.get(), place->name, W_OK, AT_EACCESS))) {
        return false;  // not a file that convert could have written over
    }
    if (!old) {
        if (!is_os_error(old.error(), ENOENT)) {
            return false;
        }
        // convert's own policy refuses to write through a link that dangles, and so does this.
        const auto at_name = posix::fstatat(folder, file, AT_SYMLINK_NOFOLLOW);
        if (at_name && S_ISLNK(at_name->st_mode)) {
            return false;
        }
    }
    // 0666 less the umask: the mode convert gives a file that it creates.
    auto temp = detail::create_unnamed_file(place->dir.get(), place->name, 0666);
    if (!temp) {
        return false;
    }
    if ((old && !detail::take_mode_of(place->dir.get(), *temp, *old)) || !run_convert(ppm, temp->fd.get())) {
        detail::discard(place->dir.get(), *temp);
        return false;
    }
    const StopSignalsBlocked held;
    if (!detail::rename_over(place->dir.get(), *temp, place->name)) {
        detail::discard(place->dir.get(), *temp);
        return false;
    }
    return true;
}

}  // namespace

std::string ppm_bytes(const RgbImage& image) {
    std::string bytes = ppm_header(image);
    bytes.append(reinterpret_cast<const char*>(image.data.data()), image.data.size());
    return bytes;
}

void save_screenshot(const RgbImage& image, const std::filesystem::path& folder, std::string_view name) {
    const auto dir = make_folders(AT_FDCWD, folder.native());
    if (!dir) {
        print_err("runner: cannot create shots dir: " + dir.error().message);
        return;
    }
    const std::string ppm_file = std::string(name) + ".ppm";
    const auto ppm = write_ppm(dir->get(), ppm_file, image);
    if (ppm && convert_to_png(dir->get(), ppm->get(), std::string(name) + ".png")) {
        (void)posix::unlinkat(dir->get(), ppm_file, 0);
    }
}

}  // namespace korvex
