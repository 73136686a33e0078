// The Names the simulated WeChat 4.x shows, in each of its UI languages. They are the
// model's own (the reports name few controls, and fewer in English or Traditional
// Chinese): the program's control table is never read here, so that a table that names
// a control otherwise fails against the model as it would against WeChat.
#pragma once

#include <string>

namespace platform::sim {

struct Weixin4Names {
    // The navigation bar's buttons.
    const char* chats_tab;
    const char* contacts_tab;
    const char* favorites_tab;
    const char* moments_tab;
    const char* search_box;
    // The contacts view's button and the window it opens.
    const char* contacts_manager;
    // The search results' section headers, and the web search's entry before the query.
    const char* frequent_header;
    const char* contacts_header;
    const char* groups_header;
    const char* web_header;
    const char* web_result;
    const char* send;
};

inline const Weixin4Names& weixin4_names(const std::string& language) {
    static const Weixin4Names simplified{"微信", "通讯录", "收藏", "朋友圈", "搜索", "通讯录管理",
                                         "最常使用", "联系人", "群聊", "搜索网络结果", "搜一搜 ", "发送"};
    static const Weixin4Names english{"Chats", "Contacts", "Favorites", "Moments", "Search", "Manage Contacts",
                                      "Frequently Used", "Contacts", "Group Chats", "Search the Web", "Search ",
                                      "Send"};
    static const Weixin4Names traditional{"微信", "通訊錄", "收藏", "朋友圈", "搜尋", "通訊錄管理",
                                          "最常使用", "聯絡人", "群組", "搜尋網路結果", "搜一搜 ", "傳送"};
    if (language == "en") return english;
    if (language == "zh-TW") return traditional;
    return simplified;
}

}  // namespace platform::sim
