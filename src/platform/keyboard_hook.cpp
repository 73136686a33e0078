#include "platform/keyboard_hook.h"

namespace platform {

std::optional<StopKey> stop_key_named(const std::string& name) {
    if (name == "shift") return StopKey::Shift;
    if (name == "f12") return StopKey::F12;
    if (name == "pause") return StopKey::Pause;
    return std::nullopt;
}

const char* stop_key_label(StopKey key) {
    switch (key) {
        case StopKey::Shift: return "Shift";
        case StopKey::F12: return "F12";
        case StopKey::Pause: return "Pause";
    }
    return "Shift";
}

}  // namespace platform
