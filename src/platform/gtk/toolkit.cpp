#include "platform/gtk/toolkit.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <optional>
#include <stdexcept>

#include "platform/gtk/thread.h"
#include "platform/json_limits.h"
#include "platform/services.h"
#include "platform/timeline.h"

// GTK last: gdkx.h brings in X11, whose macros (Status, None, Bool) would break the
// headers above.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace platform::gtk {

namespace {

// The script message channel the bridge posts to, and the script world it lives in:
// a world of the bridge's own, which WebKit keeps apart from the page's scripts.
// https://webkitgtk.org/reference/webkit2gtk/stable/method.UserContentManager.register_script_message_handler_in_world.html
constexpr const char* channel = "wxhost";
constexpr const char* bridge_world = "wxhost";
// The DOM event by which the page's half of the bridge hands a call to the relay.
constexpr const char* call_event = "wxhost-call";
// The DOM event the window sends its page when it has refused to leave it.
constexpr const char* refused_event = "wxhost-navigation-refused";
// The least a resizable window is shrunk to: its page's panels still fit side by side.
constexpr int min_resizable_width = 560;
constexpr int min_resizable_height = 420;

bool named(const char* variable) {
    const char* value = std::getenv(variable);
    return value && *value;
}

// JSON as a script literal: pure ASCII, so no text in it can end a line or the script.
std::string script_literal(const Json& value) {
    return value.dump(-1, ' ', true, Json::error_handler_t::replace);
}

// The program's pages need no GPU: WebKit draws them into shared memory rather than
// through DMA-BUF buffers, which saves it setting up EGL in the program and in its web
// process before the first page can show (about 100 ms on a display without a GPU), and
// avoids the blank windows that DMA-BUF rendering gives with some drivers. A choice
// the user made in the environment stands. WebKit reads the variable once, when its
// first view is made, so it is set before GTK opens the display.
// https://trac.webkit.org/wiki/EnvironmentVariables
void choose_renderer() {
    g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", /*overwrite=*/FALSE);
}

}  // namespace

bool open_display() {
    if (!named("DISPLAY") && !named("WAYLAND_DISPLAY")) return false;
    choose_renderer();
    if (!gtk_init_check(nullptr, nullptr)) return false;
    become_gtk_thread();
    return true;
}

bool is_x11() {
    GdkDisplay* display = gdk_display_get_default();
    return display && GDK_IS_X11_DISPLAY(display);
}

std::string origin_of_uri(const std::string& uri) {
    GUri* parsed = g_uri_parse(uri.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!parsed) return {};
    std::string origin;
    gchar* lower_scheme = g_ascii_strdown(g_uri_get_scheme(parsed), -1);
    const std::string scheme = lower_scheme;
    g_free(lower_scheme);
    const char* host = g_uri_get_host(parsed);
    if (scheme == "file") {
        origin = "file://";
    } else if (host && *host) {
        gchar* lower_host = g_ascii_strdown(host, -1);
        origin = scheme + "://" + lower_host;
        g_free(lower_host);
        const int port = g_uri_get_port(parsed);
        const bool default_port = port == -1 || (scheme == "http" && port == 80) ||
                                  (scheme == "https" && port == 443);
        if (!default_port) origin += ":" + std::to_string(port);
    }
    g_uri_unref(parsed);
    return origin;
}

