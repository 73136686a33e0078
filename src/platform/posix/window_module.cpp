#include "platform/posix/window_module.h"

#include <dlfcn.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "platform/timeline.h"

namespace platform::posix {

namespace {

bool named(const char* variable) {
    const char* value = std::getenv(variable);
    return value && *value;
}

std::string last_dl_error() {
    const char* error = dlerror();
    return error ? error : "unknown error";
}

}  // namespace

std::optional<wx_window_module_desktop> open_window_module(const std::filesystem::path& module) {
    if (!named("DISPLAY") && !named("WAYLAND_DISPLAY")) return std::nullopt;
    const std::string where = "the window module " + module.string();
    // Every symbol bound at once: a module built against another program fails here, with
    // the missing name, rather than at its first call. The handle is never closed, since
    // the toolkit lives as long as the process.
    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) throw std::runtime_error(where + " cannot be loaded: " + last_dl_error());
    timeline::mark("window module loaded");
    using Open = decltype(&wx_window_module_open);
    const auto open = reinterpret_cast<Open>(dlsym(handle, "wx_window_module_open"));
    if (!open) throw std::runtime_error(where + " is not this program's window module: " + last_dl_error());
    wx_window_module_desktop desktop{};
    char error[512] = "";
    const int opened = open(&desktop, error, sizeof error);
    if (opened < 0) throw std::runtime_error(where + " cannot open the desktop: " + error);
    if (opened == 0) return std::nullopt;
    return desktop;
}

}  // namespace platform::posix
