#include <windows.h>

#include "platform/win32/desktop.h"
#include "platform/win32/elevation.h"
#include "platform/win32/text.h"

namespace platform::win32 {

bool Win32Files::exists(const std::string& path) {
    return !path.empty() && GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string Win32Files::join(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    const char last = folder.back();
    return last == '\\' || last == '/' ? folder + name : folder + "\\" + name;
}

bool Win32Files::changeable_by_less_privileged(const std::string& path) {
    return elevated_apart_from_the_user() && !only_administrators_can_change(widen(path));
}

Win32Files& files() {
    static auto* instance = new Win32Files();
    return *instance;
}

}  // namespace platform::win32
