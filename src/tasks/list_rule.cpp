#include "tasks/list_rule.h"

#include <array>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "core/g.h"
#include "core/log.h"
#include "core/text.h"
#include "store/db_dict.h"

namespace tasks::list_rule {

namespace {

constexpr const char* noted_setting = "list_rule_noted";

struct StoredList {
    const char* key;
    const char* label;                     // as the page names the field
    std::array<std::string_view, 5> new_separators;  // what separates now and did not before
};

constexpr std::string_view semicolon = ";", full_semicolon = "\xEF\xBC\x9B", enumeration_comma = "\xE3\x80\x81",
                           line_feed = "\n", carriage_return = "\r";

constexpr std::array<StoredList, 4> stored_lists{{
    {"contract_tag_in", "只发给带以下标签的好友",
     {semicolon, full_semicolon, enumeration_comma, line_feed, carriage_return}},
    {"contract_tag_out", "不发给带以下标签的好友",
     {semicolon, full_semicolon, enumeration_comma, line_feed, carriage_return}},
    {"moment_nickname_in", "只点赞：昵称包含以下任一关键词", {enumeration_comma, line_feed, carriage_return, {}, {}}},
    {"moment_nickname_out", "不点赞：昵称包含以下任一关键词", {enumeration_comma, line_feed, carriage_return, {}, {}}},
}};

bool read_anew(const StoredList& list, const std::string& text) {
    for (const auto separator : list.new_separators)
        if (!separator.empty() && text.find(separator) != std::string::npos) return true;
    return false;
}

std::string joined(const std::vector<std::string>& entries) {
    std::string text;
    for (const auto& entry : entries) text += (text.empty() ? "" : " | ") + entry;
    return text;
}

}  // namespace

void note_lists_read_anew() {
    const auto snapshot = app::g().db_dict.load();
    // Without the setting (a database this version could not complete) the notice could
    // not be kept to once: none is given.
    const auto* noted = snapshot ? snapshot->find(noted_setting) : nullptr;
    if (!noted || *noted == "1") return;
    for (const auto& list : stored_lists) {
        const auto* stored = snapshot->find(list.key);
        if (!stored || !read_anew(list, *stored)) continue;
        const std::string& text = *stored;
        const auto entries = app::list_entries(text);
        app::p(fmt::format("列表“{}”现在按逗号、分号、顿号和换行分开, 读作 {} 项: {}", list.label, entries.size(),
                           joined(entries)),
               "w");
    }
    store::db_dict::update(noted_setting, "1");
}

}  // namespace tasks::list_rule
