#include "tasks/mp_multi.h"

#include <cctype>
#include <exception>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "app/common.h"
#include "app/g.h"
#include "platform/services.h"
#include "store/db_dict.h"
#include "wechat/helper.h"

namespace tasks::mp_multi {

namespace {

constexpr const char* wechat_key = "SOFTWARE\\Tencent\\WeChat";
constexpr const char* install_path_value = "InstallPath";

// The path of WeChat.exe: the stored setting as it is, else looked up and stored.
// Nothing when the setting is empty and the registry names no install folder.
std::optional<std::string> wechat_executable_path() {
    std::string path = app::setting("wechat_path");
    if (!path.empty()) return path;
    const auto folder = find_wechat_install_path();
    if (!folder) return std::nullopt;
    path = platform::services().files->join(*folder, "WeChat.exe");
    store::db_dict::update("wechat_path", path);
    return path;
}

// A launcher thread's body: one start, no waiting. A failure ends only this launcher;
// the count line on the page shows how many windows came up.
void launch(const std::string& path) {
    try {
        open_wechat(path);
    } catch (const std::exception& failure) {
        app::log_line(fmt::format("Failed to start WeChat from {}: {}", path, failure.what()));
    }
}

}  // namespace

void multi_run() {
    store::db_dict::refresh_snapshot();
    const std::string wechat_count = app::setting("wechat_count");
    app::p(fmt::format("微信多开, 多开数量: [{}]; 注意可能开启数量达不到要求的数量", wechat_count), "i");
    run(wechat_count);
    platform::clock().sleep_for(5);
    const auto count = wechat::get_windows("微信").size();
    app::p(fmt::format("实际多开数量: [{}]; 请依次登录", count), "w");
}

void run(long long count) { run(std::to_string(count)); }

void run(std::string_view count) {
    kill_wechat_processes();
    platform::clock().sleep_for(1);

    const auto path = wechat_executable_path();
    if (path)
        app::log_line(fmt::format("WeChat path: {}", *path));
    else
        app::log_line(
            "WeChat path: none. wechat_path is empty and the registry names no existing install "
            "folder; no WeChat is started");

    const long long copies = app::to_int(count);
    if (!path) return;
    if (const auto why = why_not_started(*path)) {
        app::p(*why, "e");
        return;
    }

    // All launchers start before the first is waited for: the copies come up together.
    std::vector<std::thread> launchers;
    std::exception_ptr start_failure;
    for (long long i = 0; i < copies; ++i) {
        try {
            launchers.emplace_back(launch, *path);
        } catch (const std::exception&) {
            start_failure = std::current_exception();  // no more threads: stop starting
            break;
        }
    }
    // The launchers never wait on the clock, so this join ends without time passing.
    // It is deliberately not marked as a blocked wait: that would let virtual time jump
    // to another thread's wake-up (the splash timer's) while the copies start.
    for (auto& launcher : launchers) launcher.join();
    if (start_failure) std::rethrow_exception(start_failure);
}

std::optional<std::string> why_not_started(const std::string& path) {
    const std::string name = path.substr(path.find_last_of("\\/") + 1);
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower != "wechat.exe")
        return fmt::format("微信路径不是 WeChat.exe, 不启动: {}", path);
    if (!platform::services().files->exists(path))
        return fmt::format("微信路径的文件不存在, 不启动: {}", path);
    return std::nullopt;
}

void kill_wechat_processes() {
    auto& processes = *platform::services().processes;
    for (const auto& process : processes.list()) {
        if (process.image_name.find("WeChat") == std::string::npos) continue;
        app::log_line(fmt::format("Terminating WeChat process with PID {}...", process.pid));
        try {
            processes.terminate(process.pid);  // false: it had ended already, nothing to do
        } catch (const std::exception& failure) {
            app::log_line(fmt::format("WeChat process with PID {} could not be ended: {}",
                                      process.pid, failure.what()));
        }
    }
}

std::optional<std::string> find_wechat_install_path() {
    auto& services = platform::services();
    for (const auto hive : {platform::Hive::LocalMachine, platform::Hive::CurrentUser}) {
        const auto read = services.registry->read_string(hive, wechat_key, install_path_value);
        switch (read.status) {
            case platform::RegistryRead::Status::Missing:
                continue;
            case platform::RegistryRead::Status::Failed:
                app::log_line(fmt::format("Error accessing Windows Registry: {}", read.value));
                continue;
            case platform::RegistryRead::Status::Found:
                if (!read.value.empty() && services.files->exists(read.value)) return read.value;
                continue;
        }
    }
    return std::nullopt;
}

void open_wechat(const std::string& wechat_path) {
    platform::services().processes->start_detached(wechat_path);
}

}  // namespace tasks::mp_multi
