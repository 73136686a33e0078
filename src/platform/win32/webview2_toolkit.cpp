#include "platform/win32/webview2_toolkit.h"

#include <windows.h>
#include <commdlg.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <cwctype>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "platform/json_limits.h"
#include "platform/program.h"
#include "platform/webview2_bridge.h"
#include "platform/win32/console.h"
#include "platform/win32/handles.h"
#include "platform/win32/system_dlls.h"
#include "platform/win32/text.h"
#include "platform/win32/webview2_api.h"
#include "platform/win32/webview2_loader.h"

namespace platform::win32 {

namespace wv = webview2;

namespace {

constexpr UINT run_task_message = WM_APP + 11;
constexpr wchar_t window_class[] = L"WxAssistWebView";
constexpr wchar_t dispatch_class[] = L"WxAssistDispatch";
constexpr int resize_border = 6;  // pixels of a frameless, resizable window's own edge
// The longest web message read: a page's calls carry settings and table rows, never more.
constexpr size_t max_message_chars = 1 << 20;
constexpr const char* too_long = "it is longer than 1048576 characters";
// The one property of the value a script that threw answers with.
constexpr const char* script_failure_key = "__wx_script_failed";

// A failure inside a callback that the system makes: one line on standard error, never
// an exception.
void trace(const std::string& text) noexcept {
    try {
        const std::string line = "webview2: " + text + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
    } catch (...) {
    }
}

// A COM callback object around a function. Invoke never lets an exception out into the
// caller (WebView2): a failure becomes a line on standard error and E_FAIL.
template <typename Interface, const IID& iid, typename... Args>
class Handler final : public Interface {
public:
    explicit Handler(std::function<HRESULT(Args...)> body) : body_(std::move(body)) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, iid)) {
            AddRef();
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) noexcept override {
        try {
            return body_(args...);
        } catch (const std::exception& failure) {
            trace(std::string("a callback failed: ") + failure.what());
        } catch (...) {
            trace("a callback failed");
        }
        return E_FAIL;
    }

private:
    std::function<HRESULT(Args...)> body_;
    std::atomic<ULONG> references_{1};
};

template <typename Interface, const IID& iid, typename... Args>
ComPtr<Interface> handler(std::type_identity_t<std::function<HRESULT(Args...)>> body) {
    return ComPtr<Interface>::adopt(new Handler<Interface, iid, Args...>(std::move(body)));
}

std::wstring take_string(LPWSTR text) {
    std::wstring value = text ? text : L"";
    if (text) CoTaskMemFree(text);
    return value;
}

std::string file_url(const std::string& path) {
    std::wstring wide = std::filesystem::absolute(std::filesystem::path(widen(path))).wstring();
    std::string url = "file:///";
    for (unsigned char c : narrow(wide)) {
        if (c == '\\') url += '/';
        else if (std::isalnum(c) || std::strchr("/-._~:", c)) url += static_cast<char>(c);
        else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            url += escaped;
        }
    }
    return url;
}

}  // namespace

