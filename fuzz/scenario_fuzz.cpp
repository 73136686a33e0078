// A scenario file is read from the command line (--sim-scenario): any bytes must give
// a desktop or a ScenarioError naming what is wrong, never a crash, a hang or another
// kind of failure; a scenario that reads must also build its desktop.
#include <cstddef>
#include <cstdint>

#include "platform/clock.h"
#include "platform/sim/wechat.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto document = nlohmann::json::parse(data, data + size, nullptr, /*allow_exceptions=*/false);
    if (document.is_discarded()) return 0;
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
