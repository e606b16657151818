#include "korvex/runner/run_loop.hpp"

#include <cstdlib>
#include <optional>
#include <system_error>

#include "korvex/common/x11_conn.hpp"
#include "korvex/core/utf8.hpp"
#include "korvex/runner/child_process.hpp"
#include "korvex/runner/console.hpp"
#include "korvex/runner/report.hpp"
#include "korvex/runner/stop_signals.hpp"
#include "korvex/runner/widget_test.hpp"
#include "korvex/runner/xvfb_supervisor.hpp"

namespace korvex {
namespace {

constexpr std::string_view PREFIX = "korvex-test-runner: ";

// The names the demo prints for "--list"; empty when it cannot be run or does not exit with 0.
std::optional<ListedNames> list_widgets(const RunConfig& config) {
    auto out = run_captured(
        SpawnOptions{
            .program = config.demo.string(),
            .args = {"--list"},
            .env = {{"DISPLAY", config.display}},
            .stdin_to = Stdio::null_device(),
        },
        CaptureLimits{.time_limit = LIST_TIME_LIMIT});
    if (!out || out->timed_out || !out->status.success()) {
        return std::nullopt;
    }
    ListedNames names;
    for (auto& line : split_widget_list(out->out)) {
        names.insert(std::move(line));
    }
    return names;
}

}  // namespace

std::vector<std::string> split_widget_list(std::string_view output) {
    const std::string text = utf8_lossy(output);
    std::vector<std::string> lines;
    std::string_view rest = text;
    while (!rest.empty()) {
        const auto lf = rest.find('\n');
        if (lf == std::string_view::npos) {
            lines.emplace_back(rest);
            break;
        }
        std::string_view line = rest.substr(0, lf);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.emplace_back(line);
        rest.remove_prefix(lf + 1);
    }
    return lines;
}

void filter_only(std::vector<const WidgetRecord*>& entries, std::string_view name) {
    std::erase_if(entries, [&](const WidgetRecord* r) { return r->name != name; });
}

int run_main(std::span<const std::string> args) {
    // Before the first child: from here on a stop signal ends every child the run has started.
    install_stop_signal_handlers();
    auto parsed = parse_args(args);
    if (std::holds_alternative<ShowUsage>(parsed)) {
        print_out(USAGE);
        return 0;
    }
    if (const auto* error = std::get_if<ArgError>(&parsed)) {
        // Arguments are bytes; a message shows them decoded, with U+FFFD for what is not UTF-8.
        print_err(std::string(PREFIX) + utf8_lossy(error->message));
        return 2;
    }
    RunConfig config = std::get<RunConfig>(std::move(parsed));
    if (config.demo.empty()) {
        config.demo = resolve_default_demo();
    }

    // Every child of the run inherits the display.
    ::setenv("DISPLAY", config.display.c_str(), 1);

    // An X server: the one that answers, or one of the runner's own.
    std::optional<ChildProcess> xvfb_child;
    if (!x_server_alive(config.display)) {
        xvfb_child = start_xvfb(config.display);
        if (!xvfb_child) {
            print_err(std::string(PREFIX) + "cannot start Xvfb on " + config.display);
            return 1;
        }
    }
    // The fatal exits below leave a started Xvfb running (until a stop signal ends the runner).
    auto leave_xvfb = [&] {
        if (xvfb_child) {
            xvfb_child->release();
        }
    };

    // The run's connection.
    auto connected = connect_after_probe();
    if (!connected) {
        print_err(std::string(PREFIX) + "cannot connect to " + config.display + ": " + connected.error().message);
        leave_xvfb();
        return 1;
    }
    X11Conn conn = std::move(*connected);

    // The demo's widget list.
    ListedNames listed;
    if (auto names = list_widgets(config)) {
        listed = std::move(*names);
    } else {
        print_err(std::string(PREFIX) + "demo binary " + config.demo.string() + " failed --list");
    }

    // The widgets to test: the catalogue, cut by --only, then by --limit.
    std::vector<const WidgetRecord*> selected;
    selected.reserve(WIDGET_CATALOG.size());
    for (const auto& record : WIDGET_CATALOG) {
        selected.push_back(&record);
    }
    if (config.only) {
        filter_only(selected, *config.only);
        if (selected.empty()) {
            print_err(std::string(PREFIX) + "unknown widget '" + *config.only + "'");
            leave_xvfb();
            return 2;
        }
    }
    std::uint64_t n = selected.size();
    if (config.limit && *config.limit < n) {
        n = *config.limit;
    }

    // The catalogue's size, the standard-error folder and the start instant.
    print_out("components: " + std::to_string(WIDGET_CATALOG.size()));
    std::error_code ec;
    auto temp = std::filesystem::temp_directory_path(ec);
    if (ec) {
        temp = "/tmp";
    }
    const auto stderr_folder = temp / "korvex-runner-shots";
    create_stderr_folder(stderr_folder);
    const auto start = std::chrono::steady_clock::now();

    std::vector<ResultRow> rows;
    rows.reserve(n);
    for (std::uint64_t i = 1; i <= n; ++i) {
        const WidgetRecord& entry = *selected[i - 1];
        (void)ensure_x_server(config, xvfb_child, conn);
        ResultRow row = test_widget(config, conn, entry, stderr_folder, listed);
        if (!x_server_alive(config.display)) {
            print_err("runner: X server died during " + std::string(entry.name) + "; restarting and retrying once");
            if (ensure_x_server(config, xvfb_child, conn)) {
                row = test_widget(config, conn, entry, stderr_folder, listed);
            }
        }
        rows.push_back(std::move(row));
        if (auto written = write_report(config.out, rows); !written) {
            print_err("runner: cannot write " + config.out.string() + ": " + written.error().message);
        }
        if (i % 25 == 0 || i == n) {
            print_out(progress_line(i, n, elapsed_seconds(std::chrono::steady_clock::now() - start), rows));
        }
    }

    print_out_raw(summary_text(n, elapsed_seconds(std::chrono::steady_clock::now() - start), rows, config.out));
    if (xvfb_child) {
        // SIGTERM first, so that the server removes its socket and lock file.
        (void)xvfb_child->stop_gracefully();
        xvfb_child.reset();
    }
    return count_pass_build_draw_exit(rows) == n ? 0 : 1;
}

}  // namespace korvex