std::wstring document_of(std::wstring address) {
    const std::string escaped = narrow(address.substr(0, address.find_first_of(L"?#")));
    std::string text;
    for (size_t i = 0; i < escaped.size(); ++i) {
        if (escaped[i] == '%' && i + 2 < escaped.size() && std::isxdigit(static_cast<unsigned char>(escaped[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(escaped[i + 2]))) {
            text += static_cast<char>(std::stoi(escaped.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            text += escaped[i];
        }
    }
    address = widen(text);
    std::transform(address.begin(), address.end(), address.begin(),
                   [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
    return address;
}

namespace {

bool on_thread(DWORD thread) { return GetCurrentThreadId() == thread; }

// Whether a navigation ended because its address could not be reached (no network, no
// such host), as against one cancelled or turned away.
bool unreachable(wv::ICoreWebView2NavigationCompletedEventArgs& args) {
    BOOL success = TRUE;
    int status = 0;
    if (FAILED(args.get_IsSuccess(&success)) || success || FAILED(args.get_WebErrorStatus(&status))) return false;
    switch (status) {
        case wv::web_error_server_unreachable:
        case wv::web_error_timeout:
        case wv::web_error_connection_aborted:
        case wv::web_error_connection_reset:
        case wv::web_error_disconnected:
        case wv::web_error_cannot_connect:
        case wv::web_error_host_name_not_resolved:
            return true;
        default:
            return false;
    }
}

void require_single_threaded_apartment() {
    APTTYPE type{};
    APTTYPEQUALIFIER qualifier{};
    const HRESULT hr = CoGetApartmentType(&type, &qualifier);
    if (FAILED(hr) || (type != APTTYPE_STA && type != APTTYPE_MAINSTA))
        throw std::runtime_error(
            "the window thread is not a single-threaded COM apartment, where WebView2 must run "
            "(COM was set up for another apartment before the window toolkit)");
}

}  // namespace

std::string origin_of_address(const std::string& address) {
    if (address.rfind("file:", 0) == 0) return "file://";
    const auto scheme_end = address.find("://");
    if (scheme_end == std::string::npos || scheme_end == 0) return "";
    const auto host_end = address.find_first_of("/?#", scheme_end + 3);
    if (host_end == scheme_end + 3) return "";
    return address.substr(0, host_end);
}

std::optional<WebCall> parse_web_call(const std::string& json, std::string& why) {
    if (json.size() > max_message_chars * 3) {  // UTF-8: at most 3 bytes for each UTF-16 unit
        why = too_long;
        return std::nullopt;
    }
    if (json_nesting_depth(json) > max_json_depth) {
        why = "it is nested too deeply";
        return std::nullopt;
    }
    const Json message = Json::parse(with_lone_surrogates_replaced(json), nullptr, /*allow_exceptions=*/false);
    if (message.is_discarded()) {
        why = "it is not JSON";
        return std::nullopt;
    }
    const auto field = [&](const char* name) -> const Json* {
        if (!message.is_object()) return nullptr;
        const auto found = message.find(name);
        return found == message.end() ? nullptr : &*found;
    };
    const Json* kind = field("kind");
    const Json* id = field("id");
    const Json* method = field("method");
    const Json* args = field("args");
    if (!kind || !kind->is_string() || kind->get_ref<const std::string&>() != "call") {
        why = "it is not a call (no \"kind\": \"call\")";
        return std::nullopt;
    }
    if (!id || !id->is_number_integer() || !method || !method->is_string() || (args && !args->is_array())) {
        why = "the call has no whole-number id, no method name or arguments that are not a list";
        return std::nullopt;
    }
    return WebCall{id->get<std::int64_t>(), method->get<std::string>(), args ? *args : Json::array()};
}

void show_fatal_error(const std::string& text) {
    if (has_standard_error()) return;
    MessageBoxW(nullptr, widen(text).c_str(), L"main.exe", MB_ICONERROR | MB_OK | MB_SETFOREGROUND);
}

namespace {

// Without a runtime the user learns what is missing and gets it with one click: the
// runtime's installer that comes with the program when it is there, else Microsoft's
// download page in the browser.
void offer_runtime(const RuntimeUnavailable& missing) {
    const std::filesystem::path installer = executable_dir() / L"resources" / L"MicrosoftEdgeWebview2Setup.exe";
    std::error_code ignored;
    const bool have_installer = std::filesystem::is_regular_file(installer, ignored);
    std::wstring text = missing.nothing_installed()
                            ? L"微信助手的窗口需要 Microsoft Edge WebView2 运行时，这台电脑上没有安装它。"
                            : L"这台电脑上的 Microsoft Edge WebView2 运行时无法使用（版本过旧或已损坏）。";
    const std::wstring target = have_installer ? installer.wstring() : widen(runtime_download_page);
    if (have_installer)
        text += L"\n\n点击“确定”运行程序附带的安装程序：\n" + target + L"\n\n安装完成后请重新打开微信助手。";
    else
        text += L"\n\n点击“确定”在浏览器中打开微软的下载页面：\n" + target +
                L"\n\n请下载并安装 WebView2 运行时（常青版），然后重新打开微信助手。";
    if (MessageBoxW(nullptr, text.c_str(), L"微信助手", MB_ICONWARNING | MB_OKCANCEL | MB_SETFOREGROUND) != IDOK)
        return;
    // https://learn.microsoft.com/windows/win32/api/shellapi/nf-shellapi-shellexecutew:
    // "If the function succeeds, it returns a value greater than 32."
    const std::wstring folder = have_installer ? installer.parent_path().wstring() : std::wstring();
    const auto started = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", target.c_str(), nullptr,
                                                                 folder.empty() ? nullptr : folder.c_str(), SW_SHOWNORMAL));
    if (started <= 32)
        MessageBoxW(nullptr, (L"无法打开：" + target).c_str(), L"微信助手", MB_ICONERROR | MB_OK | MB_SETFOREGROUND);
}

}  // namespace

void show_start_failure(const std::exception& failure) {
    if (has_standard_error()) return;
    if (const auto* missing = dynamic_cast<const RuntimeUnavailable*>(&failure))
        offer_runtime(*missing);
    else
        show_fatal_error(failure.what());
}

// --- the toolkit's shared state ----------------------------------------------------

class WebViewWindow;

struct WebView2Toolkit::Impl : std::enable_shared_from_this<WebView2Toolkit::Impl> {
    Clock& clock;
    ComApartment apartment{/*single_threaded=*/true};
    EnvironmentEntry entry;  // the loader beside main.exe or the installed runtime
    DWORD ui_thread = GetCurrentThreadId();
    HWND dispatch = nullptr;
    ComPtr<wv::ICoreWebView2Environment> environment;
    std::vector<std::function<void()>> waiting_for_environment;
    bool environment_requested = false;

    std::mutex mutex;
    std::vector<std::shared_ptr<WebViewWindow>> windows;  // open ones
    std::weak_ptr<WebViewWindow> main_window;
    bool main_closed = false;
    std::optional<std::string> fatal;  // why the runtime could not go on

    explicit Impl(Clock& c) : clock(c) { require_single_threaded_apartment(); }

    // Runs work on the UI thread: at once there, else posted and waited for.
    void on_ui(std::function<void()> work) {
        if (on_thread(ui_thread)) {
            work();
            return;
        }
        std::packaged_task<void()> task(std::move(work));
        auto done = task.get_future();
        auto* posted = new std::function<void()>([&task] { task(); });
        if (!PostMessageW(dispatch, run_task_message, 0, reinterpret_cast<LPARAM>(posted))) {
            delete posted;
            throw std::runtime_error(last_error_text("the window thread cannot be reached"));
        }
        ClockBlocked waiting(clock);
        done.get();
    }

    // Posts work to the UI thread without waiting (replies from call workers, and work
    // that must not run inside a WebView2 callback).
    void post_ui(std::function<void()> work) {
        auto* posted = new std::function<void()>(std::move(work));
        if (!PostMessageW(dispatch, run_task_message, 0, reinterpret_cast<LPARAM>(posted))) delete posted;
    }

    void request_environment();
    void with_environment(std::function<void()> then);
    void window_closed(WebViewWindow* window);
    // The runtime cannot go on: every window closes and run() reports why.
    void fail(const std::string& why);

    static LRESULT CALLBACK dispatch_procedure(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
        if (message == run_task_message) {
            std::unique_ptr<std::function<void()>> work(reinterpret_cast<std::function<void()>*>(l));
            try {
                (*work)();
            } catch (const std::exception& failure) {
                trace(std::string("a task of the window thread failed: ") + failure.what());
            }
            return 0;
        }
        return DefWindowProcW(hwnd, message, w, l);
    }
};

// --- one window ----------------------------------------------------------------------

class WebViewWindow final : public Window, public std::enable_shared_from_this<WebViewWindow> {
public:
    WebViewWindow(std::shared_ptr<WebView2Toolkit::Impl> toolkit, WindowSpec setup)
        : toolkit_(std::move(toolkit)), spec_(std::move(setup)) {}

    // On the UI thread.
    void open();
    void close_now() {
        if (hwnd_) DestroyWindow(hwnd_);
    }

    Json evaluate(const std::string& script) override;
    void minimize() override {
        if (!closed_) toolkit_->post_ui([self = shared_from_this()] {
            if (self->hwnd_) ShowWindow(self->hwnd_, SW_MINIMIZE);
        });
    }
    void destroy() override {
        if (!closed_) toolkit_->post_ui([self = shared_from_this()] { self->close_now(); });
    }
    void begin_move() override;
    void begin_resize(WindowEdge edge) override;
    bool is_closed() const override { return closed_; }
    HWND handle() const { return hwnd_; }  // UI thread
    bool wait_until_loaded() override {
        if (on_thread(toolkit_->ui_thread))
            throw std::logic_error("the page's loading cannot be awaited on the window's own thread");
        ClockBlocked waiting(toolkit_->clock);
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return loaded_ || closed_; });
        return loaded_ && !closed_;
    }

    static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM w, LPARAM l);

private:
    bool own_content() const { return spec_.content_kind != WindowSpec::Content::Url; }
    void attach(ComPtr<wv::ICoreWebView2Controller> controller);
    void apply_settings();
    void refuse_external_drops();
    void add_handlers();
    void navigate();
    void on_navigation_starting(wv::ICoreWebView2NavigationStartingEventArgs* args);
    void on_message(wv::ICoreWebView2WebMessageReceivedEventArgs* args);
    void reply(int64_t id, const CallOutcome& outcome);
    void fit();
    void place_on_its_monitor(DWORD style);
    void focus_page();
    void mark_closed();

    std::shared_ptr<WebView2Toolkit::Impl> toolkit_;
    const WindowSpec spec_;
    HWND hwnd_ = nullptr;
    ComPtr<wv::ICoreWebView2Controller> controller_;
    ComPtr<wv::ICoreWebView2> webview_;
    std::wstring document_;      // the document of our own content, once navigated to
    int navigations_started_ = 0;  // UI thread only
    std::shared_ptr<WebViewWindow> keep_alive_;  // while the system window exists
    std::mutex mutex_;
    std::condition_variable changed_;
    bool loaded_ = false;
    std::atomic<bool> closed_{false};
};

void WebView2Toolkit::Impl::request_environment() {
    if (environment || environment_requested) return;
    // The browser's profile in the user's local application data, never beside main.exe
    // (which may lie in a folder the user cannot write).
    wchar_t* local = nullptr;
    std::wstring profile;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local)))
        profile = std::wstring(local) + L"\\wxassist\\WebView2";
    CoTaskMemFree(local);
    std::weak_ptr<Impl> weak = shared_from_this();
    auto done = handler<wv::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                        wv::IID_EnvironmentCompletedHandler, HRESULT, wv::ICoreWebView2Environment*>(
        [weak](HRESULT error, wv::ICoreWebView2Environment* created) {
            auto self = weak.lock();
            if (!self) return S_OK;
            if (FAILED(error) || !created) {
                self->fail(error_text("The Microsoft Edge WebView2 runtime cannot be started; install it from "
                                      "the resources folder",
                                      static_cast<unsigned long>(FAILED(error) ? error : E_POINTER)));
                return S_OK;
            }
            created->AddRef();
            self->environment = ComPtr<wv::ICoreWebView2Environment>::adopt(created);
            for (auto& work : std::exchange(self->waiting_for_environment, {})) work();
            return S_OK;
        });
    const HRESULT hr = entry.create(profile.empty() ? nullptr : profile.c_str(), done.get());
    if (FAILED(hr))
        throw std::runtime_error(error_text(
            "The Microsoft Edge WebView2 runtime cannot be started (" + entry.description + ")",
            static_cast<unsigned long>(hr)));
    environment_requested = true;
}

