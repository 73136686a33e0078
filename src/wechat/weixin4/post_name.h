// A WeChat 4.x Moments post as its ListItem's Name tells it, and what identifies the
// post from one run to the next.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>


namespace wechat::weixin4 {

// A post as its Name shows it.
struct PostName {
    std::optional<std::string> author;  // none: this version leaves it out of the Name
    std::string text;
    std::vector<std::string> media;  // "包含3张图片", in the Name's order
    std::string time;                // as shown: "3分钟前", "2026年3月4日"
};

// The Name in the first of the reported forms it fits; nothing when it fits none.
std::optional<PostName> parse_post_name(std::string_view name);

// What identifies a post from one run to the next: its author, text and media, and
// its time where that is a date (a relative time such as "3分钟前" changes by itself).
std::string post_key(const PostName& post);

}  // namespace wechat::weixin4
