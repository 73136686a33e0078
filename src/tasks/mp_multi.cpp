#include "tasks/mp_multi.h"

#include <exception>
#include <stdexcept>
#include <vector>

#include <fmt/format.h>

#include "core/g.h"
#include "core/log.h"
#include "core/text.h"
#include "platform/services.h"
#include "store/db_dict.h"
#include "wechat/acts.h"
#include "wechat/family.h"
#include "wechat/helper.h"
#include "wechat/launch.h"
#include "wechat/screen_reader.h"

namespace tasks::mp_multi {

namespace {

// The executable to start and whether it still has to be stored in wechat_path.
struct Executable {
    std::string path;
    bool found_now = false;
};

// The image path of a running WeChat 4.x when no 3.x runs: the user's WeChat is 4.x.
std::optional<std::string> running_weixin4_path(const std::vector<wechat::Instance>& running) {
    std::optional<std::string> path;
    for (const auto& instance : running) {
        if (instance.family == &wechat::controls::wechat3) return std::nullopt;
        if (!path && !instance.image_path.empty()) path = instance.image_path;
    }
    return path;
}

// The stored setting as it is; else a running 4.x, the 3.x install's WeChat.exe (3.x is
// preferred when no WeChat runs), or the 4.x install's Weixin.exe. Nothing when none of
// them gives a path.
std::optional<Executable> find_executable(const std::vector<wechat::Instance>& running) {
    std::string path = app::setting("wechat_path");
    if (!path.empty()) return Executable{path, false};
    if (auto weixin4 = running_weixin4_path(running)) return Executable{*weixin4, true};
    for (const auto* family : {&wechat::controls::wechat3, &wechat::controls::weixin4})
        if (auto installed = wechat::launch::launcher(*family)->installed_executable())
            return Executable{*installed, true};
    return std::nullopt;
}

// The file version of the family's running instances, as the first one that tells it
// says it (what the copies to start will be); empty when none tells.
std::string running_version(const std::vector<wechat::Instance>& running, const wechat::controls::Family* family) {
    for (const auto& instance : running)
        if (instance.family == family && !instance.version.empty()) return instance.version;
    return {};
}

// What multi-open ends: every process whose name contains "WeChat" (letter case
// included), and the 4.x instances when 4.x is what it starts.
bool is_to_end(const std::string& image_name, bool weixin4) {
    return image_name.find(wechat::controls::process_name_mark) != std::string::npos ||
           (weixin4 && wechat::family_of_image(image_name) == &wechat::controls::weixin4);
}

}  // namespace

void multi_run() {
    store::db_dict::refresh_snapshot();
    wechat::screen_reader::apply_setting();  // before WeChat starts: it reads the flag then
    const std::string wechat_count = app::setting("wechat_count");
    app::p(fmt::format("微信多开, 多开数量: [{}]; 注意可能开启数量达不到要求的数量", wechat_count), "i");
    const auto* family = run(wechat_count);
    // Nothing was started (no executable, or one refused, each said in its own line):
    // no windows to wait for, and no count that reads as if the start had gone ahead.
    if (!family) return;
    platform::clock().sleep_for(5);
    // 4.x's sign-in window is not known by its title: its instances count by their name.
    const auto count = family == &wechat::controls::weixin4 ? running_instances(*family)
                                                            : wechat::get_windows(wechat::controls::window_title).size();
    app::p(fmt::format("实际多开数量: [{}]; 请依次登录", count), "w");
}

const wechat::controls::Family* run(long long count) { return run(std::to_string(count)); }

namespace {

// A check that failed before anything was ended: its line says so.
const wechat::controls::Family* refuse(const std::string& why) {
    app::p(fmt::format("{}, {}", why, nothing_closed), "e");
    return nullptr;
}

}  // namespace

const wechat::controls::Family* run(std::string_view count) {
    // Everything is checked before the first WeChat is ended: a check that fails leaves
    // every running WeChat (and the user's signed-in accounts) as it was.
    const auto running = wechat::list_instances();
    const auto executable = find_executable(running);
    const auto path = executable ? std::optional<std::string>(executable->path) : std::nullopt;
    if (path)
        app::log_line(fmt::format("WeChat path: {}", *path));
    else
        app::log_line(
            "WeChat path: none. wechat_path is empty and the registry names no existing install "
            "folder; no WeChat is started");

    long long copies = 0;
    try {
        copies = app::to_int(count);
    } catch (const std::exception& failure) {
        app::p(fmt::format("多开数量 [{}] 不是整数, 未启动微信, {}", count, nothing_closed), "e");
        throw;
    }
    if (copies > max_copies) {
        const std::string why =
            fmt::format("多开数量 [{}] 超过上限, 最多多开 {} 个, 未启动微信, {}", copies, max_copies, nothing_closed);
        app::p(why, "e");
        throw std::invalid_argument(why);
    }
    // None to start would only end the running ones.
    if (copies < 1) return refuse(fmt::format("多开数量 [{}] 至少为 1, 未启动微信", copies));
    if (!path) return refuse(no_executable_line);
    if (const auto why = why_not_started(*path)) return refuse(*why);
    const auto* family = wechat::family_of_executable(*path);
    if (executable->found_now) store::db_dict::update("wechat_path", *path);

    kill_wechat_processes(family == &wechat::controls::weixin4);
    platform::clock().sleep_for(1);
    wechat::launch::launcher(*family)->start_copies(*path, copies, running_version(running, family));
    return family;
}

size_t wechats_to_end() {
    const auto running = wechat::list_instances();
    const auto executable = find_executable(running);
    const bool weixin4 =
        executable && wechat::family_of_executable(executable->path) == &wechat::controls::weixin4;
    size_t count = 0;
    for (const auto& process : platform::services().processes->list())
        count += is_to_end(process.image_name, weixin4);
    return count;
}

std::optional<std::string> why_not_started(const std::string& path) {
    if (!wechat::family_of_executable(path))
        return fmt::format("微信路径不是 WeChat.exe 或 Weixin.exe, 不启动: {}", path);
    auto& files = *platform::services().files;
    if (!files.exists(path)) return fmt::format("微信路径的文件不存在, 不启动: {}", path);
    // Run as administrator, this program would start WeChat as administrator too: only a
    // WeChat that the user's unelevated programs cannot have replaced, nor put a DLL
    // beside (wechat_path itself lives in app.db, which they can write).
    const auto separator = path.find_last_of("\\/");
    const std::string folder = separator == std::string::npos ? std::string() : path.substr(0, separator);
    if (files.changeable_by_less_privileged(path) || (!folder.empty() && files.changeable_by_less_privileged(folder)))
        return fmt::format(
            "本程序以管理员身份运行, 不启动非管理员程序也能改动的微信: {} "
            "(请把微信安装到 Program Files 下, 或不以管理员身份运行本程序)",
            path);
    return std::nullopt;
}

size_t running_instances(const wechat::controls::Family& family) {
    size_t count = 0;
    for (const auto& instance : wechat::list_instances()) count += instance.family == &family;
    return count;
}

void kill_wechat_processes(bool weixin4) {
    auto& processes = *platform::services().processes;
    for (const auto& process : processes.list()) {
        if (!is_to_end(process.image_name, weixin4)) continue;
        app::log_line(fmt::format("Terminating WeChat process with PID {}...", process.pid));
        try {
            wechat::acts::end_process(process.pid, process.image_name);  // false: it had ended already
        } catch (const std::exception& failure) {
            app::log_line(fmt::format("WeChat process with PID {} could not be ended: {}",
                                      process.pid, failure.what()));
        }
    }
}

void open_wechat(const std::string& wechat_path) {
    platform::services().processes->start_detached(wechat_path);
}

}  // namespace tasks::mp_multi
