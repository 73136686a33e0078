#include "platform/win32/webview2_loader.h"

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <system_error>

#include "platform/program.h"
#include "platform/win32/desktop.h"
#include "platform/win32/elevation.h"
#include "platform/win32/text.h"

namespace platform::win32 {

namespace fs = std::filesystem;

namespace {

// The updater's client ids of the Evergreen runtime and of Microsoft Edge's preview
// channels, which carry the same client DLL (Microsoft Edge update policies, the
// application GUIDs: https://learn.microsoft.com/deployedge/microsoft-edge-update-policies).
// An installer records the installed version as the "pv" value of
// SOFTWARE\Microsoft\EdgeUpdate\Clients\{id}, per machine in HKLM (the 32-bit view,
// which registry() reads after the 64-bit one) or per user in HKCU; "if pv is null, an
// empty string or 0.0.0.0" it is not installed there
// (https://learn.microsoft.com/microsoft-edge/webview2/concepts/distribution#detect-if-a-webview2-runtime-is-already-installed).
// Beside it, the updater's ClientState key of the same id may hold the version folder in
// its "EBWebView" value (as the registry exports in
// https://github.com/MicrosoftEdge/WebView2Feedback/issues/5052 show); else the version
// folder is the installer's own place, "Microsoft\<folder>\Application\<version>" under
// Program Files (x86) per machine and under the local application data per user.
struct ChannelKey {
    Channel channel;
    const char* client_id;
    const wchar_t* folder;
};
constexpr ChannelKey channel_keys[] = {
    {Channel::Stable, "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}", L"EdgeWebView"},
    {Channel::Beta, "{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}", L"Edge Beta"},
    {Channel::Dev, "{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}", L"Edge Dev"},
    {Channel::Canary, "{65C35B14-6C1D-4122-AC46-7148CC9D6497}", L"Edge SxS"},
};

// The runtime's own DLL and its entry: the one through which WebView2Loader.dll creates
// an environment. Microsoft's reference documents only the loader's export
// (CreateCoreWebView2EnvironmentWithOptions,
// https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/webview2-idl#createcorewebview2environmentwithoptions);
// the client DLL's path inside the version folder and its entry, called with "check for
// a running browser" and the runtime's kind (0: an installed runtime), are as the
// loaders written outside Microsoft rely on (WebView4Delphi's internal loader,
// https://github.com/salvadordf/WebView4Delphi/pull/24; the webview library's,
// https://github.com/webview/webview/pull/783). For a runtime folder named by an
// override the kind is 1, a runtime of its own folder; no published source confirms
// that value.
#if defined(_M_ARM64) || defined(__aarch64__)
constexpr const wchar_t* client_folder = L"EBWebView\\arm64";
#elif defined(_M_X64) || defined(__x86_64__)
constexpr const wchar_t* client_folder = L"EBWebView\\x64";
#else
constexpr const wchar_t* client_folder = L"EBWebView\\x86";
#endif
constexpr const char* client_entry = "CreateWebViewEnvironmentWithOptionsInternal";
constexpr int installed_runtime = 0;
constexpr int runtime_of_its_own_folder = 1;
using ClientCreateEnvironment = HRESULT(STDAPICALLTYPE*)(
    bool check_running_instance, int runtime_kind, PCWSTR user_data_folder, IUnknown* options,
    webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

// The overrides, as CreateCoreWebView2EnvironmentWithOptions describes them: its
// environment variables first, "if none of those environment variables exist, then the
// registry is examined next", HKLM before HKCU, the value named after the executable
// before the one named "*" for every application
// (https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/webview2-idl#createcorewebview2environmentwithoptions;
// the policies' keys and values: https://learn.microsoft.com/deployedge/microsoft-edge-webview-policies,
// BrowserExecutableFolder and ReleaseChannelPreference under
// SOFTWARE\Policies\Microsoft\Edge\WebView2).
constexpr const char* policy_root = "SOFTWARE\\Policies\\Microsoft\\Edge\\WebView2\\";

struct Setting {
    std::string value;
    std::string source;
};

std::optional<Setting> override_setting(const RuntimeSearch& search, const char* variable, const char* policy) {
    if (search.environment)
        if (auto value = search.environment(variable); value && !value->empty())
            return Setting{*value, std::string("the environment variable ") + variable};
    if (!search.registry) return std::nullopt;
    for (Hive hive : {Hive::LocalMachine, Hive::CurrentUser})
        for (const std::string& name : {search.executable_name, std::string("*")}) {
            if (name.empty()) continue;
            const RegistryRead read = search.registry->read_string(hive, std::string(policy_root) + policy, name);
            if (read.status == RegistryRead::Status::Found && !read.value.empty())
                return Setting{read.value, std::string("the policy ") + policy + " (" +
                                               (hive == Hive::LocalMachine ? "HKLM" : "HKCU") + ", " + name + ")"};
        }
    return std::nullopt;
}

std::string registered_value(const RuntimeSearch& search, Hive hive, const std::string& key, const char* value) {
    const RegistryRead read = search.registry->read_string(hive, key, value);
    return read.status == RegistryRead::Status::Found ? read.value : std::string();
}

std::optional<RegisteredRuntime> registered_in(const RuntimeSearch& search, const ChannelKey& channel, Hive hive) {
    const std::string version =
        registered_value(search, hive, std::string("SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\") + channel.client_id, "pv");
    if (version.empty() || version == "0.0.0.0") return std::nullopt;
    RegisteredRuntime runtime{version, hive == Hive::CurrentUser, {}, channel.channel};
    const std::string folder = registered_value(
        search, hive, std::string("SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\") + channel.client_id, "EBWebView");
    if (!folder.empty()) {
        runtime.folder = fs::path(widen(folder));
    } else if (search.install_base) {
        const fs::path base = search.install_base(runtime.per_user);
        if (!base.empty()) runtime.folder = base / L"Microsoft" / channel.folder / L"Application" / widen(version);
    }
    return runtime;
}

std::string where(const RegisteredRuntime& runtime) {
    const std::string what = runtime.channel == Channel::Stable
                                 ? std::string("the WebView2 runtime ")
                                 : std::string("Microsoft Edge ") + channel_name(runtime.channel) + " ";
    return what + runtime.version + (runtime.per_user ? " per user" : " per machine") + " (" +
           narrow(runtime.folder.wstring()) + ")";
}

// The client DLL's entry, or why it cannot serve. The DLL's own folder is searched for
// what it loads in turn, then System32, and nothing else: never the working folder or
// PATH (LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR needs a full path;
// https://learn.microsoft.com/windows/win32/api/libloaderapi/nf-libloaderapi-loadlibraryexw).
ClientCreateEnvironment load_client(const fs::path& dll, const std::string& what, std::string& why) {
    std::error_code ignored;
    if (!fs::is_regular_file(dll, ignored)) {
        why = what + " has no " + narrow(dll.filename().wstring());
        return nullptr;
    }
    const fs::path full = fs::absolute(dll, ignored);
    HMODULE module = LoadLibraryExW(full.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!module) {
        why = last_error_text(what + " cannot be loaded");
        return nullptr;
    }
    auto entry = reinterpret_cast<ClientCreateEnvironment>(reinterpret_cast<void*>(GetProcAddress(module, client_entry)));
    if (!entry) {
        why = what + ": " + narrow(dll.filename().wstring()) + " has no " + client_entry;
        FreeLibrary(module);
    }
    return entry;
}

std::optional<EnvironmentEntry> sdk_loader(const RuntimeSearch& search, std::vector<std::string>& notes) {
    const fs::path path = search.executable_dir / L"WebView2Loader.dll";
    std::error_code ignored;
    if (!fs::exists(path, ignored)) return std::nullopt;
    if (search.elevated && !(search.only_administrators_can_change && search.only_administrators_can_change(path))) {
        notes.push_back("WebView2Loader.dll beside main.exe is passed over: this program runs as administrator, and "
                        "the user's unelevated programs can change " + narrow(path.wstring()));
        return std::nullopt;
    }
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!module) throw std::runtime_error(last_error_text("WebView2Loader.dll beside main.exe cannot be loaded"));
    auto create = reinterpret_cast<webview2::CreateEnvironmentWithOptions>(
        reinterpret_cast<void*>(GetProcAddress(module, "CreateCoreWebView2EnvironmentWithOptions")));
    if (!create) throw std::runtime_error("WebView2Loader.dll beside main.exe is not the WebView2 loader");
    return EnvironmentEntry{"WebView2Loader.dll beside main.exe", path, notes, [create](PCWSTR profile, auto* handler) {
                                return create(nullptr, profile, nullptr, handler);
                            }};
}

// What to do without a runtime: the installer that comes with the program when the
// package carries one, else Microsoft's page.
std::string remedy(const RuntimeSearch& search) {
    std::error_code ignored;
    if (fs::is_regular_file(search.executable_dir / L"resources" / L"MicrosoftEdgeWebview2Setup.exe", ignored))
        return std::string("; install it with resources\\MicrosoftEdgeWebview2Setup.exe beside main.exe (or from ") +
               runtime_download_page + "), then start the program again";
    return std::string("; download the Evergreen Bootstrapper from ") + runtime_download_page +
           ", run it to install the runtime, then start the program again";
}

// The first registered runtime that serves; the reasons of those that do not.
std::optional<EnvironmentEntry> first_serving(const std::vector<RegisteredRuntime>& runtimes, std::string& reasons) {
    for (const auto& runtime : runtimes) {
        std::string why;
        if (compare_versions(runtime.version, minimum_runtime_version) < 0) {
            why = where(runtime) + " is older than " + minimum_runtime_version;
        } else {
            const fs::path dll = client_dll_of(runtime.folder);
            if (ClientCreateEnvironment entry = load_client(dll, where(runtime), why))
                return EnvironmentEntry{where(runtime), dll, {}, [entry](PCWSTR profile, auto* handler) {
                                            return entry(true, installed_runtime, profile, nullptr, handler);
                                        }};
        }
        reasons += (reasons.empty() ? "" : "; ") + why;
    }
    return std::nullopt;
}

fs::path known_folder(REFKNOWNFOLDERID id) {
    wchar_t* path = nullptr;
    fs::path folder;
    if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path))) folder = path;
    CoTaskMemFree(path);
    return folder;
}

}  // namespace

const char* channel_name(Channel channel) {
    switch (channel) {
        case Channel::Stable: return "stable";
        case Channel::Beta: return "Beta";
        case Channel::Dev: return "Dev";
        case Channel::Canary: return "Canary";
    }
    return "?";
}

RuntimeSearch system_runtime_search() {
    RuntimeSearch search;
    search.registry = &registry();
    search.environment = [](const char* name) -> std::optional<std::string> {
        const std::wstring wide = widen(name);
        const DWORD size = GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
        if (size == 0) return std::nullopt;
        std::wstring value(size, L'\0');
        const DWORD length = GetEnvironmentVariableW(wide.c_str(), value.data(), size);
        value.resize(length);
        return narrow(value);
    };
    search.install_base = [](bool per_user) {
        return known_folder(per_user ? FOLDERID_LocalAppData : FOLDERID_ProgramFilesX86);
    };
    search.executable_dir = executable_dir();
    wchar_t self[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    search.executable_name = narrow(fs::path(std::wstring(self, length)).filename().wstring());
    search.elevated = elevated_apart_from_the_user();
    search.only_administrators_can_change = [](const fs::path& path) { return only_administrators_can_change(path); };
    return search;
}

LoaderOverrides loader_overrides(const RuntimeSearch& search) {
    LoaderOverrides overrides;
    std::vector<std::string> sources;
    if (auto folder = override_setting(search, "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", "BrowserExecutableFolder")) {
        fs::path path(widen(folder->value));
        // "supports both relative (to the application's executable) and absolute file paths"
        if (path.is_relative()) path = search.executable_dir / path;
        overrides.browser_folder = path;
        sources.push_back(folder->source);
    }
    if (auto order = override_setting(search, "WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", "ReleaseChannelPreference")) {
        // "with the value of 1, the channel search order is reversed"
        overrides.reverse_channels = order->value == "1";
        sources.push_back(order->source);
    }
    for (const auto& source : sources) overrides.source += (overrides.source.empty() ? "" : ", ") + source;
    return overrides;
}

std::vector<RegisteredRuntime> registered_runtimes(const RuntimeSearch& search, bool reverse_channels) {
    std::vector<const ChannelKey*> order;
    for (const auto& channel : channel_keys) order.push_back(&channel);
    if (reverse_channels) std::reverse(order.begin(), order.end());
    std::vector<RegisteredRuntime> found;
    if (!search.registry) return found;
    for (const ChannelKey* channel : order)
        for (Hive hive : {Hive::LocalMachine, Hive::CurrentUser})
            if (auto runtime = registered_in(search, *channel, hive)) found.push_back(std::move(*runtime));
    return found;
}

std::vector<RegisteredRuntime> registered_runtimes() {
    const RuntimeSearch search = system_runtime_search();
    return registered_runtimes(search, loader_overrides(search).reverse_channels);
}

fs::path client_dll_of(const fs::path& version_folder) {
    return version_folder / client_folder / L"EmbeddedBrowserWebView.dll";
}

int compare_versions(const std::string& a, const std::string& b) {
    const auto parts = [](const std::string& version) {
        std::vector<unsigned long long> numbers;
        const char* at = version.c_str();
        while (std::isdigit(static_cast<unsigned char>(*at))) {
            char* end = nullptr;
            numbers.push_back(std::strtoull(at, &end, 10));
            at = *end == '.' ? end + 1 : end;
        }
        return numbers;
    };
    auto x = parts(a), y = parts(b);
    const size_t length = std::max(x.size(), y.size());
    x.resize(length);
    y.resize(length);
    return x < y ? -1 : x == y ? 0 : 1;
}

EnvironmentEntry find_environment_entry(const RuntimeSearch& search) {
    std::vector<std::string> notes;
    if (auto loader = sdk_loader(search, notes)) return std::move(*loader);

    const LoaderOverrides overrides = loader_overrides(search);
    if (!overrides.source.empty()) notes.push_back("WebView2 overrides from " + overrides.source);
    if (overrides.browser_folder) {
        // A named runtime folder is the only one used, as with the SDK's loader.
        const std::string what = "the runtime folder " + narrow(overrides.browser_folder->wstring()) + " (from " +
                                 overrides.source + ")";
        const fs::path dll = client_dll_of(*overrides.browser_folder);
        std::string why;
        if (ClientCreateEnvironment entry = load_client(dll, what, why))
            return EnvironmentEntry{what, dll, notes, [entry](PCWSTR profile, auto* handler) {
                                        return entry(true, runtime_of_its_own_folder, profile, nullptr, handler);
                                    }};
        throw RuntimeUnavailable("The WebView2 runtime cannot be used: " + why + remedy(search),
                                 /*nothing_installed=*/false);
    }

    auto runtimes = registered_runtimes(search, overrides.reverse_channels);
    std::string reasons;
    auto entry = first_serving(runtimes, reasons);
    if (!entry && !runtimes.empty()) {
        // An update may have put a new version in place (and taken the old folder away)
        // between the read and the load: the registry once more, then no more.
        notes.push_back("no registered runtime served (" + reasons + "): the registry is read again");
        runtimes = registered_runtimes(search, overrides.reverse_channels);
        reasons.clear();
        entry = first_serving(runtimes, reasons);
    }
    if (entry) {
        entry->notes.insert(entry->notes.begin(), notes.begin(), notes.end());
        return std::move(*entry);
    }
    if (runtimes.empty())
        throw RuntimeUnavailable(
            "The Microsoft Edge WebView2 runtime is not installed (nor is WebView2Loader.dll beside main.exe)" +
                remedy(search),
            /*nothing_installed=*/true);
    throw RuntimeUnavailable("No installed Microsoft Edge WebView2 runtime can be used: " + reasons + remedy(search),
                             /*nothing_installed=*/false);
}

EnvironmentEntry find_environment_entry() { return find_environment_entry(system_runtime_search()); }

}  // namespace platform::win32
