// The control table's correction file, controls.json in the program root: entries of
// the built-in table given anew, by family and key, so that a name WeChat changed in an
// update is corrected without a new build.
//
//   { "3.x": { "moments_button": { "name": "朋友圈 " } },
//     "4.x": { "moment_more": { "offset": { "corner": "bottom_right", "dx": -44, "dy": -15 } } } }
//
// An entry gives any of its fields; those left out keep their built-in values. The
// fields: about (a note), type (a control type's name, "Unknown" for any), name, class,
// automation_id (text; null for any), scope ("main", "contacts", "chat", "moments",
// "any_dialog"), search_depth (0 to 1000; 0: every level, or the family's default),
// anchor (another key of the family; null for none) and offset ({"corner": "top_left" |
// "top_right" | "bottom_left" | "bottom_right", "dx", "dy": whole 96-DPI pixels}; null
// for none). The lookup fields (type, name, class, automation_id, search_depth, and
// where they hold: from_version, below_version, language "zh-CN" | "en" | "zh-TW",
// evidence "reported" | "guessed" | "calibrated" | "corrected") given flat correct the
// entry's first alternative; "alternatives": [{...}, ...] gives its whole list of
// alternatives anew, in the order they are tried (each marked "corrected" unless it
// says otherwise), and no lookup field stands beside it:
//
//   { "4.x": { "contacts_tab": { "alternatives": [
//       { "type": "Button", "name": "Contacts", "language": "en" },
//       { "type": "Button", "name": "通讯录" } ] } } }
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace wechat::controls {

// The file's name in the program root.
inline constexpr const char* correction_file_name = "controls.json";

// Applies the corrections in this JSON text to the table, after putting every entry back
// to its built-in form. Returns one line for each thing refused: a malformed text (then
// nothing is applied), an unknown family, key or field, a value of the wrong kind. A
// refused entry keeps its built-in form whole; the others are applied.
std::vector<std::string> apply_corrections(std::string_view text);
// The longest correction file read: the whole table written out is about 10 kB.
inline constexpr std::size_t max_correction_file_bytes = 1024 * 1024;
// The same from the file at this path; no file: the built-in table and no line. A path
// that names no regular file (a folder, a FIFO, a device) or a file longer than the
// bound is one line naming it, and the built-in table.
std::vector<std::string> load_correction_file(const std::filesystem::path& path);

// Every entry of both families as they are now (built in, corrections applied), as a
// complete correction file, each with its note.
std::string correction_file_text();

}  // namespace wechat::controls
