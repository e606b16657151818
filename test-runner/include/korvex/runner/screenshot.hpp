#pragma once
// Screenshots of a widget's first capture: a binary PPM written by the runner, turned into a PNG
// by the external `convert`, the PPM removed once the conversion succeeded. Nothing here changes a
// widget's verdicts; the one report is a line on standard error when the folder cannot be made.

#include <filesystem>
#include <string>
#include <string_view>

#include "korvex/common/rgb_image.hpp"

namespace korvex {

// "P6\n<width> <height>\n255\n" followed by the image's bytes unchanged.
[[nodiscard]] std::string ppm_bytes(const RgbImage& image);

// Writes "<name>.ppm" into `folder` (created with its parents), converts it to "<name>.png" and
// removes the PPM when `convert` exits with code 0. `convert` reads the PPM on its standard input
// ("ppm:-") and writes the PNG on its standard output ("png:-") into a new file without a name in
// the PNG's folder, which is named and renamed over the PNG once convert succeeded, with the stop
// signals held: a stop while convert runs leaves the PPM and nothing else. A PNG that is there
// keeps its permission bits, unless another user left it in a shared sticky folder: the new one is
// then the user's own, with 0666 less the umask. (Where the file system has no unnamed files, the
// new file is ".<name>.png.XXXXXX" from the start; where the file cannot be named afterwards, its
// bytes are copied into such a file then.) No path reaches convert, so it cannot read one as its
// own syntax. Links, at the files and at the folders on the way, are followed only where nobody
// else can have planted them (link_rule.hpp): a folder that cannot be looked up that way cannot be
// created (with its message), and a PPM or PNG name that cannot, that is not a regular file, or
// (the PPM) that another name also leads to or that another user left in a shared sticky folder
// (rewrite_in_place.hpp), is not written.
void save_screenshot(const RgbImage& image, const std::filesystem::path& folder, std::string_view name);

}  // namespace korvex