std::string bridge_script(const std::vector<std::string>& method_names) {
    // The page's half: it hands each call to the relay below as a DOM event on its own
    // document, which no frame of another origin can reach.
    return R"JS((function () {
    'use strict';
    var pending = new Map();
    var nextId = 1;
    Object.defineProperty(window, '__wxhost_settle', {
        value: function (id, ok, value) {
            var call = pending.get(id);
            if (!call) return;
            pending.delete(id);
            if (ok) call.resolve(value); else call.reject(new Error(value));
        }
    });
    function call(method, args) {
        return new Promise(function (resolve, reject) {
            var id = nextId++;
            var message = JSON.stringify({id: id, method: method, args: args});
            pending.set(id, {resolve: resolve, reject: reject});
            document.dispatchEvent(new CustomEvent(')JS" + std::string(call_event) + R"JS(', {detail: message}));
        });
    }
    var api = {};
    )JS" + script_literal(method_names) + R"JS(.forEach(function (name) {
        api[name] = function () { return call(name, Array.prototype.slice.call(arguments)); };
    });
    window.pywebview = {api: api};
    function ready() { window.dispatchEvent(new Event('pywebviewready')); }
    if (document.readyState === 'loading')
        document.addEventListener('DOMContentLoaded', ready);
    else
        setTimeout(ready, 0);
})();
)JS";
}

namespace {

// An address without its query and fragment, its escapes read and its scheme in lower
// case: two spellings of one document read the same.
std::string document_of(const std::string& uri) {
    const std::string document = uri.substr(0, uri.find_first_of("?#"));
    gchar* unescaped = g_uri_unescape_string(document.c_str(), nullptr);
    if (!unescaped) return {};  // an escape of a NUL: no document of ours
    std::string text = unescaped;
    g_free(unescaped);
    const auto colon = text.find(':');
    if (colon == std::string::npos) return {};
    for (size_t i = 0; i < colon; ++i) text[i] = g_ascii_tolower(text[i]);
    return text;
}

}  // namespace

bool is_own_page(const std::string& uri, const std::string& first_uri) {
    const std::string document = document_of(uri);
    return !document.empty() && document == document_of(first_uri);
}

bool stays_on_page(const std::string& uri, const std::string& first_uri) {
    return uri == "about:blank" || uri == "about:srcdoc" || is_own_page(uri, first_uri);
}

std::string relay_script() {
    // Runs in the bridge's own script world, in the top frame only: the message channel
    // exists in that world alone, so neither the page's frames nor any script of the
    // page's own world can post to it directly. Only text passes between the worlds.
    return R"JS((function () {
    'use strict';
    var channel = window.webkit.messageHandlers.)JS" + std::string(channel) + R"JS(;
    document.addEventListener(')JS" + std::string(call_event) + R"JS(', function (event) {
        if (typeof event.detail === 'string') channel.postMessage(event.detail);
    });
})();
)JS";
}

// --- a window -------------------------------------------------------------------------

class WebWindow final : public Window {
public:
    WebWindow(Toolkit& toolkit, WindowSpec setup) : toolkit_(toolkit), spec_(std::move(setup)) {}

    Json evaluate(const std::string& script) override;
    void minimize() override;
    void destroy() override;
    void begin_move() override;
    void begin_resize(WindowEdge edge) override;
    bool is_closed() const override;
    bool wait_until_loaded() override;

    // --- on the GTK thread ---
    void build();
    bool is_open() const { return window_ != nullptr; }
    GtkWindow* gtk_window() const { return window_ ? GTK_WINDOW(window_) : nullptr; }  // GTK thread
    void destroy_now() {
        if (window_) gtk_widget_destroy(window_);
    }

private:
    struct PendingScript {
        bool done = false;
        Json value;
        std::optional<std::string> error;
    };
    // What a script's callback needs: the window and the caller's pending script.
    struct ScriptRun {
        WebWindow* window;
        std::shared_ptr<PendingScript> pending;
    };

    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);
    static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self);
    static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);
    static void on_script_done(GObject* view, GAsyncResult* result, gpointer run);

    void start_script(const std::shared_ptr<PendingScript>& pending, const std::string& script);
    void finish_script(const std::shared_ptr<PendingScript>& pending, Json value,
                       std::optional<std::string> error);
    void closed();
    void handle_message(const std::string& text);
    void refuse_navigation(const std::string& uri, WebKitNavigationAction* action);
    void return_to_first_page();
    void reply(unsigned page, const Json& id, const CallOutcome& outcome);

    Toolkit& toolkit_;
    const WindowSpec spec_;
    // GTK thread only. Null once the window is gone.
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    std::string first_uri_;  // the address of the window's own content
    unsigned page_ = 0;  // counts committed pages: a reply goes only to the page that asked

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool has_page_ = false;      // a page has committed or loaded, and no new load has started since
    bool first_loaded_ = false;  // the first page has finished loading
    bool error_page_follows_ = false;  // the load failed: its error page is still to come
    bool closed_ = false;
    std::vector<std::shared_ptr<PendingScript>> pending_;
};

