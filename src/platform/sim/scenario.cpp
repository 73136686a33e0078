// Reading scenario files, the built-in scenario and the report of what happened.
//
// A scenario is one JSON object; every field may be left out (or be null) for its default:
//   instances[]      signed_in (true), image_name ("WeChat.exe"), main_window ("normal" |
//                    "minimized" | "hidden"), rect ([left, top, right, bottom] of the main
//                    window; cascaded from the first), refuse_foreground (false),
//                    refuses_to_end (false), elevated (false: run as administrator),
//                    missing_buttons[] (names of main-window buttons left out),
//                    rename_buttons ({usual Name: shown Name} of main-window buttons),
//                    scale (the display scaling of its windows: 1.0, 1.25, 1.5 or 2.0),
//                    recreate_elements (false: the lists keep their elements across
//                    navigation), faults ({}), contacts[], moments[], arrivals[],
//                    older_posts (0: the Moments feed ends with the listed posts),
//                    version (the executable's file version: "3.9.12.55" for WeChat.exe,
//                    "4.1.0.21" for Weixin.exe), tree ("exposed" | "blocked": whether a
//                    Weixin.exe instance lets UI Automation see its controls; one started
//                    later exposes it when the screen-reader flag is set;
//                    "blocked_until_screen_reader": blocked, and a copy started again from
//                    its executable is signed in by the user 20 s later as the same account,
//                    exposing its tree when Narrator runs at that moment), single_instance
//                    (4.x: whether a second start of its executable ends at once; true
//                    before version 4.1.12, false from it; copies started later take the
//                    version and this of the instance that ran from the same path), account
//                    (the signed-in nickname the avatar button at the top of the navigation
//                    bar shows; "": no avatar button; both families), account_id (the
//                    WeChat id the profile card the avatar opens shows; "": none), search_delay (0.3: seconds from the
//                    last change of a 4.x search to its results), send_key ("enter" |
//                    "ctrl+enter": which key sends a 4.x message; the other starts a new
//                    line), groups[] (names of 4.x group chats, which its search lists
//                    before the contacts), and for a 4.x Moments window name_form
//                    ("author_text_time" | "text_time"), popup_in_tree (false), capture
//                    (true; false: the screen cannot be read), moments_in_main (false:
//                    Moments in a window of its own; true: inside the main window, no
//                    post list in the tree), more_offset and send_offset ([0, 0]: the
//                    "…" and the comment's send button moved by [dx, dy] pixels at 100 %),
//                    comment_shift (0: how far the "…" moves down on a post with
//                    comments); language ("zh-CN" | "en" |
//                    "zh-TW": every Name a 4.x instance shows), visible_rows (9: how many
//                    rows its lists show, only those in the tree), result_sections
//                    (["frequent", "contacts", "groups", "web"]: its search's sections in
//                    order), minimize_on_automation (false: true, its main window
//                    minimises itself when first read)
//   faults           send_button_missing, message_button_missing, remark_unreachable,
//                    profile_missing, like_button_missing, moments_list_missing,
//                    close_button_missing, moments_window_missing, and for 4.x
//                    search_results_missing, chat_input_missing, wrong_chat (a contact
//                    result opens the next contact's chat), paste_lost, list_stops_growing
//                    (the contacts lists' wheel stops a screen down) (each true or false);
//                    unresponsive ({"at": seconds, "seconds": how long WeChat does not
//                    answer})
//   contacts[]       name (the remark, else the nickname), letter (Latin initial, else "#"),
//                    wechat_id (made up and unique; "" for none), nickname, remark, tags,
//                    profile_rows ({"wechat_id" or "tags": "empty" | "no_value"})
//   moments[]        nickname, text (line breaks allowed), liked (false), name (the post's
//                    Name; the nickname, ":" and the text), comment_button (true),
//                    comments (0: others' comments under a 4.x post);
//                    newest first
//   arrivals[]       at (seconds, >= 0) and the fields of moments[]
//   processes[]      "image.exe" or {"image_name": ..., "refuses_to_end": false}
//   registry         {"HKEY_LOCAL_MACHINE\\Key" or "HKEY_CURRENT_USER\\Key": {value: data}}
//   files[]          Windows paths that exist
//   desktop_texts[]  name ("取消"), depth (1, at most 1000): a Text that many levels below
//                    the desktop root
// A key not listed is refused, naming it and where it stands: a misspelt key would
// otherwise silently leave its default in place.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "platform/json_limits.h"
#include "platform/paths.h"
#include "platform/sim/wechat.h"
#include "platform/text.h"

