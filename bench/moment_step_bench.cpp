// One pass of the Moments liker's post loop (the post step, then Down and a wheel
// notch) in a Moments window of 1,000 posts: the CPU time a pass costs beyond its fixed
// pauses, which pass at once on the virtual clock, and the automation calls it makes,
// per pass and per post liked. Walking the tree and the automation server's own search
// are measured apart.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>

#include "core/g.h"
#include "platform/sim/desktop.h"
#include "platform/sim/wechat.h"
#include "tasks/mp_moment.h"
#include "wechat/controls.h"
#include "wechat/helper.h"
#include "wechat/uia.h"
#include "wechat/weixin4/steps.h"

using namespace platform;
using namespace platform::sim;

namespace {

constexpr int posts_in_list = 1000;

// A desktop with one WeChat process whose Moments window is open, maximised, and holds
// 1,000 new posts of one to four lines.
struct MomentsDesktop {
    VirtualClock clock;
    Desktop desktop{clock};
    std::shared_ptr<WeChatInstance> instance = std::make_shared<WeChatInstance>();

    explicit MomentsDesktop(bool native_find) {
        desktop.native_find = native_find;
        instance->pid = desktop.add_process("WeChat.exe");
        desktop.process(instance->pid)->model = instance;
        for (int i = 0; i < posts_in_list; ++i)
            instance->setup.moments.push_back(
                {"好友" + std::to_string(i), std::string(static_cast<size_t>(20 * (1 + i % 4)), 'x'), false, 0});
        desktop.install();
        services().clock = &clock;
        open_moments_window(desktop, *instance);
        // The instance being worked on, as the task makes it; its Moments window the
        // only window it has.
        wechat::open_wechat(instance->pid);
        wechat::instance_moments_window().maximize();
    }
    ~MomentsDesktop() { wechat::forget_instance(); }
    size_t likes() { return desktop.instance_report(instance->pid)["likes"].size(); }
};

void use_settings() {
    auto settings = std::make_shared<app::Settings>();
    settings->set("moment_nickname_mode", "0");
    settings->set("moment_nickname_in", "");
    settings->set("moment_nickname_out", "");
    settings->set("moment_delay_time", "1");
    settings->set("moment_mode", "1");
    app::g().db_dict.store(settings);
    app::g().evaluate_js_def = [](const std::string&) { return platform::Json(); };
    app::g().running = true;
}

void BM_PostStepPass(benchmark::State& state) {
    const bool native_find = state.range(0) != 0;
    const Services saved = services();
    use_settings();
    auto world = std::make_unique<MomentsDesktop>(native_find);

    std::uint64_t calls = 0;
    std::int64_t passes = 0;
    std::size_t likes = 0;
    for (auto _ : state) {
        // Near the end of the list a pass no longer finds new posts: start a fresh list.
        if (world->likes() >= posts_in_list - 10) {
            state.PauseTiming();
            likes += world->likes();
            world.reset();
            world = std::make_unique<MomentsDesktop>(native_find);
            state.ResumeTiming();
        }
        world->desktop.reset_automation_calls();
        benchmark::DoNotOptimize(tasks::mp_moment::click_moment());
        wechat::uia::press(Key::Down);
        wechat::uia::wheel_down(1);
        calls += world->desktop.automation_calls();
        ++passes;
    }
    likes += world->likes();
    state.counters["calls_per_pass"] = static_cast<double>(calls) / static_cast<double>(passes);
    state.counters["calls_per_post"] = likes ? static_cast<double>(calls) / static_cast<double>(likes) : 0;
    state.counters["posts_per_pass"] = static_cast<double>(likes) / static_cast<double>(passes);
    state.SetLabel(native_find ? "native find" : "walk");
    world.reset();
    services() = saved;
}
BENCHMARK(BM_PostStepPass)->Arg(0)->Arg(1);

// The same pass in a WeChat 4.x Moments window of 1,000 new posts (the server's own
// search): the popup out of the tree, read from the screen, or in the tree.
struct Weixin4MomentsDesktop {
    VirtualClock clock;
    Desktop desktop{clock};
    Pid pid = 0;

