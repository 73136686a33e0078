// The search and the chats of the simulated WeChat 4.x main window (tree exposed), and its
// contacts manager window, as public reports describe them (wechat/controls.h has the
// names and how sure they are). What makes 4.x hard to drive is modelled on purpose:
// - the search results popup (AutomationId "search_list") shows only a while after the
//   query last changed; group results come first, in cells of class "mmui::XTableCell";
// - choosing a result opens the chat, but its input field appears a moment later, and
//   the field is not given the focus when that chat was open already;
// - the input field's Name is the open chat's name, for some chats with a tooltip text
//   after a line break;
// - pasted text shows in a field only after a short delay;
// - one of Enter and Ctrl+Enter sends, the other starts a new line;
// - Enter in the search box opens the first result, a group's chat if one matched;
// - the lists (the results, the contacts view's, the manager's) are virtualised: only
//   the rows on screen are in the tree (virtual_list.h);
// - the chat input differs by version: an Edit named after the chat before 4.1, with
//   the AutomationId chat_input_field from 4.1, and its class only from 4.1.10;
// - every Name is in the instance's UI language (wechat4_names.h).
// The names of the tab bar's buttons, of the contacts view and of the manager window's
// element class are this model's own: the reports name none of them.
#include "platform/sim/wechat4_chat.h"

#include <algorithm>

#include "platform/sim/virtual_list.h"
#include "platform/sim/wechat4_names.h"

namespace platform::sim {

namespace {

constexpr const char* window_class = "Qt51514QWindowIcon";
constexpr const char* search_box_class = "mmui::XValidatorTextEdit";
constexpr const char* search_list_id = "search_list";
constexpr const char* group_cell_class = "mmui::XTableCell";
constexpr const char* contact_cell_class = "mmui::SearchContentCellView";
constexpr const char* web_cell_class = "mmui::SearchWebCell";
constexpr const char* input_class = "mmui::ChatInputField";
constexpr const char* input_id = "chat_input_field";
constexpr const char* contacts_list_id = "primary_table_.contact_list";
constexpr const char* manager_element_class = "mmui::ContactsManagerWindow";
constexpr const char* manager_list_class = "mmui::ContactsManagerDetailView";

constexpr Seconds paste_delay = 0.15;         // until pasted text shows in a field
constexpr Seconds input_delay = 0.2;          // until a newly opened chat's input shows
constexpr Seconds manager_rows_delay = 0.5;   // until the manager's list shows its rows

constexpr Rect popup_rect{264, 124, 560, 860};
constexpr long result_height = 56;
constexpr Rect contacts_pane_rect{254, 130, 500, 880};
constexpr Rect input_rect{510, 700, 1190, 870};
constexpr Rect manager_rect{300, 120, 1100, 820};
constexpr long row_height = 40;

// A chat: a contact's (its index) or a group's (-1 - its index).
using ChatKey = int;
constexpr ChatKey no_chat = -1000000;

struct ChatFaults {
    bool search_results_missing = false;  // the popup never shows
    bool chat_input_missing = false;      // a chat shows no input field
    bool wrong_chat = false;              // a contact result opens the next contact's chat
    bool paste_lost = false;              // a paste never shows in the field
    bool list_stops_growing = false;      // the contacts lists' wheel stops a screen down
};

struct ChatModel {
    Desktop* desktop = nullptr;
    const Weixin4Names* names = nullptr;
    std::string version;
    size_t visible_rows = 9;
    Pid pid = 0;
    std::weak_ptr<Node> root;
    std::vector<ContactSpec> contacts;
    std::vector<std::string> missing_buttons;
    Weixin4ChatSpec setup;
    ChatFaults faults;

    NodePtr search_box;
    std::string query;
    bool query_selected = false;
    int query_generation = 0;  // a change of the query makes a pending popup stale
    NodePtr popup;
    std::vector<ChatKey> results;  // the popup's results, in order
    VirtualListPtr popup_rows;

    ChatKey open = no_chat;
    NodePtr input;  // null while the open chat's input has not shown (or never does)
    int input_generation = 0;
    std::map<ChatKey, std::string> drafts;
    bool draft_selected = false;