namespace platform::sim {

namespace {

using nlohmann::json;

// Every read names the field it reads, so an error can say where the document is wrong.
[[noreturn]] void fail(const std::string& path, const std::string& expected) {
    throw ScenarioError(path + ": expected " + expected);
}

std::string field_path(const std::string& parent, const std::string& key) {
    return parent.empty() ? key : parent + "." + key;
}

// A member, or null when it is absent or written as null (both mean "the default").
const json* member(const json& object, const std::string& key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

std::string read_string(const json& object, const std::string& key, const std::string& parent,
                        const std::string& fallback = {}) {
    const json* value = member(object, key);
    if (!value) return fallback;
    if (!value->is_string()) fail(field_path(parent, key), "a string");
    return value->get<std::string>();
}

bool read_bool(const json& object, const std::string& key, const std::string& parent,
               bool fallback) {
    const json* value = member(object, key);
    if (!value) return fallback;
    if (!value->is_boolean()) fail(field_path(parent, key), "true or false");
    return value->get<bool>();
}

double read_number(const json& object, const std::string& key, const std::string& parent,
                   double fallback, double minimum) {
    const json* value = member(object, key);
    if (!value) return fallback;
    if (!value->is_number()) fail(field_path(parent, key), "a number");
    const double number = value->get<double>();
    if (number < minimum) {
        std::ostringstream text;
        text << "a number not below " << minimum;
        fail(field_path(parent, key), text.str());
    }
    return number;
}

// The array under key (an empty one when absent).
const json& read_array(const json& object, const std::string& key, const std::string& parent) {
    static const json empty = json::array();
    const json* value = member(object, key);
    if (!value) return empty;
    if (!value->is_array()) fail(field_path(parent, key), "an array");
    return *value;
}

// Refuses a key the object may not hold.
void only_keys(const json& object, std::initializer_list<const char*> known, const std::string& path) {
    for (const auto& item : object.items()) {
        const std::string& key = item.key();
        if (std::none_of(known.begin(), known.end(), [&](const char* k) { return key == k; }))
            throw ScenarioError(field_path(path, key) + ": unknown key \"" + key + "\"");
    }
}

std::string item_path(const std::string& array_path, size_t index) {
    return array_path + "[" + std::to_string(index) + "]";
}

void require_object(const json& value, const std::string& path) {
    if (!value.is_object()) fail(path, "an object");
}

// The letter the contacts list files a name under when the scenario gives none: Latin
// initials by themselves, anything else under "#" (pinyin is not worked out here).
std::string default_letter(const std::string& name) {
    if (!name.empty() && std::isalpha(static_cast<unsigned char>(name.front())))
        return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(name.front()))));
    return "#";
}

RowShape parse_row_shape(const json& value, const std::string& path) {
    if (value == "empty") return RowShape::EmptyValue;
    if (value == "no_value") return RowShape::NoValue;
    fail(path, "\"empty\" or \"no_value\"");
}

void parse_profile_rows(const json& item, const std::string& path, ContactSpec& contact) {
    const json* rows = member(item, "profile_rows");
    if (!rows) return;
    const std::string rows_path = field_path(path, "profile_rows");
    require_object(*rows, rows_path);
    only_keys(*rows, {"wechat_id", "tags"}, rows_path);
    if (const json* id = member(*rows, "wechat_id"))
        contact.wechat_id_row = parse_row_shape(*id, field_path(rows_path, "wechat_id"));
    if (const json* tags = member(*rows, "tags"))
        contact.tags_row = parse_row_shape(*tags, field_path(rows_path, "tags"));
}

ContactSpec parse_contact(const json& item, const std::string& path, size_t instance_index,
                          size_t contact_index) {
    require_object(item, path);
    only_keys(item, {"name", "letter", "wechat_id", "nickname", "remark", "tags", "profile_rows"}, path);
    ContactSpec contact;
    parse_profile_rows(item, path, contact);
    contact.remark = read_string(item, "remark", path);
    const std::string name = read_string(item, "name", path);
    contact.nickname = read_string(item, "nickname", path, contact.remark.empty() ? name : std::string());
    contact.name = name.empty() ? (contact.remark.empty() ? contact.nickname : contact.remark) : name;
    if (contact.nickname.empty()) contact.nickname = contact.name;
    contact.letter = read_string(item, "letter", path, default_letter(contact.name));
    // Ids must differ from contact to contact (the broadcast takes a repeated id for the end
    // of the list), so an absent one is made up; an empty one means "shows no id".
    contact.wechat_id = read_string(item, "wechat_id", path,
                                    "wxid_i" + std::to_string(instance_index) + "c" +
                                        std::to_string(contact_index));
    contact.tags = read_string(item, "tags", path);
    return contact;
}