void WebView2Toolkit::Impl::with_environment(std::function<void()> then) {
    if (environment)
        then();
    else
        waiting_for_environment.push_back(std::move(then));
}

void WebView2Toolkit::Impl::window_closed(WebViewWindow* window) {
    std::lock_guard lock(mutex);
    if (auto main = main_window.lock(); main.get() == window) main_closed = true;
    std::erase_if(windows, [&](const auto& w) { return w.get() == window; });
    if ((main_closed || fatal) && windows.empty()) PostQuitMessage(0);
}

void WebView2Toolkit::Impl::fail(const std::string& why) {
    trace(why);
    {
        std::lock_guard lock(mutex);
        if (fatal) return;
        fatal = why;
    }
    // Outside the callback that found it: windows close through the loop.
    post_ui([self = shared_from_this()] {
        std::vector<std::shared_ptr<WebViewWindow>> open;
        {
            std::lock_guard lock(self->mutex);
            open = self->windows;
            if (open.empty()) PostQuitMessage(0);
        }
        for (const auto& window : open) window->close_now();
    });
}

void WebViewWindow::open() {
    toolkit_->request_environment();
    const bool frameless = spec_.frameless;
    const DWORD style = frameless ? WS_POPUP | WS_CLIPCHILDREN
                                  : (spec_.resizable ? WS_OVERLAPPEDWINDOW
                                                     : WS_OVERLAPPEDWINDOW & ~(WS_THICKFRAME | WS_MAXIMIZEBOX)) |
                                        WS_CLIPCHILDREN;
    hwnd_ = CreateWindowExW(0, window_class, widen(spec_.title.value_or("")).c_str(), style, CW_USEDEFAULT,
                            CW_USEDEFAULT, spec_.width, spec_.height, nullptr, nullptr, GetModuleHandleW(nullptr), this);
    if (!hwnd_) throw std::runtime_error(last_error_text("cannot create a window"));
    place_on_its_monitor(style);
    keep_alive_ = shared_from_this();
    ShowWindow(hwnd_, SW_SHOWNORMAL);
    toolkit_->with_environment([self = shared_from_this()] {
        if (self->closed_) return;
        auto created = handler<wv::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                               wv::IID_ControllerCompletedHandler, HRESULT, wv::ICoreWebView2Controller*>(
            [self](HRESULT error, wv::ICoreWebView2Controller* controller) {
                if (self->closed_) return S_OK;
                if (FAILED(error) || !controller) {
                    self->toolkit_->fail(error_text("The WebView2 runtime cannot show a window",
                                                    static_cast<unsigned long>(FAILED(error) ? error : E_POINTER)));
                    return S_OK;
                }
                controller->AddRef();
                try {
                    self->attach(ComPtr<wv::ICoreWebView2Controller>::adopt(controller));
                } catch (const std::exception& failure) {
                    self->toolkit_->fail(std::string("The WebView2 runtime cannot show a window: ") + failure.what());
                }
                return S_OK;
            });
        const HRESULT hr = self->toolkit_->environment->CreateCoreWebView2Controller(self->hwnd_, created.get());
        if (FAILED(hr))
            self->toolkit_->fail(error_text("The WebView2 runtime cannot show a window (CreateCoreWebView2Controller)",
                                            static_cast<unsigned long>(hr)));
    });
}

