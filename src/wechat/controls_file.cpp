#include "wechat/controls_file.h"

#include <cctype>
#include <cstdint>
#include <optional>
#include <set>
#include <stdexcept>

#include "core/small_file.h"
#include "core/text.h"
#include "platform/json_limits.h"
#include "platform/paths.h"
#include "wechat/controls.h"

namespace wechat::controls {

namespace {

using nlohmann::ordered_json;

constexpr int max_search_depth = 1000;

// A value of the wrong kind, named by where it stands ("3.x.moments_button.name").
struct Refused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void refuse(const std::string& where, const std::string& expected) {
    throw Refused(where + ": expected " + expected);
}

constexpr std::pair<View, const char*> view_names[] = {
    {View::Main, "main"}, {View::Contacts, "contacts"}, {View::Chat, "chat"},
    {View::Moments, "moments"}, {View::AnyDialog, "any_dialog"},
};
constexpr std::pair<Corner, const char*> corner_names[] = {
    {Corner::TopLeft, "top_left"}, {Corner::TopRight, "top_right"},
    {Corner::BottomLeft, "bottom_left"}, {Corner::BottomRight, "bottom_right"},
};
constexpr platform::ControlType all_types[] = {
    platform::ControlType::Unknown, platform::ControlType::Window,   platform::ControlType::Pane,
    platform::ControlType::Button,  platform::ControlType::Text,     platform::ControlType::Edit,
    platform::ControlType::List,    platform::ControlType::ListItem, platform::ControlType::Group,
    platform::ControlType::Image,   platform::ControlType::Document, platform::ControlType::Menu,
    platform::ControlType::MenuItem, platform::ControlType::Custom,  platform::ControlType::ToolBar,
};

template <typename Enum, size_t N>
const char* name_of(const std::pair<Enum, const char*> (&names)[N], Enum value) {
    for (const auto& [each, name] : names)
        if (each == value) return name;
    return names[0].second;
}

template <typename Enum, size_t N>
std::string choices(const std::pair<Enum, const char*> (&names)[N]) {
    std::string text;
    for (const auto& [each, name] : names) text += (text.empty() ? "\"" : ", \"") + std::string(name) + "\"";
    return "one of " + text;
}

template <typename Enum, size_t N>
Enum read_named(const ordered_json& value, const std::pair<Enum, const char*> (&names)[N], const std::string& where) {
    if (value.is_string())
        for (const auto& [each, name] : names)
            if (value.get<std::string>() == name) return each;
    refuse(where, choices(names));
}

std::string read_text(const ordered_json& value, const std::string& where) {
    if (!value.is_string()) refuse(where, "a text");
    return value.get<std::string>();
}

std::optional<std::string> read_optional_text(const ordered_json& value, const std::string& where) {
    if (value.is_null()) return std::nullopt;
    return read_text(value, where);
}

long long read_whole(const ordered_json& value, const std::string& where, long long low, long long high) {
    if (!value.is_number_integer() || value.get<long long>() < low || value.get<long long>() > high)
        refuse(where, "a whole number from " + std::to_string(low) + " to " + std::to_string(high));
    return value.get<long long>();
}

platform::ControlType read_type(const ordered_json& value, const std::string& where) {
    if (value.is_string())
        for (const auto type : all_types)
            if (value.get<std::string>() == platform::control_type_name(type)) return type;
    std::string names;
    for (const auto type : all_types) names += (names.empty() ? "\"" : ", \"") + std::string(platform::control_type_name(type)) + "\"";
    refuse(where, "one of " + names);
}

std::optional<Offset> read_offset(const ordered_json& value, const std::string& where) {
    if (value.is_null()) return std::nullopt;
    if (!value.is_object()) refuse(where, "an object with corner, dx and dy, or null");
    for (const auto& [field, ignored] : value.items())
        if (field != "corner" && field != "dx" && field != "dy") throw Refused(where + ": unknown field \"" + field + "\"");
    for (const char* field : {"corner", "dx", "dy"})
        if (!value.contains(field)) refuse(where + "." + field, "a value (corner, dx and dy are all needed)");
    Offset offset;
    offset.corner = read_named(value["corner"], corner_names, where + ".corner");
    offset.dx = static_cast<int>(read_whole(value["dx"], where + ".dx", -10000, 10000));
    offset.dy = static_cast<int>(read_whole(value["dy"], where + ".dy", -10000, 10000));
    return offset;
}

// {"from": offset, "to": offset}: both corners are needed.
std::optional<Area> read_area(const ordered_json& value, const std::string& where) {
    if (value.is_null()) return std::nullopt;
    if (!value.is_object()) refuse(where, "an object with from and to, or null");
    for (const auto& [field, ignored] : value.items())
        if (field != "from" && field != "to") throw Refused(where + ": unknown field \"" + field + "\"");
    for (const char* field : {"from", "to"})
        if (!value.contains(field) || value[field].is_null()) refuse(where + "." + field, "an offset (from and to are both needed)");
    return Area{*read_offset(value["from"], where + ".from"), *read_offset(value["to"], where + ".to")};
}

// "#RRGGBB".
std::uint32_t read_colour(const ordered_json& value, const std::string& where) {
    const char* expected = "a colour as \"#RRGGBB\"";
    if (!value.is_string()) refuse(where, expected);
    const std::string text = value.get<std::string>();
    if (text.size() != 7 || text[0] != '#') refuse(where, expected);
    std::uint32_t colour = 0;
    for (size_t i = 1; i < text.size(); ++i) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) refuse(where, expected);
        colour = colour * 16 + static_cast<std::uint32_t>(digit);
    }
    return colour;
}