PostSpec parse_post(const json& item, const std::string& path, bool arrival) {
    require_object(item, path);
    if (arrival)
        only_keys(item, {"nickname", "text", "liked", "name", "comment_button", "comments", "at"}, path);
    else
        only_keys(item, {"nickname", "text", "liked", "name", "comment_button", "comments"}, path);
    PostSpec post;
    post.nickname = read_string(item, "nickname", path);
    post.text = read_string(item, "text", path);
    post.liked = read_bool(item, "liked", path, false);
    post.at = read_number(item, "at", path, 0, 0);
    if (member(item, "name")) post.name = read_string(item, "name", path);
    post.comment_button = read_bool(item, "comment_button", path, true);
    if (const json* comments = member(item, "comments")) {
        if (!comments->is_number_integer() || comments->get<long long>() < 0 || comments->get<long long>() > 100)
            fail(field_path(path, "comments"), "a whole number from 0 to 100");
        post.comments = comments->get<int>();
    }
    return post;
}

// Which WeChat the instance is and what it lets UI Automation see.
void parse_family_fields(const json& item, const std::string& path, InstanceSpec& instance) {
    instance.version = read_string(item, "version", path);
    instance.tree = read_string(item, "tree", path, instance.tree);
    if (const json* single = member(item, "single_instance")) {
        if (!single->is_boolean()) fail(field_path(path, "single_instance"), "true or false");
        instance.single_instance = single->get<bool>();
    }
    if (instance.tree != "exposed" && instance.tree != "blocked" && instance.tree != "blocked_until_screen_reader")
        fail(field_path(path, "tree"), "\"exposed\", \"blocked\" or \"blocked_until_screen_reader\"");
    instance.language = read_string(item, "language", path, instance.language);
    if (instance.language != "zh-CN" && instance.language != "en" && instance.language != "zh-TW")
        fail(field_path(path, "language"), "\"zh-CN\", \"en\" or \"zh-TW\"");
    if (const json* rows = member(item, "visible_rows")) {
        if (!rows->is_number_integer() || rows->get<long long>() < 1 || rows->get<long long>() > 1000)
            fail(field_path(path, "visible_rows"), "a whole number from 1 to 1000");
        instance.visible_rows = rows->get<int>();
    }
    instance.minimize_on_automation = read_bool(item, "minimize_on_automation", path, false);
}

// What a 4.x instance's search and chats do.
void parse_weixin4_chat_fields(const json& item, const std::string& path, InstanceSpec& instance) {
    auto& chat = instance.weixin4_chat;
    chat.search_delay = read_number(item, "search_delay", path, chat.search_delay, 0);
    chat.send_key = read_string(item, "send_key", path, chat.send_key);
    if (chat.send_key != "enter" && chat.send_key != "ctrl+enter")
        fail(field_path(path, "send_key"), "\"enter\" or \"ctrl+enter\"");
    const json& groups = read_array(item, "groups", path);
    for (size_t i = 0; i < groups.size(); ++i) {
        if (!groups[i].is_string() || groups[i].get<std::string>().empty())
            fail(item_path(field_path(path, "groups"), i), "a non-empty string");
        chat.groups.push_back(groups[i].get<std::string>());
    }
    if (const json* sections = member(item, "result_sections")) {
        const std::string at = field_path(path, "result_sections");
        const char* expected = "a list of \"frequent\", \"contacts\", \"groups\" and \"web\", each once";
        if (!sections->is_array()) fail(at, expected);
        chat.result_sections.clear();
        for (const auto& section : *sections) {
            const bool known = section.is_string() && (section == "frequent" || section == "contacts" ||
                                                       section == "groups" || section == "web");
            if (!known || std::find(chat.result_sections.begin(), chat.result_sections.end(),
                                    section.get<std::string>()) != chat.result_sections.end())
                fail(at, expected);
            chat.result_sections.push_back(section.get<std::string>());
        }
    }
}