void WebViewWindow::attach(ComPtr<wv::ICoreWebView2Controller> controller) {
    controller_ = std::move(controller);
    check(controller_->get_CoreWebView2(webview_.put()), "ICoreWebView2Controller::get_CoreWebView2");
    if (!webview_) throw std::runtime_error("the controller has no web view");
    fit();
    if (GetForegroundWindow() == hwnd_) focus_page();
    apply_settings();
    if (spec_.own_page_only) refuse_external_drops();
    add_handlers();
    // The bridge's half and the window's own page script, in every document as it is
    // created; the page script in the top frame alone.
    std::string document_script = spec_.bridge ? webview2_bridge_script(spec_.bridge->method_names()) : std::string();
    if (spec_.page_script) document_script += "\n;if (window.top === window) {\n" + *spec_.page_script + "\n}\n";
    if (document_script.empty()) {
        navigate();
        return;
    }
    // The scripts are in place only once their completion has come: the page is loaded
    // after that, never before.
    std::weak_ptr<WebViewWindow> weak = shared_from_this();
    auto added = handler<wv::ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                         wv::IID_AddScriptCompletedHandler, HRESULT, LPCWSTR>([weak](HRESULT error, LPCWSTR) {
        auto self = weak.lock();
        if (!self || self->closed_) return S_OK;
        if (FAILED(error)) {
            self->toolkit_->fail(error_text("The page's bridge cannot be set up", static_cast<unsigned long>(error)));
            return S_OK;
        }
        self->navigate();
        return S_OK;
    });
    check(webview_->AddScriptToExecuteOnDocumentCreated(widen(document_script).c_str(), added.get()),
          "AddScriptToExecuteOnDocumentCreated");
}

void WebViewWindow::apply_settings() {
    ComPtr<wv::ICoreWebView2Settings> settings;
    check(webview_->get_Settings(settings.put()), "ICoreWebView2::get_Settings");
    if (!settings) throw std::runtime_error("the web view has no settings");
    check(settings->put_IsWebMessageEnabled(spec_.bridge ? TRUE : FALSE), "put_IsWebMessageEnabled");
    check(settings->put_AreDevToolsEnabled(FALSE), "put_AreDevToolsEnabled");
    check(settings->put_IsStatusBarEnabled(FALSE), "put_IsStatusBarEnabled");
    check(settings->put_AreHostObjectsAllowed(FALSE), "put_AreHostObjectsAllowed");
    check(settings->put_AreDefaultContextMenusEnabled(FALSE), "put_AreDefaultContextMenusEnabled");
}

