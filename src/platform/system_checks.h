// The self-check's look at the system the program runs on: what only the platform can
// tell (its version, DPI awareness, COM apartments, the web view runtime, UI Automation).
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace platform {

struct Check {
    explicit Check(std::string check_name, bool passed = true, std::string text = {})
        : name(std::move(check_name)), ok(passed), summary(std::move(text)) {}
    std::string name;
    bool ok = true;
    std::string summary;  // the rest of the check's one line
    nlohmann::json details = nlohmann::json::object();
};

// real_desktop: the WeChat side is the real desktop (UI Automation is then started and
// checked), not the simulated one.
std::vector<Check> system_checks(bool real_desktop);

}  // namespace platform
