#include "wechat/weixin4/post_name.h"

#include <algorithm>

#include "wechat/weixin4/looks.h"

namespace wechat::weixin4 {

namespace table = looks;

namespace {

std::vector<std::string> split_parts(std::string_view name) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = name.find(table::name_part_separator, start);
        parts.emplace_back(name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

bool is_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_media_line(std::string_view line) {
    for (const auto& form : table::media_forms) {
        const std::string_view before = form.before, after = form.after;
        if (line.size() > before.size() + after.size() && line.substr(0, before.size()) == before &&
            line.substr(line.size() - after.size()) == after &&
            is_digits(line.substr(before.size(), line.size() - before.size() - after.size())))
            return true;
    }
    return false;
}

bool is_relative_time(std::string_view time) {
    return std::any_of(table::relative_time_marks.begin(), table::relative_time_marks.end(),
                       [&](const char* mark) { return time.find(mark) != std::string_view::npos; });
}

// The reported forms of a Name, by what stands before its media lines and its time.
struct NameForm {
    const char* key;
    bool has_author;
    std::size_t heads;  // the lines before the media lines
};
constexpr NameForm name_forms[] = {
    {"author_text_time", true, 2},  // author, text, media..., time
    {"text_time", false, 1},        // text, media..., time
    {"media_time", false, 0},       // media..., time: no author, no text line
};

}  // namespace

std::optional<PostName> parse_post_name(std::string_view name) {
    auto parts = split_parts(name);
    if (parts.size() < 2 || parts.back().empty()) return std::nullopt;
    PostName post;
    post.time = parts.back();
    parts.pop_back();
    auto first_media = parts.end();
    while (first_media != parts.begin() && is_media_line(*(first_media - 1))) --first_media;
    post.media.assign(first_media, parts.end());
    parts.erase(first_media, parts.end());
    for (const auto& form : name_forms) {
        if (parts.size() != form.heads) continue;
        if (form.has_author) {
            if (parts.front().empty()) return std::nullopt;
            post.author = parts.front();
        }
        if (!parts.empty()) post.text = parts.back();
        return post;
    }
    return std::nullopt;
}

std::string post_key(const PostName& post) {
    // Parts joined by the Name's own separator, which no part holds.
    std::string key = post.author.value_or("") + table::name_part_separator + post.text;
    for (const auto& line : post.media) key += table::name_part_separator + line;
    key += table::name_part_separator;
    if (!is_relative_time(post.time)) key += post.time;
    return key;
}

}  // namespace wechat::weixin4
