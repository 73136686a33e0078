// How WeChat 3.x is started several times: every copy at once.
#include "wechat/wechat3/launch.h"

#include <exception>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/log.h"
#include "platform/services.h"

namespace wechat::wechat3 {

namespace {

using launch::start_one;

// WeChat 3.x: every copy at once, one launcher thread each, as its single-instance check
// lets copies through that start together.
class WeChat3 final : public launch::Launcher {
public:
    std::optional<std::string> installed_executable() override {
        const auto folder = install_folder();
        if (!folder) return std::nullopt;
        return platform::services().files->join(*folder, controls::wechat3.executable);
    }

    void start_copies(const std::string& path, long long count, const std::string&) override {
        // All launchers start before the first is waited for: the copies come up together.
        std::vector<std::thread> launchers;
        std::exception_ptr start_failure;
        for (long long i = 0; i < count; ++i) {
            try {
                launchers.emplace_back(start_one, path);
            } catch (const std::exception&) {
                start_failure = std::current_exception();  // no more threads: stop starting
                break;
            }
        }
        // The launchers never wait on the clock, so this join ends without time passing.
        // It is deliberately not marked as a blocked wait: that would let virtual time
        // jump to another thread's wake-up (the splash timer's) while the copies start.
        for (auto& launcher : launchers) launcher.join();
        if (start_failure) std::rethrow_exception(start_failure);
    }
};

}  // namespace

std::optional<std::string> install_folder() {
    auto& services = platform::services();
    const auto& family = controls::wechat3;
    for (const auto hive : {platform::Hive::LocalMachine, platform::Hive::CurrentUser}) {
        const auto read = services.registry->read_string(hive, family.registry_key, family.registry_value);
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

std::unique_ptr<launch::Launcher> launcher() { return std::make_unique<WeChat3>(); }

}  // namespace wechat::wechat3
