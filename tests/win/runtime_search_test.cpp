// The search for the WebView2 runtime (platform/win32/webview2_loader.h) on a stand-in
// registry, environment and folders: the channels and their order, Microsoft's
// overrides of both, the second read of the registry, and the SDK loader beside main.exe
// passed over when the program runs as administrator. The runtimes' client DLLs are
// copies of the stand-in loader, loaded into this process as the program loads them.
#include <windows.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32/text.h"
#include "platform/win32/webview2_loader.h"

namespace {

namespace fs = std::filesystem;
using platform::Hive;
using platform::RegistryRead;
using platform::win32::Channel;
using platform::win32::RuntimeSearch;
using platform::win32::widen;

const std::map<Channel, std::string> client_ids = {
    {Channel::Stable, "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"},
    {Channel::Beta, "{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}"},
    {Channel::Dev, "{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}"},
    {Channel::Canary, "{65C35B14-6C1D-4122-AC46-7148CC9D6497}"},
};
const std::map<Channel, std::wstring> install_folders = {
    {Channel::Stable, L"EdgeWebView"}, {Channel::Beta, L"Edge Beta"}, {Channel::Dev, L"Edge Dev"}, {Channel::Canary, L"Edge SxS"}};

// String values by hive, key and name, as Registry::read_string answers them. A test
// may give a later state of the registry: it holds from the second full read on (a read
// begins with the first channel's per-machine version, whichever channel that is).
class StandInRegistry final : public platform::Registry {
public:
    using Values = std::map<std::tuple<Hive, std::string, std::string>, std::string>;
    Values values, later;
    bool has_later = false;
    int full_reads = 0;

    RegistryRead read_string(Hive hive, const std::string& key, const std::string& value) override {
        if (value == "pv" && hive == Hive::LocalMachine && key.find("\\Clients\\") != std::string::npos &&
            (key.ends_with(client_ids.at(Channel::Stable)) || key.ends_with(client_ids.at(Channel::Canary))) &&
            first_of_a_read(key))
            ++full_reads;
        const Values& now = has_later && full_reads > 1 ? later : values;
        const auto found = now.find({hive, key, value});
        if (found == now.end()) return {RegistryRead::Status::Missing, {}};
        return {RegistryRead::Status::Found, found->second};
    }
    void reverse_order(bool reversed) { reversed_ = reversed; }

private:
    bool first_of_a_read(const std::string& key) const {
        return key.ends_with(client_ids.at(reversed_ ? Channel::Canary : Channel::Stable));
    }
    bool reversed_ = false;
};

// A temporary folder with main.exe's folder, the installers' places and runtimes laid out
// in it, and the search that looks there.
class Machine {
public:
    StandInRegistry registry;
    std::map<std::string, std::string> environment;
    fs::path base, program;
    RuntimeSearch search;

    Machine() {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        base = fs::path(temp) / (L"runtime-search " + std::to_wstring(GetCurrentProcessId()) + L" " +
                                 std::to_wstring(++made));
        program = base / L"program";
        // What an earlier process of the same id left (a DLL it had loaded could not go).
        std::error_code ignored;
        fs::remove_all(base, ignored);
        fs::create_directories(program);
        search.registry = &registry;
        search.environment = [this](const char* name) -> std::optional<std::string> {
            const auto found = environment.find(name);
            return found == environment.end() ? std::nullopt : std::optional<std::string>(found->second);
        };
        search.install_base = [this](bool per_user) { return base / (per_user ? L"user" : L"machine"); };
        search.executable_dir = program;
        search.executable_name = "main.exe";
        search.only_administrators_can_change = [](const fs::path&) { return false; };
    }
    ~Machine() {
        std::error_code ignored;
        fs::remove_all(base, ignored);  // what this process holds loaded stays until it ends
    }

