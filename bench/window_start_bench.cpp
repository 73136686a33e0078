// How long the program takes in a real window (on an Xvfb display of its own) from the
// start of its process to the first host API call its page makes.
#include <benchmark/benchmark.h>

#include <chrono>

#include "support/real_window.h"

namespace {

void BM_StartToFirstCallInAWindow(benchmark::State& state) {
    if (auto missing = testing_support::missing_program({"Xvfb"})) {
        state.SkipWithError((*missing + " is not installed (scripts/setup installs it)").c_str());
        return;
    }
    testing_support::XServer server;
    for (auto _ : state) {
        state.PauseTiming();
        testing_support::WindowProgram program(
            WX_MAIN_EXE, "window.addEventListener('pywebviewready', function () { window.pywebview.api.print('first'); });");
        state.ResumeTiming();
        program.start(server.display());
        const bool called = testing_support::wait_until([&] { return program.printed("first").has_value(); },
                                                        60, 0.001);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - program.started()).count());
        if (!called) {
            state.SkipWithError("the page made no call");
            break;
        }
    }
}
BENCHMARK(BM_StartToFirstCallInAWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
