#include "platform/system_checks.h"

#include <sys/utsname.h>

namespace platform {

std::vector<Check> system_checks(bool) {
    Check system{"system"};
    utsname name{};
    if (uname(&name) == 0) {
        system.summary = std::string(name.sysname) + " " + name.release + " " + name.machine;
        system.details = {{"sysname", name.sysname}, {"release", name.release}, {"machine", name.machine}};
    } else {
        system.summary = "unknown";
    }
    system.summary += " (WeChat for Windows is not here: the simulated desktop stands in)";
    return {system};
}

}  // namespace platform