// Nothing dragged in from outside is dropped on the page: WebView2 would open a dropped
// file or link as the page. Runtimes before 1.0.1185.39 lack the setting; there the
// navigation filter still cancels the dropped page.
// https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2controller4
void WebViewWindow::refuse_external_drops() {
    ComPtr<wv::ICoreWebView2Controller4> controller4;
    if (FAILED(controller_->QueryInterface(wv::IID_Controller4, reinterpret_cast<void**>(controller4.put()))) ||
        !controller4) {
        trace("the WebView2 runtime cannot refuse external drops (no ICoreWebView2Controller4)");
        return;
    }
    check(controller4->put_AllowExternalDrop(FALSE), "put_AllowExternalDrop");
}

void WebViewWindow::add_handlers() {
    std::weak_ptr<WebViewWindow> weak = shared_from_this();
    wv::EventRegistrationToken token{};
    auto starting = handler<wv::ICoreWebView2NavigationStartingEventHandler, wv::IID_NavigationStartingEventHandler,
                            wv::ICoreWebView2*, wv::ICoreWebView2NavigationStartingEventArgs*>(
        [weak](wv::ICoreWebView2*, wv::ICoreWebView2NavigationStartingEventArgs* args) {
            if (auto self = weak.lock(); self && args) self->on_navigation_starting(args);
            return S_OK;
        });
    check(webview_->add_NavigationStarting(starting.get(), &token), "add_NavigationStarting");
    if (own_content()) {
        // A page of ours opens no other window; nothing of it needs one.
        auto new_window = handler<wv::ICoreWebView2NewWindowRequestedEventHandler,
                                  wv::IID_NewWindowRequestedEventHandler, wv::ICoreWebView2*,
                                  wv::ICoreWebView2NewWindowRequestedEventArgs*>(
            [](wv::ICoreWebView2*, wv::ICoreWebView2NewWindowRequestedEventArgs* args) {
                if (args) {
                    LPWSTR uri = nullptr;
                    if (SUCCEEDED(args->get_Uri(&uri))) trace("a new window for " + narrow(take_string(uri)) + " is refused");
                    return args->put_Handled(TRUE);
                }
                return S_OK;
            });
        check(webview_->add_NewWindowRequested(new_window.get(), &token), "add_NewWindowRequested");
    }
    if (spec_.bridge) {
        auto received = handler<wv::ICoreWebView2WebMessageReceivedEventHandler, wv::IID_WebMessageReceivedEventHandler,
                                wv::ICoreWebView2*, wv::ICoreWebView2WebMessageReceivedEventArgs*>(
            [weak](wv::ICoreWebView2*, wv::ICoreWebView2WebMessageReceivedEventArgs* args) {
                if (auto self = weak.lock(); self && args) self->on_message(args);
                return S_OK;
            });
        check(webview_->add_WebMessageReceived(received.get(), &token), "add_WebMessageReceived");
    }
    auto navigated = handler<wv::ICoreWebView2NavigationCompletedEventHandler, wv::IID_NavigationCompletedEventHandler,
                             wv::ICoreWebView2*, IUnknown*>([weak](wv::ICoreWebView2*, IUnknown* args) {
        auto self = weak.lock();
        if (!self) return S_OK;
        // An address that cannot be reached shows our own page in place of the runtime's
        // error page; the window counts as loaded once that page has.
        if (self->spec_.offline_html && args &&
            unreachable(*reinterpret_cast<wv::ICoreWebView2NavigationCompletedEventArgs*>(args))) {
            self->webview_->NavigateToString(widen(*self->spec_.offline_html).c_str());
            return S_OK;
        }
        std::lock_guard lock(self->mutex_);
        self->loaded_ = true;
        self->changed_.notify_all();
        return S_OK;
    });
    check(webview_->add_NavigationCompleted(navigated.get(), &token), "add_NavigationCompleted");
}

void WebViewWindow::navigate() {
    switch (spec_.content_kind) {
        case WindowSpec::Content::File: {
            const std::wstring address = widen(file_url(spec_.content));
            document_ = document_of(address);
            check(webview_->Navigate(address.c_str()), "ICoreWebView2::Navigate");
            break;
        }
        case WindowSpec::Content::Html: check(webview_->NavigateToString(widen(spec_.content).c_str()), "NavigateToString"); break;
        case WindowSpec::Content::Url: check(webview_->Navigate(widen(spec_.content).c_str()), "ICoreWebView2::Navigate"); break;
    }
}

void WebViewWindow::on_navigation_starting(wv::ICoreWebView2NavigationStartingEventArgs* args) {
    // The first navigation is the window's own (navigate()); after it a window of our
    // own content stays on its document (a reload of it aside).
    if (++navigations_started_ == 1 || !own_content()) return;
    LPWSTR uri = nullptr;
    const std::wstring address = SUCCEEDED(args->get_Uri(&uri)) ? take_string(uri) : std::wstring();
    if (!document_.empty() && document_of(address) == document_) return;
    check(args->put_Cancel(TRUE), "put_Cancel");
    trace("the window stays on its page: the navigation to " + narrow(address) + " is cancelled");
}

