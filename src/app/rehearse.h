// The rehearsal: a task's flow on the real instances, over the first few posts or
// contacts and with short pauses, that stops at every irreversible act and points,
// captures and reports there instead (wechat/acts.h). It writes no row of the action
// record and changes no setting.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace app::rehearse {

// The tasks a rehearsal runs.
bool rehearsable(const std::string& task);
// Runs the task ("moment_run" or "contract_run") as a rehearsal; its result:
// {"task", "steps": [{"step", "found", "looked_for", "key", "target", "capture",
// "correct" (the key, for a step not found)}], "found": n, "not_found": n}. A stop ends
// it by the task abort, as it ends the task.
nlohmann::json run(const std::string& task);

// How many posts or contacts of each instance a rehearsal goes through.
inline constexpr int items_per_instance = 3;

}  // namespace app::rehearse
