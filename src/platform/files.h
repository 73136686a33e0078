#pragma once

#include <string>

namespace platform {

// Files as the WeChat side sees them (Windows paths on the simulated desktop).
class Files {
public:
    virtual ~Files() = default;
    // Whether a path names an existing file or folder, as the target system sees it.
    virtual bool exists(const std::string& path) = 0;
    // Joins a folder and a file name with the target system's separator.
    virtual std::string join(const std::string& folder, const std::string& name) = 0;
    // Whether programs with fewer rights than this one could change what is at the path
    // (this program runs as administrator, and the path is not out of reach of the
    // user's unelevated programs, as Program Files is). False where the system keeps no
    // such boundary.
    virtual bool changeable_by_less_privileged(const std::string& path) {
        (void)path;
        return false;
    }
};

}  // namespace platform
