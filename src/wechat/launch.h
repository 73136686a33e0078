// How another copy of WeChat starts, one implementation per family: where the family's
// executable is installed, and how several copies of it are started.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "wechat/controls.h"

namespace wechat::launch {

class Launcher {
public:
    virtual ~Launcher() = default;
    // The family's executable as its install records it in the registry; nothing when
    // the record is missing or names no existing file.
    virtual std::optional<std::string> installed_executable() = 0;
    // Starts count copies of the executable at path, whose file version is version
    // (empty: not known), as the family lets several copies run; returns when they are
    // started. A copy that cannot be started is logged and the others go on.
    virtual void start_copies(const std::string& path, long long count, const std::string& version) = 0;
};

// The family's launcher (the family folders' own, through families.cpp).
std::unique_ptr<Launcher> launcher(const controls::Family& family);

// Starts one copy of the executable at path, detached; a failure is in the log.
void start_one(const std::string& path);

// Whether the dotted version a ("4.1.9.57") is older than b ("4.1.12"), part by part as
// numbers; a missing part counts as 0.
bool version_older(const std::string& a, const std::string& b);

// How long a 4.x copy is given to show its sign-in window before the next one starts.
inline constexpr double sign_in_window_wait_seconds = 30;

}  // namespace wechat::launch
