// A scenario file is read from the command line (--sim-scenario): any bytes must give
// a desktop or a ScenarioError naming what is wrong, never a crash, a hang or another
// kind of failure; a scenario that reads must also build its desktop.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/clock.h"
#include "platform/json_limits.h"
#include "platform/sim/wechat.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    nlohmann::json document;
    try {
        document = platform::parse_outside_json<nlohmann::json>(
            std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const platform::JsonInputError&) {
        return 0;
    }
    platform::sim::Scenario scenario;
    try {
        scenario = platform::sim::parse_scenario(document);
    } catch (const platform::sim::ScenarioError&) {
        return 0;
    }
    platform::VirtualClock clock;
    platform::sim::Desktop desktop(clock);
    platform::sim::build_desktop(desktop, scenario);
    (void)platform::sim::scenario_report(desktop);
    return 0;
}
