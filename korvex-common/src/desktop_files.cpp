#include "korvex/common/desktop_files.hpp"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "file_bytes.hpp"
#include "korvex/common/link_rule.hpp"
#include "korvex/common/posix.hpp"
#include "korvex/common/rewrite_in_place.hpp"
#include "korvex/core/utf8.hpp"

namespace korvex {
namespace {

std::filesystem::path path_from_env(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    if (value == nullptr || !utf8_valid(value)) return fallback;
    return value;
}

// --- line splitting and trimming; `text` is already known to be valid UTF-8 ---

struct Lines {
    std::string_view first;
    std::optional<std::string_view> second;
};

// The line starting at `text`'s beginning and the rest after its line feed, if there is one.
std::pair<std::string_view, std::optional<std::string_view>> take_line(std::string_view text) {
    const std::size_t lf = text.find('\n');
    if (lf == std::string_view::npos) return {text, std::nullopt};
    std::string_view line = text.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return {line, text.substr(lf + 1)};
}

Lines split_lines(std::string_view text) {
    auto [first, rest] = take_line(text);
    Lines lines{.first = first, .second = std::nullopt};
    // A line feed at the very end opens no further line.
    if (rest && !rest->empty()) lines.second = take_line(*rest).first;
    return lines;
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::size_t sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    return 4;
}

char32_t decode(std::string_view s) {
    const auto byte = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(s[i])); };
    switch (s.size()) {
        case 1: return byte(0);
        case 2: return ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
        case 3: return ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
        default: return ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
    }
}

std::string_view trim_white_space(std::string_view s) {
    while (!s.empty()) {
        const std::size_t n = sequence_length(static_cast<unsigned char>(s.front()));
        if (!is_white_space(decode(s.substr(0, n)))) break;
        s.remove_prefix(n);
    }
    while (!s.empty()) {
        std::size_t start = s.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        if (!is_white_space(decode(s.substr(start)))) break;
        s.remove_suffix(s.size() - start);
    }
    return s;
}

// A signed 64-bit decimal: one optional sign, then one or more ASCII digits and nothing else.
std::optional<std::int64_t> parse_i64(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    constexpr std::uint64_t max_positive = std::numeric_limits<std::int64_t>::max();
    const std::uint64_t limit = negative ? max_positive + 1 : max_positive;
    std::uint64_t magnitude = 0;
    for (const char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (magnitude > (limit - digit) / 10) return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    if (!negative) return static_cast<std::int64_t>(magnitude);
    if (magnitude == max_positive + 1) return std::numeric_limits<std::int64_t>::min();
    return -static_cast<std::int64_t>(magnitude);
}

}  // namespace

std::filesystem::path selection_path() { return path_from_env("AMBRIT_SELECTION", "/tmp/ambrit-selection.txt"); }

std::filesystem::path layout_state_path() {
    return path_from_env("AMBRIT_LAYOUT_STATE", "/tmp/ambrit-layout-state.txt");
}

std::filesystem::path icons_dir() { return path_from_env("AMBRIT_ICONS", "/opt/ambrit/widgets/icons"); }

std::string format_selection(std::string_view text, std::uint64_t number) {
    char digits[24];
    const auto end = std::to_chars(std::begin(digits), std::end(digits), number).ptr;
    std::string content;
    content.reserve(text.size() + static_cast<std::size_t>(end - digits) + 2);
    content.append(text).append(1, '\n').append(digits, end).append(1, '\n');
    return content;
}

Result<void> write_selection(std::string_view text, std::uint64_t number) {
    const std::string content = format_selection(text, number);
    // What read_selection would refuse is not written at all.
    if (content.size() > SELECTION_MAX_FILE_BYTES) return fail(os_error(EFBIG));
    // Opened for rewriting (rewrite_in_place.hpp): a FIFO without a reader does not block the open,
    // a second link planted at the name is refused, and nothing is cut before the new text has its
    // space.
    const WritePlace place = TRY(resolve_for_writing(AT_FDCWD, selection_path().native()));
    posix::Fd fd = TRY(open_for_rewriting(place, O_WRONLY, 0666));
    TRY_VOID(rewrite_contents(fd.get(), content));
    return fd.close();
}

std::optional<Selection> parse_selection(std::string_view bytes) {
    if (bytes.empty() || !utf8_valid(bytes)) return std::nullopt;
    const Lines lines = split_lines(bytes);
    Selection selection{.text = std::string(lines.first), .number = -1};
    if (lines.second) selection.number = parse_i64(trim_white_space(*lines.second)).value_or(-1);
    return selection;
}

std::optional<Selection> read_selection() {
    const auto bytes = detail::read_file_bytes(selection_path(), SELECTION_MAX_FILE_BYTES);
    if (!bytes) return std::nullopt;
    return parse_selection(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

std::optional<u128> file_mtime_nanos(const std::filesystem::path& path) {
    const Result<struct stat> info = posix::stat(path);
    if (!info) return std::nullopt;
    // tv_nsec is always in 0..999999999, so any negative second is before 1970.
    const timespec& time = info->st_mtim;
    if (time.tv_sec < 0) return std::nullopt;
    return static_cast<u128>(time.tv_sec) * 1'000'000'000u + static_cast<u128>(time.tv_nsec);
}

}  // namespace korvex
