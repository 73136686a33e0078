#include "platform/win32/webview2_toolkit.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <atomic>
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

#include "platform/program.h"
#include "platform/win32/handles.h"
#include "platform/win32/text.h"
#include "platform/win32/webview2_api.h"

namespace platform::win32 {

namespace wv = webview2;

namespace {

constexpr UINT run_task_message = WM_APP + 11;
constexpr wchar_t window_class[] = L"WxAssistWebView";
constexpr wchar_t dispatch_class[] = L"WxAssistDispatch";
constexpr int resize_border = 6;  // pixels of a frameless, resizable window's own edge

// A COM callback object around a function.
template <typename Interface, const IID& iid, typename... Args>
class Handler final : public Interface {
public:
    explicit Handler(std::function<HRESULT(Args...)> body) : body_(std::move(body)) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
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
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return body_(args...); }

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

std::string origin_of_address(const std::string& address) {
    if (address.rfind("file:", 0) == 0 || address == "about:blank" || address.empty()) return "file://";
    const auto scheme_end = address.find("://");
    if (scheme_end == std::string::npos) return address;
    const auto host_end = address.find_first_of("/?#", scheme_end + 3);
    return address.substr(0, host_end);
}

std::string bridge_script(const std::vector<std::string>& methods) {
    return "(() => {\n"
           "  if (window.pywebview) return;\n"
           "  const pending = new Map();\n"
           "  let next = 0;\n"
           "  const call = (method, args) => new Promise((resolve, reject) => {\n"
           "    const id = ++next;\n"
           "    pending.set(id, {resolve, reject});\n"
           "    window.chrome.webview.postMessage({kind: 'call', id, method, args});\n"
           "  });\n"
           "  const api = {};\n"
           "  for (const name of " + Json(methods).dump(-1, ' ', true) + ")\n"
           "    api[name] = (...args) => call(name, args);\n"
           "  const settle = (id, ok, value) => {\n"
           "    const entry = pending.get(id);\n"
           "    if (!entry) return;\n"
           "    pending.delete(id);\n"
           "    if (ok) entry.resolve(value); else entry.reject(new Error(value));\n"
           "  };\n"
           "  Object.defineProperty(window, 'pywebview', {value: Object.freeze({api: Object.freeze(api)})});\n"
           "  Object.defineProperty(window, '__wx_settle', {value: settle});\n"
           "  const ready = () => window.dispatchEvent(new CustomEvent('pywebviewready'));\n"
           "  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', ready);\n"
           "  else ready();\n"
           "})();\n";
}

void show_fatal_error(const std::string& text) {
    MessageBoxW(nullptr, widen(text).c_str(), L"main.exe", MB_ICONERROR | MB_OK | MB_SETFOREGROUND);
}

// --- the toolkit's shared state ----------------------------------------------------

class WebViewWindow;

struct WebView2Toolkit::Impl : std::enable_shared_from_this<WebView2Toolkit::Impl> {
    Clock& clock;
    ComApartment apartment{/*single_threaded=*/true};
    HMODULE loader = nullptr;
    wv::CreateEnvironmentWithOptions create_environment = nullptr;
    DWORD ui_thread = GetCurrentThreadId();
    HWND dispatch = nullptr;
    ComPtr<wv::ICoreWebView2Environment> environment;
    std::vector<std::function<void()>> waiting_for_environment;
    bool environment_requested = false;

    std::mutex mutex;
    std::vector<std::shared_ptr<WebViewWindow>> windows;  // open ones
    std::weak_ptr<WebViewWindow> main_window;
    bool main_closed = false;

    explicit Impl(Clock& c) : clock(c) {}

