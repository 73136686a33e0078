// How long the program takes in a real window (on an Xvfb display of its own) from the
// start of its process to the first host API call its page makes, and where that time
// goes: the program's timeline marks (WX_TIMELINE) of the run of median length, each as
// milliseconds since the process was started.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/wait.h>

#include "support/real_window.h"
#include "support/temp_folder.h"

namespace {

struct Mark {
    double ms;  // since the process was started
    std::string what;
};
struct Run {
    double total_ms;
    std::vector<Mark> marks;
};
std::vector<Run> runs;

// The lines "timeline MICROSECONDS WHAT" of the program's standard error, against the
// moment it was started (the same steady clock).
std::vector<Mark> timeline_of(const std::string& errors, std::chrono::steady_clock::time_point started) {
    const double start_us =
        std::chrono::duration<double, std::micro>(started.time_since_epoch()).count();
    std::vector<Mark> marks;
    std::istringstream lines(errors);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string tag;
        long long us = 0;
        if (!(fields >> tag >> us) || tag != "timeline") continue;
        std::string what;
        std::getline(fields >> std::ws, what);
        marks.push_back({(static_cast<double>(us) - start_us) / 1000, what});
    }
    return marks;
}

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
        program.add_environment("WX_TIMELINE=1");
        state.ResumeTiming();
        program.start(server.display());
        const bool called = testing_support::wait_until([&] { return program.printed("first").has_value(); },
                                                        60, 0.001);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - program.started()).count();
        state.SetIterationTime(seconds);
        if (!called) {
            state.SkipWithError("the page made no call");
            break;
        }
        runs.push_back({seconds * 1000, timeline_of(program.errors(), program.started())});
    }
    // The median run as well as the mean: one run slowed by the machine's load moves it less.
    std::vector<double> totals;
    for (const auto& run : runs) totals.push_back(run.total_ms);
    std::sort(totals.begin(), totals.end());
    if (!totals.empty()) state.counters["median_ms"] = totals[totals.size() / 2];
}
BENCHMARK(BM_StartToFirstCallInAWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);

// The same on a bare WebKitGTK program (bench/bare_page): WebKitGTK's own time to a
// page's first message on this machine and display, the floor under the figure above.
void BM_BareWebKitPageToFirstMessage(benchmark::State& state) {
    if (auto missing = testing_support::missing_program({"Xvfb"})) {
        state.SkipWithError((*missing + " is not installed (scripts/setup installs it)").c_str());
        return;
    }
    testing_support::XServer server;
    testing_support::TempFolder work("wxbare");
    const auto page = work.path() / "page.html";
    testing_support::write_file(page,
                                "<!DOCTYPE html>\n<html><head><meta charset=\"UTF-8\"><title>bare</title></head>\n"
                                "<body><h1>bare</h1><script>document.addEventListener('DOMContentLoaded', "
                                "function () { window.webkit.messageHandlers.first.postMessage('first'); });"
                                "</script></body></html>\n");
    std::vector<double> totals;
    for (auto _ : state) {
        state.PauseTiming();
        testing_support::SpawnOptions options;
        options.out = work.path() / "out.txt";
        options.own_group = true;
        // The program's own environment for its window (see WindowProgram).
        options.set_env = {"NO_AT_BRIDGE=1", "GDK_BACKEND=x11", "LC_ALL=C.UTF-8", "DISPLAY=" + server.display()};
        options.unset_env = {"WAYLAND_DISPLAY"};
        state.ResumeTiming();
        const auto started = std::chrono::steady_clock::now();
        const pid_t pid = testing_support::spawn({WX_BARE_PAGE_EXE, page.string()}, options);
        const bool called = testing_support::wait_until(
            [&] { return testing_support::read_file(options.out).find("first") != std::string::npos; }, 60, 0.001);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        state.SetIterationTime(seconds);
        ::kill(-pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        if (!called) {
            state.SkipWithError("the bare page sent no message");
            break;
        }
        totals.push_back(seconds * 1000);
    }
    std::sort(totals.begin(), totals.end());
    if (!totals.empty()) state.counters["median_ms"] = totals[totals.size() / 2];
}
BENCHMARK(BM_BareWebKitPageToFirstMessage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);

void print_median_timeline() {
    if (runs.empty()) return;
    std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.total_ms < b.total_ms; });
    const Run& median = runs[runs.size() / 2];
    std::printf("timeline of the median run (%.0f ms to the page's first call), ms since the process started:\n",
                median.total_ms);
    double previous = 0;
    for (const auto& mark : median.marks) {
        std::printf("%8.1f  (+%6.1f)  %s\n", mark.ms, mark.ms - previous, mark.what.c_str());
        previous = mark.ms;
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    print_median_timeline();
    return 0;
}
