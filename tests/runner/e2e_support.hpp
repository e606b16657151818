#pragma once
// Helpers for end-to-end runs of the built korvex-test-runner against the bundled demo.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "korvex/runner/child_process.hpp"

namespace korvex::testing {

inline const std::filesystem::path RUNNER_PATH = KORVEX_RUNNER_PATH;
inline const std::filesystem::path DEMO_PATH = KORVEX_DEMO_PATH;

struct RunnerResult {
    std::uint32_t status = 0;
    std::string out;
    std::string err;
};

// A fresh folder for one test, removed again by the destructor.
class ScratchDir {
public:
    explicit ScratchDir(std::string_view tag);
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    [[nodiscard]] std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Runs the runner to its end with `args`, in `cwd`, with TMPDIR pointed into `cwd` so that its
// standard-error folder is the test's own, plus the extra environment.
RunnerResult run_runner(const std::filesystem::path& cwd, std::vector<std::string> args,
                        std::vector<std::pair<std::string, std::string>> env = {});

// The same start, for tests that act while the runner runs. The signals in `blocked` reach the
// runner blocked, as a parent that masks them leaves them (the child-process layer itself always
// starts a child with an empty mask).
ChildProcess start_runner(const std::filesystem::path& cwd, std::vector<std::string> args,
                          std::vector<std::pair<std::string, std::string>> env = {},
                          const std::vector<int>& blocked = {});

// The report's rows (header excluded), each split into its fields, quotes undone.
std::vector<std::vector<std::string>> read_report(const std::filesystem::path& csv);

std::string read_file(const std::filesystem::path& path);

// Direct children of `pid` whose command name is `comm`.
std::vector<pid_t> children_named(pid_t pid, std::string_view comm);

// The runner's child `comm` that shows `widget` (its command line names it), as against the
// demo's "--list" run; nothing while there is none.
std::optional<pid_t> widget_demo(pid_t runner, std::string_view widget, std::string_view comm = "korvex-demo");

// Lines of `text`, split at line feeds.
std::vector<std::string> lines_of(std::string_view text);

}  // namespace korvex::testing
