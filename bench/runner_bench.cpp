// The runner's own work per widget, apart from the sleeps, xdotool, convert and the demo: the five
// captures, the statistics of the first, the four change counts, the window search and rectangle,
// two display probes and the report rewrite (here with a full catalogue's 563 rows). Run on a
// private Xvfb with a 560 x 420 window, the size of a typical demo window.

#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "korvex/common/x11_conn.hpp"
#include "korvex/runner/report.hpp"
#include "korvex/runner/xvfb_supervisor.hpp"
#include "x11_helpers.hpp"
#include "xvfb_server.hpp"

namespace korvex {
namespace {

// Times the X11 and report work that surrounds one widget test, step by step and then combined. A
// single Scene holds the X server, a titled window, a client connection and prepared report rows;
// the benchmarks share it through scene(). They fetch it before their loops, so starting the
// server is never timed. Captures and searches go over the Scene's connection, while the report
// benchmarks write its rows to temporary files.
constexpr std::uint16_t W = 560;
constexpr std::uint16_t H = 420;
constexpr const char* TITLE = "Bench - Korvex demo";

// Members are destroyed in reverse order, so the connection closes before the server it talks to
// goes away. Keep server first.
struct Scene {
    testing::XvfbServer server;
    xcb_window_t window = 0;
    std::optional<X11Conn> conn;
    std::vector<ResultRow> rows;
    std::filesystem::path out;
    std::filesystem::path in_place_out;  // too long a name for a temporary one beside it

    Scene() {
        // Comes before X11Conn::connect(), which is given no display to connect to.
        server.use();
        xcb_connection_t* c = server.keeper();
        window = testing::make_window(c, testing::root_of(c), 10, 10, W, H);
        testing::set_title(c, window, TITLE);
        xcb_map_window(c, window);
        // The window is made over a different connection from the one measured. Syncing makes sure
        // the server has handled those requests before the second client looks for it.
        testing::sync(c);
        auto opened = X11Conn::connect();
        if (!opened) {
            // Without a connection none of the benchmarks could run, so the program stops here.
            std::abort();
        }
        conn.emplace(std::move(*opened));
        for (int i = 0; i < 563; ++i) {
            rows.push_back(ResultRow{.name = "GtkWidget" + std::to_string(i), .build = "PASS", .draw = "PASS",
                                     .hover = "PASS", .click = "NORESP", .key = "PASS", .exit = "PASS",
                                     .notes = "no observable click response (no pressed/focus visual, no on_click in demo)",
                                     .modal_pct = "81.2", .distinct = "14", .hover_diff = "3228",
                                     .pressed_diff = "3228", .released_diff = "3484", .key_diff = "4532"});
        }
        out = std::filesystem::temp_directory_path() / ("korvex_runner_bench_" + std::to_string(::getpid()) + ".csv");
        const std::string name = "korvex_runner_bench_" + std::to_string(::getpid()) + "_";
        // Pads the name to 250 characters: process id 4242 gives a 25-character prefix and 225
        // times 'r'. Common file systems allow 255, which leaves little room for a suffix and so
        // forces the in-place path.
        in_place_out = std::filesystem::temp_directory_path() / (name + std::string(250 - name.size(), 'r'));
    }
    ~Scene() {
        // Removing a file that was never written is no error, so this also works when only some of
        // the benchmarks ran.
        std::filesystem::remove(out);
        std::filesystem::remove(in_place_out);
    }
};

Scene& scene() {
    // Built on first use and torn down at exit, so one server and one window serve the whole run.
    static Scene s;
    return s;
}

void BM_Capture(benchmark::State& state) {
    auto& s = scene();
    for (auto _ : state) {
        auto image = s.conn->capture(s.window, 0, 0, W, H);
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_Capture)->Unit(benchmark::kMillisecond);

void BM_FirstCaptureStats(benchmark::State& state) {
    auto& s = scene();
    // Captured once outside the loop, so only the two statistics are timed.
    const auto image = s.conn->capture(s.window, 0, 0, W, H).value();
    for (auto _ : state) {
        benchmark::DoNotOptimize(image.luma_stats());
        benchmark::DoNotOptimize(image.distinct_colors());
    }
}
BENCHMARK(BM_FirstCaptureStats)->Unit(benchmark::kMillisecond);

void BM_DiffPixels(benchmark::State& state) {
    auto& s = scene();
    const auto a = s.conn->capture(s.window, 0, 0, W, H).value();
    // A copy of the first capture, so the comparison finds no changed pixels.
    const auto b = a;
    for (auto _ : state) {
        benchmark::DoNotOptimize(a.diff_pixels(b));
    }
}
BENCHMARK(BM_DiffPixels)->Unit(benchmark::kMillisecond);

void BM_Probe(benchmark::State& state) {
    auto& s = scene();
    for (auto _ : state) {
        benchmark::DoNotOptimize(x_server_alive(s.server.display()));
    }
}
BENCHMARK(BM_Probe)->Unit(benchmark::kMillisecond);

void BM_FindWindowAndRect(benchmark::State& state) {
    auto& s = scene();
    for (auto _ : state) {
        // The search depends on the title that Scene gave its window; the identifier found is then
        // used for the rectangle.
        auto w = s.conn->find_window_by_title(TITLE);
        benchmark::DoNotOptimize(s.conn->window_rect(*w));
    }
}
BENCHMARK(BM_FindWindowAndRect)->Unit(benchmark::kMillisecond);

void BM_ReportRewrite563Rows(benchmark::State& state) {
    auto& s = scene();
    for (auto _ : state) {
        // Later passes replace the report written by the first, as happens when the runner
        // rewrites it after another widget.
        benchmark::DoNotOptimize(write_report(s.out, s.rows));
    }
}
BENCHMARK(BM_ReportRewrite563Rows)->Unit(benchmark::kMillisecond);

// The fallback where the report cannot be replaced by rename: written over in place.
void BM_ReportRewrite563RowsInPlace(benchmark::State& state) {
    auto& s = scene();
    for (auto _ : state) {
        // Same rows as the benchmark above, so the difference in time comes from the way the file
        // is replaced.
        benchmark::DoNotOptimize(write_report(s.in_place_out, s.rows));
    }
}
BENCHMARK(BM_ReportRewrite563RowsInPlace)->Unit(benchmark::kMillisecond);

// Everything above in the proportions of one widget test.
void BM_OneWidgetOverhead(benchmark::State& state) {
    auto& s = scene();
    for (auto _ : state) {
        benchmark::DoNotOptimize(x_server_alive(s.server.display()));
        auto w = s.conn->find_window_by_title(TITLE);
        benchmark::DoNotOptimize(s.conn->window_rect(*w));
        // The first capture is the baseline: it gets the statistics, and the four later ones are
        // compared with it and not with each other.
        const auto base = s.conn->capture(*w, 0, 0, W, H).value();
        benchmark::DoNotOptimize(base.luma_stats());
        benchmark::DoNotOptimize(base.distinct_colors());
        for (int k = 0; k < 4; ++k) {
            // A fresh capture in each round, which with the baseline makes the five captures of a
            // widget test.
            const auto later = s.conn->capture(*w, 0, 0, W, H).value();
            benchmark::DoNotOptimize(later.diff_pixels(base));
        }
        benchmark::DoNotOptimize(x_server_alive(s.server.display()));
        // The full report is written once per widget, so its cost counts in full here.
        benchmark::DoNotOptimize(write_report(s.out, s.rows));
    }
}
BENCHMARK(BM_OneWidgetOverhead)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvex

BENCHMARK_MAIN();
