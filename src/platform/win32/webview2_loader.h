// How the program reaches the Microsoft Edge WebView2 runtime: through the SDK's
// WebView2Loader.dll when it lies beside main.exe, else by itself, as that loader does:
// it honours Microsoft's overrides of where the runtime is and of the channel order,
// finds the installed Evergreen runtime (or an Edge Beta, Dev or Canary) where its
// installer registered it, loads the runtime's own client DLL from the runtime's version
// folder and creates the environment through it. No Microsoft DLL needs to ship with the
// program.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/win32/webview2_api.h"

namespace platform::win32 {

// Where a runtime comes from: the Evergreen WebView2 runtime or a preview channel of
// Microsoft Edge, which carries the same client DLL.
enum class Channel { Stable, Beta, Dev, Canary };
const char* channel_name(Channel channel);

// One runtime as its installer registered it.
struct RegisteredRuntime {
    std::string version;  // "120.0.2210.91"
    bool per_user = false;
    std::filesystem::path folder;  // its version folder
    Channel channel = Channel::Stable;
};

// What the search for a runtime reads. system_runtime_search() reads the system's; a
// test gives its own registry, environment and folders.
struct RuntimeSearch {
    Registry* registry = nullptr;
    std::function<std::optional<std::string>(const char* name)> environment;  // UTF-8, nothing when unset
    // The folder under which a channel's installer puts it: the local application data
    // per user, Program Files (x86) per machine.
    std::function<std::filesystem::path(bool per_user)> install_base;
    std::filesystem::path executable_dir;  // main.exe's folder
    std::string executable_name;           // "main.exe", the policies' value name
    // Run as administrator with the user's other programs kept apart (elevation.h), and
    // whether only administrators can change a path: a loader the user's programs could
    // have put beside main.exe is not taken then.
    bool elevated = false;
    std::function<bool(const std::filesystem::path&)> only_administrators_can_change;
};
RuntimeSearch system_runtime_search();

// Microsoft's overrides of the search, as CreateCoreWebView2EnvironmentWithOptions
// documents them: the environment variables WEBVIEW2_BROWSER_EXECUTABLE_FOLDER and
// WEBVIEW2_RELEASE_CHANNEL_PREFERENCE, and where neither is set, the policies
// BrowserExecutableFolder and ReleaseChannelPreference.
struct LoaderOverrides {
    std::optional<std::filesystem::path> browser_folder;  // a runtime's own folder, to use alone
    bool reverse_channels = false;                        // Canary, Dev, Beta, then stable
    std::string source;  // what set them ("" for none), for the log and the self-check
};
LoaderOverrides loader_overrides(const RuntimeSearch& search);

// The registered runtimes in the order they are tried: the channels stable, Beta, Dev,
// Canary (reversed when asked), each per machine first, then per user. Keys without a
// version (or "0.0.0.0") are left out.
std::vector<RegisteredRuntime> registered_runtimes(const RuntimeSearch& search, bool reverse_channels = false);
std::vector<RegisteredRuntime> registered_runtimes();

// The runtime's client DLL inside a version folder, for this program's architecture.
std::filesystem::path client_dll_of(const std::filesystem::path& version_folder);

// -1, 0 or 1 as a is older than, the same as or newer than b; dotted whole numbers
// compared part by part ("99.0" is older than "120.0"); a missing part counts as 0.
int compare_versions(const std::string& a, const std::string& b);

// Microsoft's page with the runtime's installers (its Evergreen bootstrapper first).
inline constexpr const char* runtime_download_page = "https://developer.microsoft.com/microsoft-edge/webview2/";

// The oldest runtime with the interfaces this program calls: the one the first stable
// SDK (1.0.622.22) asks for
// (https://learn.microsoft.com/microsoft-edge/webview2/release-notes/archive).
inline constexpr const char* minimum_runtime_version = "86.0.616.0";

// No runtime can be reached. `nothing_installed` tells a machine without any runtime
// from one whose runtime is too old or broken; what() says in English what was found
// and what to do.
class RuntimeUnavailable : public std::runtime_error {
public:
    RuntimeUnavailable(const std::string& what, bool nothing_installed)
        : std::runtime_error(what), nothing_installed_(nothing_installed) {}
    bool nothing_installed() const { return nothing_installed_; }

private:
    bool nothing_installed_;
};

// Starts the creation of an environment with its browser profile in user_data_folder;
// the handler is called later, on the calling thread, as CreateCoreWebView2Environment-
// WithOptions describes. Returns the immediate failure of the call.
using CreateEnvironment = std::function<HRESULT(
    PCWSTR user_data_folder, webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler)>;

struct EnvironmentEntry {
    std::string description;  // "WebView2Loader.dll beside main.exe", "the WebView2 runtime 120.0.2210.91 per user at ..."
    std::filesystem::path module;      // the DLL the environment comes from
    std::vector<std::string> notes;    // what the search passed over and why, for the log
    CreateEnvironment create;
};

// The SDK's loader beside main.exe when it is there (std::runtime_error when that file
// is not a loader; passed over, with a note, when run as administrator and the user's
// programs could have put it there), else the overridden runtime folder, else the first
// registered runtime that is new enough and whose client DLL loads. When registered
// runtimes are there and none serves, the registry is read once more (an update may have
// replaced the version between the read and the load) and tried again.
// RuntimeUnavailable when there is none. The DLL stays loaded for the life of the
// process.
EnvironmentEntry find_environment_entry(const RuntimeSearch& search);
EnvironmentEntry find_environment_entry();

}  // namespace platform::win32
