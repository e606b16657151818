// Screenshot files with the real ImageMagick convert.

#include "korvex/runner/screenshot.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include <gtest/gtest.h>

namespace korvex {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

RgbImage red_green() { return RgbImage{.data = {0xff, 0, 0, 0, 0xff, 0}, .width = 2, .height = 1}; }

class Screenshot : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::path(::testing::TempDir()) / ("shots_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(Screenshot, PpmBytesAreExact) {
    EXPECT_EQ(ppm_bytes(red_green()), std::string("P6\n2 1\n255\n\xff\x00\x00\x00\xff\x00", 17));
    const RgbImage big{.data = std::vector<std::uint8_t>(800U * 600U * 3U, 7), .width = 800, .height = 600};
    EXPECT_EQ(ppm_bytes(big).size(), 15U + 1'440'000U);
}

TEST_F(Screenshot, ConvertsToPngAndRemovesThePpm) {
    const auto folder = dir_ / "a" / "b";  // missing folders, several levels deep
    save_screenshot(red_green(), folder, "W");
    EXPECT_FALSE(fs::exists(folder / "W.ppm"));
    const std::string png = read_file(folder / "W.png");
    ASSERT_GE(png.size(), 8U);
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
}

TEST_F(Screenshot, WithoutConvertThePpmStaysAndNothingIsPrinted) {
    const std::string old_path = std::getenv("PATH");
    fs::create_directories(dir_ / "empty-bin");
    ::setenv("PATH", (dir_ / "empty-bin").c_str(), 1);
    ::testing::internal::CaptureStderr();
    save_screenshot(red_green(), dir_, "W");
    const std::string err = ::testing::internal::GetCapturedStderr();
    ::setenv("PATH", old_path.c_str(), 1);
    EXPECT_EQ(err, "");
    EXPECT_EQ(read_file(dir_ / "W.ppm"), ppm_bytes(red_green()));
    EXPECT_FALSE(fs::exists(dir_ / "W.png"));
}

TEST_F(Screenshot, FolderThatIsAFileGivesOneMessagePerCall) {
    fs::create_directories(dir_);
    std::ofstream(dir_ / "file") << "x";
    ::testing::internal::CaptureStderr();
    save_screenshot(red_green(), dir_ / "file", "W");
    save_screenshot(red_green(), dir_ / "file" / "sub", "W");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err,
              "runner: cannot create shots dir: Not a directory (os error 20)\n"
              "runner: cannot create shots dir: Not a directory (os error 20)\n");
}

}  // namespace
}  // namespace korvex
