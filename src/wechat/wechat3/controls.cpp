// WeChat 3.x's built-in entries of the control table, a section per view: the names the
// tasks were written for.
#include "wechat/wechat3/controls.h"

namespace wechat::wechat3 {

namespace {

using controls::at_offset;
using controls::control;
using controls::TaskControl;
using controls::View;
using platform::ControlType;

std::vector<TaskControl> main_window() {
    return {
        control("contacts_button", View::Main, {ControlType::Button, "通讯录"}, "the main window's button that opens the contacts view"),
        control("moments_button", View::Main, {ControlType::Button, "朋友圈"}, "the main window's button that opens the Moments window"),
        control("navigation_bar", View::Main, {ControlType::Pane, "导航"},
                "the navigation bar; its first Button, when not a navigation button, is the avatar named by the signed-in nickname (reported, not confirmed)"),
        control("dialog_cancel", View::AnyDialog, {ControlType::Text, "取消", {}, {}, 8},
                "the cancel of a dialog a stopped task may leave open, anywhere on the desktop"),
    };
}

std::vector<TaskControl> contacts() {
    return {
        control("contact_list", View::Contacts, {ControlType::List, "联系人"}, "the list of contacts under their letter headers"),
        control("contact_entry", View::Contacts, {ControlType::ListItem, ""},
                "a contact's entry in the list; its Name is the contact's name as the list shows it (the task looks for the name it holds)"),
        control("new_friends_entry", View::Contacts, {ControlType::ListItem, "新的朋友"}, "the third entry of the list at its top"),
        control("first_letter_header", View::Contacts, {ControlType::Text, "A"}, "the letter header above the first contacts"),
        control("wechat_id_label", View::Contacts, {ControlType::Text, "微信号："},
                "the selected contact's profile: the label whose next sibling holds the WeChat id"),
        control("tags_label", View::Contacts, {ControlType::Text, "标签"}, "the profile's label whose next sibling holds the tags"),
        control("nickname_label", View::Contacts, {ControlType::Text, "昵称："}, "the profile's label whose next sibling holds the nickname"),
        control("remark_label", View::Contacts, {ControlType::Text, "备注"}, "the profile's label whose next sibling holds the remark"),
        control("more_button", View::Contacts, {ControlType::Button, "更多"},
                "the profile's button after the shown name (the nickname when there is no nickname row)"),
        control("send_message_button", View::Contacts, {ControlType::Button, "发消息"}, "the profile's button that opens the chat"),
        control("chat_send_button", View::Chat, {ControlType::Button, "发送(S)"}, "the chat's send button"),
    };
}

std::vector<TaskControl> moments() {
    return {
        control("moments_window", View::Moments, {ControlType::Window, "朋友圈", "WeChatMainWndForPC"},
                "the Moments window, a top-level window of its own"),
        control("moments_list", View::Moments, {ControlType::List, "朋友圈"}, "the list of posts"),
        control("moments_post", View::Moments, {ControlType::ListItem, ""},
                "a post of the list; its Name is the poster's nickname, \":\" and the text (the task looks for the Name it holds)"),
        control("post_comment_button", View::Moments, {ControlType::Button, "评论"}, "a post's button that opens its action menu"),
        control("like_button", View::Moments, {ControlType::Button, "赞"}, "the action menu's like"),
        control("unlike_button", View::Moments, {ControlType::Button, "取消"},
                "shown in the action menu in place of the like on a post liked already"),
        control("menu_comment_button", View::Moments, {ControlType::Button, "评论"}, "the action menu's comment"),
        control("comment_edit", View::Moments, {ControlType::Edit, "评论"}, "the comment's text field"),
        control("comment_send_button", View::Moments, {ControlType::Button, "发送"}, "the comment's send button"),
        control("moments_close_button", View::Moments, {ControlType::Button, "关闭"}, "the Moments window's close button"),
    };
}

}  // namespace

std::vector<TaskControl> built_in_controls() {
    std::vector<TaskControl> all;
    for (auto section : {main_window(), contacts(), moments()}) all.insert(all.end(), section.begin(), section.end());
    return all;
}

}  // namespace wechat::wechat3
