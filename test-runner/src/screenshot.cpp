#include "korvex/runner/screenshot.hpp"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "korvex/core/error.hpp"
#include "korvex/runner/child_process.hpp"
#include "korvex/runner/console.hpp"

namespace korvex {
namespace {

std::string ppm_header(const RgbImage& image) {
    return "P6\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n";
}

bool write_all(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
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

    const int fd = ::open(ppm.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return;
    }
    const std::string header = ppm_header(image);
    const bool written = write_all(fd, reinterpret_cast<const std::uint8_t*>(header.data()), header.size()) &&
                         write_all(fd, image.data.data(), image.data.size());
    ::close(fd);
    if (!written) {
        return;
    }

    auto status = run_status(SpawnOptions{.program = "convert", .args = {ppm.string(), png.string()}, .env = {}});
    if (status && status->success()) {
        ::unlink(ppm.c_str());
    }
}

}  // namespace korvex
