// WeChat 4.x's Moments window on the simulated desktop, as public reports describe it:
// a top-level window titled "朋友圈" whose List holds the posts as ListItems with all
// their text in the Name; a "…" that is drawn only while the pointer is over its post
// and that UI Automation does not see; a like/comment popup beside it, out of the tree
// unless the scenario puts it there, drawn in one of two looks (liked, not liked); a
// like entry that toggles, so that a click on a liked post takes the like back; a
// comment editor with a send button; Esc closes the window. With "capture": false the
// screen cannot be read at all. Every size is the 100 %
// size times the instance's display scaling.
//
// As the second gathering of reports has it: the list is virtualized (only the posts on
// screen, at most visible_rows of them, are in the tree; a post's element is made as it
// scrolls in and is gone once it scrolls out, so it comes back as a new one), and only a
// wheel turn over the list scrolls it (a key does not). The "…" and the send button are
// drawn where the scenario moves them (more_offset, send_offset, comment_shift on a post
// others have commented on, whose comments show below its "…"); with moments_in_main,
// Moments shows inside the main window as a Chromium child window without a post list.
// The Names are this model's own for each language; the reports give them only in
// Simplified Chinese, so the others are guesses.
//
// The report lists, beside "likes" and "comments", the likes taken back ("unliked") and
// the clicks that hit nothing ("missed_clicks").
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/sim/wechat.h"
#include "platform/sim/wechat4_names.h"
#include "platform/sim/wechat_moments.h"

