// The Moments window of the simulated WeChat: a top-level window of class
// "WeChatMainWndForPC" titled "朋友圈" with a virtualised List "朋友圈" of posts, each
// post's comment button, the action menu (like / cancel / comment), the comment box
// and the close button. Its state lives in WeChatInstance::moments, so likes stay
// when the window closes and opens again. The feed is loaded as the window opens: posts
// that have arrived by then show at the top; older posts load as the list reaches its
// end.
#include "platform/sim/wechat_moments.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/sim/wechat.h"

namespace platform::sim {

namespace moments {

long text_lines(const std::string& text) {
    // Each line of the text wraps on its own.
    long lines = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const auto chars = static_cast<std::size_t>(std::count_if(
            text.begin() + static_cast<std::ptrdiff_t>(start), text.begin() + static_cast<std::ptrdiff_t>(end),
            [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
        lines += static_cast<long>(std::max<std::size_t>(1, (chars + chars_per_line - 1) / chars_per_line));
        if (end >= text.size()) break;
        start = end + 1;
    }
    return lines;
}

long post_height(const std::string& text) { return post_base_height + line_height * text_lines(text); }

}  // namespace moments

namespace {

using namespace moments;

struct Post {
    std::string nickname;
    std::string text;
    bool liked = false;
    long height = 0;
    std::string name;  // the ListItem's Name
    bool has_comment_button = true;
    NodePtr item;  // the ListItem while the post is in the tree
    NodePtr comment_button;
};

Post post_of(const PostSpec& setup) {
    Post post;
    post.nickname = setup.nickname;
    post.text = setup.text;
    post.liked = setup.liked;
    post.height = post_height(setup.text);
    post.name = setup.name.value_or(setup.nickname + ":" + setup.text);
    post.has_comment_button = setup.comment_button;
    return post;
}

struct MomentsState {
    Desktop* desktop = nullptr;
    Pid pid = 0;
    nlohmann::json faults;
    std::vector<Post> posts;          // newest first
    std::vector<PostSpec> pending;    // arrivals not shown yet, earliest first
    int older_left = 0;               // older posts the feed has not loaded yet
    int older_loaded = 0;
    std::vector<std::string> posters;  // who wrote the older posts: the contacts, in turn
    WindowHandle window = 0;          // 0 while the window is closed
    NodePtr root;
    NodePtr list;
    NodePtr close_button;
    long offset = 0;  // pixels the list is scrolled down
    // At most one popup is open: the action menu or the comment box of one post.
    NodePtr popup;
    NodePtr comment_edit;
    std::string comment_text;
    bool comment_selected = false;  // Ctrl+A selected the whole text
    bool recreate_elements = false;  // the posts are made anew whenever a popup closes
};
using StatePtr = std::shared_ptr<MomentsState>;

bool fault(const MomentsState& state, const char* name) {
    auto it = state.faults.find(name);
    return it != state.faults.end() && it->is_boolean() && it->get<bool>();
}

bool overlaps_vertically(const Rect& a, const Rect& b) { return a.bottom > b.top && a.top < b.bottom; }

StatePtr state_of(Desktop& desktop, WeChatInstance& instance) {
    if (!instance.moments) {
        auto state = std::make_shared<MomentsState>();
        state->desktop = &desktop;
        state->pid = instance.pid;
        state->faults = instance.setup.faults;
        for (const auto& setup : instance.setup.moments) state->posts.push_back(post_of(setup));
        state->recreate_elements = instance.setup.recreate_elements;
        state->pending = instance.setup.arrivals;
        state->older_left = instance.setup.older_posts;
        for (const auto& contact : instance.setup.contacts) state->posters.push_back(contact.name);
        std::stable_sort(state->pending.begin(), state->pending.end(),
                         [](const PostSpec& a, const PostSpec& b) { return a.at < b.at; });
        instance.moments = state;
    }
    return std::static_pointer_cast<MomentsState>(instance.moments);
}

// New posts show at the top when the feed is loaded, which happens as the window opens.
void take_arrivals(MomentsState& state) {
    const Seconds now = state.desktop->clock().now();
    auto due = std::find_if(state.pending.begin(), state.pending.end(),
                            [&](const PostSpec& setup) { return setup.at > now; });
    for (auto it = state.pending.begin(); it != due; ++it) state.posts.insert(state.posts.begin(), post_of(*it));
    state.pending.erase(state.pending.begin(), due);
}

void focus_window(MomentsState& state) {
    if (state.root && state.root->alive) state.desktop->set_focus(state.root);
}

void lay_out(const std::shared_ptr<MomentsState>& state);

void close_popup(const std::shared_ptr<MomentsState>& state_ptr) {
    auto& state = *state_ptr;
    if (!state.popup) return;
    const bool had_focus = state.desktop->focus() == state.comment_edit && state.comment_edit;
    state.root->remove_child(state.popup);
    state.popup.reset();
    state.comment_edit.reset();
    state.comment_text.clear();
    state.comment_selected = false;
    if (had_focus) focus_window(state);
    if (state.recreate_elements) {
        // The list draws its posts anew: those held from before have gone.
        for (auto& post : state.posts) {
            if (post.item) post.item->detach();
            post.item.reset();
            post.comment_button.reset();
        }
        lay_out(state_ptr);
    }
}

// Popups go first in the window's tree, as WeChat puts them, and lie above the list.
void show_popup(const StatePtr& state_ptr, NodePtr popup) {
    auto& state = *state_ptr;
    close_popup(state_ptr);
    popup->on_top = true;
    std::vector<NodePtr> children{popup};
    children.insert(children.end(), state.root->children.begin(), state.root->children.end());
    state.root->set_children(std::move(children));
    state.popup = std::move(popup);
}

Rect list_rect(const MomentsState& state) {
    const Rect window = state.root->info.rect;
    return {window.left, window.top + title_height, window.right, window.bottom};
}

long max_offset(const MomentsState& state) {
    long total = 0;
    for (const auto& post : state.posts) total += post.height;
    const Rect view = list_rect(state);
    return std::max(0L, total - (view.bottom - view.top));
}

void open_menu(const StatePtr& state, size_t index);

NodePtr make_post_item(const StatePtr& state, size_t index) {
    auto& post = state->posts[index];
    post.item = make_node(ControlType::ListItem, post.name);
    if (!post.has_comment_button) return post.item;
    post.comment_button = post.item->append(make_node(ControlType::Button, "评论"));
    const std::weak_ptr<MomentsState> weak = state;
    post.comment_button->on_click = [weak, index] {
        if (auto locked = weak.lock()) open_menu(locked, index);
    };
    return post.item;
}

// Places the posts for the current scroll offset and keeps in the tree only those in
// and near the visible part of the list.
void lay_out(const StatePtr& state) {
    const Rect window = state->root->info.rect;
    if (state->close_button) state->close_button->info.rect = {window.right - 50, window.top + 10, window.right - 10, window.top + 40};
    if (!state->list) return;
    const Rect view = list_rect(*state);
    state->list->info.rect = view;
    const Rect kept{view.left, view.top - overscan, view.right, view.bottom + overscan};
    std::vector<NodePtr> items;
    long top = view.top - state->offset;
    for (size_t i = 0; i < state->posts.size(); ++i) {
        auto& post = state->posts[i];
        const Rect rect{view.left + post_margin, top, view.right - post_margin, top + post.height};
        top += post.height;
        if (!overlaps_vertically(rect, kept)) {
            post.item.reset();
            post.comment_button.reset();
            continue;
        }
        if (!post.item) make_post_item(state, i);
        post.item->info.rect = rect;
        post.item->info.offscreen = !overlaps_vertically(rect, view);
        const Rect button{rect.right - button_right_inset - button_width,
                          rect.bottom - button_bottom_inset - button_height, rect.right - button_right_inset,
                          rect.bottom - button_bottom_inset};
        if (post.comment_button) {
            post.comment_button->info.rect = button;
            post.comment_button->info.offscreen = !overlaps_vertically(button, view);
        }
        items.push_back(post.item);
    }
    state->list->set_children(std::move(items));
}

// Scrolled to its end, the feed loads the next page of older posts.
void load_older_page(MomentsState& state) {
    constexpr int page = 10;
    for (int i = 0; i < page && state.older_left > 0; ++i, --state.older_left) {
        const int number = ++state.older_loaded;
        const std::string poster = state.posters.empty()
                                       ? "好友" + std::to_string(number)
                                       : state.posters[static_cast<size_t>(number - 1) % state.posters.size()];
        const std::string text = "往期动态" + std::to_string(number);
        PostSpec older;
        older.nickname = poster;
        older.text = text;
        state.posts.push_back(post_of(older));
    }
}

void scroll_by(const StatePtr& state, long pixels) {
    close_popup(state);
    state->offset = std::clamp(state->offset + pixels, 0L, max_offset(*state));
    if (pixels > 0 && state->offset == max_offset(*state) && state->older_left > 0) load_older_page(*state);
    lay_out(state);
}

void like(const StatePtr& state, size_t index) {
    auto& post = state->posts[index];
    post.liked = true;
    state->desktop->instance_report(state->pid)["likes"].push_back(post.nickname);
    close_popup(state);
    focus_window(*state);
}

void unlike(const StatePtr& state, size_t index) {
    state->posts[index].liked = false;
    close_popup(state);
    focus_window(*state);
}

void send_comment(const StatePtr& state, size_t index) {
    if (state->comment_text.empty()) return;  // WeChat sends no empty comment
    state->desktop->instance_report(state->pid)["comments"].push_back(
        {{"on", state->posts[index].nickname}, {"text", state->comment_text}});
    close_popup(state);
    focus_window(*state);
}

bool comment_key(MomentsState& state, Key key) {
    switch (key) {
        case Key::CtrlV: {
            const std::string pasted = state.desktop->clipboard_text.value_or("");
            state.comment_text = state.comment_selected ? pasted : state.comment_text + pasted;
            state.comment_selected = false;
            return true;
        }
        case Key::CtrlA:
            state.comment_selected = true;
            return true;
        case Key::Delete:
            if (state.comment_selected) state.comment_text.clear();
            state.comment_selected = false;
            return true;
        default:
            return false;  // Down and Escape reach the window
    }
}

// The comment box opens under the post's comment button, or above it near the bottom.
void open_comment_box(const StatePtr& state, size_t index) {
    const auto& post = state->posts[index];
    if (!post.comment_button) return;
    const Rect button = post.comment_button->info.rect;
    const Rect item = post.item->info.rect;
    constexpr long box_height = 80;
    long top = button.bottom + 4;
    if (top + box_height > state->root->info.rect.bottom) top = button.top - 4 - box_height;
    const Rect rect{item.left + 20, top, item.right - 20, top + box_height};
    auto box = make_node(ControlType::Pane, "评论框", rect);
    auto edit = box->append(make_node(ControlType::Edit, "评论",
                                      {rect.left + 10, rect.top + 10, rect.right - 90, rect.bottom - 10}));
    auto send = box->append(make_node(ControlType::Button, "发送",
                                      {rect.right - 80, rect.bottom - 40, rect.right - 10, rect.bottom - 10}));
    const std::weak_ptr<MomentsState> weak = state;
    edit->on_click = [weak] {
        if (auto locked = weak.lock(); locked && locked->comment_edit)
            locked->desktop->set_focus(locked->comment_edit);
    };
    edit->on_key = [weak](Key key) {
        auto locked = weak.lock();
        return locked && comment_key(*locked, key);
    };
    send->on_click = [weak, index] {
        if (auto locked = weak.lock()) send_comment(locked, index);
    };
    show_popup(state, box);
    state->comment_edit = edit;
}

// The action menu slides out to the left of the comment button.
void open_menu(const StatePtr& state, size_t index) {
    const auto& post = state->posts[index];
    const Rect button = post.comment_button->info.rect;
    const Rect rect{button.left - 190, button.top - 5, button.left - 10, button.bottom + 5};
    auto menu = make_node(ControlType::Pane, "", rect);
    const Rect first{rect.left + 5, rect.top + 5, rect.left + 85, rect.bottom - 5};
    const Rect second{rect.left + 95, rect.top + 5, rect.right - 5, rect.bottom - 5};
    const std::weak_ptr<MomentsState> weak = state;
    if (post.liked) {
        auto cancel = menu->append(make_node(ControlType::Button, "取消", first));
        cancel->on_click = [weak, index] {
            if (auto locked = weak.lock()) unlike(locked, index);
        };
    } else if (!fault(*state, "like_button_missing")) {
        auto like_button = menu->append(make_node(ControlType::Button, "赞", first));
        like_button->on_click = [weak, index] {
            if (auto locked = weak.lock()) like(locked, index);
        };
    }
    auto comment = menu->append(make_node(ControlType::Button, "评论", second));
    comment->on_click = [weak, index] {
        if (auto locked = weak.lock()) open_comment_box(locked, index);
    };
    show_popup(state, menu);
    focus_window(*state);
}

void close_window(MomentsState& state) {
    const WindowHandle handle = state.window;
    state.window = 0;
    state.popup.reset();
    state.comment_edit.reset();
    state.list.reset();
    state.close_button.reset();
    state.root.reset();
    for (auto& post : state.posts) {
        post.item.reset();
        post.comment_button.reset();
    }
    state.desktop->remove_window(handle);
}

void build_window(const StatePtr& state) {
    auto& desktop = *state->desktop;
    state->offset = 0;
    state->root = make_node(ControlType::Window, "朋友圈", initial_rect, "WeChatMainWndForPC");
    const std::weak_ptr<MomentsState> weak = state;
    // A click elsewhere in the window closes a popup and gives the window the focus.
    state->root->on_click = [weak] {
        if (auto locked = weak.lock()) {
            close_popup(locked);
            focus_window(*locked);
        }
    };
    state->root->on_key = [weak](Key key) {
        auto locked = weak.lock();
        if (!locked) return false;
        if (key == Key::Down) {
            scroll_by(locked, down_scroll);
            return true;
        }
        if (key == Key::Escape && locked->popup) {
            close_popup(locked);
            return true;
        }
        return false;
    };
    if (!fault(*state, "moments_list_missing")) {
        state->list = state->root->append(make_node(ControlType::List, "朋友圈"));
        state->list->on_wheel = [weak](int notches) {
            if (auto locked = weak.lock()) scroll_by(locked, -notches * notch_scroll);
            return true;
        };
    }
    if (!fault(*state, "close_button_missing")) {
        state->close_button = state->root->append(make_node(ControlType::Button, "关闭"));
        state->close_button->on_click = [weak] {
            if (auto locked = weak.lock()) close_window(*locked);
        };
    }
    lay_out(state);

    state->window = desktop.add_window(state->pid, state->root);
    auto* window = desktop.window(state->window);
    window->default_focus = state->root;
    window->on_resize = [weak](Rect) {
        if (auto locked = weak.lock()) {
            close_popup(locked);
            lay_out(locked);
        }
    };
}

}  // namespace

void open_moments_window(Desktop& desktop, WeChatInstance& instance) {
    std::lock_guard lock(desktop.mutex());
    auto state = state_of(desktop, instance);
    if (fault(*state, "moments_window_missing")) return;
    if (state->window && desktop.window(state->window)) {
        desktop.bring_to_front(state->window);
        return;
    }
    take_arrivals(*state);
    build_window(state);
    desktop.bring_to_front(state->window);
}

void drag_moments_scrollbar(Desktop& desktop, WeChatInstance& instance, long pixels) {
    std::lock_guard lock(desktop.mutex());
    auto state = state_of(desktop, instance);
    if (state->root) scroll_by(state, pixels);
}

}  // namespace platform::sim