void WebViewWindow::on_message(wv::ICoreWebView2WebMessageReceivedEventArgs* args) {
    // Only the top-level document's messages come here (WebView2 gives a frame's to the
    // frame's own handler, which the bridge never adds); Source is that document.
    LPWSTR source = nullptr, json = nullptr;
    const HRESULT source_read = args->get_Source(&source);
    const std::string address = narrow(take_string(source));
    const HRESULT json_read = args->get_WebMessageAsJson(&json);
    const std::wstring text = take_string(json);
    if (FAILED(source_read) || FAILED(json_read)) {
        trace("a web message cannot be read: ignored");
        return;
    }
    const std::string origin = origin_of_address(address);
    std::string why;
    std::optional<WebCall> call;
    if (text.size() > max_message_chars)
        why = too_long;
    else
        call = parse_web_call(narrow(text), why);
    if (!call) {
        trace("a web message from " + (origin.empty() ? std::string("an address without an origin") : origin) +
              " is ignored: " + why);
        return;
    }
    // Checked here, at every message and before the object sees anything: the page's
    // own document, whatever else may have got into the window.
    if (spec_.own_page_only && (document_.empty() || document_of(widen(address)) != document_)) {
        const std::string sender = origin.empty() ? std::string("this address") : origin == "file://" ? address : origin;
        reply(call->id, {CallOutcome::Kind::Failed, nullptr, "the host API does not answer pages from " + sender});
        return;
    }
    std::weak_ptr<WebViewWindow> weak = shared_from_this();
    const int64_t id = call->id;
    try {
        dispatch_call(toolkit_->clock, spec_.bridge, call->method, call->args, {origin},
                      [weak, id](CallOutcome outcome) {
                          if (auto self = weak.lock())
                              self->toolkit_->post_ui([self, id, outcome] { self->reply(id, outcome); });
                      });
    } catch (const std::exception& failure) {
        reply(id, {CallOutcome::Kind::Failed, nullptr, std::string("the call cannot start: ") + failure.what()});
    }
}

void WebViewWindow::reply(int64_t id, const CallOutcome& outcome) {
    if (closed_ || !webview_ || outcome.kind == CallOutcome::Kind::Aborted) return;  // an abort settles nothing
    const HRESULT hr = webview_->ExecuteScript(widen(webview2_settle_script(id, outcome)).c_str(), nullptr);
    if (FAILED(hr)) trace(error_text("the answer to call " + std::to_string(id) + " cannot reach the page",
                                     static_cast<unsigned long>(hr)));
}

void WebViewWindow::begin_move() {
    if (closed_) return;
    toolkit_->on_ui([self = shared_from_this()] {
        // Only while the button that pressed the title bar is still down: a late call
        // must not start a move that follows the pointer with no button held. The window
        // thread's own input state answers as of the last mouse message it has read
        // (GetKeyState "retrieves the state of the key when the input message was
        // generated"; https://learn.microsoft.com/windows/win32/api/winuser/nf-winuser-getkeystate):
        // down from the press in the page until its release is read, when the system's
        // move would end at once. The instant answer of GetAsyncKeyState races the
        // press's own delivery, and Wine keeps a thread's "up" from it for 50 ms.
        if (!self->hwnd_ || !(GetKeyState(VK_LBUTTON) & 0x8000)) return;
        POINT at{};
        GetCursorPos(&at);
        // The web view's window holds the mouse; the system's own move of the window
        // starts as from a press on a caption.
        ReleaseCapture();
        PostMessageW(self->hwnd_, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(static_cast<short>(at.x), static_cast<short>(at.y)));
    });
}

namespace {

WPARAM hit_test_code(WindowEdge edge) {
    switch (edge) {
        case WindowEdge::North: return HTTOP;
        case WindowEdge::South: return HTBOTTOM;
        case WindowEdge::East: return HTRIGHT;
        case WindowEdge::West: return HTLEFT;
        case WindowEdge::NorthEast: return HTTOPRIGHT;
        case WindowEdge::NorthWest: return HTTOPLEFT;
        case WindowEdge::SouthEast: return HTBOTTOMRIGHT;
        case WindowEdge::SouthWest: return HTBOTTOMLEFT;
    }
    return HTBOTTOMRIGHT;
}

}  // namespace

// The window's own edge answers the pointer (WM_NCHITTEST); the page's edge strips, over
// the web view, start the same sizing loop as a press on that edge would.
void WebViewWindow::begin_resize(WindowEdge edge) {
    if (closed_ || !spec_.resizable) return;
    toolkit_->on_ui([self = shared_from_this(), edge] {
        if (!self->hwnd_ || !(GetKeyState(VK_LBUTTON) & 0x8000)) return;
        POINT at{};
        GetCursorPos(&at);
        ReleaseCapture();
        PostMessageW(self->hwnd_, WM_NCLBUTTONDOWN, hit_test_code(edge),
                     MAKELPARAM(static_cast<short>(at.x), static_cast<short>(at.y)));
    });
}

Json WebViewWindow::evaluate(const std::string& script) {
    if (on_thread(toolkit_->ui_thread))
        throw std::logic_error("a script's value cannot be awaited on the window's own thread");
    if (closed_) throw std::runtime_error("the window has closed");
    {
        std::lock_guard lock(mutex_);
        if (!loaded_) throw std::runtime_error("the window's page has not loaded");
    }
    // ExecuteScript answers with the script's completion value, as JSON, and reports no
    // exception of the page (https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2#executescript):
    // the script runs as the body of a try block, whose value is the script's own, and a
    // failure becomes a value of the catch block's. No eval: a page's Content Security
    // Policy without 'unsafe-eval' (the remote sign-in page's) refuses eval, never this.
    const std::string wrapped = "try {\n" + script + "\n} catch (e) { ({" + script_failure_key + ": String(e)}) }";
    auto result = std::make_shared<std::promise<std::string>>();
    auto future = result->get_future();
    toolkit_->on_ui([&, result] {
        if (closed_ || !webview_) {
            result->set_exception(std::make_exception_ptr(std::runtime_error("the window has closed")));
            return;
        }
        auto done = handler<wv::ICoreWebView2ExecuteScriptCompletedHandler, wv::IID_ExecuteScriptCompletedHandler,
                            HRESULT, LPCWSTR>([result](HRESULT error, LPCWSTR json) {
            if (FAILED(error))
                result->set_exception(std::make_exception_ptr(
                    std::runtime_error(error_text("the script could not run", static_cast<unsigned long>(error)))));
            else
                result->set_value(json ? narrow(json) : std::string("null"));
            return S_OK;
        });
        const HRESULT hr = webview_->ExecuteScript(widen(wrapped).c_str(), done.get());
        if (FAILED(hr))
            result->set_exception(std::make_exception_ptr(
                std::runtime_error(error_text("the script could not run", static_cast<unsigned long>(hr)))));
    });
    std::string text;
    {
        ClockBlocked waiting(toolkit_->clock);
        text = future.get();
    }
    Json value = parse_outside_json<Json>(text);
    if (value.is_object() && value.size() == 1 && value.contains(script_failure_key) &&
        value[script_failure_key].is_string())
        throw std::runtime_error("the page's script failed: " + value[script_failure_key].get<std::string>());
    return value;
}