namespace platform::sim {

namespace {

constexpr const char* window_class = "Qt51514QWindowIcon";
constexpr const char* list_id = "sns_list";
constexpr const char* refresh_id = "RefreshButton";
constexpr const char* editor_class = "mmui::XValidatorTextEdit";
// Chromium's child window that hosts a page, and the Name UI Automation gives it.
constexpr const char* chromium_child_class = "Chrome_RenderWidgetHostHWND";
constexpr const char* chromium_child_name = "Chrome Legacy Window";

// The Names this model shows, by UI language.
// (The navigation button's Name is the main window's, wechat4_names.h.)
struct Words {
    const char* title;   // the window's, and the list's Name
    const char* like;
    const char* unlike;
    const char* comment;
    const char* send;
    const char* refresh;
    const char* just_now;
    const char* minutes_ago;  // after the number, as the rest
    const char* hours_ago;
    const char* yesterday;
    const char* days_ago;
    const char* pictures_before;
    const char* pictures_after;
};
constexpr Words zh_cn{"朋友圈", "赞", "取消", "评论", "发送", "刷新", "刚刚", "分钟前", "小时前", "昨天", "天前", "包含", "张图片"};
constexpr Words en{"Moments", "Like", "Cancel", "Comment", "Send", "Refresh", "Just now", " mins ago",
                   " hrs ago", "Yesterday", " days ago", "", " photos"};
constexpr Words zh_tw{"朋友圈", "讚", "取消", "留言", "傳送", "重新整理", "剛剛", "分鐘前", "小時前", "昨天", "天前", "包含", "張圖片"};

const Words& words_for(const std::string& language) {
    if (language == "en") return en;
    if (language == "zh-TW") return zh_tw;
    return zh_cn;
}

// Sizes at 100 %.
constexpr Rect initial_rect{400, 40, 1100, 1000};  // screen pixels, before maximising
constexpr long title_height = 60;
constexpr long post_margin = 20;
constexpr long post_base_height = 140;
constexpr long line_height = 20;
// A wheel notch: three lines of 19 pixels (SPI_GETWHEELSCROLLLINES' default of 3).
constexpr long notch_scroll = 57;
// Comments under a post: a strip below its "…", this high plus a line per comment.
constexpr long comments_base_height = 16, comment_line_height = 24;
// The "…": its centre from the bottom right corner of the post's own part (above its
// comments), and its size; a rounded patch with two dots.
constexpr long more_dx = -44, more_dy = -15, more_half_width = 12, more_half_height = 7;
constexpr long more_dot_dx = 4, more_dot_half = 1;
// The popup around the "…" centre; the like entry is its left half, the comment entry
// its right half; the like entry's heart.
constexpr long popup_left = -202, popup_top = -20, popup_right = -22, popup_bottom = 20;
constexpr long popup_middle = -112;
constexpr long heart_dx = -185, heart_half = 6;
// The comment box at the post's bottom, and its send button centred at (-70, -42) from
// the post's bottom right corner.
constexpr long box_left_inset = 60, box_top = -64, box_bottom = -24, box_right_inset = 10;
constexpr long send_left = -98, send_top = -56, send_right = -42, send_bottom = -28;
// Pasting reaches the editor's value this long after Ctrl+V.
constexpr Seconds paste_lag = 0.2;

constexpr Colour window_ground = 0xF5F5F5;
constexpr Colour post_ground = 0xFFFFFF;
constexpr Colour comments_ground = 0xF3F3F5;
constexpr Colour more_ground = 0x5B6B8C;
constexpr Colour more_dots = 0xFFFFFF;
constexpr Colour box_ground = 0xF7F7F7;
constexpr Colour send_green = 0x07C160;
constexpr Colour send_text = 0xFFFFFF;
constexpr Colour chromium_ground = 0xEDEDED;
constexpr Colour popup_ground = 0x4C4C4C;
constexpr Colour heart_plain = 0xFFFFFF;
constexpr Colour heart_liked = 0xF25A5A;

struct Post {
    std::string nickname;
    std::string text;
    bool liked = false;
    int pictures = 0;
    int comments = 0;  // others' and ours
    Seconds posted_at = 0;
    long text_height = 0;  // at 100 %, without the comments
    NodePtr item;
};

struct State {
    Desktop* desktop = nullptr;
    Pid pid = 0;
    Weixin4MomentsSpec look;
    const Words* words = &zh_cn;
    int visible_rows = 9;
    double scale = 1.0;  // the instance's display scaling
    std::weak_ptr<Node> main_root;  // where Moments shows with moments_in_main
    NodePtr in_main;
    std::vector<Post> posts;        // newest first
    std::vector<PostSpec> pending;  // arrivals not shown yet, earliest first
    WindowHandle window = 0;
    NodePtr root;
    NodePtr list;
    long offset = 0;
    int hovered = -1;  // the post under the pointer
    NodePtr more;      // the hovered post's "…"
    int popup_post = -1;
    NodePtr popup;
    NodePtr box;  // the comment box
    NodePtr editor;
    std::string editor_text;
};
using StatePtr = std::shared_ptr<State>;

long scaled(const State& state, long size) { return std::lround(static_cast<double>(size) * state.scale); }

nlohmann::json& report(State& state) { return state.desktop->instance_report(state.pid); }

// "3分钟前", "2小时前", "昨天", as the feed shows a post's age.
std::string age_text(const Words& words, Seconds age) {
    const long minutes = static_cast<long>(age / 60);
    if (minutes < 1) return words.just_now;
    if (minutes < 60) return std::to_string(minutes) + words.minutes_ago;
    if (minutes < 24 * 60) return std::to_string(minutes / 60) + words.hours_ago;
    if (minutes < 48 * 60) return words.yesterday;
    return std::to_string(minutes / (24 * 60)) + words.days_ago;
}

std::string flattened(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

std::string name_of(const State& state, const Post& post) {
    std::string name;
    if (state.look.name_form == "author_text_time") name = post.nickname + "\n";
    name += flattened(post.text);
    const Words& words = *state.words;
    if (post.pictures > 0)
        name += std::string("\n") + words.pictures_before + std::to_string(post.pictures) + words.pictures_after;
    return name + "\n" + age_text(words, state.desktop->clock().now() - post.posted_at);
}

Post post_of(const PostSpec& setup, Seconds posted_at) {
    Post post;
    post.nickname = setup.nickname;
    post.text = setup.text;
    post.liked = setup.liked;
    post.posted_at = posted_at;
    // Some posts carry pictures, so that Names show the counts.
    post.pictures = static_cast<int>(setup.text.size() % 3);
    post.comments = setup.comments;
    post.text_height = post_base_height + line_height * moments::text_lines(setup.text);
    return post;
}

long comments_height(const Post& post) {
    return post.comments > 0 ? comments_base_height + comment_line_height * post.comments : 0;
}

long height_of(const State& state, const Post& post) { return scaled(state, post.text_height + comments_height(post)); }

Rect list_rect(const State& state) {
    const Rect window = state.root->info.rect;
    return {window.left, window.top + scaled(state, title_height), window.right, window.bottom};
}

Rect post_rect(const State& state, size_t index) {
    const Rect view = list_rect(state);
    long top = view.top - state.offset;
    for (size_t i = 0; i < index; ++i) top += height_of(state, state.posts[i]);
    return {view.left + scaled(state, post_margin), top, view.right - scaled(state, post_margin),
            top + height_of(state, state.posts[index])};
}

// Where the post's own part ends and its comments begin.
long text_bottom(const State& state, size_t index) {
    return post_rect(state, index).bottom - scaled(state, comments_height(state.posts[index]));
}

// The "…" centre of a post: off its own part's bottom right corner, where the scenario
// moves it.
std::pair<long, long> more_point(const State& state, size_t index) {
    const Rect post = post_rect(state, index);
    const long shift = state.posts[index].comments > 0 ? state.look.comment_shift : 0;
    return {post.right + scaled(state, more_dx + state.look.more_dx),
            text_bottom(state, index) + scaled(state, more_dy + state.look.more_dy + shift)};
}

void close_popup(State& state) {
    for (auto* node : {&state.popup, &state.box}) {
        if (*node) state.root->remove_child(*node);
        node->reset();
    }
    state.editor.reset();
    state.editor_text.clear();
    state.popup_post = -1;
    // The keys go to the list again (Esc passes from it to the window).
    if (state.list) state.desktop->set_focus(state.list);
    else if (state.root) state.desktop->set_focus(state.root);
}

void show_on_top(State& state, const NodePtr& node) {
    node->on_top = true;
    std::vector<NodePtr> children{node};
    children.insert(children.end(), state.root->children.begin(), state.root->children.end());
    state.root->set_children(std::move(children));
}

void hover(const StatePtr& state, long x, long y);

// The "…" goes as the pointer leaves its post.
void drop_more(State& state) {
    if (state.more)
        if (auto parent = state.more->parent_node()) parent->remove_child(state.more);
    state.more.reset();
    state.hovered = -1;
}

void lay_out(const StatePtr& state) {
    auto& s = *state;
    if (!s.list) return;
    const Rect view = list_rect(s);
    s.list->info.rect = view;
    // Only the posts on screen, the first visible_rows of them, are in the tree.
    std::vector<NodePtr> items;
    for (size_t i = 0; i < s.posts.size(); ++i) {
        auto& post = s.posts[i];
        const Rect rect = post_rect(s, i);
        const bool on_screen = rect.bottom > view.top && rect.top < view.bottom;
        if (!on_screen || items.size() >= static_cast<size_t>(s.visible_rows)) {
            post.item.reset();
            continue;
        }
        if (!post.item) post.item = make_node(ControlType::ListItem, "");
        post.item->info.name = name_of(s, post);
        post.item->info.rect = rect;
        const long comments_top = text_bottom(s, i);
        post.item->paint = [comments_top](long, long y) { return y < comments_top ? post_ground : comments_ground; };
        items.push_back(post.item);
    }
    s.list->set_children(std::move(items));
    drop_more(s);
    hover(state, s.desktop->pointer_x(), s.desktop->pointer_y());
}

void scroll_by(const StatePtr& state, long pixels) {
    close_popup(*state);
    long total = 0;
    for (const auto& post : state->posts) total += height_of(*state, post);
    const Rect view = list_rect(*state);
    const long most = std::max(0L, total - (view.bottom - view.top));
    state->offset = std::clamp(state->offset + pixels, 0L, most);
    lay_out(state);
}

void take_arrivals(State& state) {
    const Seconds now = state.desktop->clock().now();
    auto due = std::find_if(state.pending.begin(), state.pending.end(),
                            [&](const PostSpec& setup) { return setup.at > now; });
    for (auto it = state.pending.begin(); it != due; ++it)
        state.posts.insert(state.posts.begin(), post_of(*it, it->at));
    state.pending.erase(state.pending.begin(), due);
}

void toggle_like(const StatePtr& state, size_t index) {
    auto& post = state->posts[index];
    post.liked = !post.liked;
    report(*state)[post.liked ? "likes" : "unliked"].push_back(post.nickname);
    close_popup(*state);
}

void open_comment_box(const StatePtr& state, size_t index);

void open_popup(const StatePtr& state, size_t index) {
    auto& s = *state;
    close_popup(s);
    const auto [x, y] = more_point(s, index);
    const Rect rect{x + scaled(s, popup_left), y + scaled(s, popup_top), x + scaled(s, popup_right),
                    y + scaled(s, popup_bottom)};
    const long middle = x + scaled(s, popup_middle);
    s.popup = make_node(ControlType::Pane, "", rect);
    s.popup->exposed = s.look.popup_in_tree;
    const bool liked = s.posts[index].liked;
    const long hx = x + scaled(s, heart_dx), hy = y, half = scaled(s, heart_half);
    s.popup->paint = [liked, hx, hy, half](long px, long py) {
        const bool heart = std::labs(px - hx) <= half && std::labs(py - hy) <= half;
        return heart ? (liked ? heart_liked : heart_plain) : popup_ground;
    };
    const std::weak_ptr<State> weak = state;
    auto like = s.popup->append(make_node(ControlType::Button, liked ? s.words->unlike : s.words->like,
                                          {rect.left, rect.top, middle, rect.bottom}));
    like->on_click = [weak, index] {
        if (auto locked = weak.lock()) toggle_like(locked, index);
    };
    auto comment =
        s.popup->append(make_node(ControlType::Button, s.words->comment, {middle, rect.top, rect.right, rect.bottom}));
    comment->on_click = [weak, index] {
        if (auto locked = weak.lock()) open_comment_box(locked, index);
    };
    s.popup_post = static_cast<int>(index);
    show_on_top(s, s.popup);
}

void send_comment(const StatePtr& state, size_t index) {
    auto& s = *state;
    if (s.editor_text.empty()) return;  // nothing is sent without a text
    report(s)["comments"].push_back({{"on", s.posts[index].nickname}, {"text", s.editor_text}});
    close_popup(s);
    // The comment shows under the post, which grows by its line.
    ++s.posts[index].comments;
    lay_out(state);
}

void open_comment_box(const StatePtr& state, size_t index) {
    auto& s = *state;
    close_popup(s);
    const Rect post = post_rect(s, index);
    const long send_dx = s.look.send_dx, send_dy = s.look.send_dy;
    const Rect send_rect{post.right + scaled(s, send_left + send_dx), post.bottom + scaled(s, send_top + send_dy),
                         post.right + scaled(s, send_right + send_dx), post.bottom + scaled(s, send_bottom + send_dy)};
    // The box holds its send button wherever this version draws it.
    const long margin = scaled(s, 4);
    const Rect rect{std::min(post.left + scaled(s, box_left_inset), send_rect.left - margin),
                    std::min(post.bottom + scaled(s, box_top), send_rect.top - margin),
                    std::max(post.right - scaled(s, box_right_inset), send_rect.right + margin),
                    std::max(post.bottom + scaled(s, box_bottom), send_rect.bottom + margin)};
    s.box = make_node(ControlType::Pane, "", rect);
    s.box->paint = [](long, long) { return box_ground; };
    s.editor = s.box->append(make_node(ControlType::Edit, "", {rect.left, rect.top, send_rect.left - 4, rect.bottom},
                                       editor_class));
    const std::weak_ptr<State> weak = state;
    s.editor->value = std::string();
    s.editor->on_click = [weak] {
        if (auto locked = weak.lock(); locked && locked->editor) locked->desktop->set_focus(locked->editor);
    };
    s.editor->on_key = [weak](Key key) {
        auto locked = weak.lock();
        if (!locked || key != Key::CtrlV) return false;
        // Pasting is asynchronous: the value shows the text a moment after Ctrl+V.
        const std::string text = locked->desktop->clipboard_text.value_or("");
        locked->desktop->at(locked->desktop->clock().now() + paste_lag, [weak, text] {
            auto arrived = weak.lock();
            if (!arrived || !arrived->editor) return;
            arrived->editor_text += text;
            arrived->editor->value = arrived->editor_text;
        });
        return true;
    };
    auto send = s.box->append(make_node(ControlType::Button, s.words->send, send_rect));
    send->exposed = s.look.popup_in_tree;
    // Green, with its word in white across the middle (a few strokes).
    const long text_left = send_rect.left + (send_rect.right - send_rect.left) / 4;
    const long text_right = send_rect.right - (send_rect.right - send_rect.left) / 4;
    const long text_top = send_rect.top + (send_rect.bottom - send_rect.top) / 3;
    const long text_bottom_y = send_rect.bottom - (send_rect.bottom - send_rect.top) / 3;
    send->paint = [=](long x, long y) {
        const bool stroke = x >= text_left && x < text_right && y >= text_top && y < text_bottom_y && x % 3 == 0;
        return stroke ? send_text : send_green;
    };
    send->on_click = [weak, index] {
        if (auto locked = weak.lock()) {
            send_comment(locked, index);
        }
    };
    show_on_top(s, s.box);
    s.desktop->set_focus(s.editor);
}

// The "…" of the post under the pointer, and none elsewhere.
void hover(const StatePtr& state, long x, long y) {
    auto& s = *state;
    if (!s.root || !s.list) return;
    int under = -1;
    const Rect view = list_rect(s);
    if (view.contains(x, y))
        for (size_t i = 0; i < s.posts.size(); ++i)
            if (s.posts[i].item && post_rect(s, i).contains(x, y)) under = static_cast<int>(i);
    if (under == s.hovered) return;
    drop_more(s);
    s.hovered = under;
    if (under < 0) return;
    // Plain copies of the point, which the drawing below captures (clang 14 refuses a
    // structured binding in a capture).
    const auto more = more_point(s, static_cast<size_t>(under));
    const long mx = more.first, my = more.second;
    s.more = make_node(ControlType::Button, "",
                       {mx - scaled(s, more_half_width), my - scaled(s, more_half_height),
                        mx + scaled(s, more_half_width), my + scaled(s, more_half_height)});
    s.more->exposed = false;
    const long hw = scaled(s, more_half_width), hh = scaled(s, more_half_height);
    const long dot_dx = scaled(s, more_dot_dx), dot_half = std::max(1L, scaled(s, more_dot_half));
    s.more->paint = [mx, my, hw, hh, dot_dx, dot_half](long x, long y) {
        const long ax = std::labs(x - mx), ay = std::labs(y - my);
        if (ax >= hw - 1 && ay >= hh - 1) return post_ground;  // its rounded corners
        const bool dot = ay <= dot_half && std::labs(static_cast<long>(ax - dot_dx)) <= dot_half;
        return dot ? more_dots : more_ground;
    };
    const std::weak_ptr<State> weak = state;
    const auto index = static_cast<size_t>(under);
    s.more->on_click = [weak, index] {
        if (auto locked = weak.lock()) open_popup(locked, index);
    };
    s.posts[index].item->append(s.more);
}

void close_window(State& state) {
    const WindowHandle handle = state.window;
    close_popup(state);
    state.window = 0;
    drop_more(state);
    state.root.reset();
    state.list.reset();
    for (auto& post : state.posts) post.item.reset();
    state.desktop->remove_window(handle);
}

void build_window(const StatePtr& state) {
    auto& s = *state;
    s.offset = 0;
    s.root = make_node(ControlType::Window, s.words->title, initial_rect, window_class);
    s.root->paint = [](long, long) { return window_ground; };
    const std::weak_ptr<State> weak = state;
    // A click that hits none of the window's controls.
    s.root->on_click = [weak] {
        auto locked = weak.lock();
        if (!locked) return;
        report(*locked)["missed_clicks"].push_back(
            nlohmann::json::array({locked->desktop->pointer_x(), locked->desktop->pointer_y()}));
        close_popup(*locked);
    };
    s.root->on_key = [weak](Key key) {
        auto locked = weak.lock();
        if (!locked) return false;
        if (key == Key::Escape) {
            if (locked->popup || locked->box)
                close_popup(*locked);
            else
                close_window(*locked);
        } else {
            return false;
        }
        return true;
    };
    auto refresh = s.root->append(make_node(ControlType::Button, s.words->refresh));
    refresh->info.automation_id = refresh_id;
    refresh->on_click = [weak] {
        if (auto locked = weak.lock()) {
            close_popup(*locked);
            take_arrivals(*locked);
            locked->offset = 0;
            lay_out(locked);
        }
    };
    s.list = s.root->append(make_node(ControlType::List, s.words->title));
    s.list->info.automation_id = list_id;
    s.list->on_wheel = [weak](int notches) {
        if (auto locked = weak.lock()) scroll_by(locked, -notches * scaled(*locked, notch_scroll));
        return true;
    };
    // With the list focused: Home to the top, End to the end, PageDown by the list's height.
    s.list->on_key = [weak](Key key) {
        auto locked = weak.lock();
        if (!locked) return false;
        const long page = locked->list->info.rect.bottom - locked->list->info.rect.top;
        switch (key) {
            case Key::Home: scroll_by(locked, -locked->offset); return true;
            case Key::End: scroll_by(locked, std::numeric_limits<long>::max() / 2); return true;
            case Key::PageDown: scroll_by(locked, page); return true;
            default: return false;
        }
    };
    s.window = s.desktop->add_window(s.pid, s.root);
    auto* window = s.desktop->window(s.window);
    window->window_class = window_class;
    window->default_focus = s.list;
    window->on_resize = [weak](Rect rect) {
        if (auto locked = weak.lock()) {
            close_popup(*locked);
            auto refresh_node = locked->root->children.empty() ? nullptr : locked->root->children.front();
            if (refresh_node)
                refresh_node->info.rect = {rect.right - scaled(*locked, 60), rect.top + scaled(*locked, 15),
                                           rect.right - scaled(*locked, 30), rect.top + scaled(*locked, 45)};
            lay_out(locked);
        }
    };
    window->on_pointer_move = [weak](long x, long y) {
        if (auto locked = weak.lock()) hover(locked, x, y);
    };
    window->on_resize(initial_rect);
}

// Moments inside the main window: a Chromium child window over its content, with no
// post list in the tree (reported on 4.1.11); nothing in it takes a click.
void show_in_main(State& state) {
    auto main = state.main_root.lock();
    if (!main || state.in_main) return;
    const Rect window = main->info.rect;
    state.in_main = make_node(ControlType::Pane, chromium_child_name,
                              {window.left + (window.right - window.left) / 16, window.top, window.right, window.bottom},
                              chromium_child_class);
    state.in_main->paint = [](long, long y) { return y % 120 < 100 ? chromium_ground : post_ground; };
    main->append(state.in_main);
}

void open_window(const StatePtr& state) {
    if (state->look.in_main) {
        show_in_main(*state);
        return;
    }
    if (state->window && state->desktop->window(state->window)) {
        state->desktop->bring_to_front(state->window);
        return;
    }
    take_arrivals(*state);
    build_window(state);
    state->desktop->bring_to_front(state->window);
}

NodePtr find_button(const NodePtr& node, const std::string& name) {
    for (const auto& child : node->children) {
        if (child->info.control_type == ControlType::Button && child->info.name == name) return child;
        if (auto found = find_button(child, name)) return found;
    }
    return nullptr;
}

}  // namespace

void add_weixin4_moments(Desktop& desktop, WeChatInstance& instance) {
    auto state = std::make_shared<State>();
    state->desktop = &desktop;
    state->pid = instance.pid;
    state->look = instance.setup.moments4;
    state->words = &words_for(instance.setup.language);
    state->visible_rows = instance.setup.visible_rows;
    state->scale = instance.setup.scale;
    state->main_root = instance.main_root;
    // The listed posts were posted over the hours before the start, newest first.
    constexpr Seconds spacing = 47 * 60;
    for (size_t i = 0; i < instance.setup.moments.size(); ++i)
        state->posts.push_back(post_of(instance.setup.moments[i], -spacing * static_cast<double>(i + 1)));
    state->pending = instance.setup.arrivals;
    instance.moments = state;
    // A screen that cannot be read: the capture service gets nothing, as over a locked
    // or disconnected session.
    if (!state->look.capture) desktop.screen_readable = false;
    // Where the simulated user points when asked for a control: the hovered post's "…"
    // as drawn (the other instances' models are asked after this one).
    const std::weak_ptr<State> drawn_state = state;
    desktop.drawn_control = [drawn_state, before = desktop.drawn_control](
                                const std::string& key) -> std::optional<std::pair<long, long>> {
        if (auto s = drawn_state.lock(); s && key == "post_more" && s->more)
            return std::pair{s->more->info.rect.center_x(), s->more->info.rect.center_y()};
        return before ? before(key) : std::nullopt;
    };
    auto& entry = desktop.instance_report(instance.pid);
    entry["unliked"] = nlohmann::json::array();
    entry["missed_clicks"] = nlohmann::json::array();
    if (auto button = find_button(instance.main_root, weixin4_names(instance.setup.language).moments_tab)) {
        const std::weak_ptr<State> weak = state;
        button->on_click = [weak] {
            if (auto locked = weak.lock()) open_window(locked);
        };
    }
}

}  // namespace platform::sim
