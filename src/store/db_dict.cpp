#include "store/db_dict.h"

#include <stdexcept>

namespace store::db_dict {

// Placeholder until the settings store lands.
app::SettingsPtr select() { return nullptr; }
void update(const std::string&, const nlohmann::json&) {
    throw std::runtime_error("the settings store is not available yet");
}
app::SettingsPtr refresh_snapshot() {
    auto snapshot = select();
    app::g().db_dict.store(snapshot);
    return snapshot;
}

}  // namespace store::db_dict