// [dx, dy]: whole pixels at 100 %, each within a window's reach.
void read_pixel_pair(const json& item, const char* key, const std::string& path, long& dx, long& dy) {
    const json* pair = member(item, key);
    if (!pair) return;
    const char* expected = "[dx, dy] in whole pixels from -1000 to 1000";
    if (!pair->is_array() || pair->size() != 2) fail(field_path(path, key), expected);
    for (const auto& side : *pair)
        if (!side.is_number_integer() || std::abs(side.get<long long>()) > 1000) fail(field_path(path, key), expected);
    dx = static_cast<long>((*pair)[0].get<long long>());
    dy = static_cast<long>((*pair)[1].get<long long>());
}

// How a 4.x instance's Moments window shows.
void parse_weixin4_moments_fields(const json& item, const std::string& path, Weixin4MomentsSpec& moments) {
    moments.name_form = read_string(item, "name_form", path, moments.name_form);
    if (moments.name_form != "author_text_time" && moments.name_form != "text_time")
        fail(field_path(path, "name_form"), "\"author_text_time\" or \"text_time\"");
    moments.popup_in_tree = read_bool(item, "popup_in_tree", path, moments.popup_in_tree);
    moments.capture = read_bool(item, "capture", path, moments.capture);
    moments.in_main = read_bool(item, "moments_in_main", path, moments.in_main);
    read_pixel_pair(item, "more_offset", path, moments.more_dx, moments.more_dy);
    read_pixel_pair(item, "send_offset", path, moments.send_dx, moments.send_dy);
    if (const json* shift = member(item, "comment_shift")) {
        if (!shift->is_number_integer() || std::abs(shift->get<long long>()) > 1000)
            fail(field_path(path, "comment_shift"), "a whole number of pixels from -1000 to 1000");
        moments.comment_shift = static_cast<long>(shift->get<long long>());
    }
}

// [left, top, right, bottom], whole screen pixels, with an area.
Rect parse_rect(const json& value, const std::string& path) {
    const char* expected = "[left, top, right, bottom] in whole pixels, left < right, top < bottom";
    if (!value.is_array() || value.size() != 4) fail(path, expected);
    long sides[4];
    for (size_t i = 0; i < 4; ++i) {
        if (!value[i].is_number_integer()) fail(path, expected);
        const long long side = value[i].get<long long>();
        if (side < -100000 || side > 100000) fail(path, expected);
        sides[i] = static_cast<long>(side);
    }
    if (sides[0] >= sides[2] || sides[1] >= sides[3]) fail(path, expected);
    return {sides[0], sides[1], sides[2], sides[3]};
}

void parse_faults(const json& faults, const std::string& path) {
    require_object(faults, path);
    only_keys(faults,
              {"send_button_missing", "message_button_missing", "remark_unreachable", "profile_missing",
               "like_button_missing", "moments_list_missing", "close_button_missing",
               "moments_window_missing", "unresponsive", "search_results_missing", "chat_input_missing",
               "wrong_chat", "paste_lost", "list_stops_growing"},
              path);
    for (const auto& [key, value] : faults.items()) {
        if (key == "unresponsive") {
            const std::string at = field_path(path, key);
            require_object(value, at);
            only_keys(value, {"at", "seconds"}, at);
            read_number(value, "at", at, 0, 0);
            read_number(value, "seconds", at, 0, 0);
        } else if (!value.is_boolean() && !value.is_null()) {
            fail(field_path(path, key), "true or false");
        }
    }
}

