/*
 * Builds command lines for the runner, starts it through the child-process layer, and picks its
 * results apart from files, text and /proc. Both ways of starting it share one option builder, so
 * they get the same working directory, TMPDIR and null standard input; one waits and returns
 * captured output, the other hands back a live child with piped streams. A start failure is thrown
 * as an exception, whereas the readers report a missing file or a vanished process as empty
 * content or no match.
 */
#include "e2e_support.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <unistd.h>

namespace korvex::testing {

namespace fs = std::filesystem;

ScratchDir::ScratchDir(std::string_view tag) {
    std::string name = "korvex_e2e_" + std::string(tag) + "_" + std::to_string(::getpid());
    std::replace(name.begin(), name.end(), '/', '_');  // parameterised test names hold a slash
    path_ = fs::temp_directory_path() / name;
    // A folder left by an earlier process with the same PID and tag would otherwise leak its files
    // into this test.
    fs::remove_all(path_);
    fs::create_directories(path_);
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(path_, ec);
}

namespace {

SpawnOptions runner_options(const fs::path& cwd, std::vector<std::string> args,
                            std::vector<std::pair<std::string, std::string>> env, const std::vector<int>& blocked = {}) {
    // `env -C` sets the working directory (and `--block-signal` the mask) and then execs the
    // runner, so the child's PID is the runner's own.
    env.emplace_back("TMPDIR", (cwd / "tmp").string());
    fs::create_directories(cwd / "tmp");
    std::vector<std::string> full = {"-C", cwd.string()};
    for (const int sig : blocked) {
        full.push_back("--block-signal=" + std::to_string(sig));
    }
    // Options for `env` must all come before this path: `env` takes the first operand as the
    // program and passes everything after it on untouched.
    full.push_back(RUNNER_PATH.string());
    full.insert(full.end(), args.begin(), args.end());
    return SpawnOptions{.program = "env", .args = std::move(full), .env = std::move(env), .stdin_to = Stdio::null_device()};
}

}  // namespace

RunnerResult run_runner(const fs::path& cwd, std::vector<std::string> args,
                        std::vector<std::pair<std::string, std::string>> env) {
    auto out = run_captured(runner_options(cwd, std::move(args), std::move(env)));
    if (!out) {
        throw std::runtime_error("cannot run the runner: " + out.error().message);
    }
    return {out->status.code, out->out, out->err};
}

ChildProcess start_runner(const fs::path& cwd, std::vector<std::string> args,
                          std::vector<std::pair<std::string, std::string>> env, const std::vector<int>& blocked) {
    auto options = runner_options(cwd, std::move(args), std::move(env), blocked);
    options.stdout_to = Stdio::piped();
    options.stderr_to = Stdio::piped();
    auto child = ChildProcess::spawn(options);
    if (!child) {
        throw std::runtime_error("cannot start the runner: " + child.error().message);
    }
    return std::move(*child);
}

// A file that cannot be opened reads as an empty string, which the /proc lookups below rely on
// when a process ends between two reads.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Splits the text one character at a time, so commas and line feeds inside quotes stay in the
// field. For example, `"a ""b"", c",d` gives the two fields `a "b", c` and `d`. A row counts only
// once its line feed is reached; an unterminated last row is dropped.
std::vector<std::vector<std::string>> read_report(const fs::path& csv) {
    const std::string text = read_file(csv);
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string field;
    bool quoted = false;
    bool header = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // The doubled quote has to be tested before the single one, or the first of the pair
            // would close the field.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field.push_back('"');
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field.push_back(c);
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            row.push_back(std::move(field));
            // A moved-from string has an unspecified value, so it is cleared before the next field
            // is gathered.
            field.clear();
        } else if (c == '\n') {
            row.push_back(std::move(field));
            field.clear();
            if (!header) {
                rows.push_back(std::move(row));
            }
            header = false;
            row.clear();
        } else {
            field.push_back(c);
        }
    }
    return rows;
}

// The kernel lists children per thread, and this reads the main thread's list only. It also cuts
// command names to 15 bytes, so a longer `comm` never matches.
std::vector<pid_t> children_named(pid_t pid, std::string_view comm) {
    std::vector<pid_t> found;
    const std::string list = read_file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    std::istringstream in(list);
    pid_t child = 0;
    while (in >> child) {
        std::string name = read_file("/proc/" + std::to_string(child) + "/comm");
        if (!name.empty() && name.back() == '\n') {
            name.pop_back();
        }
        if (name == comm) {
            found.push_back(child);
        }
    }
    return found;
}

std::optional<pid_t> widget_demo(pid_t runner, std::string_view widget, std::string_view comm) {
    for (const pid_t p : children_named(runner, comm)) {
        // The command line is the program's path, then the widget's name, each ended by a NUL.
        const std::string cmdline = read_file("/proc/" + std::to_string(p) + "/cmdline");
        const auto name = cmdline.find('\0');
        // Compares the whole rest, final NUL included: for `Dial`, neither `Dial2` nor `Dial`
        // followed by another argument matches.
        if (name != std::string::npos && std::string_view(cmdline).substr(name + 1) == std::string(widget) + '\0') {
            return p;
        }
    }
    return std::nullopt;
}

// A closing line feed adds no empty line, but blank lines inside are kept: "a\n\nb\n" gives "a",
// "" and "b".
std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        const auto lf = text.find('\n');
        lines.emplace_back(text.substr(0, lf));
        if (lf == std::string_view::npos) {
            break;
        }
        text.remove_prefix(lf + 1);
    }
    return lines;
}

}  // namespace korvex::testing
