// WeChat 4.x's built-in entries of the control table, a section per view. Reported
// names (see the family's note in wechat/controls.h).
#include "wechat/weixin4/controls.h"

namespace wechat::weixin4 {

namespace {

using controls::Alternative;
using controls::at_offset;
using controls::by_looks;
using controls::control;
using controls::control_with;
using controls::Evidence;
using controls::Corner;
using controls::TaskControl;
using controls::View;
using platform::ControlType;

// A Name in each UI language: Simplified Chinese, English, Traditional Chinese, each
// marked as a report gives it or as guessed.
struct Names {
    const char* zh_cn;
    Evidence zh_cn_evidence;
    const char* en;
    Evidence en_evidence;
    const char* zh_tw;
    Evidence zh_tw_evidence;
};

std::vector<Alternative> named(ControlType type, const Names& names) {
    return {
        {.type = type, .name = names.zh_cn, .language = "zh-CN", .evidence = names.zh_cn_evidence},
        {.type = type, .name = names.en, .language = "en", .evidence = names.en_evidence},
        {.type = type, .name = names.zh_tw, .language = "zh-TW", .evidence = names.zh_tw_evidence},
    };
}

constexpr Evidence reported = Evidence::Reported;
constexpr Evidence guessed = Evidence::Guessed;

std::vector<TaskControl> main_window() {
    return {
        control("main_tabbar", View::Main, {ControlType::ToolBar, {}, {}, "main_tabbar"}, "the main window's navigation bar"),
        control("search_edit", View::Main, {ControlType::Unknown, {}, "mmui::XValidatorTextEdit"},
                "the main window's search box"),
        // Shown only while a search is typed, over the chat: the self-check does not look.
        control("search_results", View::Chat, {ControlType::Unknown, {}, {}, "search_list"},
                "the search's results popup; a result's AutomationId begins with "
                "search_result_id_prefix"),
        control("chat_session_cell", View::Main, {ControlType::Unknown, {}, "mmui::ChatSessionCell"}, "an entry of the session list"),
        // By its AutomationId from 4.1, by its class from 4.1.10 (as a second key), on 4.0.x
        // an Edit named after the contact and nothing more [M that it changed].
        control_with("chat_input_field", View::Chat,
                     {{.automation_id = "chat_input_field", .from_version = "4.1"},
                      {.class_name = "mmui::ChatInputField", .from_version = "4.1.10"},
                      {.type = ControlType::Edit, .name = controls::chat_name_placeholder, .below_version = "4.1"}},
                     "the open chat's input field; its Name is the chat's name, on some builds with the "
                     "field's tooltip after it"),
        // No report names the navigation buttons: 3.x's names and their translations.
        control_with("contacts_tab", View::Main, named(ControlType::Button, {"通讯录", guessed, "Contacts", guessed, "通訊錄", guessed}),
                     "the navigation bar's button that shows the contacts"),
    };
}

std::vector<TaskControl> contacts() {
    return {
        control("contact_list", View::Contacts, {ControlType::Unknown, {}, {}, "primary_table_.contact_list"},
                "the contacts view's list; its items' Names are the contacts' shown names"),
        // The manager is reported by its Chinese name [M]; no report names it in English
        // or Traditional Chinese.
        control_with("contacts_manager_button", View::Contacts,
                     named(ControlType::Button, {"通讯录管理", guessed, "Manage Contacts", guessed, "通訊錄管理", guessed}),
                     "the contacts view's button that opens the contacts manager (no report names the button)"),
        control_with("contacts_manager_window", View::Contacts,
                     named(ControlType::Window, {"通讯录管理", reported, "Manage Contacts", guessed, "通訊錄管理", guessed}),
                     "the contacts manager, a top-level window of the main window's class"),
        control("contacts_manager_list", View::Contacts, {ControlType::Unknown, {}, "mmui::ContactsManagerDetailView"},
                "the contacts manager's list; its items' Names are \"nickname remark tags\""),
    };
}

// The Moments window: a top-level window of its own [M]; posts are ListItems of the list
// sns_list whose Name holds the whole post [M]. The "…" shows only while the pointer is
// over its post, off its bottom right corner [M: (right - 44, bottom - 15); one tool
// -40], but moves by version and once others have liked or commented [1]: it is looked
// for by its looks in the post's right-hand strip, over the post's whole height. The
// popup's like and comment entries lie left of it [1]; the comment's send button near
// (right - 70, bottom - 42) of the post [M], found by its green [1] in the comment area;
// where a version puts the popup and the send button in the tree, their Buttons are used
// instead [names from 3.x]. The editor's class [M]; the refresh control [1]. No close
// button is reported: Esc closes the window [M]. One report saw Moments inside the main
// window on 4.1.11, as Chromium child windows without sns_list [1].
// The looks are guesses [I]: no report gives the "…"'s colours, and the send button's
// green is WeChat's own; the self-check's capture and calibration correct them.
std::vector<TaskControl> moments() {
    constexpr controls::Looks more_looks{.colour = 0x576B95, .tolerance = 24, .width = 24, .height = 14};
    constexpr controls::Looks send_looks{.colour = 0x07C160, .tolerance = 24, .width = 56, .height = 28};
    // The post's right-hand strip, 64 pixels wide at 100 %, over its whole height.
    constexpr controls::Area post_right_strip{{Corner::TopRight, -64, 0}, {Corner::BottomRight, 0, 0}};
    // The comment area that opens at the post's bottom.
    constexpr controls::Area comment_area{{Corner::BottomRight, -240, -100}, {Corner::BottomRight, 0, 0}};
    TaskControl window = control_with(
        "moments_window", View::Moments,
        {{.type = ControlType::Window, .name = "朋友圈", .class_name = "Qt51514QWindowIcon", .language = "zh-CN"},
         {.type = ControlType::Window, .name = "Moments", .class_name = "Qt51514QWindowIcon", .language = "en",
          .evidence = guessed},
         {.type = ControlType::Window, .name = "朋友圈", .class_name = "Qt51514QWindowIcon", .language = "zh-TW",
          .evidence = guessed}},
        "the Moments window, a top-level window of its own");
    return {
        control_with("moments_button", View::Main, named(ControlType::Button, {"朋友圈", reported, "Moments", guessed, "朋友圈", guessed}),
                     "the navigation bar's button that opens the Moments window"),
        window,
        // Looked for only when the Moments button opened no window (the self-check does not
        // require it): Chromium's child window in the main window, by its class [I].
        control("moments_in_main", View::Chat, {ControlType::Pane, {}, "Chrome_RenderWidgetHostHWND"},
                "Moments shown inside the main window: a Chromium child window, without a list of posts"),
        control("moments_list", View::Moments, {ControlType::List, {}, {}, "sns_list"}, "the list of posts"),
        control("moments_post", View::Moments, {ControlType::ListItem},
                "a post; its Name holds the author (some versions), the text, the media counts and the time, a line each"),
        by_looks("post_more", View::Moments, "moments_post", {Corner::BottomRight, -44, -15}, post_right_strip, more_looks,
                 "the post's \"…\", shown while the pointer is over the post, looked for in its right-hand strip"),
        at_offset("popup_like_spot", View::Moments, "post_more", {Corner::TopLeft, -157, 0},
                  "the popup's like entry, left of the \"…\" where it was found"),
        at_offset("popup_comment_spot", View::Moments, "post_more", {Corner::TopLeft, -67, 0},
                  "the popup's comment entry, left of the \"…\" where it was found"),
        control_with("popup_like", View::Moments, named(ControlType::Button, {"赞", guessed, "Like", guessed, "讚", guessed}),
                     "the popup's like, where the tree shows it"),
        control_with("popup_unlike", View::Moments, named(ControlType::Button, {"取消", guessed, "Cancel", guessed, "取消", guessed}),
                     "the popup's entry on a post liked already, where the tree shows it"),
        control_with("popup_comment", View::Moments,
                     named(ControlType::Button, {"评论", guessed, "Comment", guessed, "留言", guessed}),
                     "the popup's comment, where the tree shows it"),
        control("comment_editor", View::Moments, {ControlType::Unknown, {}, "mmui::XValidatorTextEdit"},
                "the comment's text field"),
        control_with("comment_send_button", View::Moments,
                     named(ControlType::Button, {"发送", guessed, "Send", guessed, "傳送", guessed}),
                     "the comment's send button, where the tree shows it"),
        by_looks("comment_send_spot", View::Moments, "moments_post", {Corner::BottomRight, -70, -42}, comment_area,
                 send_looks, "the comment's send button, looked for by its green in the comment area at the post's bottom"),
        control("refresh_button", View::Moments, {ControlType::Unknown, {}, {}, "RefreshButton"},
                "the Moments window's refresh control"),
        control_with("close_button", View::Moments, named(ControlType::Button, {"关闭", guessed, "Close", guessed, "關閉", guessed}),
                     "a close button, where a version shows one (none is reported: Esc closes the window)"),
    };
}

}  // namespace

std::vector<TaskControl> built_in_controls() {
    std::vector<TaskControl> all;
    for (auto section : {main_window(), contacts(), moments()}) all.insert(all.end(), section.begin(), section.end());
    return all;
}

}  // namespace wechat::weixin4
