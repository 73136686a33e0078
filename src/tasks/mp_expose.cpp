#include "tasks/mp_expose.h"

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/g.h"
#include "core/log.h"
#include "core/pause.h"
#include "core/text.h"
#include "platform/services.h"
#include "platform/text.h"
#include "wechat/acts.h"
#include "wechat/family.h"
#include "wechat/helper.h"

namespace tasks::mp_expose {

namespace {

using wechat::is_exit;

constexpr const char* narrator_image = "narrator.exe";
constexpr double start_wait = 3;   // for Narrator, and for WeChat to end
constexpr double wechat_start_wait = 5;

// Narrator's place: %WINDIR%\System32\Narrator.exe ("Narrator", Windows' own tool).
std::string narrator_path() {
    const char* windir = std::getenv("WINDIR");
    return std::string(windir && *windir ? windir : "C:\\Windows") + "\\System32\\Narrator.exe";
}

std::set<platform::Pid> narrator_pids() {
    std::set<platform::Pid> pids;
    for (const auto& process : platform::services().processes->list())
        if (platform::ascii_lower(process.image_name) == narrator_image) pids.insert(process.pid);
    return pids;
}

// Ends the Narrator processes this task started, however the task ends.
struct NarratorRuns {
    std::set<platform::Pid> before = narrator_pids();
    ~NarratorRuns() {
        try {
            for (const auto pid : narrator_pids())
                if (!before.count(pid)) platform::services().processes->terminate(pid);
        } catch (...) {
            app::trace_current("expose_tree");
        }
    }
};

std::vector<wechat::Instance> blocked_instances() {
    std::vector<wechat::Instance> blocked;
    for (const auto& instance : wechat::list_instances())
        if (instance.family == &wechat::controls::weixin4 &&
            wechat::check_tree(instance).state == wechat::TreeState::Blocked)
            blocked.push_back(instance);
    return blocked;
}

void countdown() {
    for (int left = reader_seconds; left > 0; left -= countdown_step) {
        is_exit();
        app::js_from_py_json("expose_countdown", {{"seconds", left}});
        if (left % 60 == 0) app::p(fmt::format("请保持讲述人运行并登录微信, 还剩 [{}] 秒 (按停止键可中止)", left), "i");
        app::stoppable_sleep(countdown_step);
    }
    is_exit();
    app::js_from_py_json("expose_countdown", {{"seconds", 0}});
}

}  // namespace

nlohmann::json expose_tree() {
    app::p("微信 4.x 控件树 开放 开始", "i");
    wechat::start_stop_watcher();
    const auto blocked = blocked_instances();
    if (blocked.empty()) {
        app::p("没有控件树被隐藏的微信 4.x, 不需要处理", "w");
        app::g().running = false;
        return {{"worked", false}, {"instances", nlohmann::json::array()}};
    }

    const NarratorRuns narrator;
    app::p("启动讲述人 (Narrator)", "i");
    platform::services().processes->start_detached(narrator_path());
    app::stoppable_sleep(start_wait);
    is_exit();

    std::set<std::string> paths;
    for (const auto& instance : blocked) {
        app::p(fmt::format("重新启动微信 4.x (版本 {})", instance.version), "i");
        wechat::acts::end_process(instance.pid, instance.image_name);
        paths.insert(instance.image_path);
    }
    app::stoppable_sleep(start_wait);
    for (const auto& path : paths) {
        if (path.empty()) continue;
        platform::services().processes->start_detached(path);
    }
    app::stoppable_sleep(wechat_start_wait);
    app::p("请现在用手机扫码登录微信, 登录后不要操作, 等待倒计时结束", "w");
    countdown();

    // Narrator ends before the tree is looked at: what counts is whether it stays open.
    for (const auto pid : narrator_pids())
        if (!narrator.before.count(pid)) platform::services().processes->terminate(pid);
    app::p("已关闭讲述人, 重新检查控件树", "i");
    app::stoppable_sleep(start_wait);

    nlohmann::json instances = nlohmann::json::array();
    bool worked = true;
    int found = 0;
    for (const auto& instance : wechat::list_instances()) {
        if (instance.family != &wechat::controls::weixin4 || !paths.count(instance.image_path)) continue;
        const auto state = wechat::check_tree(instance).state;
        ++found;
        worked = worked && state == wechat::TreeState::Exposed;
        instances.push_back({{"pid", instance.pid}, {"version", instance.version}, {"tree", wechat::tree_state_name(state)}});
    }
    worked = worked && found > 0;
    if (worked)
        app::p("成功: 微信 4.x 的控件树现在可以读取, 可以开始任务了", "i");
    else
        app::p("没有成功: 微信 4.x 的控件树仍然无法读取 (或者微信没有登录). 这个账号的微信可能根本不开放控件树, "
               "本程序不会修改或注入微信",
               "e");
    app::g().running = false;
    app::p("任务结束", "w");
    return {{"worked", worked}, {"instances", instances}};
}

}  // namespace tasks::mp_expose