    // Runs work on the UI thread: at once there, else posted and waited for.
    void on_ui(std::function<void()> work) {
        if (GetCurrentThreadId() == ui_thread) {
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

    // Posts work to the UI thread without waiting (replies from call workers).
    void post_ui(std::function<void()> work) {
        auto* posted = new std::function<void()>(std::move(work));
        if (!PostMessageW(dispatch, run_task_message, 0, reinterpret_cast<LPARAM>(posted))) delete posted;
    }

    void with_environment(std::function<void()> then);
    void window_closed(WebViewWindow* window);

    static LRESULT CALLBACK dispatch_procedure(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
        if (message == run_task_message) {
            std::unique_ptr<std::function<void()>> work(reinterpret_cast<std::function<void()>*>(l));
            (*work)();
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

    Json evaluate(const std::string& script) override;
    void minimize() override {
        if (!closed_) toolkit_->post_ui([self = shared_from_this()] { ShowWindow(self->hwnd_, SW_MINIMIZE); });
    }
    void destroy() override {
        if (!closed_) toolkit_->post_ui([self = shared_from_this()] {
            if (self->hwnd_) DestroyWindow(self->hwnd_);
        });
    }
    bool is_closed() const override { return closed_; }
    bool wait_until_loaded() override {
        ClockBlocked waiting(toolkit_->clock);
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return loaded_ || closed_; });
        return loaded_;
    }

    static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM w, LPARAM l);

private:
    void attach(ComPtr<wv::ICoreWebView2Controller> controller);
    void on_message(wv::ICoreWebView2WebMessageReceivedEventArgs* args);
    void reply(int64_t id, const CallOutcome& outcome);
    void fit();
    void mark_closed();

    std::shared_ptr<WebView2Toolkit::Impl> toolkit_;
    const WindowSpec spec_;
    HWND hwnd_ = nullptr;
    ComPtr<wv::ICoreWebView2Controller> controller_;
    ComPtr<wv::ICoreWebView2> webview_;
    std::shared_ptr<WebViewWindow> keep_alive_;  // while the system window exists
    std::mutex mutex_;
    std::condition_variable changed_;
    bool loaded_ = false;
    std::atomic<bool> closed_{false};
};

void WebView2Toolkit::Impl::with_environment(std::function<void()> then) {
    if (environment) {
        then();
        return;
    }
    waiting_for_environment.push_back(std::move(then));
    if (environment_requested) return;
    environment_requested = true;
    // The browser's profile in the user's local application data, never beside main.exe
    // (which may lie in a folder the user cannot write).
    wchar_t* local = nullptr;
    std::wstring profile;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local)))
        profile = std::wstring(local) + L"\\wxassist\\WebView2";
    CoTaskMemFree(local);
    auto self = shared_from_this();
    auto done = handler<wv::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                        wv::IID_EnvironmentCompletedHandler, HRESULT, wv::ICoreWebView2Environment*>(
        [self](HRESULT error, wv::ICoreWebView2Environment* created) {
            if (FAILED(error) || !created) {
                show_fatal_error(error_text("The Microsoft Edge WebView2 runtime cannot be started; "
                                            "install it from the resources folder",
                                            static_cast<unsigned long>(error)));
                PostQuitMessage(1);
                return S_OK;
            }
            created->AddRef();
            self->environment = ComPtr<wv::ICoreWebView2Environment>::adopt(created);
            for (auto& work : std::exchange(self->waiting_for_environment, {})) work();
            return S_OK;
        });
    const HRESULT hr = create_environment(nullptr, profile.empty() ? nullptr : profile.c_str(), nullptr, done.get());
    check(hr, "CreateCoreWebView2EnvironmentWithOptions");
}

void WebView2Toolkit::Impl::window_closed(WebViewWindow* window) {
    std::lock_guard lock(mutex);
    if (auto main = main_window.lock(); main.get() == window) main_closed = true;
    std::erase_if(windows, [&](const auto& w) { return w.get() == window; });
    if (main_closed && windows.empty()) PostQuitMessage(0);
}

