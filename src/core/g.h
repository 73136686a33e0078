// The one process-wide record of shared state through which the modules meet.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/window_toolkit.h"

namespace app {

// A settings snapshot: every row of the settings table in table order, then "mac" and
// "software". Published snapshots are never changed.
class Settings {
public:
    // Sets a key's value; a key already present keeps its place.
    void set(std::string key, std::string value);
    const std::string* find(std::string_view key) const;
    // The value of a setting; an ordinary failure naming the key when it is missing.
    const std::string& at(std::string_view key) const;
    const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }
    nlohmann::ordered_json to_json() const;

private:
    std::vector<std::pair<std::string, std::string>> entries_;
};
using SettingsPtr = std::shared_ptr<const Settings>;

struct Globals {
    std::atomic<bool> running{false};
    std::atomic<bool> is_refresh{false};  // the Moments mode: refresh when true
    // A stop was asked for the task under way: its stoppable pauses end at once, and
    // its run does not raise running again. Cleared when the next task starts.
    std::atomic<bool> stop_requested{false};
    static constexpr int frm_loading_time = 5;
    static constexpr int window_height = 840;
    static constexpr int window_width = 720;
    std::map<std::string, std::string> config_ini;  // the System section, lower-case keys
    std::atomic<SettingsPtr> db_dict;               // null: no snapshot
    std::filesystem::path root_path;
    std::function<platform::Json(const std::string&)> evaluate_js_def;
    std::shared_ptr<platform::Window> frm_main;
};

Globals& g();
// Puts every field back to its initial value (tests).
void reset_globals();

// The snapshot held now; an ordinary failure when there is none.
SettingsPtr snapshot();
// A setting from the snapshot held now, looked up afresh at every call; a value set
// aside for the task under way (SettingsAside) stands in for the stored one.
std::string setting(std::string_view key);

// Values that stand in for stored settings while the scope lasts, for the task under way
// alone (a rehearsal's few posts and short pauses): nothing is written to the store.
class SettingsAside {
public:
    explicit SettingsAside(std::map<std::string, std::string, std::less<>> values);
    ~SettingsAside();
    SettingsAside(const SettingsAside&) = delete;
    SettingsAside& operator=(const SettingsAside&) = delete;
};
// The same, read as a whole number.
long long setting_int(std::string_view key);

}  // namespace app
