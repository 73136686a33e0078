// The opt-in screen-reader switch. WeChat 4.x is reported to show UI Automation its
// controls only while a screen reader runs; with the switch on, this program sets the
// system's screen-reader flag for the session, so that WeChat started afterwards
// (multi-open starts it) exposes its tree. The flag is global: while it is set, other
// programs that read it behave as for a screen reader (some show more text, turn
// animations off or announce more). So it is off unless the user asks, and the flag
// is cleared again when the program ends; a marker file says that this program set it,
// so that a run that ended without clearing it (a crash) is cleaned up at the next start.
// A flag that was already set (a real screen reader runs) is never touched.
#pragma once

#include <filesystem>
#include <string>

namespace wechat::screen_reader {

// The setting of the switch: "1" on, anything else off; "0" in a new database.
inline constexpr const char* setting_key = "wechat_screen_reader";

// Where the marker lies: the user's roaming application-data folder.
std::filesystem::path marker_path();

// At start-up: clears a flag that an earlier run left set (its marker is there), adds
// the setting to a database that lacks it, then applies the setting (or `forced`, from
// the command line). Never throws; what happens goes to the log.
void start_session(bool forced = false);
// The same for a run without the settings store (the self-check): clears what an
// earlier run left, then sets the flag only when `forced`.
void start_session_without_store(bool forced);
// What the flag is now, for reports: "set by this program", "set by another program"
// (or by a screen reader) or "off"; "unknown" where the system cannot tell.
std::string flag_state();
// Applies the setting as the settings snapshot holds it now (multi-open does, before it
// starts WeChat). Returns whether the flag is set by this program afterwards.
bool apply_setting();
// At shut-down: clears the flag if this program set it, and removes the marker.
void end_session();

// The steps, for the above and the tests. switch_on writes the marker before it sets
// the flag and does nothing when the flag is set already or the marker cannot be
// written; switch_off clears the flag only when the marker says this program set it.
// Both return whether the flag is this program's afterwards; neither throws.
bool switch_on(const std::filesystem::path& marker);
bool switch_off(const std::filesystem::path& marker);

}  // namespace wechat::screen_reader