void WebViewWindow::open() {
    const bool frameless = spec_.frameless;
    const DWORD style = frameless ? WS_POPUP | WS_CLIPCHILDREN
                                  : (spec_.resizable ? WS_OVERLAPPEDWINDOW
                                                     : WS_OVERLAPPEDWINDOW & ~(WS_THICKFRAME | WS_MAXIMIZEBOX)) |
                                        WS_CLIPCHILDREN;
    const double scale = GetDpiForSystem() / 96.0;
    RECT frame{0, 0, static_cast<LONG>(spec_.width * scale), static_cast<LONG>(spec_.height * scale)};
    AdjustWindowRectEx(&frame, style, FALSE, 0);
    const int width = frame.right - frame.left, height = frame.bottom - frame.top;
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const int x = work.left + ((work.right - work.left) - width) / 2;
    const int y = work.top + ((work.bottom - work.top) - height) / 2;
    hwnd_ = CreateWindowExW(0, window_class, widen(spec_.title.value_or("")).c_str(), style, x, y, width, height,
                            nullptr, nullptr, GetModuleHandleW(nullptr), this);
    if (!hwnd_) throw std::runtime_error(last_error_text("cannot create a window"));
    keep_alive_ = shared_from_this();
    ShowWindow(hwnd_, SW_SHOWNORMAL);
    toolkit_->with_environment([self = shared_from_this()] {
        if (self->closed_) return;
        auto created = handler<wv::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                               wv::IID_ControllerCompletedHandler, HRESULT, wv::ICoreWebView2Controller*>(
            [self](HRESULT error, wv::ICoreWebView2Controller* controller) {
                if (FAILED(error) || !controller || self->closed_) return S_OK;
                controller->AddRef();
                self->attach(ComPtr<wv::ICoreWebView2Controller>::adopt(controller));
                return S_OK;
            });
        self->toolkit_->environment->CreateCoreWebView2Controller(self->hwnd_, created.get());
    });
}

void WebViewWindow::attach(ComPtr<wv::ICoreWebView2Controller> controller) {
    controller_ = std::move(controller);
    controller_->get_CoreWebView2(webview_.put());
    fit();
    ComPtr<wv::ICoreWebView2Settings> settings;
    if (SUCCEEDED(webview_->get_Settings(settings.put())) && settings) {
        settings->put_IsWebMessageEnabled(TRUE);
        settings->put_AreDevToolsEnabled(FALSE);
        settings->put_IsStatusBarEnabled(FALSE);
        settings->put_AreHostObjectsAllowed(FALSE);
        settings->put_AreDefaultContextMenusEnabled(FALSE);
    }
    std::weak_ptr<WebViewWindow> weak = shared_from_this();
    wv::EventRegistrationToken token{};
    if (spec_.bridge) {
        webview_->AddScriptToExecuteOnDocumentCreated(widen(bridge_script(spec_.bridge->method_names())).c_str(),
                                                      nullptr);
        auto received = handler<wv::ICoreWebView2WebMessageReceivedEventHandler, wv::IID_WebMessageReceivedEventHandler,
                                wv::ICoreWebView2*, wv::ICoreWebView2WebMessageReceivedEventArgs*>(
            [weak](wv::ICoreWebView2*, wv::ICoreWebView2WebMessageReceivedEventArgs* args) {
                if (auto self = weak.lock()) self->on_message(args);
                return S_OK;
            });
        webview_->add_WebMessageReceived(received.get(), &token);
    }
    auto navigated = handler<wv::ICoreWebView2NavigationCompletedEventHandler, wv::IID_NavigationCompletedEventHandler,
                             wv::ICoreWebView2*, IUnknown*>([weak](wv::ICoreWebView2*, IUnknown*) {
        if (auto self = weak.lock()) {
            std::lock_guard lock(self->mutex_);
            self->loaded_ = true;
            self->changed_.notify_all();
        }
        return S_OK;
    });
    webview_->add_NavigationCompleted(navigated.get(), &token);
    switch (spec_.content_kind) {
        case WindowSpec::Content::File: webview_->Navigate(widen(file_url(spec_.content)).c_str()); break;
        case WindowSpec::Content::Html: webview_->NavigateToString(widen(spec_.content).c_str()); break;
        case WindowSpec::Content::Url: webview_->Navigate(widen(spec_.content).c_str()); break;
    }
}