    explicit Weixin4MomentsDesktop(bool popup_in_tree) {
        desktop.native_find = true;
        nlohmann::json posts = nlohmann::json::array();
        for (int i = 0; i < posts_in_list; ++i)
            posts.push_back({{"nickname", "好友" + std::to_string(i)},
                             {"text", std::to_string(i) + std::string(static_cast<size_t>(20 * (1 + i % 4)), 'x')}});
        const nlohmann::json scenario = {
            {"instances", {{{"image_name", "Weixin.exe"}, {"popup_in_tree", popup_in_tree}, {"moments", posts}}}}};
        build_desktop(desktop, parse_scenario(scenario));
        for (const auto& process : desktop.processes().list())
            if (process.image_name == "Weixin.exe") pid = process.pid;
        desktop.install();
        services().clock = &clock;
        wechat::open_wechat(pid, wechat::controls::weixin4);
        // As a task entry tells it: the instance's version and UI language.
        wechat::weixin4::tell_variant();
        wechat::in_instance(wechat::controls::entry(wechat::controls::FamilyId::Weixin4, "moments_button")).click();
        wechat::instance_moments_window().maximize();
    }
    ~Weixin4MomentsDesktop() { wechat::forget_instance(); }
    size_t likes() { return desktop.instance_report(pid)["likes"].size(); }
};

void BM_Weixin4PostStepPass(benchmark::State& state) {
    const bool popup_in_tree = state.range(0) != 0;
    const Services saved = services();
    use_settings();
    // The action record's database goes to a folder of its own.
    const auto folder = std::filesystem::temp_directory_path() / ("wx_bench_" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);  // no likes recorded by an earlier run
    std::filesystem::create_directories(folder);
    const auto previous_folder = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    auto world = std::make_unique<Weixin4MomentsDesktop>(popup_in_tree);

    std::uint64_t calls = 0;
    std::int64_t passes = 0;
    std::size_t likes = 0;
    for (auto _ : state) {
        if (world->likes() >= posts_in_list - 10) {
            state.PauseTiming();
            likes += world->likes();
            world.reset();
            std::filesystem::remove(folder / "app.db");
            world = std::make_unique<Weixin4MomentsDesktop>(popup_in_tree);
            state.ResumeTiming();
        }
        world->desktop.reset_automation_calls();
        benchmark::DoNotOptimize(tasks::mp_moment::click_moment());
        wechat::uia::wheel_down(1);  // the pointer is over the list, where the step left it
        calls += world->desktop.automation_calls();
        ++passes;
    }
    likes += world->likes();
    state.counters["calls_per_pass"] = static_cast<double>(calls) / static_cast<double>(passes);
    state.counters["calls_per_post"] = likes ? static_cast<double>(calls) / static_cast<double>(likes) : 0;
    state.counters["posts_per_pass"] = static_cast<double>(likes) / static_cast<double>(passes);
    state.SetLabel(popup_in_tree ? "4.x, popup in the tree" : "4.x, popup read from the screen");
    world.reset();
    std::filesystem::current_path(previous_folder);
    std::filesystem::remove_all(folder);
    services() = saved;
}
BENCHMARK(BM_Weixin4PostStepPass)->Arg(0)->Arg(1);

}  // namespace

// A stream onto a file descriptor as it is: written at the descriptor's own offset
// (or its end, when it was opened to append), never opened anew, so that nothing
// written to the same file before is cut off.
class DescriptorBuffer : public std::streambuf {
public:
    explicit DescriptorBuffer(int fd) : fd_(fd) {}

protected:
    int_type overflow(int_type ch) override {
        if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
        const char c = traits_type::to_char_type(ch);
        return xsputn(&c, 1) == 1 ? ch : traits_type::eof();
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        std::streamsize done = 0;
        while (done < count) {
            const ssize_t written = ::write(fd_, text + done, static_cast<size_t>(count - done));
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) break;
            done += written;
        }
        return done;
    }

private:
    int fd_;
};

// The post step writes status lines to the log, which is standard output: the figures
// go to the standard output the bench started with, the log lines to /dev/null.
int main(int argc, char** argv) {
    std::fflush(stdout);
    const int figures_fd = dup(STDOUT_FILENO);
    const int null_fd = open("/dev/null", O_WRONLY);
    if (figures_fd < 0 || null_fd < 0 || dup2(null_fd, STDOUT_FILENO) < 0) return 1;
    close(null_fd);
    DescriptorBuffer figures_buffer(figures_fd);
    std::ostream figures(&figures_buffer);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::ConsoleReporter reporter(benchmark::ConsoleReporter::OO_Tabular);
    reporter.SetOutputStream(&figures);
    reporter.SetErrorStream(&figures);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
