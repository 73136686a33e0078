// A Name/control-type lookup from the desktop root, in desktops of 1,000 to 100,000
// elements: the time per lookup and the automation calls it makes, walking the tree
// (one call per primitive) and with the automation server's own search (one call).
// The sought element is the last in document order, so a walk visits every element.
#include <benchmark/benchmark.h>

#include <deque>

#include "platform/sim/desktop.h"
#include "wechat/uia.h"

using namespace platform;
using namespace platform::sim;

namespace {

constexpr int windows_per_desktop = 10;
constexpr int branching = 10;

// Ten windows, their elements filled breadth first, ten children to an element.
void fill(Desktop& desktop, long elements) {
    const Pid pid = desktop.add_process("WeChat.exe");
    const long per_window = elements / windows_per_desktop;
    for (int w = 0; w < windows_per_desktop; ++w) {
        auto window = make_node(ControlType::Window, "窗口" + std::to_string(w), {0, 0, 800, 600}, "Wnd");
        std::deque<NodePtr> open{window};
        for (long made = 1; made < per_window; ++made) {
            auto& parent = open.front();
            auto child = parent->append(make_node(made % 3 ? ControlType::Text : ControlType::Button,
                                                  "元素" + std::to_string(made)));
            open.push_back(child);
            if (static_cast<int>(parent->children.size()) == branching) open.pop_front();
        }
        // The bottom of the Z order holds the last element in document order.
        if (w == 0) window->append(make_node(ControlType::Button, "目标"));
        desktop.add_window(pid, window);
    }
}

void BM_LookupFromRoot(benchmark::State& state) {
    VirtualClock clock;
    Desktop desktop(clock);
    desktop.native_find = state.range(1) != 0;
    fill(desktop, state.range(0));
    const Services saved = services();
    desktop.install();
    services().clock = &clock;

    std::uint64_t calls = 0;
    std::int64_t lookups = 0;
    for (auto _ : state) {
        desktop.reset_automation_calls();
        wechat::uia::Control target(ControlType::Button, "目标");
        benchmark::DoNotOptimize(target.element());
        calls += desktop.automation_calls();
        ++lookups;
    }
    state.counters["elements"] = static_cast<double>(state.range(0));
    state.counters["calls_per_lookup"] = static_cast<double>(calls) / static_cast<double>(lookups);
    state.SetLabel(desktop.native_find ? "native find" : "walk");
    services() = saved;
}

}  // namespace

BENCHMARK(BM_LookupFromRoot)
    ->ArgNames({"elements", "native"})
    ->ArgsProduct({{1'000, 10'000, 100'000}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