// The size asked for in 96-dpi pixels, at the DPI of the monitor the window opens on
// (a per-monitor aware window gets that DPI from GetDpiForWindow; the frame's own parts
// scale with it, AdjustWindowRectExForDpi), centred in that monitor's work area. Later
// moves to a monitor of another DPI come as WM_DPICHANGED.
void WebViewWindow::place_on_its_monitor(DWORD style) {
    const UINT dpi = dpi_for_window(hwnd_);
    RECT frame{0, 0, MulDiv(spec_.width, static_cast<int>(dpi), 96), MulDiv(spec_.height, static_cast<int>(dpi), 96)};
    adjust_window_rect_for_dpi(&frame, style, 0, dpi);
    // A frameless window that may be resized keeps its edge around the web view (fit):
    // the page still gets the size asked for, as far as the work area allows.
    if (spec_.frameless && spec_.resizable) InflateRect(&frame, resize_border, resize_border);
    int width = frame.right - frame.left, height = frame.bottom - frame.top;
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    RECT work{0, 0, width, height};
    if (GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTOPRIMARY), &monitor)) work = monitor.rcWork;
    width = std::min<int>(width, work.right - work.left);
    height = std::min<int>(height, work.bottom - work.top);
    SetWindowPos(hwnd_, nullptr, work.left + ((work.right - work.left) - width) / 2,
                 work.top + ((work.bottom - work.top) - height) / 2, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Keyboard focus into the page, so that typing reaches it once the window is active
// again (Alt+Tab, the stop key's activation): "MoveFocus ... WebView gets focus and
// focus is set to correspondent element in the page"; for the programmatic reason the
// element focused before (https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2controller#movefocus).
void WebViewWindow::focus_page() {
    constexpr int programmatic = 0;  // COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC
    if (controller_) {
        const HRESULT hr = controller_->MoveFocus(programmatic);
        if (FAILED(hr)) trace(error_text("the page cannot take the keyboard focus", static_cast<unsigned long>(hr)));
    }
}

void WebViewWindow::fit() {
    if (!controller_) return;
    RECT bounds{};
    GetClientRect(hwnd_, &bounds);
    // A frameless window that may be resized keeps its edge for the pointer.
    if (spec_.frameless && spec_.resizable) InflateRect(&bounds, -resize_border, -resize_border);
    controller_->put_Bounds(bounds);
}

void WebViewWindow::mark_closed() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        changed_.notify_all();
    }
    if (controller_) controller_->Close();
    webview_.reset();
    controller_.reset();
}

LRESULT CALLBACK WebViewWindow::procedure(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(l);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<WebViewWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) return DefWindowProcW(hwnd, message, w, l);
    switch (message) {
        case WM_SIZE: self->fit(); return 0;
        case WM_DPICHANGED: {
            // Moved to a monitor of another DPI: the system's suggested rectangle keeps
            // the window's size in 96-dpi pixels, and the web view follows the monitor's
            // scale itself, so the page keeps its size in CSS pixels
            // (https://learn.microsoft.com/windows/win32/hidpi/wm-dpichanged).
            const auto* suggested = reinterpret_cast<const RECT*>(l);
            SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                         suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_ACTIVATE:
            if (LOWORD(w) != WA_INACTIVE && self->controller_) {
                self->focus_page();
                return 0;
            }
            break;
        case WM_MOVE:
            if (self->controller_) self->controller_->NotifyParentWindowPositionChanged();
            return 0;
        case WM_NCHITTEST:
            if (self->spec_.frameless && self->spec_.resizable) {
                POINT at{static_cast<short>(LOWORD(l)), static_cast<short>(HIWORD(l))};
                RECT r{};
                GetWindowRect(hwnd, &r);
                const bool left = at.x < r.left + resize_border, right = at.x >= r.right - resize_border;
                const bool top = at.y < r.top + resize_border, bottom = at.y >= r.bottom - resize_border;
                if (top && left) return HTTOPLEFT;
                if (top && right) return HTTOPRIGHT;
                if (bottom && left) return HTBOTTOMLEFT;
                if (bottom && right) return HTBOTTOMRIGHT;
                if (left) return HTLEFT;
                if (right) return HTRIGHT;
                if (top) return HTTOP;
                if (bottom) return HTBOTTOM;
            }
            break;
        case WM_DESTROY: self->mark_closed(); return 0;
        case WM_NCDESTROY: {
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            self->hwnd_ = nullptr;
            auto keep = std::move(self->keep_alive_);
            keep->toolkit_->window_closed(keep.get());
            return DefWindowProcW(hwnd, message, w, l);
        }
    }
    return DefWindowProcW(hwnd, message, w, l);
}