void WebWindow::build() {
    std::string uri;
    if (spec_.content_kind == WindowSpec::Content::File) {
        gchar* file_uri = g_filename_to_uri(spec_.content.c_str(), nullptr, nullptr);
        if (!file_uri) throw std::runtime_error("not a file path: " + spec_.content);
        uri = file_uri;
        g_free(file_uri);
    } else if (spec_.content_kind == WindowSpec::Content::Url) {
        uri = spec_.content;
    } else {
        uri = "file:///";  // the HTML text is loaded with the origin of local files
    }
    first_uri_ = uri;

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    if (spec_.bridge) {
        WebKitUserScript* page_half = webkit_user_script_new(
            bridge_script(spec_.bridge->method_names()).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        WebKitUserScript* relay = webkit_user_script_new_for_world(
            relay_script().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, bridge_world, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, relay);
        webkit_user_content_manager_add_script(content, page_half);
        webkit_user_script_unref(relay);
        webkit_user_script_unref(page_half);
        g_signal_connect(content, (std::string("script-message-received::") + channel).c_str(),
                         G_CALLBACK(on_message), this);
        webkit_user_content_manager_register_script_message_handler_in_world(content, channel, bridge_world);
    }
    if (spec_.page_script) {
        // Every page of the top frame, as its document begins.
        // https://webkitgtk.org/reference/webkit2gtk/stable/ctor.UserScript.new.html
        WebKitUserScript* every_page = webkit_user_script_new(
            spec_.page_script->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, every_page);
        webkit_user_script_unref(every_page);
    }
    view_ = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(content));
    g_object_unref(content);  // the view holds it

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(window_);
    if (spec_.title) gtk_window_set_title(window, spec_.title->c_str());
    gtk_window_set_decorated(window, !spec_.frameless);
    gtk_window_set_default_size(window, spec_.width, spec_.height);
    gtk_window_set_resizable(window, spec_.resizable);
    // A window that cannot be resized takes the size it asks for; one that can is kept
    // from shrinking below what its page still lays out in.
    if (!spec_.resizable)
        gtk_widget_set_size_request(window_, spec_.width, spec_.height);
    else
        gtk_widget_set_size_request(window_, std::min(spec_.width, min_resizable_width),
                                    std::min(spec_.height, min_resizable_height));
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
    if (spec_.easy_drag)
        g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button_press), this);
    // A file or link dropped on the window is a navigation like any other (WebKit
    // would load it as the top frame's page), and refused with them; a text dropped in
    // a field of the page still lands there.
    if (spec_.own_page_only) g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);

    if (spec_.content_kind == WindowSpec::Content::Html)
        // A page of the program's own, with the origin of its local files.
        webkit_web_view_load_html(view_, spec_.content.c_str(), first_uri_.c_str());
    else
        webkit_web_view_load_uri(view_, uri.c_str());
    gtk_widget_show_all(window_);
}

void WebWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto& self = *static_cast<WebWindow*>(data);
    if (event == WEBKIT_LOAD_COMMITTED || event == WEBKIT_LOAD_FINISHED)
        timeline::mark(((event == WEBKIT_LOAD_COMMITTED ? "page committed: " : "page loaded: ") +
                        self.spec_.title.value_or("(untitled)"))
                           .c_str());
    if (event == WEBKIT_LOAD_COMMITTED) ++self.page_;
    if (event == WEBKIT_LOAD_COMMITTED && self.spec_.own_page_only) {
        // A page the policy let through all the same (an empty document in the top
        // frame): the window goes back to its own.
        const char* current = webkit_web_view_get_uri(view);
        if (!is_own_page(current ? current : "", self.first_uri_)) post([&self] { self.return_to_first_page(); });
    }
    {
        std::lock_guard lock(self.mutex_);
        // Scripts run from the commit on: a page that calls the host while it still loads
        // (at pywebviewready) gets its answers, status lines included.
        if (event == WEBKIT_LOAD_STARTED) self.has_page_ = false;
        if (event == WEBKIT_LOAD_COMMITTED) self.has_page_ = true;
        if (event == WEBKIT_LOAD_FINISHED && !self.error_page_follows_) self.has_page_ = self.first_loaded_ = true;
        if (event == WEBKIT_LOAD_FINISHED) self.error_page_follows_ = false;
    }
    self.changed_.notify_all();
}

gboolean WebWindow::on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar* failing_uri, GError* error,
                                   gpointer data) {
    auto& self = *static_cast<WebWindow*>(data);
    // WebKit shows an error page in place of a page that could not load (the address
    // cannot be reached), except for a load that was cancelled or handed elsewhere: that
    // page, not the failed load, is the window's page.
    const bool no_error_page =
        g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
        g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
    {
        std::lock_guard lock(self.mutex_);
        self.error_page_follows_ = !no_error_page;
    }
    if (no_error_page || !self.spec_.offline_html) return FALSE;
    // Our own page in place of WebKit's, loaded for the failed address: "content for the
    // URI", made for showing load errors from this signal, so a reload tries the address
    // again.
    // https://webkitgtk.org/reference/webkit2gtk/stable/method.WebView.load_alternate_html.html
    webkit_web_view_load_alternate_html(view, self.spec_.offline_html->c_str(), failing_uri, nullptr);
    return TRUE;
}

// A window that keeps its own page never leaves it: WebKit asks
// before every navigation, in the top frame and in frames alike, and before every new
// window; what would leave the page is ignored.
// https://webkitgtk.org/reference/webkit2gtk/stable/signal.WebView.decide-policy.html
gboolean WebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer data) {
    auto& self = *static_cast<WebWindow*>(data);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;  // responses: WebKit's own choice
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* target = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string uri = target ? target : "";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        stays_on_page(uri, self.first_uri_))
        return FALSE;
    webkit_policy_decision_ignore(decision);
    self.refuse_navigation(uri, action);
    return TRUE;
}

void WebWindow::refuse_navigation(const std::string& uri, WebKitNavigationAction* action) {
    // A link the user followed to a web page opens in the user's browser instead.
    const std::string scheme = uri.substr(0, uri.find(':'));
    if (webkit_navigation_action_is_user_gesture(action) &&
        webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
        (scheme == "http" || scheme == "https") && window_) {
        GError* error = nullptr;
        if (!gtk_show_uri_on_window(GTK_WINDOW(window_), uri.c_str(), GDK_CURRENT_TIME, &error) && error)
            g_error_free(error);
    }
    // The page hears of it (the tests wait for this).
    const std::string script = "window.dispatchEvent(new CustomEvent('" + std::string(refused_event) +
                               "', {detail: " + script_literal(uri) + "}))";
    webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
}

void WebWindow::return_to_first_page() {
    if (!view_) return;
    if (spec_.content_kind == WindowSpec::Content::Html)
        webkit_web_view_load_html(view_, spec_.content.c_str(), first_uri_.c_str());
    else
        webkit_web_view_load_uri(view_, first_uri_.c_str());
}

void WebWindow::on_destroy(GtkWidget*, gpointer data) {
    auto& self = *static_cast<WebWindow*>(data);
    self.window_ = nullptr;
    self.view_ = nullptr;
    self.closed();
    self.toolkit_.window_closed(self);
}

