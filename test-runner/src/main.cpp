// korvex-test-runner: tests every selected widget of the demo program on an X server.

#include <csignal>
#include <string>
#include <vector>

#include "korvex/runner/run_loop.hpp"

int main(int argc, char** argv) {
    // A closed standard output must not kill the run half-way; its lines are simply lost.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        args.emplace_back(argv[i]);
    }
    return korvex::run_main(args);
}