InstanceSpec parse_instance(const json& item, const std::string& path, size_t index) {
    require_object(item, path);
    only_keys(item,
              {"signed_in", "image_name", "main_window", "rect", "refuse_foreground", "refuses_to_end",
               "elevated", "missing_buttons", "recreate_elements", "faults", "contacts", "moments",
               "arrivals", "older_posts", "version", "tree", "rename_buttons", "scale", "single_instance",
               "account", "account_id", "search_delay", "send_key", "groups", "name_form", "popup_in_tree", "capture",
               "language", "visible_rows", "result_sections", "minimize_on_automation", "moments_in_main",
               "more_offset", "send_offset", "comment_shift"},
              path);
    InstanceSpec instance;
    instance.account = read_string(item, "account", path, "");
    instance.account_id = read_string(item, "account_id", path, "");
    if (const json* rect = member(item, "rect")) instance.rect = parse_rect(*rect, field_path(path, "rect"));
    instance.recreate_elements = read_bool(item, "recreate_elements", path, false);
    instance.signed_in = read_bool(item, "signed_in", path, instance.signed_in);
    instance.image_name = read_string(item, "image_name", path, instance.image_name);
    instance.main_window = read_string(item, "main_window", path, instance.main_window);
    if (instance.main_window != "normal" && instance.main_window != "minimized" &&
        instance.main_window != "hidden")
        fail(field_path(path, "main_window"), "\"normal\", \"minimized\" or \"hidden\"");
    instance.refuse_foreground = read_bool(item, "refuse_foreground", path, false);
    instance.refuses_to_end = read_bool(item, "refuses_to_end", path, false);
    instance.elevated = read_bool(item, "elevated", path, false);
    const json& missing = read_array(item, "missing_buttons", path);
    for (size_t i = 0; i < missing.size(); ++i) {
        if (!missing[i].is_string()) fail(item_path(field_path(path, "missing_buttons"), i), "a string");
        instance.missing_buttons.push_back(missing[i].get<std::string>());
    }
    if (const json* renamed = member(item, "rename_buttons")) {
        const std::string renamed_path = field_path(path, "rename_buttons");
        require_object(*renamed, renamed_path);
        for (const auto& [usual, shown] : renamed->items()) {
            if (!shown.is_string()) fail(field_path(renamed_path, usual), "a string");
            instance.rename_buttons[usual] = shown.get<std::string>();
        }
    }
    if (const json* scale = member(item, "scale")) {
        const double scales[] = {1.0, 1.25, 1.5, 2.0};
        if (!scale->is_number() || std::find(std::begin(scales), std::end(scales), scale->get<double>()) == std::end(scales))
            fail(field_path(path, "scale"), "1.0, 1.25, 1.5 or 2.0");
        instance.scale = scale->get<double>();
    }
    parse_family_fields(item, path, instance);
    parse_weixin4_chat_fields(item, path, instance);
    parse_weixin4_moments_fields(item, path, instance.moments4);

    const std::string contacts_path = field_path(path, "contacts");
    const json& contacts = read_array(item, "contacts", path);
    for (size_t i = 0; i < contacts.size(); ++i)
        instance.contacts.push_back(parse_contact(contacts[i], item_path(contacts_path, i), index, i));

    const std::string moments_path = field_path(path, "moments");
    const json& moments = read_array(item, "moments", path);
    for (size_t i = 0; i < moments.size(); ++i)
        instance.moments.push_back(parse_post(moments[i], item_path(moments_path, i), false));

    const std::string arrivals_path = field_path(path, "arrivals");
    const json& arrivals = read_array(item, "arrivals", path);
    for (size_t i = 0; i < arrivals.size(); ++i)
        instance.arrivals.push_back(parse_post(arrivals[i], item_path(arrivals_path, i), true));
    std::stable_sort(instance.arrivals.begin(), instance.arrivals.end(),
                     [](const PostSpec& a, const PostSpec& b) { return a.at < b.at; });

    if (const json* older = member(item, "older_posts")) {
        if (!older->is_number_integer() || older->get<long long>() < 0 || older->get<long long>() > 1000000)
            fail(field_path(path, "older_posts"), "a whole number from 0 to 1000000");
        instance.older_posts = older->get<int>();
    }

    if (const json* faults = member(item, "faults")) {
        parse_faults(*faults, field_path(path, "faults"));
        instance.faults = *faults;
    }
    return instance;
}

ProcessSpec parse_process(const json& item, const std::string& path) {
    if (item.is_string()) return ProcessSpec(item.get<std::string>());
    if (!item.is_object()) fail(path, "a string or an object");
    only_keys(item, {"image_name", "refuses_to_end"}, path);
    ProcessSpec process;
    process.image_name = read_string(item, "image_name", path);
    if (process.image_name.empty()) fail(field_path(path, "image_name"), "a non-empty string");
    process.refuses_to_end = read_bool(item, "refuses_to_end", path, false);
    return process;
}

// "HKEY_LOCAL_MACHINE\SOFTWARE\..." into its hive and the key below it.
bool split_registry_key(const std::string& full, Hive& hive, std::string& key) {
    struct Prefix {
        const char* text;
        Hive hive;
    };
    static const Prefix prefixes[] = {{"HKEY_LOCAL_MACHINE\\", Hive::LocalMachine},
                                      {"HKLM\\", Hive::LocalMachine},
                                      {"HKEY_CURRENT_USER\\", Hive::CurrentUser},
                                      {"HKCU\\", Hive::CurrentUser}};
    for (const auto& prefix : prefixes) {
        const std::string text = prefix.text;
        if (full.size() > text.size() && full.compare(0, text.size(), text) == 0) {
            hive = prefix.hive;
            key = full.substr(text.size());
            return true;
        }
    }
    return false;
}