    // Registers a channel's runtime of a version (per machine or per user) at its
    // installer's place, with a client DLL there unless told not to; its DLL's path.
    fs::path install(Channel channel, bool per_user, const std::string& version, bool with_client = true,
                     StandInRegistry::Values* values = nullptr) {
        const Hive hive = per_user ? Hive::CurrentUser : Hive::LocalMachine;
        (values ? *values : registry.values)[{hive, "SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\" + client_ids.at(channel), "pv"}] =
            version;
        const fs::path folder = base / (per_user ? L"user" : L"machine") / L"Microsoft" / install_folders.at(channel) /
                                L"Application" / widen(version);
        return with_client ? client_in(folder) : platform::win32::client_dll_of(folder);
    }
    // A runtime's client DLL in a version folder (or a folder named by an override).
    static fs::path client_in(const fs::path& folder) {
        const fs::path dll = platform::win32::client_dll_of(folder);
        fs::create_directories(dll.parent_path());
        fs::copy_file(widen(WX_STANDIN_LOADER), dll, fs::copy_options::overwrite_existing);
        return dll;
    }
    void policy(Hive hive, const std::string& name, const std::string& value_name, const std::string& value) {
        registry.values[{hive, "SOFTWARE\\Policies\\Microsoft\\Edge\\WebView2\\" + name, value_name}] = value;
    }

private:
    static inline int made = 0;
};

bool same(const fs::path& a, const fs::path& b) {
    std::error_code ignored;
    return fs::equivalent(a, b, ignored);
}

TEST(RuntimeSearch, EachChannelIsFoundWhereItsInstallerPutsIt) {
    const struct {
        Channel channel;
        bool per_user;
        const char* described;
    } cases[] = {
        {Channel::Stable, false, "the WebView2 runtime 120.0.2210.91 per machine"},
        {Channel::Beta, false, "Microsoft Edge Beta 120.0.2210.91 per machine"},
        {Channel::Dev, true, "Microsoft Edge Dev 120.0.2210.91 per user"},
        {Channel::Canary, true, "Microsoft Edge Canary 120.0.2210.91 per user"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.described);
        Machine machine;
        const fs::path dll = machine.install(c.channel, c.per_user, "120.0.2210.91");
        const auto entry = platform::win32::find_environment_entry(machine.search);
        EXPECT_TRUE(same(entry.module, dll)) << platform::win32::narrow(entry.module.wstring());
        EXPECT_EQ(entry.description.rfind(c.described, 0), 0u) << entry.description;
    }
}

TEST(RuntimeSearch, StableComesFirstUnlessTheChannelPreferenceReversesTheOrder) {
    const struct {
        const char* name;
        std::optional<std::string> variable;
        std::vector<std::tuple<Hive, std::string, std::string>> policies;  // hive, value name, value
        Channel serving;
    } cases[] = {
        {"no override", std::nullopt, {}, Channel::Stable},
        {"the variable 1", "1", {}, Channel::Canary},
        {"the variable 0", "0", {}, Channel::Stable},
        {"the policy for main.exe", std::nullopt, {{Hive::LocalMachine, "main.exe", "1"}}, Channel::Canary},
        {"the policy for every program", std::nullopt, {{Hive::CurrentUser, "*", "1"}}, Channel::Canary},
        {"the policy for another program", std::nullopt, {{Hive::LocalMachine, "other.exe", "1"}}, Channel::Stable},
        {"the variable before the policy", "0", {{Hive::LocalMachine, "main.exe", "1"}}, Channel::Stable},
        {"HKLM before HKCU", std::nullopt,
         {{Hive::LocalMachine, "*", "0"}, {Hive::CurrentUser, "main.exe", "1"}}, Channel::Stable},
        {"main.exe before every program", std::nullopt,
         {{Hive::LocalMachine, "main.exe", "1"}, {Hive::LocalMachine, "*", "0"}}, Channel::Canary},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Machine machine;
        const fs::path stable = machine.install(Channel::Stable, true, "120.0.2210.91");
        const fs::path canary = machine.install(Channel::Canary, true, "122.0.2340.0");
        if (c.variable) machine.environment["WEBVIEW2_RELEASE_CHANNEL_PREFERENCE"] = *c.variable;
        for (const auto& [hive, name, value] : c.policies) machine.policy(hive, "ReleaseChannelPreference", name, value);
        machine.registry.reverse_order(c.serving == Channel::Canary);
        const auto entry = platform::win32::find_environment_entry(machine.search);
        EXPECT_TRUE(same(entry.module, c.serving == Channel::Canary ? canary : stable)) << entry.description;
    }
}

TEST(RuntimeSearch, ARuntimeFolderNamedByAnOverrideIsTheOneUsed) {
    const struct {
        const char* name;
        std::optional<std::string> variable;          // relative to main.exe's folder when not absolute
        std::optional<std::string> policy;            // for main.exe, per user
        const char* serving;                          // the folder under the machine's base
    } cases[] = {
        {"the variable, absolute", "ABSOLUTE", std::nullopt, "fixed"},
        {"the variable, relative to main.exe", "runtime", std::nullopt, "program\\runtime"},
        {"the policy", std::nullopt, "ABSOLUTE", "fixed"},
        {"the variable before the policy", "runtime", "ABSOLUTE", "program\\runtime"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Machine machine;
        machine.install(Channel::Stable, false, "120.0.2210.91");
        const fs::path fixed = machine.base / L"fixed";
        Machine::client_in(fixed);
        Machine::client_in(machine.program / L"runtime");
        const auto spelled = [&](const std::string& value) {
            return value == "ABSOLUTE" ? platform::win32::narrow(fixed.wstring()) : value;
        };
        if (c.variable) machine.environment["WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"] = spelled(*c.variable);
        if (c.policy) machine.policy(Hive::CurrentUser, "BrowserExecutableFolder", "main.exe", spelled(*c.policy));
        const auto entry = platform::win32::find_environment_entry(machine.search);
        EXPECT_TRUE(same(entry.module, platform::win32::client_dll_of(machine.base / widen(c.serving))))
            << entry.description;
    }
    // A named folder without a runtime is a failure that names it, not a fall back.
    Machine machine;
    machine.install(Channel::Stable, false, "120.0.2210.91");
    machine.environment["WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"] = platform::win32::narrow((machine.base / L"empty").wstring());
    try {
        platform::win32::find_environment_entry(machine.search);
        ADD_FAILURE() << "a runtime was used";
    } catch (const platform::win32::RuntimeUnavailable& failure) {
        EXPECT_FALSE(failure.nothing_installed());
        EXPECT_NE(std::string(failure.what()).find("empty (from the environment variable WEBVIEW2_BROWSER_EXECUTABLE_FOLDER)"),
                  std::string::npos)
            << failure.what();
    }
}

TEST(RuntimeSearch, TheRegistryIsReadOnceMoreWhenAnUpdateReplacedTheRuntimeMeanwhile) {
    // First read: version 120, whose folder the update has taken away; then 121.
    Machine machine;
    machine.install(Channel::Stable, false, "120.0.2210.91", /*with_client=*/false);
    machine.registry.later = machine.registry.values;
    const fs::path newer = machine.install(Channel::Stable, false, "121.0.2277.83", true, &machine.registry.later);
    machine.registry.has_later = true;
    const auto entry = platform::win32::find_environment_entry(machine.search);
    EXPECT_TRUE(same(entry.module, newer)) << entry.description;
    EXPECT_EQ(machine.registry.full_reads, 2);
    ASSERT_FALSE(entry.notes.empty());
    EXPECT_NE(entry.notes.back().find("the registry is read again"), std::string::npos) << entry.notes.back();

    // Once more only: a runtime that still cannot serve ends the search.
    Machine broken;
    broken.install(Channel::Stable, false, "120.0.2210.91", /*with_client=*/false);
    EXPECT_THROW(platform::win32::find_environment_entry(broken.search), platform::win32::RuntimeUnavailable);
    EXPECT_EQ(broken.registry.full_reads, 2);

    // Nothing registered: nothing to read again.
    Machine empty;
    EXPECT_THROW(platform::win32::find_environment_entry(empty.search), platform::win32::RuntimeUnavailable);
    EXPECT_EQ(empty.registry.full_reads, 1);
}

TEST(RuntimeSearch, RunAsAdministratorALoaderBesideMainExeThatUsersCouldChangeIsPassedOver) {
    const struct {
        const char* name;
        bool elevated, only_administrators;
        bool loader_used;
    } cases[] = {
        {"not elevated", false, false, true},
        {"elevated, users can change the folder", true, false, false},
        {"elevated, only administrators can", true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Machine machine;
        const fs::path runtime = machine.install(Channel::Stable, false, "120.0.2210.91");
        const fs::path loader = machine.program / L"WebView2Loader.dll";
        fs::copy_file(widen(WX_STANDIN_LOADER), loader);
        machine.search.elevated = c.elevated;
        machine.search.only_administrators_can_change = [&](const fs::path& path) {
            EXPECT_TRUE(same(path, loader));
            return c.only_administrators;
        };
        const auto entry = platform::win32::find_environment_entry(machine.search);
        EXPECT_TRUE(same(entry.module, c.loader_used ? loader : runtime)) << entry.description;
        const bool noted = !entry.notes.empty() && entry.notes.front().find("WebView2Loader.dll beside main.exe is passed over") == 0;
        EXPECT_EQ(noted, !c.loader_used);
    }
}

}  // namespace