// {"colour", "tolerance", "width", "height"}: the fields given change the built-in looks.
std::optional<Looks> read_looks(const ordered_json& value, const std::optional<Looks>& built, const std::string& where) {
    if (value.is_null()) return std::nullopt;
    if (!value.is_object()) refuse(where, "an object with colour, tolerance, width and height, or null");
    Looks looks = built.value_or(Looks{});
    for (const auto& [field, each] : value.items()) {
        const std::string at = where + "." + field;
        if (field == "colour") looks.colour = read_colour(each, at);
        else if (field == "tolerance") looks.tolerance = static_cast<int>(read_whole(each, at, 0, 255));
        else if (field == "width") looks.width = static_cast<int>(read_whole(each, at, 1, 1000));
        else if (field == "height") looks.height = static_cast<int>(read_whole(each, at, 1, 1000));
        else throw Refused(at + ": unknown field");
    }
    if (!built && !value.contains("colour")) refuse(where + ".colour", "a colour (the entry has no looks to start from)");
    if (looks.width <= 0 || looks.height <= 0) refuse(where, "a width and a height");
    return looks;
}

std::string colour_text(std::uint32_t colour) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text = "#";
    for (int shift = 20; shift >= 0; shift -= 4) text += digits[(colour >> shift) & 0xF];
    return text;
}

constexpr std::pair<Evidence, const char*> evidence_names[] = {
    {Evidence::Reported, "reported"}, {Evidence::Guessed, "guessed"},
    {Evidence::Calibrated, "calibrated"}, {Evidence::Corrected, "corrected"},
};

std::optional<std::string> read_language(const ordered_json& value, const std::string& where) {
    const auto language = read_optional_text(value, where);
    if (!language) return language;
    for (const char* known : languages)
        if (*language == known) return language;
    refuse(where, "one of \"zh-CN\", \"en\", \"zh-TW\", or null");
}

// A field of an alternative into it; false for a field that is not one.
bool read_lookup_field(Alternative& way, const std::string& field, const ordered_json& value, const std::string& at) {
    if (field == "type") way.type = read_type(value, at);
    else if (field == "name") way.name = read_optional_text(value, at);
    else if (field == "class") way.class_name = read_optional_text(value, at);
    else if (field == "automation_id") way.automation_id = read_optional_text(value, at);
    else if (field == "search_depth") way.search_depth = static_cast<int>(read_whole(value, at, 0, max_search_depth));
    else if (field == "from_version") way.from_version = read_optional_text(value, at);
    else if (field == "below_version") way.below_version = read_optional_text(value, at);
    else if (field == "language") way.language = read_language(value, at);
    else if (field == "evidence") way.evidence = read_named(value, evidence_names, at);
    else return false;
    return true;
}

