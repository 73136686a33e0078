#include "platform/sim/wechat.h"

#include <fstream>

namespace platform::sim {

// Placeholders until the WeChat model and the scenario files land: an empty desktop.
Scenario parse_scenario(const nlohmann::json& json) {
    Scenario scenario;
    scenario.source = json;
    return scenario;
}
Scenario load_scenario_file(const std::filesystem::path& path) {
    std::ifstream in(path);
    if (!in) throw ScenarioError("cannot read the scenario file " + path.string());
    return parse_scenario(nlohmann::json::parse(in));
}
Scenario builtin_scenario() { return {}; }
void build_desktop(Desktop&, const Scenario&) {}
void write_report(Desktop& desktop, const std::filesystem::path& path) {
    std::ofstream(path) << desktop.report().dump(2) << '\n';
}
WeChatInstance* wechat_instance(Desktop& desktop, Pid pid) {
    auto* process = desktop.process(pid);
    return process ? static_cast<WeChatInstance*>(process->model.get()) : nullptr;
}

}  // namespace platform::sim
