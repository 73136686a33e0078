#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

using Pid = std::uint32_t;

struct ProcessEntry {
    Pid pid = 0;
    std::string image_name;  // "WeChat.exe"
};

class Processes {
public:
    virtual ~Processes() = default;
    // In ascending order of process id.
    virtual std::vector<ProcessEntry> list() = 0;
    // Ends a process without waiting for it to be gone (it may still be listed for a
    // moment). False when it had already ended; throws when it refuses.
    virtual bool terminate(Pid pid) = 0;
    // Starts an executable directly (no shell) with no arguments; does not wait.
    // Throws when it cannot be started.
    virtual void start_detached(const std::string& path) = 0;
    // Starts an executable with no arguments and waits for its exit code.
    virtual int start_and_wait(const std::string& path) = 0;
};

}  // namespace platform
