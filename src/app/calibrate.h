// Calibration by pointing: the user points at a control the table places by an offset
// and its looks, presses F9, and what the pointer shows becomes that entry's offset
// (at 96 DPI from its anchor), its search area moved with it and the looks of the patch
// there, written into controls.json beside the program (the old file kept as
// controls.json.bak) and used at once.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace app::calibrate {

// The keys that calibration serves now: the 4.x post's "…".
bool calibratable(const std::string& key);
// {"key", "about", "source": "built-in" | "controls.json"} for each of them.
nlohmann::json keys();
// A task entry: {"saved": true, "key", "offset": {"corner", "dx", "dy"}, "capture"} once
// written; {"saved": false, "reason"} when the user cancelled (Esc, or no answer within a
// minute) or this desktop cannot hear F9.
nlohmann::json run(const std::string& key);

inline constexpr double answer_seconds = 60;

}  // namespace app::calibrate
