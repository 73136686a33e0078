#include "core/g.h"

#include <mutex>
#include <optional>
#include <stdexcept>

#include "core/text.h"

namespace app {

void Settings::set(std::string key, std::string value) {
    for (auto& entry : entries_) {
        if (entry.first == key) {
            entry.second = std::move(value);
            return;
        }
    }
    entries_.emplace_back(std::move(key), std::move(value));
}

const std::string* Settings::find(std::string_view key) const {
    for (const auto& entry : entries_)
        if (entry.first == key) return &entry.second;
    return nullptr;
}

const std::string& Settings::at(std::string_view key) const {
    if (const auto* value = find(key)) return *value;
    throw std::out_of_range("KeyError: '" + std::string(key) + "'");
}

nlohmann::ordered_json Settings::to_json() const {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (const auto& [key, value] : entries_) object[key] = value;
    return object;
}

Globals& g() {
    static Globals* globals = new Globals();  // lives as long as the process: threads may outlive main
    return *globals;
}

void reset_globals() {
    auto& state = g();
    state.running = false;
    state.is_refresh = false;
    state.stop_requested = false;
    state.config_ini.clear();
    state.db_dict.store(nullptr);
    state.root_path.clear();
    state.evaluate_js_def = nullptr;
    state.frm_main = nullptr;
}

SettingsPtr snapshot() {
    auto current = g().db_dict.load();
    if (!current) throw std::runtime_error("no settings snapshot: the settings could not be read");
    return current;
}

namespace {
std::mutex aside_mutex;
std::map<std::string, std::string, std::less<>>& aside() {
    static auto* values = new std::map<std::string, std::string, std::less<>>();
    return *values;
}
std::optional<std::string> set_aside(std::string_view key) {
    std::lock_guard lock(aside_mutex);
    const auto found = aside().find(key);
    if (found == aside().end()) return std::nullopt;
    return found->second;
}
}  // namespace

SettingsAside::SettingsAside(std::map<std::string, std::string, std::less<>> values) {
    std::lock_guard lock(aside_mutex);
    aside() = std::move(values);
}

SettingsAside::~SettingsAside() {
    std::lock_guard lock(aside_mutex);
    aside().clear();
}

std::string setting(std::string_view key) {
    if (auto value = set_aside(key)) return *value;
    return snapshot()->at(key);
}

long long setting_int(std::string_view key) { return to_int(setting(key)); }

}  // namespace app