void WebWindow::closed() {
    std::vector<std::shared_ptr<PendingScript>> pending;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        pending.swap(pending_);
        for (auto& script : pending) {
            script->done = true;
            script->error = "the window has closed";
        }
    }
    changed_.notify_all();
}

gboolean WebWindow::on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto& self = *static_cast<WebWindow*>(data);
    if (event->type == GDK_BUTTON_PRESS && event->button == 1 && self.window_)
        gtk_window_begin_move_drag(GTK_WINDOW(self.window_), 1, static_cast<int>(event->x_root),
                                   static_cast<int>(event->y_root), event->time);
    return FALSE;  // the page still sees the press
}

// --- scripts in the page ---

Json WebWindow::evaluate(const std::string& script) {
    if (on_gtk_thread())
        throw std::logic_error("a script's value cannot be awaited on the window's own thread");
    auto pending = std::make_shared<PendingScript>();
    {
        std::lock_guard lock(mutex_);
        if (closed_) throw std::runtime_error("the window has closed");
        if (!has_page_) throw std::runtime_error("the page has not loaded yet");
        pending_.push_back(pending);
    }
    post([this, pending, script] { start_script(pending, script); });
    ClockBlocked waiting(platform::clock());
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return pending->done; });
    if (pending->error) throw std::runtime_error(*pending->error);
    return pending->value;
}

void WebWindow::start_script(const std::shared_ptr<PendingScript>& pending, const std::string& script) {
    if (!view_) return;  // closed meanwhile: closed() has answered it
    webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, on_script_done,
                                        new ScriptRun{this, pending});
}

void WebWindow::on_script_done(GObject* view, GAsyncResult* result, gpointer data) {
    const std::unique_ptr<ScriptRun> run(static_cast<ScriptRun*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (!value) {
        std::string why = error ? error->message : "the script failed";
        if (error) g_error_free(error);
        run->window->finish_script(run->pending, nullptr, std::move(why));
        return;
    }
    Json json = nullptr;
    std::optional<std::string> unreadable;
    if (!jsc_value_is_undefined(value)) {
        if (gchar* text = jsc_value_to_json(value, 0)) {
            // The page's value: read with the bound on nesting of all outside JSON.
            try {
                json = parse_outside_json(text);
            } catch (const JsonInputError& failure) {
                unreadable = std::string("the script's value cannot be read: ") + failure.what();
            }
            g_free(text);
        }
    }
    g_object_unref(value);
    run->window->finish_script(run->pending, std::move(json), std::move(unreadable));
}

void WebWindow::finish_script(const std::shared_ptr<PendingScript>& pending, Json value,
                              std::optional<std::string> error) {
    {
        std::lock_guard lock(mutex_);
        if (pending->done) return;
        pending->done = true;
        pending->value = std::move(value);
        pending->error = std::move(error);
        std::erase(pending_, pending);
    }
    changed_.notify_all();
}

// --- bridge calls ---

void WebWindow::on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto& self = *static_cast<WebWindow*>(data);
    gchar* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
    if (!text) return;
    const std::string message = text;
    g_free(text);
    try {
        self.handle_message(message);
    } catch (const std::exception&) {
        // Out of memory or the like: the call is dropped, the event loop goes on.
    }
}

void WebWindow::handle_message(const std::string& text) {
    if (!view_) return;
    const BridgeMessage message = read_bridge_message(text);
    if (message.id.is_null()) return;  // only the bridge script posts here: not of its making
    const unsigned page = page_;
    auto refuse = [&](std::string why) { reply(page, message.id, failed_call(std::move(why))); };
    if (!message.error.empty()) return refuse(message.error);
    const char* current = webkit_web_view_get_uri(view_);
    const std::string address = current ? current : "";
    const std::string origin = origin_of_uri(address);
    // Asked at every message: whatever page is in the window now, however it got there.
    if (spec_.own_page_only && !is_own_page(address, first_uri_))
        return refuse("the host API does not answer pages from " +
                      (origin.empty() || origin == "file://" ? address : origin));
    dispatch_call(platform::clock(), spec_.bridge, message.method, message.args, CallContext{origin},
                  [this, page, id = message.id](CallOutcome outcome) {
                      post([this, page, id, outcome = std::move(outcome)] { reply(page, id, outcome); });
                  });
}