// The file's alternatives of an entry, the whole list in order; each is corrected (so
// marked unless it says otherwise).
std::vector<Alternative> read_alternatives(const ordered_json& value, const std::string& where) {
    if (!value.is_array() || value.empty()) refuse(where, "a list of one or more alternatives");
    std::vector<Alternative> ways;
    for (size_t i = 0; i < value.size(); ++i) {
        const std::string at = where + "[" + std::to_string(i) + "]";
        if (!value[i].is_object()) refuse(at, "an object of an alternative's fields");
        Alternative way;
        way.evidence = Evidence::Corrected;
        for (const auto& [field, each] : value[i].items())
            if (!read_lookup_field(way, field, each, at + "." + field)) throw Refused(at + "." + field + ": unknown field");
        ways.push_back(std::move(way));
    }
    return ways;
}

// The entry as the correction gives it, on top of the entry as built in; nothing of it
// is kept when any field is refused. The lookup fields given flat correct the entry's
// first alternative; "alternatives" gives the whole list anew (and then no lookup field
// stands beside it).
TaskControl corrected_entry(FamilyId family, const TaskControl& built, const ordered_json& fields,
                            const std::string& where) {
    if (!fields.is_object()) refuse(where, "an object of the entry's fields");
    TaskControl entry = built;
    bool flat_lookup = false;
    std::optional<std::vector<Alternative>> ways;
    for (const auto& [field, value] : fields.items()) {
        const std::string at = where + "." + field;
        if (field == "about") entry.about = read_text(value, at);
        else if (field == "scope") entry.view = read_named(value, view_names, at);
        else if (field == "anchor") entry.anchor = read_optional_text(value, at);
        else if (field == "offset") entry.offset = read_offset(value, at);
        else if (field == "area") entry.area = read_area(value, at);
        else if (field == "looks") entry.looks = read_looks(value, built.looks, at);
        else if (field == "alternatives") ways = read_alternatives(value, at);
        else if (read_lookup_field(entry, field, value, at)) flat_lookup = true;
        else throw Refused(at + ": unknown field");
    }
    if (ways && flat_lookup)
        throw Refused(where + ": an entry gives its lookup either as alternatives or as fields, not both");
    if (ways) entry = with_alternatives(std::move(entry), std::move(*ways));
    if (entry.anchor) {
        bool known = false;
        for (const auto& other : built_in(family)) known = known || (other.key == *entry.anchor && other.key != entry.key);
        if (!known) refuse(where + ".anchor", "another key of " + std::string(controls::family(family).label));
    }
    // The tasks count each point from the element they hold at that moment (4.x: the
    // post); an anchor they would not use is refused rather than silently ignored.
    if (entry.anchor != built.anchor)
        refuse(where + ".anchor", built.anchor ? "\"" + *built.anchor + "\", the element the tasks count this point from"
                                               : "null: the tasks look this control up in the tree, not at an offset");
    if (entry.offset.has_value() != entry.anchor.has_value())
        throw Refused(where + ": an offset and its anchor go together");
    if (entry.area.has_value() != entry.looks.has_value() || (entry.area && !entry.offset))
        throw Refused(where + ": an area and looks go together, with an anchor and an offset");
    return entry;
}

std::string kept(const std::string& what) { return correction_file_name + std::string(": ") + what; }

ordered_json optional_json(const std::optional<std::string>& text) { return text ? ordered_json(*text) : ordered_json(); }

void add_lookup_json(ordered_json& json, const Alternative& way, bool whole) {
    json["type"] = platform::control_type_name(way.type);
    json["name"] = optional_json(way.name);
    json["class"] = optional_json(way.class_name);
    json["automation_id"] = optional_json(way.automation_id);
    json["search_depth"] = way.search_depth;
    // The conditions only where they say something, or where the entry has one way.
    if (whole || way.from_version) json["from_version"] = optional_json(way.from_version);
    if (whole || way.below_version) json["below_version"] = optional_json(way.below_version);
    if (whole || way.language) json["language"] = optional_json(way.language);
    json["evidence"] = name_of(evidence_names, way.evidence);
}