void parse_registry(const json& document, Scenario& scenario) {
    const json* registry = member(document, "registry");
    if (!registry) return;
    require_object(*registry, "registry");
    for (const auto& [full_key, values] : registry->items()) {
        const std::string key_path = "registry[\"" + full_key + "\"]";
        Hive hive{};
        std::string key;
        if (!split_registry_key(full_key, hive, key))
            fail(key_path, "a key that starts with HKEY_LOCAL_MACHINE\\ or HKEY_CURRENT_USER\\");
        require_object(values, key_path);
        for (const auto& [value_name, data] : values.items()) {
            if (!data.is_string()) fail(key_path + "[\"" + value_name + "\"]", "a string");
            scenario.registry.push_back({hive, key, value_name, data.get<std::string>()});
        }
    }
}

}  // namespace

Scenario parse_scenario(const json& document) {
    if (!document.is_object()) fail("scenario", "an object");
    only_keys(document, {"instances", "processes", "registry", "files", "desktop_texts", "user_points"}, "");
    Scenario scenario;
    scenario.source = document;
    scenario.user_points = read_bool(document, "user_points", "", false);

    const json& instances = read_array(document, "instances", "");
    for (size_t i = 0; i < instances.size(); ++i)
        scenario.instances.push_back(parse_instance(instances[i], item_path("instances", i), i));

    const json& processes = read_array(document, "processes", "");
    for (size_t i = 0; i < processes.size(); ++i)
        scenario.processes.push_back(parse_process(processes[i], item_path("processes", i)));

    parse_registry(document, scenario);

    const json& files = read_array(document, "files", "");
    for (size_t i = 0; i < files.size(); ++i) {
        if (!files[i].is_string()) fail(item_path("files", i), "a string");
        scenario.files.push_back(files[i].get<std::string>());
    }

    const json& texts = read_array(document, "desktop_texts", "");
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::string path = item_path("desktop_texts", i);
        require_object(texts[i], path);
        only_keys(texts[i], {"name", "depth"}, path);
        DesktopText text;
        text.name = read_string(texts[i], "name", path, "取消");
        const json* depth = member(texts[i], "depth");
        if (depth && !depth->is_number_integer()) fail(path + ".depth", "a whole number");
        // Tree walks and hit tests recurse once per level: a deeper chain would overflow
        // their stack, and no window nests anywhere near this deep.
        constexpr long long deepest = 1000;
        if (depth && depth->is_number_unsigned() && depth->get<unsigned long long>() > deepest)
            fail(path + ".depth", "a whole number not above 1000");
        const long long levels = depth ? depth->get<long long>() : 1;
        if (levels < 1) fail(path + ".depth", "a whole number not below 1");
        if (levels > deepest) fail(path + ".depth", "a whole number not above 1000");
        text.depth = static_cast<int>(levels);
        scenario.desktop_texts.push_back(text);
    }
    return scenario;
}

Scenario load_scenario_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ScenarioError("cannot read the scenario file " + utf8_text(path));
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    json document;
    try {
        document = parse_outside_json<json>(text);
    } catch (const JsonInputError& error) {
        throw ScenarioError("the scenario file " + utf8_text(path) + " cannot be read as JSON: " + error.what());
    }
    return parse_scenario(document);
}

// --- the built-in scenario ---------------------------------------------------

