#include "app/rehearse.h"

#include <stdexcept>

#include <fmt/format.h>

#include "core/g.h"
#include "core/log.h"
#include "tasks/mp_contract.h"
#include "tasks/mp_moment.h"
#include "wechat/acts.h"
#include "wechat/helper.h"

namespace app::rehearse {

bool rehearsable(const std::string& task) { return task == "moment_run" || task == "contract_run"; }

nlohmann::json run(const std::string& task) {
    if (!rehearsable(task)) throw std::invalid_argument("rehearse(): no rehearsal of '" + task + "'");
    p(fmt::format("预演 开始 ({}): 只指出位置, 不点赞, 不评论, 不发送任何消息", task), "i");
    const std::string items = std::to_string(items_per_instance);
    // The few items and no long waits, for this task alone: nothing is written.
    const SettingsAside aside({{"moment_num", items},
                               {"contract_num", items},
                               {"moment_delay_time", "0"},
                               {"contract_delay_time", "0"}});
    const wechat::acts::Rehearsal on;
    try {
        if (task == "moment_run")
            tasks::mp_moment::moment_run();
        else
            tasks::mp_contract::contract_run();
    } catch (const wechat::TaskAbort&) {
        // The end of the contact list ends the walk as it ends a run; a stop, or an error
        // that left running raised, ends the rehearsal as it ends the task.
        if (g().running || g().stop_requested) throw;
    }
    g().running = false;
    const auto steps = wechat::acts::end();
    int found = 0;
    for (const auto& step : steps) found += step.found;
    const int not_found = static_cast<int>(steps.size()) - found;
    p(fmt::format("预演 结束: 找到 [{}] 处, 没有找到 [{}] 处", found, not_found), not_found ? "w" : "i");
    return {{"task", task}, {"steps", wechat::acts::to_json(steps)}, {"found", found}, {"not_found", not_found}};
}

}  // namespace app::rehearse