void WebWindow::reply(unsigned page, const Json& id, const CallOutcome& outcome) {
    // An aborted call leaves the page's promise pending; a page that has gone gets nothing.
    if (outcome.kind == CallOutcome::Kind::Aborted || !view_ || page != page_) return;
    const bool ok = outcome.kind == CallOutcome::Kind::Ok;
    const std::string script = "window.__wxhost_settle(" + script_literal(id) + ", " +
                               (ok ? "true" : "false") + ", " +
                               script_literal(ok ? outcome.value : Json(outcome.error)) + ")";
    webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
}

// --- the rest of the Window ---

void WebWindow::minimize() {
    {
        std::lock_guard lock(mutex_);
        if (closed_) throw std::runtime_error("the window has closed");
    }
    post([this] {
        if (window_) gtk_window_iconify(GTK_WINDOW(window_));
    });
}

void WebWindow::destroy() {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
    }
    closed();  // at once for every caller; the widgets go on the GTK thread
    if (on_gtk_thread())
        destroy_now();
    else
        post([this] { destroy_now(); });
}

void WebWindow::begin_move() {
    {
        std::lock_guard lock(mutex_);
        if (closed_) throw std::runtime_error("the window has closed");
    }
    on_gtk([this] {
        if (!window_) return;
        GdkWindow* surface = gtk_widget_get_window(window_);
        GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(window_));
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        if (!surface || !pointer) return;
        GdkModifierType buttons{};
        gdk_device_get_state(pointer, surface, nullptr, &buttons);
        // Only while the button that pressed the title bar is still down: a late call
        // must not start a move that follows the pointer with no button held.
        if (!(buttons & GDK_BUTTON1_MASK)) return;
        int x = 0, y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        gtk_window_begin_move_drag(GTK_WINDOW(window_), 1, x, y, gtk_get_current_event_time());
    });
}

namespace {

GdkWindowEdge gdk_edge(WindowEdge edge) {
    switch (edge) {
        case WindowEdge::North: return GDK_WINDOW_EDGE_NORTH;
        case WindowEdge::South: return GDK_WINDOW_EDGE_SOUTH;
        case WindowEdge::East: return GDK_WINDOW_EDGE_EAST;
        case WindowEdge::West: return GDK_WINDOW_EDGE_WEST;
        case WindowEdge::NorthEast: return GDK_WINDOW_EDGE_NORTH_EAST;
        case WindowEdge::NorthWest: return GDK_WINDOW_EDGE_NORTH_WEST;
        case WindowEdge::SouthEast: return GDK_WINDOW_EDGE_SOUTH_EAST;
        case WindowEdge::SouthWest: return GDK_WINDOW_EDGE_SOUTH_WEST;
    }
    return GDK_WINDOW_EDGE_SOUTH_EAST;
}

}  // namespace

// A frameless window has no border of the window manager's to resize it by; the page's
// edge strips ask for the manager's resize, as the title bar asks for its move
// (https://docs.gtk.org/gtk3/method.Window.begin_resize_drag.html).
void WebWindow::begin_resize(WindowEdge edge) {
    {
        std::lock_guard lock(mutex_);
        if (closed_) throw std::runtime_error("the window has closed");
    }
    if (!spec_.resizable) return;
    on_gtk([this, edge] {
        if (!window_) return;
        GdkWindow* surface = gtk_widget_get_window(window_);
        GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(window_));
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        if (!surface || !pointer) return;
        GdkModifierType buttons{};
        gdk_device_get_state(pointer, surface, nullptr, &buttons);
        if (!(buttons & GDK_BUTTON1_MASK)) return;
        int x = 0, y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        gtk_window_begin_resize_drag(GTK_WINDOW(window_), gdk_edge(edge), 1, x, y, gtk_get_current_event_time());
    });
}