// --- the toolkit -----------------------------------------------------------------------

WebView2Toolkit::WebView2Toolkit(Clock& clock) : impl_(std::make_shared<Impl>(clock)) {
    impl_->entry = find_environment_entry();
    for (const auto& note : impl_->entry.notes) trace(note);
    WNDCLASSEXW windows{};
    windows.cbSize = sizeof windows;
    windows.lpfnWndProc = WebViewWindow::procedure;
    windows.hInstance = GetModuleHandleW(nullptr);
    windows.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    windows.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windows.lpszClassName = window_class;
    RegisterClassExW(&windows);
    WNDCLASSEXW dispatch{};
    dispatch.cbSize = sizeof dispatch;
    dispatch.lpfnWndProc = Impl::dispatch_procedure;
    dispatch.hInstance = GetModuleHandleW(nullptr);
    dispatch.lpszClassName = dispatch_class;
    RegisterClassExW(&dispatch);
    impl_->dispatch = CreateWindowExW(0, dispatch_class, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      GetModuleHandleW(nullptr), nullptr);
    if (!impl_->dispatch) throw std::runtime_error(last_error_text("cannot create the window thread's dispatcher"));
}

WebView2Toolkit::~WebView2Toolkit() = default;

const std::vector<std::string>& WebView2Toolkit::search_notes() const { return impl_->entry.notes; }

std::shared_ptr<Window> WebView2Toolkit::create_window(const WindowSpec& setup) {
    auto window = std::make_shared<WebViewWindow>(impl_, setup);
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->fatal) throw std::runtime_error(*impl_->fatal);
        if (impl_->windows.empty() && impl_->main_window.expired() && !impl_->main_closed)
            impl_->main_window = window;
        impl_->windows.push_back(window);
    }
    try {
        impl_->on_ui([&] { window->open(); });
    } catch (...) {
        std::lock_guard lock(impl_->mutex);
        std::erase(impl_->windows, window);
        throw;
    }
    return window;
}

namespace {

// The shell's folder dialog (the window thread is a COM apartment already: WebView2 needs
// one). https://learn.microsoft.com/windows/win32/api/shlobj_core/nf-shlobj_core-shbrowseforfolderw
std::optional<std::string> choose_folder(HWND owner, const std::string& title) {
    const std::wstring caption = widen(title);
    BROWSEINFOW browse{};
    browse.hwndOwner = owner;
    browse.lpszTitle = caption.c_str();
    browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&browse);
    if (!chosen) return std::nullopt;
    std::wstring path(MAX_PATH + 1, L'\0');
    const bool named = SHGetPathFromIDListW(chosen, path.data());
    CoTaskMemFree(chosen);
    if (!named) return std::nullopt;
    return narrow(path.c_str());
}

}  // namespace

// The common dialog for opening a file, owned by the main window, on the window thread
// (it runs its own modal message loop there, so the pages go on being served).
// OFN_NOCHANGEDIR: the dialog would otherwise make the chosen folder the working
// directory, where app.db lives.
// https://learn.microsoft.com/windows/win32/api/commdlg/nf-commdlg-getopenfilenamew
std::optional<std::string> WebView2Toolkit::choose_file(const FileChoice& choice) {
    if (on_thread(impl_->ui_thread)) throw std::logic_error("the file chooser cannot be awaited on the window's own thread");
    std::optional<std::string> chosen;
    impl_->on_ui([&] {
        HWND owner = nullptr;
        if (auto main = impl_->main_window.lock()) owner = main->handle();
        if (choice.folder) {
            chosen = choose_folder(owner, choice.title);
            return;
        }
        // The filter: pairs of a label and its pattern, each ended by a NUL, and one more.
        std::wstring filter = widen(choice.filter_label);
        filter.push_back(L'\0');
        filter += widen(choice.pattern);
        filter.push_back(L'\0');
        filter.push_back(L'\0');
        const std::wstring title = widen(choice.title);
        std::wstring file(32768, L'\0');
        OPENFILENAMEW dialog{};
        dialog.lStructSize = sizeof dialog;
        dialog.hwndOwner = owner;
        dialog.lpstrFilter = filter.c_str();
        dialog.lpstrFile = file.data();
        dialog.nMaxFile = static_cast<DWORD>(file.size());
        dialog.lpstrTitle = title.c_str();
        dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY | OFN_EXPLORER;
        if (GetOpenFileNameW(&dialog)) chosen = narrow(file.c_str());
    });
    return chosen;
}

std::optional<int> WebView2Toolkit::work_area_height() {
    // https://learn.microsoft.com/windows/win32/api/winuser/nf-winuser-systemparametersinfow
    // (SPI_GETWORKAREA: the primary monitor's work area, in physical pixels for a
    // per-monitor aware program, scaled by the system DPI, which is the primary's).
    RECT work{};
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) return std::nullopt;
    const double scale = dpi_for_system() / 96.0;
    return static_cast<int>((work.bottom - work.top) / scale);
}

std::optional<int> WebView2Toolkit::work_area_width() {
    RECT work{};
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) return std::nullopt;
    const double scale = dpi_for_system() / 96.0;
    return static_cast<int>((work.right - work.left) / scale);
}

void WebView2Toolkit::run() {
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    std::lock_guard lock(impl_->mutex);
    if (impl_->fatal) throw std::runtime_error(*impl_->fatal);
}

}  // namespace platform::win32
