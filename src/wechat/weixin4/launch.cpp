// How WeChat 4.x is started several times: one copy after another.
#include "wechat/weixin4/launch.h"

#include <set>

#include <fmt/format.h>

#include "core/log.h"
#include "platform/services.h"
#include "wechat/family.h"

namespace wechat::weixin4 {

namespace {

using launch::sign_in_window_wait_seconds;
using launch::start_one;
using launch::version_older;

// WeChat 4.x: from 4.1.12 on reported to have no single-instance lock, so the copies
// start one after another, each once the one before shows its sign-in window; an older
// 4.x runs once only.
class Weixin4 final : public launch::Launcher {
public:
    // Weixin.exe in the folder that 4.x's registry key names, when it is there.
    std::optional<std::string> installed_executable() override {
        const auto& family = controls::weixin4;
        auto& services = platform::services();
        const auto read = services.registry->read_string(platform::Hive::CurrentUser, family.registry_key,
                                                         family.registry_value);
        if (read.status != platform::RegistryRead::Status::Found || read.value.empty()) return std::nullopt;
        const auto path = services.files->join(read.value, family.executable);
        if (!services.files->exists(path)) return std::nullopt;
        return path;
    }

    void start_copies(const std::string& path, long long count, const std::string& version) override {
        const char* several_from = controls::weixin4.several_copies_from;
        if (count > 1 && !version.empty() && several_from && version_older(version, several_from)) {
            app::p(fmt::format("微信 {} 早于 {}, 不能同时打开多个, 只启动一个", version, several_from), "w");
            count = 1;
        }
        for (long long i = 0; i < count; ++i) {
            const auto before = running_pids();
            start_one(path);
            if (i + 1 < count && !wait_for_new_window(before))
                app::log_line(fmt::format("WeChat started from {} shows no window after {} s; starting the next",
                                          path, sign_in_window_wait_seconds));
        }
    }

private:
    static std::set<platform::Pid> running_pids() {
        std::set<platform::Pid> pids;
        for (const auto& instance : list_instances())
            if (instance.family == &controls::weixin4) pids.insert(instance.pid);
        return pids;
    }

    // Waits until an instance that was not running before shows a window of the
    // family's class (its sign-in window); false when none does in time.
    static bool wait_for_new_window(const std::set<platform::Pid>& before) {
        auto& clock = platform::clock();
        const double deadline = clock.now() + sign_in_window_wait_seconds;
        for (;;) {
            for (const auto pid : running_pids()) {
                if (before.count(pid)) continue;
                for (const auto& window : platform::services().windows->list())
                    if (window.owner_pid == pid && window.visible &&
                        window.class_name == controls::weixin4.main_window_class)
                        return true;
            }
            if (clock.now() >= deadline) return false;
            clock.sleep_for(0.5);
        }
    }
};

}  // namespace

std::unique_ptr<launch::Launcher> launcher() { return std::make_unique<Weixin4>(); }

}  // namespace wechat::weixin4
