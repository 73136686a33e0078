// One contact step of the broadcast (select, read the profile, open the chat, type and
// send, store the progress, back to the list, Down) in a contact list of 10,000, on the
// virtual clock: what the step costs beyond its fixed pauses, as CPU time and as calls
// into the automation server, walking the tree and with the server's own search. Beside
// it the WeChat 4.x contact's steps (search it, check the chat, paste, send, check the
// field) over 1,000 contacts read from the contacts manager.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "core/g.h"
#include "platform/sim/wechat.h"
#include "store/db_dict.h"
#include "tasks/mp_contract.h"
#include "wechat/controls.h"
#include "wechat/helper.h"
#include "wechat/steps.h"
#include "wechat/weixin4/steps.h"
#include "wechat/uia.h"

using namespace platform;
using namespace platform::sim;
namespace fs = std::filesystem;

namespace {

// The figures of a run of contact steps: automation calls and the fixed pauses on the
// virtual clock (not in the times above) per step.
void report_steps(benchmark::State& state, double contacts, std::uint64_t calls, double paused, std::int64_t steps,
                  bool native_find) {
    state.counters["contacts"] = contacts;
    state.counters["calls_per_step"] = static_cast<double>(calls) / static_cast<double>(steps);
    state.counters["paused_s_per_step"] = paused / static_cast<double>(steps);
    state.SetLabel(native_find ? "native find" : "walk");
}

constexpr int contact_count = 10'000;

nlohmann::json contacts_over_the_alphabet(int count) {
    auto contacts = nlohmann::json::array();
    for (int i = 0; i < count; ++i) {
        const std::string letter(1, static_cast<char>('A' + i * 26 / count));
        contacts.push_back({{"name", "好友" + std::to_string(i)},
                            {"letter", letter},
                            {"wechat_id", "wx_" + std::to_string(i)},
                            {"tags", i % 3 ? "客户" : ""}});
    }
    return contacts;
}

// A working directory and roaming folder of its own for one run, so that the settings
// store starts fresh; removed again afterwards.
class FreshFolder {
public:
    FreshFolder() : previous_(fs::current_path()) {
        std::string pattern = (fs::temp_directory_path() / "contact-step-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
        path_ = pattern;
        fs::create_directories(path_ / "appdata");
        ::setenv("APPDATA", (path_ / "appdata").c_str(), 1);
        fs::current_path(path_);
    }
    ~FreshFolder() {
        std::error_code ignored;
        fs::current_path(previous_, ignored);
        fs::remove_all(path_, ignored);
    }

private:
    fs::path previous_;
    fs::path path_;
};

WeChatInstance& the_instance(Desktop& desktop) {
    for (const auto& process : desktop.processes().list())
        if (auto* instance = wechat_instance(desktop, process.pid)) return *instance;
    throw std::runtime_error("the scenario has no WeChat instance");
}

// The status lines of the step go to standard output: send them elsewhere while the
// step runs, so that only the benchmark's figures show.
class QuietStdout {
public:
    QuietStdout() {
        std::fflush(stdout);
        saved_ = ::dup(STDOUT_FILENO);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::close(null);
    }
    ~QuietStdout() {
        std::fflush(stdout);
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
    }

private:
    int saved_ = -1;
};

// From the top of the list to the first contact under A, as the task begins an instance.
void select_first_contact() {
    const auto contacts = wechat::steps::contact_steps(wechat::controls::wechat3);
    contacts->go_to_top();
    contacts->select_first();
    tasks::mp_contract::global_pre_wechat_id.clear();
}

void BM_ContactStep(benchmark::State& state) {
    QuietStdout quiet;
    FreshFolder folder;
    VirtualClock clock;
    Desktop desktop(clock);
    desktop.native_find = state.range(0) != 0;
    const Services saved = services();
    services().clock = &clock;
    build_desktop(
        desktop, parse_scenario(
                     {{"instances", {{{"contacts", contacts_over_the_alphabet(contact_count)}}}}}));
    desktop.install();

    app::reset_globals();
    app::g().evaluate_js_def = [](const std::string&) { return Json(); };
    app::g().config_ini["software"] = "bench";  // the software mark the snapshot carries
    store::db_dict::refresh_snapshot();  // creates the settings with their defaults
    app::g().running = true;
    tasks::mp_contract::reset_progress();
    tasks::mp_contract::global_contract_skip_num = 0;

    // As the task begins an instance: its main window to the front, the contacts view.
    wechat::open_wechat(the_instance(desktop).pid);
    wechat::steps::contact_steps(wechat::controls::wechat3)->open_view();
    select_first_contact();

    std::uint64_t calls = 0;
    std::int64_t steps = 0;
    double paused = 0;
    int position = 0;
    for (auto _ : state) {
        if (position == contact_count - 1) {
            state.PauseTiming();
            select_first_contact();
            position = 0;
            state.ResumeTiming();
        }
        desktop.reset_automation_calls();
        const double started = clock.now();
        benchmark::DoNotOptimize(tasks::mp_contract::send_message());
        wechat::uia::press(Key::Down);
        calls += desktop.automation_calls();
        paused += clock.now() - started;
        ++steps;
        ++position;
    }
    report_steps(state, contact_count, calls, paused, steps, desktop.native_find);
    wechat::forget_instance();
    app::reset_globals();
    services() = saved;
}

constexpr int weixin4_contact_count = 1'000;

void BM_Weixin4ContactStep(benchmark::State& state) {
    QuietStdout quiet;
    FreshFolder folder;
    VirtualClock clock;
    Desktop desktop(clock);
    desktop.native_find = state.range(0) != 0;
    const Services saved = services();
    services().clock = &clock;
    auto contacts = nlohmann::json::array();
    for (int i = 0; i < weixin4_contact_count; ++i)
        contacts.push_back({{"nickname", "好友" + std::to_string(i)}, {"tags", i % 3 ? "客户" : ""}});
    build_desktop(desktop,
                  parse_scenario({{"instances", {{{"image_name", "Weixin.exe"}, {"contacts", contacts}}}}}));
    desktop.install();

    app::reset_globals();
    app::g().evaluate_js_def = [](const std::string&) { return Json(); };
    app::g().config_ini["software"] = "bench";
    store::db_dict::refresh_snapshot();
    app::g().running = true;

    // As the task begins the instance: its main window to the front, the contacts read.
    wechat::open_wechat(the_instance(desktop).pid, wechat::controls::weixin4);
    const auto steps = wechat::steps::contact_steps(wechat::controls::weixin4);
    steps->open_view();
    steps->select_first();

    std::uint64_t calls = 0;
    std::int64_t done = 0;
    double paused = 0;
    int position = 0;
    for (auto _ : state) {
        if (position == weixin4_contact_count - 1) {
            steps->select_first();
            position = 0;
        }
        desktop.reset_automation_calls();
        const double started = clock.now();
        steps->hold_selected();
        benchmark::DoNotOptimize(steps->wechat_id());
        benchmark::DoNotOptimize(steps->tags());
        if (steps->open_chat()) steps->send_text(" 你好");
        steps->back_to_held();
        steps->next_contact();
        calls += desktop.automation_calls();
        paused += clock.now() - started;
        ++done;
        ++position;
    }
    report_steps(state, weixin4_contact_count, calls, paused, done, desktop.native_find);
    wechat::forget_instance();
    app::reset_globals();
    services() = saved;
}

}  // namespace

BENCHMARK(BM_ContactStep)->ArgName("native")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Weixin4ContactStep)->ArgName("native")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
