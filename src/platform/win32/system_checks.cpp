#include "platform/system_checks.h"

#include <windows.h>

#include "platform/win32/desktop.h"
#include "platform/win32/system_dlls.h"
#include "platform/win32/text.h"
#include "platform/win32/uia_automation.h"
#include "platform/win32/webview2_loader.h"

namespace platform {

namespace {

using win32::Apartment;
using Json = nlohmann::json;

// The version as the system tells it, not as a manifest-less compatibility shim would
// (https://learn.microsoft.com/windows-hardware/drivers/ddi/wdm/nf-wdm-rtlgetversion).
Check windows_version() {
    Check check{"Windows"};
    const auto info = win32::windows_version();
    if (!info) {
        check.summary = "version unknown";
        return check;
    }
    check.summary = std::to_string(info->major) + "." + std::to_string(info->minor) + "." +
                    std::to_string(info->build);
    check.ok = !win32::windows_too_old();
    if (!check.ok) check.summary += std::string(": older than ") + win32::minimum_windows_name + ", the oldest the program runs on";
    check.details = {{"major", info->major}, {"minor", info->minor}, {"build", info->build}};
    return check;
}

// The manifest asks for per-monitor awareness, so that UI Automation's rectangles and
// SendInput's coordinates are the same physical pixels
// (https://learn.microsoft.com/windows/win32/hidpi/dpi-awareness-context).
Check dpi_awareness() {
    Check check{"DPI awareness"};
    const DPI_AWARENESS awareness = win32::thread_dpi_awareness().value_or(DPI_AWARENESS_INVALID);
    switch (awareness) {
        case DPI_AWARENESS_PER_MONITOR_AWARE: check.summary = "per monitor"; break;
        case DPI_AWARENESS_SYSTEM_AWARE: check.summary = "system"; break;
        case DPI_AWARENESS_UNAWARE: check.summary = "unaware"; break;
        default: check.summary = "unknown"; break;
    }
    check.ok = awareness == DPI_AWARENESS_PER_MONITOR_AWARE;
    check.details = {{"awareness", check.summary}, {"system_dpi", win32::dpi_for_system()}};
    return check;
}

// The runtime the window will use, found as the window toolkit finds it
// (webview2_loader.h): the SDK's loader beside main.exe, or an installed runtime. Only
// the program's own window needs it: on the simulated desktop its absence is reported
// without failing the check of the WeChat side.
Check webview2_runtime(bool real_desktop) {
    Check check{"WebView2 runtime"};
    try {
        check.summary = win32::find_environment_entry().description;
    } catch (const std::exception& failure) {
        check.ok = !real_desktop;
        check.summary = std::string("not usable (the program offers its installer at start): ") + failure.what();
    }
    Json registered = Json::array();
    for (const auto& runtime : win32::registered_runtimes())
        registered.push_back({{"channel", win32::channel_name(runtime.channel)},
                              {"version", runtime.version},
                              {"per_user", runtime.per_user},
                              {"folder", win32::narrow(runtime.folder.wstring())}});
    check.details = {{"registered", registered}};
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