namespace {

struct ContactRow {
    const char* nickname;
    const char* remark;
    const char* letter;  // of the name the list shows
    const char* wechat_id;
    const char* tags;
};

struct PostRow {
    const char* nickname;
    const char* text;
    bool liked;
};

json contacts_json(std::initializer_list<ContactRow> rows) {
    json contacts = json::array();
    for (const auto& row : rows) {
        const std::string remark = row.remark;
        contacts.push_back({{"name", remark.empty() ? row.nickname : row.remark},
                            {"letter", row.letter},
                            {"wechat_id", row.wechat_id},
                            {"nickname", row.nickname},
                            {"remark", row.remark},
                            {"tags", row.tags}});
    }
    return contacts;
}

json posts_json(std::initializer_list<PostRow> rows) {
    json posts = json::array();
    for (const auto& row : rows)
        posts.push_back({{"nickname", row.nickname}, {"text", row.text}, {"liked", row.liked}});
    return posts;
}

json arrival(double at, const char* nickname, const char* text) {
    return {{"at", at}, {"nickname", nickname}, {"text", text}};
}

json first_instance() {
    return {
        {"signed_in", true},
        {"older_posts", 150},  // so that a run with the default moment_num ends
        {"contacts", contacts_json({
             {"安娜", "", "A", "anna_0915", "客户,同事"},
             {"艾小雨", "", "A", "aixiaoyu88", ""},
             {"敖雪", "敖雪(设计)", "A", "aoxue_design", "同事"},
             {"白露", "", "B", "bailu_2020", "家人"},
             {"包文静", "", "B", "", ""},
             {"毕晓峰", "毕总", "B", "bixf_trade", "客户"},
             {"陈思远", "", "C", "chensiyuan", "同事"},
             {"曹雨桐", "", "C", "caoyt_1203", "客户"},
             {"程立", "程师傅", "C", "chengli_fix", ""},
             {"杜若", "", "D", "duruo_art", "客户,朋友"},
             {"邓佳怡", "", "D", "", "家人"},
             {"范一鸣", "", "F", "fanyiming", ""},
             {"方晴", "方晴老师", "F", "fangqing_t", "朋友"},
             {"高磊", "", "G", "gaolei_77", "同事"},
             {"顾晓", "", "G", "guxiao_sh", "客户"},
             {"何欣", "", "H", "hexin_0101", ""},
             {"黄俊杰", "黄经理", "H", "hjj_sales", "客户"},
             {"韩梅", "", "H", "hanmei_hm", "家人"},
             {"江帆", "", "J", "jiangfan_sea", "同事"},
             {"金小鹿", "", "J", "jinxiaolu", ""},
             {"李明轩", "", "L", "limingxuan", "客户"},
             {"林悦", "林悦(财务)", "L", "linyue_cw", "同事"},
             {"刘畅", "", "L", "", ""},
             {"陆子航", "", "L", "luzihang_m", "朋友"},
             {"王芳", "", "W", "wangfang_66", "客户,家人"},
             {"吴桐", "", "W", "wutong_tree", ""},
             {"魏然", "魏总", "W", "weiran_biz", "客户"},
             {"杨柳", "", "Y", "yangliu_yl", "朋友"},
             {"叶秋", "", "Y", "yeqiu_1990", "同事"},
             {"张伟", "", "Z", "zhangwei_zw", "客户"},
             {"赵晨", "", "Z", "zhaochen_zc", ""},
             {"周宁", "周宁表姐", "Z", "zhouning_jj", "家人"},
         })},
        {"moments", posts_json({
             {"张伟", "周末去爬山，山顶的风真舒服", false},
             {"林悦(财务)", "月底对账，加油", false},
             {"杜若", "新画完成，欢迎指点", false},
             {"黄俊杰", "新品发布会圆满结束，感谢各位", false},
             {"白露", "家里的猫学会开门了", false},
             {"陈思远", "今天的晚霞", true},
             {"王芳", "自制蛋糕第一次成功", true},
             {"江帆", "出差路上，高铁上看书", true},
             {"安娜", "新年快乐！", true},
             {"叶秋", "跑完第一个半程马拉松", true},
         })},
        {"arrivals", json::array({
             arrival(120, "高磊", "团队聚餐，吃得很开心"),
             arrival(400, "方晴老师", "学生们的毕业作品展"),
             arrival(400, "魏总", "招聘：销售主管两名"),
             arrival(700, "杨柳", "雨后的西湖"),
         })},
    };
}

json second_instance() {
    return {
        {"signed_in", true},
        {"older_posts", 150},  // so that a run with the default moment_num ends
        {"contacts", contacts_json({
             {"艾伦", "", "A", "allen_ai", "同事"},
             {"安可欣", "", "A", "ankexin_k", "客户"},
             {"白杨", "", "B", "baiyang_by", ""},
             {"卜凡", "卜老师", "B", "bufan_teach", "朋友"},
             {"崔浩", "", "C", "cuihao_ch", "客户"},
             {"常乐", "", "C", "", ""},
             {"丁一", "", "D", "dingyi_one", "同事"},
             {"冯媛", "冯媛(物业)", "F", "fengyuan_wy", ""},
             {"郭子豪", "", "G", "guozihao", "客户,朋友"},
             {"胡桃", "", "H", "hutao_ht", "家人"},
             {"贾明", "", "J", "jiaming_jm", "同事"},
             {"孔晴", "孔律师", "K", "kongqing_law", "客户"},
             {"罗斌", "", "L", "luobin_lb", ""},
             {"梁小满", "", "L", "liangxm_22", "家人"},
             {"马骁", "", "M", "maxiao_mx", "朋友"},
             {"孟瑶", "", "M", "", "客户"},
             {"潘越", "", "P", "panyue_py", "同事"},
             {"秦川", "秦总", "Q", "qinchuan_qc", "客户"},
             {"宋雨", "", "S", "songyu_sy", ""},
             {"孙敏", "", "S", "sunmin_sm", "家人"},
             {"唐果", "", "T", "tangguo_tg", "朋友"},
             {"温婉", "", "W", "wenwan_ww", "客户"},
             {"许诺", "", "X", "xunuo_xn", "同事"},
             {"谢天", "谢天(快递)", "X", "xietian_kd", ""},
             {"郑浩然", "", "Z", "zhenghr_z", "客户"},
         })},
        {"moments", posts_json({
             {"郭子豪", "新店开业，欢迎光临", false},
             {"孔律师", "普法小课堂：租房合同要注意什么", false},
             {"唐果", "今日份早餐", false},
             {"许诺", "项目上线，大家辛苦了", false},
             {"胡桃", "宝宝会走路了", true},
             {"马骁", "骑行一百公里", true},
             {"温婉", "插花作品", true},
             {"艾伦", "周五读书会", true},
             {"宋雨", "看了一场好电影", true},
         })},
        {"arrivals", json::array({
             arrival(120, "秦总", "公司年会精彩瞬间"),
             arrival(400, "孙敏", "老家的院子"),
             arrival(700, "丁一", "新键盘到手"),
         })},
    };
}

}  // namespace