bool WebWindow::is_closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

bool WebWindow::wait_until_loaded() {
    if (on_gtk_thread()) throw std::logic_error("the page's loading cannot be awaited on the window's own thread");
    ClockBlocked waiting(platform::clock());
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return first_loaded_ || closed_; });
    return first_loaded_ && !closed_;
}

// --- the toolkit ------------------------------------------------------------------------

std::shared_ptr<Window> Toolkit::create_window(const WindowSpec& setup) {
    return on_gtk([&] { return create_on_gtk_thread(setup); });
}

std::shared_ptr<Window> Toolkit::create_on_gtk_thread(const WindowSpec& setup) {
    {
        std::lock_guard lock(mutex_);
        if (main_closed_) throw std::runtime_error("the program is closing: no new window");
    }
    auto window = std::make_shared<WebWindow>(*this, setup);
    window->build();
    std::lock_guard lock(mutex_);
    windows_.push_back(window);
    return window;
}

namespace {

std::optional<GdkRectangle> work_area() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return std::nullopt;
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return std::nullopt;
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    return area;
}

}  // namespace

std::optional<int> Toolkit::work_area_height() {
    return on_gtk([]() -> std::optional<int> {
        const auto area = work_area();
        if (!area) return std::nullopt;
        return area->height;
    });
}

std::optional<int> Toolkit::work_area_width() {
    return on_gtk([]() -> std::optional<int> {
        const auto area = work_area();
        if (!area) return std::nullopt;
        return area->width;
    });
}

// GTK's native file chooser (the desktop portal's where there is one, else GTK's own
// dialog), modal over the main window; gtk_native_dialog_run waits in a nested main loop,
// so the pages go on being served meanwhile.
// https://docs.gtk.org/gtk3/class.FileChooserNative.html
std::optional<std::string> Toolkit::choose_file(const FileChoice& choice) {
    if (on_gtk_thread()) throw std::logic_error("the file chooser waits for the event loop: not on its thread");
    return on_gtk([&]() -> std::optional<std::string> {
        GtkWindow* parent = nullptr;
        {
            std::lock_guard lock(mutex_);
            if (!windows_.empty()) parent = windows_.front()->gtk_window();
        }
        GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
            choice.title.c_str(), parent,
            choice.folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
            choice.folder ? "选择" : "打开", "取消");
        if (!choice.folder) {
            GtkFileFilter* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, choice.filter_label.c_str());
            gtk_file_filter_add_pattern(filter, choice.pattern.c_str());
            gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);  // the chooser owns it
        }
        std::optional<std::string> chosen;
        if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
            if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser))) {
                chosen = name;
                g_free(name);
            }
        }
        g_object_unref(chooser);
        return chosen;
    });
}

void Toolkit::run() {
    if (!on_gtk_thread()) throw std::logic_error("the event loop runs on the thread that opened the display");
    {
        std::lock_guard lock(mutex_);
        if (windows_.empty()) throw std::runtime_error("the event loop needs a window");
        if (main_closed_) return;
        running_ = true;
    }
    gtk_main();
    std::lock_guard lock(mutex_);
    running_ = false;
}

void Toolkit::window_closed(WebWindow& closed) {
    std::vector<std::shared_ptr<WebWindow>> open;
    bool quit = false;
    {
        std::lock_guard lock(mutex_);
        if (!windows_.empty() && windows_.front().get() == &closed) main_closed_ = true;
        if (!main_closed_) return;
        for (const auto& window : windows_)
            if (window->is_open()) open.push_back(window);
        quit = open.empty() && running_;
    }
    // Each of these comes back here; the last one gone ends the loop.
    for (const auto& window : open) window->destroy_now();
    if (quit) gtk_main_quit();
}

}  // namespace platform::gtk
