// The icon parser and the selection file: parsing in memory, and the whole load from a file
// (one open, one read of the whole file, one 1024-byte pixel buffer).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <string>
#include <vector>

#include "korvex/common/desktop_files.hpp"
#include "korvex/common/ico.hpp"

namespace {

// Measures reading icons and selection text, first from memory and then through real files. The
// parse benchmarks prepare their bytes before the loop and report a byte rate, while the file
// benchmarks repeat the file access in each pass. Icons come from the fixture directory set by the
// build; selections are made with the library's own writer.
const std::filesystem::path FIXTURES = KORVEX_FIXTURES_DIR;

// Sizes the buffer from the file and reads it in one go. file_size throws if the file does not
// exist.
std::vector<std::uint8_t> fixture(const std::filesystem::path& path) {
    std::vector<std::uint8_t> bytes(std::filesystem::file_size(path));
    std::ifstream(path, std::ios::binary)
        .read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// The file name is bound by BENCHMARK_CAPTURE, so one body serves several icons.
void BM_ParseIco(benchmark::State& state, const char* file) {
    const std::vector<std::uint8_t> bytes = fixture(FIXTURES / "ico" / file);
    for (auto _ : state) {
        auto icon = korvex::parse_ico(bytes);
        benchmark::DoNotOptimize(icon);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK_CAPTURE(BM_ParseIco, valid_32bpp, "valid_32bpp.ico");
BENCHMARK_CAPTURE(BM_ParseIco, valid_24bpp, "valid_24bpp.ico");
BENCHMARK_CAPTURE(BM_ParseIco, rejected_header, "bitmap_height_16.ico");

void BM_LoadIco(benchmark::State& state) {
    const std::filesystem::path path = FIXTURES / "ico" / "valid_32bpp.ico";
    for (auto _ : state) {
        // Opening and reading are timed too; after the first pass the system will usually serve
        // the file from its cache.
        auto icon = korvex::load_ico(path);
        benchmark::DoNotOptimize(icon);
    }
}
BENCHMARK(BM_LoadIco);

void BM_ParseSelection(benchmark::State& state) {
    // format_selection builds the input, so parser and writer stay in step. The argument is the
    // length of the text, and the rate counts the whole formatted content.
    const std::string content = korvex::format_selection(std::string(static_cast<std::size_t>(state.range(0)), 'x'), 42);
    for (auto _ : state) {
        auto selection = korvex::parse_selection(content);
        benchmark::DoNotOptimize(selection);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(content.size()));
}
BENCHMARK(BM_ParseSelection)->Arg(16)->Arg(4096);

void BM_WriteReadSelection(benchmark::State& state) {
    // The process id keeps benchmark runs at the same time from sharing one file.
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("korvex-bench-selection-" + std::to_string(::getpid()));
    ::setenv("AMBRIT_SELECTION", path.c_str(), 1);
    for (auto _ : state) {
        // A failed write marks the benchmark as failed and ends the loop after this pass.
        if (!korvex::write_selection("hello", 42)) state.SkipWithError("write failed");
        auto selection = korvex::read_selection();
        benchmark::DoNotOptimize(selection);
    }
    std::filesystem::remove(path);
    ::unsetenv("AMBRIT_SELECTION");
}
BENCHMARK(BM_WriteReadSelection);

}  // namespace

BENCHMARK_MAIN();
