#include "korvex/runner/screenshot.hpp"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "korvex/common/posix.hpp"
#include "korvex/core/error.hpp"
#include "korvex/runner/child_process.hpp"
#include "korvex/runner/console.hpp"

namespace korvex {
namespace {

std::string ppm_header(const RgbImage& image) {
    return "P6\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n";
}

}  // namespace

std::string ppm_bytes(const RgbImage& image) {
    std::string bytes = ppm_header(image);
    bytes.append(reinterpret_cast<const char*>(image.data.data()), image.data.size());
    return bytes;
}

void save_screenshot(const RgbImage& image, const std::filesystem::path& folder, std::string_view name) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        // create_directories reports an existing non-folder with its own code; the OS's text is wanted.
        const int code = ec.category() == std::generic_category() || ec.category() == std::system_category()
                             ? ec.value()
                             : EIO;
        print_err("runner: cannot create shots dir: " + os_error(code).message);
        return;
    }
    const auto ppm = folder / (std::string(name) + ".ppm");
    const auto png = folder / (std::string(name) + ".png");

    auto fd = posix::open(ppm, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!fd) {
        return;
    }
    const bool written = posix::write_all(fd->get(), ppm_header(image)) &&
                         posix::write_all(fd->get(), image.data.data(), image.data.size());
    fd->reset();
    if (!written) {
        return;
    }

    auto status = run_status(SpawnOptions{.program = "convert", .args = {ppm.string(), png.string()}, .env = {}});
    if (status && status->success()) {
        ::unlink(ppm.c_str());
    }
}

}  // namespace korvex
