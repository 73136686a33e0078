#include "platform/system_checks.h"

#include <windows.h>

#include "platform/win32/desktop.h"
#include "platform/win32/uia_automation.h"

namespace platform {

namespace {

using win32::Apartment;

// The version as the system tells it, not as a manifest-less compatibility shim would
// (https://learn.microsoft.com/windows-hardware/drivers/ddi/wdm/nf-wdm-rtlgetversion).
Check windows_version() {
    Check check{"Windows"};
    using GetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    auto* get = reinterpret_cast<GetVersion>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
    if (!get || get(&info) != 0) {
        check.summary = "version unknown";
        return check;
    }
    check.summary = std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion) + "." +
                    std::to_string(info.dwBuildNumber);
    check.details = {{"major", info.dwMajorVersion}, {"minor", info.dwMinorVersion}, {"build", info.dwBuildNumber}};
    return check;
}

// The manifest asks for per-monitor awareness, so that UI Automation's rectangles and
// SendInput's coordinates are the same physical pixels
// (https://learn.microsoft.com/windows/win32/hidpi/dpi-awareness-context).
Check dpi_awareness() {
    Check check{"DPI awareness"};
    const DPI_AWARENESS awareness = GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext());
    switch (awareness) {
        case DPI_AWARENESS_PER_MONITOR_AWARE: check.summary = "per monitor"; break;
        case DPI_AWARENESS_SYSTEM_AWARE: check.summary = "system"; break;
        case DPI_AWARENESS_UNAWARE: check.summary = "unaware"; break;
        default: check.summary = "unknown"; break;
    }
    check.ok = awareness == DPI_AWARENESS_PER_MONITOR_AWARE;
    check.details = {{"awareness", check.summary}, {"system_dpi", GetDpiForSystem()}};
    return check;
}

// The runtime's version where its installer records it: the "pv" value of its client
// key, per machine (32-bit view) or per user
// (https://learn.microsoft.com/microsoft-edge/webview2/concepts/distribution#detect-if-a-webview2-runtime-is-already-installed).
// Only the program's own window needs it: on the simulated desktop its absence is
// reported without failing the check of the WeChat side.
Check webview2_runtime(bool real_desktop) {
    Check check{"WebView2 runtime"};
    const std::string key = "SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
    std::string version;
    for (Hive hive : {Hive::LocalMachine, Hive::CurrentUser}) {
        const auto read = win32::registry().read_string(hive, key, "pv");
        if (read.status == RegistryRead::Status::Found && !read.value.empty() && read.value != "0.0.0.0") {
            version = read.value;
            break;
        }
    }
    check.ok = !version.empty() || !real_desktop;
    check.summary = !version.empty() ? version : "not installed (the program offers its installer at start)";
    check.details = {{"version", version}};
    return check;
}

// The thread that runs the self-check is the one that becomes the window thread: it
// must still be free for the window toolkit's STA.
Check apartments(bool real_desktop) {
    Check check{"COM apartments"};
    const Apartment window = win32::current_apartment();
    const bool window_free = window == Apartment::None || window == Apartment::ImplicitMultiThreaded ||
                             window == Apartment::SingleThreaded || window == Apartment::MainSingleThreaded;
    std::string automation = "not started (simulated desktop)";
    bool automation_ok = true;
    if (real_desktop) {
        try {
            const Apartment kind = win32::automation().apartment();
            automation = win32::apartment_name(kind);
            automation_ok = kind == Apartment::MultiThreaded;
        } catch (const std::exception& failure) {
            automation = std::string("cannot start: ") + failure.what();
            automation_ok = false;
        }
    }
    check.ok = window_free && automation_ok;
    check.summary = std::string("window thread ") + win32::apartment_name(window) + ", UI Automation " + automation;
    check.details = {{"window_thread", win32::apartment_name(window)}, {"automation_thread", automation}};
    return check;
}

Check ui_automation(bool real_desktop) {
    Check check{"UI Automation"};
    if (!real_desktop) {
        check.summary = "simulated desktop";
        return check;
    }
    try {
        auto& automation = win32::automation();
        automation.root();
        const auto& timeouts = automation.timeouts();
        check.summary = automation.timeouts_set() ? "CUIAutomation8, provider timeouts set" : "CUIAutomation, no timeouts";
        check.details = {{"timeouts_set", automation.timeouts_set()},
                         {"connection_ms", timeouts.connection_ms},
                         {"transaction_ms", timeouts.transaction_ms}};
    } catch (const std::exception& failure) {
        check.ok = false;
        check.summary = std::string("not available: ") + failure.what();
    }
    return check;
}

}  // namespace

std::vector<Check> system_checks(bool real_desktop) {
    return {windows_version(), dpi_awareness(), apartments(real_desktop), webview2_runtime(real_desktop),
            ui_automation(real_desktop)};
}

}  // namespace platform