    NodePtr sessions;  // the session list, shown while the chats tab is
    WindowHandle manager = 0;
    VirtualListPtr manager_rows;
    VirtualListPtr contacts_rows;
};

// Dotted versions compared part by part, a missing part as 0.
bool version_at_least(const std::string& version, const std::vector<long>& least) {
    std::vector<long> parts;
    long part = 0;
    for (const char c : version + ".") {
        if (c >= '0' && c <= '9') {
            part = part * 10 + (c - '0');
        } else if (c == '.') {
            parts.push_back(part);
            part = 0;
        } else {
            break;
        }
    }
    for (size_t i = 0; i < least.size(); ++i) {
        const long have = i < parts.size() ? parts[i] : 0;
        if (have != least[i]) return have > least[i];
    }
    return true;
}
using ModelPtr = std::shared_ptr<ChatModel>;
using WeakModel = std::weak_ptr<ChatModel>;

bool fault(const nlohmann::json& faults, const char* name) {
    if (!faults.is_object()) return false;
    auto it = faults.find(name);
    return it != faults.end() && it->is_boolean() && it->get<bool>();
}

std::string chat_name(const ChatModel& model, ChatKey key) {
    if (key >= 0) return model.contacts[static_cast<size_t>(key)].name;
    return model.setup.groups[static_cast<size_t>(-1 - key)];
}

// Some chats' input field carries the field's tooltip after its Name.
std::string input_name(const ChatModel& model, ChatKey key) {
    std::string name = chat_name(model, key);
    if (key >= 0 && key % 2 == 1)
        name += model.setup.send_key == "enter" ? "\n按 Enter 发送, Ctrl+Enter 换行"
                                               : "\n按 Ctrl+Enter 发送, Enter 换行";
    return name;
}

template <typename Handler>
void on(const NodePtr& node, const WeakModel& weak, Handler handler) {
    node->on_click = [weak, handler] {
        if (auto model = weak.lock()) handler(model);
    };
}

// --- the chat ---

void show_draft(ChatModel& model) {
    if (model.input) model.input->value = model.drafts[model.open];
}

bool only_blanks(const std::string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r'; });
}

void send_draft(ChatModel& model) {
    std::string& draft = model.drafts[model.open];
    if (only_blanks(draft)) return;  // WeChat sends no empty message
    const std::string to = chat_name(model, model.open);
    model.desktop->instance_report(model.pid)["messages"].push_back({{"to", to}, {"text", draft}});
    model.desktop->journal_message(model.pid, to, draft);
    draft.clear();
    model.draft_selected = false;
    show_draft(model);
}

void paste_later(const ModelPtr& model, const WeakModel& weak, bool replace) {
    const auto& clip = model->desktop->clipboard_text;
    if (model->desktop->clipboard_fails || !clip || model->faults.paste_lost) return;
    const ChatKey chat = model->open;
    const std::string text = *clip;
    model->desktop->at(model->desktop->clock().now() + paste_delay, [weak, chat, text, replace] {
        auto m = weak.lock();
        if (!m) return;
        std::string& draft = m->drafts[chat];
        draft = replace ? text : draft + text;
        if (m->open == chat) show_draft(*m);
    });
}

bool input_key(const ModelPtr& model, const WeakModel& weak, Key key) {
    std::string& draft = model->drafts[model->open];
    const Key send_key = model->setup.send_key == "enter" ? Key::Enter : Key::CtrlEnter;
    switch (key) {
        case Key::CtrlA:
            model->draft_selected = !draft.empty();
            return true;
        case Key::Delete:
            if (model->draft_selected) draft.clear();  // the caret stands at the end
            model->draft_selected = false;
            show_draft(*model);
            return true;
        case Key::CtrlV:
            paste_later(model, weak, model->draft_selected);
            model->draft_selected = false;
            return true;
        case Key::Enter:
        case Key::CtrlEnter:
            if (key == send_key) {
                send_draft(*model);
            } else {
                draft = model->draft_selected ? "\n" : draft + "\n";
                model->draft_selected = false;
                show_draft(*model);
            }
            return true;
        default:
            return false;
    }
}

// Before 4.1 the field is an Edit named after the chat and nothing more; from 4.1 it has
// its AutomationId, from 4.1.10 its class too.
NodePtr make_input(const ModelPtr& model, ChatKey chat) {
    const bool from_4_1 = version_at_least(model->version, {4, 1});
    auto input = make_node(ControlType::Edit, from_4_1 ? input_name(*model, chat) : chat_name(*model, chat), input_rect,
                           version_at_least(model->version, {4, 1, 10}) ? input_class : "");
    if (from_4_1) input->info.automation_id = input_id;
    const WeakModel weak = model;
    const std::weak_ptr<Node> weak_input = input;
    input->on_click = [weak, weak_input] {
        auto m = weak.lock();
        if (auto node = weak_input.lock(); m && node) m->desktop->set_focus(node);
    };
    input->on_key = [weak](Key key) {
        auto m = weak.lock();
        return m && input_key(m, weak, key);
    };
    return input;
}

// The chat's input field shows a moment after the chat opened; the focus goes to it.
void show_input_later(const ModelPtr& model) {
    if (model->faults.chat_input_missing) return;
    const int generation = ++model->input_generation;
    const ChatKey chat = model->open;
    model->desktop->at(model->desktop->clock().now() + input_delay,
                       [weak = WeakModel(model), generation, chat] {
                           auto m = weak.lock();
                           auto root = m ? m->root.lock() : nullptr;
                           if (!root || m->input_generation != generation) return;
                           m->input = root->append(make_input(m, chat));
                           show_draft(*m);
                           m->desktop->set_focus(m->input);
                       });
}

void open_chat(const ModelPtr& model, ChatKey chat) {
    if (chat == model->open) return;  // the field keeps what it has, and gets no focus
    model->open = chat;
    model->draft_selected = false;
    if (auto root = model->root.lock(); root && model->input) root->remove_child(model->input);
    model->input.reset();
    show_input_later(model);
}

// --- the search ---

void close_popup(ChatModel& model) {
    ++model.query_generation;
    if (!model.popup) return;
    if (auto root = model.root.lock()) root->remove_child(model.popup);
    model.popup.reset();
    model.popup_rows.reset();
    model.results.clear();
}

bool contains(const std::string& text, const std::string& part) {
    return !text.empty() && text.find(part) != std::string::npos;
}

std::vector<ChatKey> matches(const ChatModel& model, const std::string& query) {
    std::vector<ChatKey> found;
    if (query.empty()) return found;
    for (size_t i = 0; i < model.setup.groups.size(); ++i)
        if (contains(model.setup.groups[i], query)) found.push_back(-1 - static_cast<int>(i));
    for (size_t i = 0; i < model.contacts.size(); ++i) {
        const auto& contact = model.contacts[i];
        if (contains(contact.name, query) || contains(contact.nickname, query) || contains(contact.remark, query))
            found.push_back(static_cast<int>(i));
    }
    return found;
}

void choose(const ModelPtr& model, ChatKey chat) {
    close_popup(*model);
    model->query.clear();
    model->search_box->value = "";
    if (model->faults.wrong_chat && chat >= 0 && model->contacts.size() > 1)
        chat = (chat + 1) % static_cast<int>(model->contacts.size());
    open_chat(model, chat);
}

// A row of the popup: a section's header, a chat's result or the web search.
struct PopupRow {
    enum class Kind { Header, Chat, Web } kind = Kind::Header;
    std::string header;
    ChatKey chat = no_chat;
    size_t result_index = 0;  // of a chat's result, its place among the results
};

NodePtr popup_row(const ModelPtr& model, const PopupRow& row, Rect rect) {
    if (row.kind == PopupRow::Kind::Header) return make_node(ControlType::Text, row.header, rect);
    if (row.kind == PopupRow::Kind::Web) {
        auto web = make_node(ControlType::ListItem, model->names->web_result + model->query, rect, web_cell_class);
        web->info.automation_id = "search_item_web";
        return web;
    }
    const ChatKey chat = row.chat;
    auto cell = make_node(ControlType::ListItem, chat_name(*model, chat), rect,
                          chat >= 0 ? contact_cell_class : group_cell_class);
    cell->info.automation_id = "search_item_" + std::to_string(row.result_index);
    on(cell, model, [chat](const ModelPtr& m) { choose(m, chat); });
    return cell;
}

// The frequent chats: the first few contacts, whose chats the session list shows first.
constexpr int frequent_contacts = 3;

// The popup's rows: each section the scenario orders, under its header, when it has
// results (the web search always); the results' order is the sections'.
std::vector<PopupRow> popup_rows(ChatModel& model, const std::vector<ChatKey>& found) {
    std::vector<PopupRow> rows;
    model.results.clear();
    const auto& names = *model.names;
    for (const auto& section : model.setup.result_sections) {
        if (section == "web") {
            rows.push_back({PopupRow::Kind::Header, names.web_header, no_chat, 0});
            rows.push_back({PopupRow::Kind::Web, {}, no_chat, 0});
            continue;
        }
        std::vector<ChatKey> chats;
        for (const ChatKey chat : found) {
            const bool frequent = chat >= 0 && chat < frequent_contacts;
            if ((section == "frequent" && frequent) || (section == "contacts" && chat >= 0 && !frequent) ||
                (section == "groups" && chat < 0))
                chats.push_back(chat);
        }
        if (chats.empty()) continue;
        rows.push_back({PopupRow::Kind::Header, section == "frequent" ? names.frequent_header
                                                : section == "contacts" ? names.contacts_header
                                                                        : names.groups_header,
                        no_chat, 0});
        for (const ChatKey chat : chats) {
            rows.push_back({PopupRow::Kind::Chat, {}, chat, model.results.size()});
            model.results.push_back(chat);
        }
    }
    return rows;
}

// The popup: a virtualised list of the sections' rows.
void show_popup(const ModelPtr& model) {
    auto root = model->root.lock();
    if (!root) return;
    const auto rows = popup_rows(*model, matches(*model, model->query));
    model->popup = make_node(ControlType::List, "", popup_rect);
    model->popup->info.automation_id = search_list_id;
    model->popup->on_top = true;
    const WeakModel weak = model;
    model->popup_rows = make_virtual_list(*model->desktop, model->popup, result_height, model->visible_rows,
                                          rows.size(), [weak, rows](size_t index, Rect rect) {
                                              auto m = weak.lock();
                                              return m ? popup_row(m, rows[index], rect)
                                                       : make_node(ControlType::Text, "", rect);
                                          });
    model->popup->on_click = nullptr;  // a click on the popup is a click on a result
    root->append(model->popup);
}

void query_changed(const ModelPtr& model) {
    model->search_box->value = model->query;
    close_popup(*model);
    if (model->query.empty() || model->faults.search_results_missing) return;
    const int generation = model->query_generation;
    model->desktop->at(model->desktop->clock().now() + model->setup.search_delay,
                       [weak = WeakModel(model), generation] {
                           auto m = weak.lock();
                           if (m && m->query_generation == generation) show_popup(m);
                       });
}

bool search_key(const ModelPtr& model, Key key) {
    switch (key) {
        case Key::CtrlA:
            model->query_selected = !model->query.empty();
            return true;
        case Key::Delete:
            if (model->query_selected) model->query.clear();
            model->query_selected = false;
            query_changed(model);
            return true;
        case Key::CtrlV: {
            // The search box takes a paste at once; only the results take their time.
            const auto& clip = model->desktop->clipboard_text;
            if (model->desktop->clipboard_fails || !clip) return true;
            model->query = model->query_selected ? *clip : model->query + *clip;
            model->query_selected = false;
            query_changed(model);
            return true;
        }
        case Key::Escape:
            model->query.clear();
            query_changed(model);
            return true;
        case Key::Enter:
            if (model->popup && !model->results.empty()) choose(model, model->results.front());
            return true;
        default:
            return false;
    }
}

void make_search_box(const ModelPtr& model, const NodePtr& box) {
    model->search_box = box;
    box->info.class_name = search_box_class;
    box->value = "";
    const WeakModel weak = model;
    on(box, weak, [](const ModelPtr& m) { m->desktop->set_focus(m->search_box); });
    box->on_key = [weak](Key key) {
        auto m = weak.lock();
        return m && search_key(m, key);
    };
}

// --- the contacts manager window ---

// "nickname remark tags", as the reports give the rows' Names.
std::string manager_row_name(const ContactSpec& contact) {
    return contact.nickname + " " + contact.remark + " " + contact.tags;
}

void close_manager(ChatModel& model) {
    if (!model.manager) return;
    model.desktop->remove_window(model.manager);
    model.manager = 0;
    model.manager_rows.reset();
}

void open_manager(const ModelPtr& model) {
    auto& desktop = *model->desktop;
    if (model->manager && desktop.window(model->manager)) {
        desktop.bring_to_front(model->manager);
        return;
    }
    auto window = make_node(ControlType::Window, model->names->contacts_manager, manager_rect, manager_element_class);
    auto list = window->append(make_node(ControlType::List, "",
                                         {manager_rect.left + 200, manager_rect.top + 60, manager_rect.right,
                                          manager_rect.bottom},
                                         manager_list_class));
    const WeakModel weak = model;
    window->on_key = [weak](Key key) {
        auto m = weak.lock();
        if (!m || key != Key::Escape) return false;
        close_manager(*m);
        return true;
    };
    model->manager = desktop.add_window(model->pid, window);
    desktop.window(model->manager)->window_class = window_class;
    desktop.bring_to_front(model->manager);
    model->manager_rows = make_virtual_list(desktop, list, row_height, model->visible_rows, 0, [weak](size_t index, Rect rect) {
        auto m = weak.lock();
        return make_node(ControlType::ListItem, m ? manager_row_name(m->contacts[index]) : "", rect);
    });
    if (model->faults.list_stops_growing) model->manager_rows->wheel_stops_at = model->visible_rows;
    desktop.at(desktop.clock().now() + manager_rows_delay, [weak, weak_list = std::weak_ptr<Node>(list)] {
        auto m = weak.lock();
        auto rows = weak_list.lock();
        if (!m || !rows || !rows->alive || !m->manager_rows) return;
        show_rows(*m->manager_rows, m->contacts.size());
    });
}

// --- the tab bar ---

// The contacts tab: a pane in the session list's place, with the manager's button (unless
// the scenario leaves it out) above the contacts in list order.
void show_contacts_tab(const ModelPtr& model) {
    auto root = model->root.lock();
    if (!root || !model->sessions) return;
    auto pane = make_node(ControlType::Pane, "", contacts_pane_rect);
    const Rect r = contacts_pane_rect;
    const auto& missing = model->missing_buttons;
    const char* manager = model->names->contacts_manager;
    if (std::find(missing.begin(), missing.end(), manager) == missing.end())
        on(pane->append(make_node(ControlType::Button, manager, {r.left + 10, r.top + 4, r.right - 10, r.top + 36})),
           model, open_manager);
    auto list = pane->append(make_node(ControlType::List, "", {r.left, r.top + 40, r.right, r.bottom}));
    list->info.automation_id = contacts_list_id;
    const WeakModel weak = model;
    model->contacts_rows = make_virtual_list(*model->desktop, list, 60, model->visible_rows, model->contacts.size(),
                                             [weak](size_t index, Rect rect) {
                                                 auto m = weak.lock();
                                                 return make_node(ControlType::ListItem, m ? m->contacts[index].name : "", rect);
                                             });
    if (model->faults.list_stops_growing) model->contacts_rows->wheel_stops_at = model->visible_rows;
    const auto at = std::find_if(root->children.begin(), root->children.end(),
                                 [&](const NodePtr& node) { return node == model->sessions; });
    if (at == root->children.end()) return;
    std::vector<NodePtr> children = root->children;
    children[static_cast<size_t>(at - root->children.begin())] = pane;
    root->set_children(std::move(children));
    model->sessions.reset();
}

void wire_tab_bar(const ModelPtr& model, const NodePtr& root) {
    for (const auto& child : root->children) {
        if (child->info.control_type != ControlType::ToolBar) continue;
        for (const auto& button : child->children)
            if (button->info.name == model->names->contacts_tab) on(button, model, show_contacts_tab);
    }
}

// The session list's cells open their chats; the first one is open to begin with.
void wire_sessions(const ModelPtr& model, const NodePtr& root) {
    for (const auto& child : root->children) {
        if (child->info.control_type != ControlType::List) continue;
        model->sessions = child;
        for (size_t i = 0; i < child->children.size() && i < model->contacts.size(); ++i)
            on(child->children[i], model, [i](const ModelPtr& m) { open_chat(m, static_cast<ChatKey>(i)); });
    }
}

ModelPtr model_of(WeChatInstance& instance) { return std::static_pointer_cast<ChatModel>(instance.weixin4_chat); }

}  // namespace

void add_weixin4_chat(Desktop& desktop, WeChatInstance& instance) {
    std::lock_guard lock(desktop.mutex());
    auto root = instance.main_root;
    if (!root) return;
    auto model = std::make_shared<ChatModel>();
    model->desktop = &desktop;
    model->pid = instance.pid;
    model->root = root;
    model->contacts = instance.setup.contacts;
    model->missing_buttons = instance.setup.missing_buttons;
    model->setup = instance.setup.weixin4_chat;
    model->names = &weixin4_names(instance.setup.language);
    model->version = instance_image(instance.setup).file_version;
    model->visible_rows = static_cast<size_t>(instance.setup.visible_rows);
    const auto& faults = instance.setup.faults;
    model->faults = {fault(faults, "search_results_missing"), fault(faults, "chat_input_missing"),
                     fault(faults, "wrong_chat"), fault(faults, "paste_lost"), fault(faults, "list_stops_growing")};
    instance.weixin4_chat = model;

    wire_tab_bar(model, root);
    wire_sessions(model, root);
    const bool has_chats = !model->contacts.empty();
    // The main window's Edits: the search box, then the open chat's input field.
    std::vector<NodePtr> edits;
    for (const auto& child : root->children)
        if (child->info.control_type == ControlType::Edit) edits.push_back(child);
    if (!edits.empty()) make_search_box(model, edits.front());
    if (edits.size() > 1) {
        // The first contact's chat is open, with the model's own input field in place of
        // the plain one; without contacts the plain one stays (shaped by the version),
        // the model's sessions have no chat of theirs.
        const auto& plain = edits[1];
        if (has_chats || model->faults.chat_input_missing) {
            root->remove_child(plain);
        } else {
            if (version_at_least(model->version, {4, 1})) plain->info.automation_id = input_id;
            if (!version_at_least(model->version, {4, 1, 10})) plain->info.class_name.clear();
        }
    }
    if (has_chats) {
        model->open = 0;
        if (!model->faults.chat_input_missing) {
            model->input = root->append(make_input(model, 0));
            show_draft(*model);
        }
    }
}

namespace weixin4 {

std::string open_chat_name(Desktop& desktop, WeChatInstance& instance) {
    std::lock_guard lock(desktop.mutex());
    auto model = model_of(instance);
    return model && model->open != no_chat ? chat_name(*model, model->open) : std::string();
}

std::vector<std::pair<std::string, std::string>> drafts(Desktop& desktop, WeChatInstance& instance) {
    std::lock_guard lock(desktop.mutex());
    std::vector<std::pair<std::string, std::string>> typed;
    auto model = model_of(instance);
    if (!model) return typed;
    desktop.run_due_actions();
    for (const auto& [chat, draft] : model->drafts)
        if (!draft.empty()) typed.emplace_back(chat_name(*model, chat), draft);
    return typed;
}

std::string search_query(Desktop& desktop, WeChatInstance& instance) {
    std::lock_guard lock(desktop.mutex());
    auto model = model_of(instance);
    return model ? model->query : std::string();
}

}  // namespace weixin4

}  // namespace platform::sim
