#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

using Pid = std::uint32_t;

struct ProcessEntry {
    Pid pid = 0;
    std::string image_name;  // "WeChat.exe"
};

// A process's mandatory integrity level, as the relative id of its label: 0x2000 medium
// (an ordinary program), 0x3000 high (run as administrator), 0x4000 system. Input of a
// program never reaches a program of higher integrity.
using IntegrityLevel = std::uint32_t;
inline constexpr IntegrityLevel integrity_medium = 0x2000;
inline constexpr IntegrityLevel integrity_high = 0x3000;

// What the self-check reports of a process; each part empty where it cannot be read.
struct ProcessDetails {
    std::string image_path;
    std::string file_version;  // of the image file, "3.9.12.51"
    int bits = 0;              // 32 or 64
    std::optional<IntegrityLevel> integrity;
    // The integrity above is not read from the process but inferred from a probe of its
    // windows: our own when a message reaches them, one level above ours when UIPI
    // refuses it. Nothing when neither the token nor a probe could tell.
    bool integrity_probed = false;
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
    // This program's own process: its windows are the program's, whatever its image is
    // called (a renamed or second copy of main.exe is another program).
    virtual Pid own_pid() = 0;

    // Systems without integrity levels and such details answer nothing.
    virtual ProcessDetails details(Pid pid) {
        (void)pid;
        return {};
    }
    virtual std::optional<IntegrityLevel> own_integrity() { return std::nullopt; }
};

}  // namespace platform