ordered_json entry_json(const TaskControl& entry) {
    ordered_json offset;
    if (entry.offset)
        offset = {{"corner", name_of(corner_names, entry.offset->corner)}, {"dx", entry.offset->dx}, {"dy", entry.offset->dy}};
    ordered_json json = {{"about", entry.about}};
    if (entry.more.empty()) {
        add_lookup_json(json, entry, true);
    } else {
        ordered_json ways = ordered_json::array();
        for (const auto& way : alternatives(entry)) {
            ordered_json each = ordered_json::object();
            add_lookup_json(each, way, false);
            ways.push_back(std::move(each));
        }
        json["alternatives"] = std::move(ways);
    }
    json["scope"] = name_of(view_names, entry.view);
    json["anchor"] = optional_json(entry.anchor);
    json["offset"] = offset;
    // Only an entry found by its looks says them (calibration writes them).
    const auto offset_json = [](const Offset& at) {
        return ordered_json{{"corner", name_of(corner_names, at.corner)}, {"dx", at.dx}, {"dy", at.dy}};
    };
    if (entry.area) json["area"] = {{"from", offset_json(entry.area->from)}, {"to", offset_json(entry.area->to)}};
    if (entry.looks)
        json["looks"] = {{"colour", colour_text(entry.looks->colour)},
                         {"tolerance", entry.looks->tolerance},
                         {"width", entry.looks->width},
                         {"height", entry.looks->height}};
    return json;
}

}  // namespace

std::vector<std::string> apply_corrections(std::string_view text) {
    reset_to_built_in();
    std::vector<std::string> refused;
    ordered_json document;
    try {
        document = platform::parse_outside_json(text);
    } catch (const std::exception& failure) {
        // The parser quotes the bytes it stopped at: they may be no text at all.
        refused.push_back(kept("not valid JSON (" + app::escaped_for_log(failure.what()) +
                               "); the built-in entries are used"));
        return refused;
    }
    if (!document.is_object()) {
        refused.push_back(kept("expected an object of families (\"3.x\", \"4.x\"); the built-in entries are used"));
        return refused;
    }
    for (const auto& [label, family_entries] : document.items()) {
        const Family* family = family_named(label);
        if (!family) {
            refused.push_back(kept("unknown family \"" + label + "\" (\"3.x\" or \"4.x\"); its entries are ignored"));
            continue;
        }
        if (!family_entries.is_object()) {
            refused.push_back(kept(label + ": expected an object of entries by key; the built-in entries are used"));
            continue;
        }
        for (const auto& [key, fields] : family_entries.items()) {
            const std::string where = label + "." + key;
            const TaskControl* built = nullptr;
            for (const auto& each : built_in(family->id))
                if (each.key == key) built = &each;
            if (!built) {
                refused.push_back(kept(where + ": unknown key; ignored"));
                continue;
            }
            try {
                correct(family->id, corrected_entry(family->id, *built, fields, where));
            } catch (const Refused& failure) {
                refused.push_back(kept(std::string(failure.what()) + "; the built-in entry is kept"));
            }
        }
    }
    return refused;
}

std::vector<std::string> load_correction_file(const std::filesystem::path& path) {
    std::optional<std::string> text;
    try {
        // A FIFO would hold the start up and a device such as /dev/zero fill the memory.
        text = app::read_small_file(path, max_correction_file_bytes);
    } catch (const std::exception& failure) {
        reset_to_built_in();
        return {kept(app::escaped_for_log(platform::utf8_text(path)) + " cannot be read: " + failure.what() +
                     "; the built-in entries are used")};
    }
    if (!text) {
        reset_to_built_in();
        return {};
    }
    return apply_corrections(*text);
}

std::string correction_file_text() {
    ordered_json document = ordered_json::object();
    for (const auto* family : families) {
        ordered_json family_entries = ordered_json::object();
        for (const auto& entry : entries(family->id)) family_entries[entry.key] = entry_json(entry);
        document[family->label] = std::move(family_entries);
    }
    return document.dump(2, ' ', false) + "\n";
}

}  // namespace wechat::controls