void WebViewWindow::on_message(wv::ICoreWebView2WebMessageReceivedEventArgs* args) {
    LPWSTR source = nullptr, json = nullptr;
    if (FAILED(args->get_Source(&source)) || FAILED(args->get_WebMessageAsJson(&json))) return;
    const std::string origin = origin_of_address(narrow(take_string(source)));
    const Json message = Json::parse(narrow(take_string(json)), nullptr, false);
    if (!message.is_object() || message.value("kind", "") != "call" || !message.contains("id") ||
        !message["id"].is_number_integer() || !message.value("method", Json()).is_string())
        return;
    const int64_t id = message["id"].get<int64_t>();
    if (spec_.trusted_origin && origin != *spec_.trusted_origin) {
        // Checked here, before the object sees anything.
        reply(id, {CallOutcome::Kind::Failed, nullptr, "calls from " + origin + " are not accepted"});
        return;
    }
    const Json call_args = message.value("args", Json::array());
    std::weak_ptr<WebViewWindow> weak = shared_from_this();
    dispatch_call(toolkit_->clock, spec_.bridge, message["method"].get<std::string>(), call_args, {origin},
                  [weak, id](CallOutcome outcome) {
                      if (auto self = weak.lock())
                          self->toolkit_->post_ui([self, id, outcome] { self->reply(id, outcome); });
                  });
}

void WebViewWindow::reply(int64_t id, const CallOutcome& outcome) {
    if (closed_ || !webview_ || outcome.kind == CallOutcome::Kind::Aborted) return;  // an abort settles nothing
    const bool ok = outcome.kind == CallOutcome::Kind::Ok;
    // JSON with every non-ASCII character escaped is a script literal that cannot act as code.
    const Json value = ok ? outcome.value : Json(outcome.error);
    const std::string script = "window.__wx_settle(" + std::to_string(id) + ", " + (ok ? "true" : "false") + ", " +
                               value.dump(-1, ' ', true, Json::error_handler_t::replace) + ")";
    webview_->ExecuteScript(widen(script).c_str(), nullptr);
}

Json WebViewWindow::evaluate(const std::string& script) {
    if (closed_) throw std::runtime_error("the window has closed");
    {
        std::lock_guard lock(mutex_);
        if (!loaded_) throw std::runtime_error("the window's page has not loaded");
    }
    // ExecuteScript reports no exception of the page: the wrapper returns it as a value.
    const std::string wrapped = "(() => { try { const value = (0, eval)(" +
                                Json(script).dump(-1, ' ', true, Json::error_handler_t::replace) +
                                "); return {ok: true, value: value === undefined ? null : value}; }"
                                " catch (e) { return {ok: false, error: String(e)}; } })()";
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
    const Json outcome = Json::parse(text, nullptr, false);
    if (!outcome.is_object()) throw std::runtime_error("the page gave no answer");
    if (!outcome.value("ok", false)) throw std::runtime_error("the page's script failed: " + outcome.value("error", ""));
    return outcome.value("value", Json());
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
    const auto loader = executable_dir() / "WebView2Loader.dll";
    impl_->loader = LoadLibraryExW(loader.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!impl_->loader)
        throw std::runtime_error(
            last_error_text("WebView2Loader.dll is missing beside main.exe (" + narrow(loader.wstring()) +
                            "); it comes with the Microsoft WebView2 SDK and belongs in the program's folder"));
    impl_->create_environment = reinterpret_cast<wv::CreateEnvironmentWithOptions>(
        reinterpret_cast<void*>(GetProcAddress(impl_->loader, "CreateCoreWebView2EnvironmentWithOptions")));
    if (!impl_->create_environment)
        throw std::runtime_error("WebView2Loader.dll beside main.exe is not the WebView2 loader");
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

std::shared_ptr<Window> WebView2Toolkit::create_window(const WindowSpec& setup) {
    auto window = std::make_shared<WebViewWindow>(impl_, setup);
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->windows.empty() && impl_->main_window.expired() && !impl_->main_closed)
            impl_->main_window = window;
        impl_->windows.push_back(window);
    }
    impl_->on_ui([&] { window->open(); });
    return window;
}

std::optional<int> WebView2Toolkit::work_area_height() {
    // https://learn.microsoft.com/windows/win32/api/winuser/nf-winuser-systemparametersinfow
    // (SPI_GETWORKAREA: the primary monitor's work area, in physical pixels for a
    // system-DPI-aware program, hence the scale as in WebViewWindow::open).
    RECT work{};
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) return std::nullopt;
    const double scale = GetDpiForSystem() / 96.0;
    return static_cast<int>((work.bottom - work.top) / scale);
}

void WebView2Toolkit::run() {
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

}  // namespace platform::win32
