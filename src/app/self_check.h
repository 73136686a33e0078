// The self-check: what a first run on a new machine (and a run after every WeChat update)
// tells us. One line per check on standard output, the details as JSON in a file, exit
// code 0 when every check passes. It clicks nothing unless asked to open the views.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace app::self_check {

struct Options {
    std::filesystem::path report = "self-check.json";
    bool open_views = false;    // --self-check-open: also open the contacts view and Moments
    bool real_desktop = false;  // the WeChat side is the real desktop
    // What reading controls.json refused, a line each (shown as the check of the file).
    std::vector<std::string> controls_file_lines = {};
};

// On the platform services in place. Returns the exit code.
int run(const Options& options);

}  // namespace app::self_check