Scenario builtin_scenario() {
    const json document = {
        {"instances", json::array({first_instance(), second_instance()})},
        {"processes", json::array({"explorer.exe", "svchost.exe"})},
        {"registry",
         {{"HKEY_LOCAL_MACHINE\\SOFTWARE\\Tencent\\WeChat",
           {{"InstallPath", "C:\\Program Files\\Tencent\\WeChat"}}}}},
        {"files", json::array({"C:\\Program Files\\Tencent\\WeChat\\WeChat.exe"})},
    };
    return parse_scenario(document);
}

// --- the report ----------------------------------------------------------------

namespace {
bool is_wechat_image(const std::string& image) { return ascii_lower(image) == "wechat.exe"; }
}  // namespace

json scenario_report(Desktop& desktop) {
    std::lock_guard lock(desktop.mutex());
    // Instances built from the scenario or started later already have their entry; a
    // WeChat process that did nothing still shows, with empty arrays.
    for (const auto& process : desktop.processes().list())
        if (is_wechat_image(process.image_name)) desktop.instance_report(process.pid);
    return desktop.report();
}

namespace {

// Whether the report goes at the end of what is at the path rather than in place of it:
// for anything but a regular file (a FIFO, a terminal), and for a stream of the
// program's own (its standard output or error, as /dev/stdout names it), whose printed
// lines a new file in its place would erase.
bool written_at_the_end(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    const auto status = fs::status(path, error);
    if (error || status.type() == fs::file_type::not_found) return false;
    if (status.type() != fs::file_type::regular) return true;
#if !defined(_WIN32)
    for (const char* own : {"/proc/self/fd/1", "/proc/self/fd/2"})
        if (fs::equivalent(path, own, error) && !error) return true;
#endif
    return false;
}

}  // namespace

void write_report(Desktop& desktop, const std::filesystem::path& path) {
    const json report = scenario_report(desktop);
    // What the program printed comes first, in the order it was printed.
    std::cout.flush();
    std::fflush(stdout);
    std::fflush(stderr);
    std::ofstream out(path, std::ios::binary | (written_at_the_end(path) ? std::ios::app : std::ios::trunc));
    if (!out) throw std::runtime_error("cannot write the report file " + utf8_text(path));
    out << report.dump(2) << '\n';
    out.close();
    if (!out) throw std::runtime_error("cannot write the report file " + utf8_text(path));
}

}  // namespace platform::sim
