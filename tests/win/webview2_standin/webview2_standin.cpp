// A stand-in for Microsoft's WebView2Loader.dll, for the tests only: it exports
// CreateCoreWebView2EnvironmentWithOptions and implements the environment, controller,
// web view and settings interfaces that the program's window toolkit uses, so that the
// real main.exe opens its windows under Wine. It runs no web content: a test plays the
// page (WX_WEBVIEW2_STANDIN names a folder with page.json: its steps, its answer to a
// press of the mouse in it, named events to set for the test) and reads what happened
// from events.jsonl in the same folder.
//
// It holds its caller to WebView2's published contract, and answers as the runtime does:
// - "The WebView2 environment and all other WebView2 objects are single threaded and
//   have dependencies on Windows components that require COM to be initialized for a
//   single-threaded apartment": CreateCoreWebView2EnvironmentWithOptions fails with
//   CO_E_NOTINITIALIZED without COM and RPC_E_CHANGED_MODE in the multithreaded
//   apartment (WebView2 Win32 reference, Globals, CreateCoreWebView2EnvironmentWithOptions).
// - "The WebView2 must be created on a UI thread that uses a message pump. All callbacks
//   occur on that thread, and requests into the WebView2 must be done on that thread"
//   (Threading model for WebView2 apps): every completion and event comes through the
//   creating thread's message loop, never inside the call that asked for it, and a call
//   from another thread fails with RPC_E_WRONG_THREAD.
// - Strings handed out are the caller's, allocated with CoTaskMemAlloc, to be freed with
//   CoTaskMemFree (WebView2 API conventions, strings); strings passed in are copied.
// - AddScriptToExecuteOnDocumentCreated "runs asynchronously, and you must wait for the
//   completion handler to finish before the injected script is ready to run"; the script
//   "runs on all top-level document and child frame page navigations" (ICoreWebView2).
// - NavigationStarting runs for every navigation of the main frame, the app's own
//   Navigate included; a cancelled navigation completes with IsSuccess FALSE and
//   COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED (ICoreWebView2NavigationCompletedEventArgs).
// - WebMessageReceived runs when "the top-level document of the WebView runs
//   window.chrome.webview.postMessage"; a child frame's messages go to that frame's own
//   ICoreWebView2Frame handler, which this stand-in does not offer (ICoreWebView2_4 and
//   its FrameCreated are not here), so they reach no one. Source is the sending document.
// - NavigateToString makes a document whose origin is about:blank.
// - NewWindowRequested: unless the handler sets Handled (or a new window), the content
//   opens in a popup window.
// - ExecuteScript runs in the top-level document; its result is the value as JSON,
//   "null" when the value is undefined or the script throws. With no script engine here,
//   a script's result is the one the test's page gives for it ("answers"), else "null".
// Methods the toolkit is not expected to call answer E_NOTIMPL and are recorded, so a
// test sees any use beyond what the stand-in holds to the contract.
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../com_standin.h"
#include "platform/win32/webview2_api.h"

namespace wv = platform::win32::webview2;
using Json = nlohmann::json;

namespace {

// --- text ------------------------------------------------------------------------------

std::string utf8(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string text(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), length, nullptr,
                        nullptr);
    return text;
}

std::wstring wide(std::string_view text) {
    if (text.empty()) return {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length);
    return out;
}

// A string for the caller to free with CoTaskMemFree.
LPWSTR handed_out(const std::wstring& text) {
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (copy) std::memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    return copy;
}

// --- the test's page and the record ------------------------------------------------------

struct Test {
    std::wstring folder;
    Json page = Json::object();
    std::mutex mutex;
};

Test& test() {
    static Test* instance = [] {
        auto* t = new Test();
        wchar_t buffer[32768];
        const DWORD length = GetEnvironmentVariableW(L"WX_WEBVIEW2_STANDIN", buffer, 32768);
        if (length > 0 && length < 32768) {
            t->folder = buffer;
            std::ifstream in(std::filesystem::path(t->folder + L"\\page.json"), std::ios::binary);
            if (in) t->page = Json::parse(in, nullptr, false);
            if (!t->page.is_object()) t->page = Json::object();
        }
        return t;
    }();
    return *instance;
}

void record(Json event) {
    auto& t = test();
    if (t.folder.empty()) return;
    std::lock_guard lock(t.mutex);
    std::ofstream out(std::filesystem::path(t.folder + L"\\events.jsonl"), std::ios::binary | std::ios::app);
    out << event.dump(-1, ' ', false, Json::error_handler_t::replace) << "\n";
}

HRESULT page_error(const char* name) {
    const auto& page = test().page;
    if (!page.contains(name) || !page[name].is_string()) return S_OK;
    return static_cast<HRESULT>(std::stoul(page[name].get<std::string>(), nullptr, 16));
}

// Sets the test's named event (made by the test in its own process), if there is one by
// that name: the test waits for it instead of watching the clock.
void signal(const std::string& name) {
    if (name.empty()) return;
    if (HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, wide(name).c_str())) {
        SetEvent(event);
        CloseHandle(event);
    }
}

// --- the creating thread's message loop ------------------------------------------------

constexpr UINT run_message = WM_APP + 1;

LRESULT CALLBACK loop_procedure(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
    if (message == run_message) {
        std::unique_ptr<std::function<void()>> work(reinterpret_cast<std::function<void()>*>(l));
        (*work)();
        return 0;
    }
    return DefWindowProcW(hwnd, message, w, l);
}

// For the test, not of WebView2, through hooks of the window thread's own: the presses
// on a window's non-client area that its loop takes from the queue (the host begins a
// move of its window with a posted press on the caption), and the system's move of a
// window from its start to its end (WM_ENTERSIZEMOVE, WM_EXITSIZEMOVE; the page may ask
// for a signal at the end).
//
// The page may also ask for a signal once the move follows the pointer alone: the move
// has begun and no mouse input that came before it is left in the thread's queue (the
// high word of GetQueueStatus: "the types of messages currently in the queue",
// https://learn.microsoft.com/windows/win32/api/winuser/nf-winuser-getqueuestatus).
// Until then the test's pointer must stay put: Wine's ReleaseCapture queues a mouse move
// of its own at the pointer ("somebody may have missed some mouse movements"), and a move
// of the test's that reaches the queue while the move's loop is taking that one is
// merged into it and lost, so the loop saw the pointer stay at the press.
bool in_move = false;
bool move_follows_pointer = false;

void signal_once_the_move_follows_the_pointer() {
    if (!in_move || move_follows_pointer || HIWORD(GetQueueStatus(QS_MOUSE)) != 0) return;
    move_follows_pointer = true;
    signal(test().page.value("signal_when_move_follows_pointer", ""));
}

LRESULT CALLBACK queue_hook(int code, WPARAM w, LPARAM l) {
    const auto* message = reinterpret_cast<const MSG*>(l);
    if (code == HC_ACTION && w == PM_REMOVE) {
        if (message->message == WM_NCLBUTTONDOWN)
            record({{"event", "nonclient_press"}, {"hit", static_cast<int>(message->wParam)}});
        signal_once_the_move_follows_the_pointer();
    }
    return CallNextHookEx(nullptr, code, w, l);
}

LRESULT CALLBACK sent_hook(int code, WPARAM w, LPARAM l) {
    const auto* message = reinterpret_cast<const CWPSTRUCT*>(l);
    if (code == HC_ACTION && message->message == WM_ENTERSIZEMOVE) {
        record({{"event", "move_began"}});
        in_move = true;
        move_follows_pointer = false;
        signal_once_the_move_follows_the_pointer();
    }
    if (code == HC_ACTION && message->message == WM_EXITSIZEMOVE) {
        in_move = false;
        record({{"event", "move_ended"}});
        signal(test().page.value("signal_on_move_end", ""));
    }
    return CallNextHookEx(nullptr, code, w, l);
}

// Work for later, through the message loop of the thread that made the environment.
class Loop {
public:
    Loop() : thread_(GetCurrentThreadId()) {
        SetWindowsHookExW(WH_GETMESSAGE, queue_hook, nullptr, thread_);
        SetWindowsHookExW(WH_CALLWNDPROC, sent_hook, nullptr, thread_);
        WNDCLASSW type{};
        type.lpfnWndProc = loop_procedure;
        type.hInstance = GetModuleHandleW(nullptr);
        type.lpszClassName = L"WebView2StandInLoop";
        RegisterClassW(&type);
        window_ = CreateWindowExW(0, type.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    }
    DWORD thread() const { return thread_; }
    void post(std::function<void()> work) {
        auto* posted = new std::function<void()>(std::move(work));
        if (!PostMessageW(window_, run_message, 0, reinterpret_cast<LPARAM>(posted))) delete posted;
    }

private:
    DWORD thread_;
    HWND window_ = nullptr;
};

Loop* loop = nullptr;

// --- COM objects -----------------------------------------------------------------------

// One interface, its IID and IUnknown; every call checks the thread.
template <typename Interface, const IID& iid>
class Object : public com_standin::Counted<Interface> {
public:
    virtual ~Object() = default;

protected:
    // A call from a thread other than the one that made the object.
    bool wrong_thread(const char* method) const {
        if (GetCurrentThreadId() == thread_) return false;
        record({{"event", "wrong_thread"}, {"method", method}});
        return true;
    }
    static HRESULT unexpected(const char* method) {
        record({{"event", "unimplemented"}, {"method", method}});
        return E_NOTIMPL;
    }

private:
    bool offers(REFIID riid) const override { return IsEqualIID(riid, iid); }

    DWORD thread_ = GetCurrentThreadId();
};

#define ON_THREAD(name) \
    if (wrong_thread(name)) return RPC_E_WRONG_THREAD

// Handlers added to an event, each held with a reference of ours.
template <typename Handler>
class Event {
public:
    ~Event() { clear(); }
    HRESULT add(Handler* handler, wv::EventRegistrationToken* token) {
        if (!handler || !token) return E_POINTER;
        handler->AddRef();
        token->value = ++last_;
        handlers_.push_back({token->value, handler});
        return S_OK;
    }
    HRESULT remove(wv::EventRegistrationToken token) {
        for (auto it = handlers_.begin(); it != handlers_.end(); ++it)
            if (it->first == token.value) {
                it->second->Release();
                handlers_.erase(it);
                return S_OK;
            }
        return S_OK;
    }
    template <typename... Args>
    void raise(Args... args) {
        auto now = handlers_;  // a handler may remove itself
        for (auto& [token, handler] : now) {
            handler->AddRef();
            handler->Invoke(args...);
            handler->Release();
        }
    }
    void clear() {
        for (auto& entry : handlers_) entry.second->Release();
        handlers_.clear();
    }

private:
    std::vector<std::pair<__int64, Handler*>> handlers_;
    __int64 last_ = 0;
};

// {30d68b7d-20d9-4752-a9ca-ec8448fbb5c1}
inline constexpr IID IID_NavigationCompletedEventArgs = {
    0x30d68b7d, 0x20d9, 0x4752, {0xa9, 0xca, 0xec, 0x84, 0x48, 0xfb, 0xb5, 0xc1}};
struct ICoreWebView2NavigationCompletedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_WebErrorStatus(int* status) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) = 0;
};
constexpr int web_error_operation_canceled = 14;  // COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED

class CompletedArgs final : public Object<ICoreWebView2NavigationCompletedEventArgs, IID_NavigationCompletedEventArgs> {
public:
    CompletedArgs(bool success, UINT64 id) : success_(success), id_(id) {}
    HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) override {
        ON_THREAD("get_IsSuccess");
        *success = success_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_WebErrorStatus(int* status) override {
        ON_THREAD("get_WebErrorStatus");
        *status = success_ ? 0 : web_error_operation_canceled;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
        ON_THREAD("get_NavigationId");
        *id = id_;
        return S_OK;
    }

private:
    bool success_;
    UINT64 id_;
};

class StartingArgs final : public Object<wv::ICoreWebView2NavigationStartingEventArgs, wv::IID_NavigationStartingEventArgs> {
public:
    StartingArgs(std::wstring uri, bool user, UINT64 id) : uri_(std::move(uri)), user_(user), id_(id) {}
    bool cancelled() const { return cancel_; }
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        ON_THREAD("NavigationStarting.get_Uri");
        *uri = handed_out(uri_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user) override {
        ON_THREAD("get_IsUserInitiated");
        *user = user_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* redirected) override {
        ON_THREAD("get_IsRedirected");
        *redirected = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_RequestHeaders(void**) override { return unexpected("get_RequestHeaders"); }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override {
        ON_THREAD("get_Cancel");
        *cancel = cancel_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
        ON_THREAD("put_Cancel");
        cancel_ = cancel;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
        ON_THREAD("get_NavigationId");
        *id = id_;
        return S_OK;
    }

private:
    std::wstring uri_;
    bool user_;
    UINT64 id_;
    BOOL cancel_ = FALSE;
};

class MessageArgs final : public Object<wv::ICoreWebView2WebMessageReceivedEventArgs, wv::IID_WebMessageReceivedEventArgs> {
public:
    MessageArgs(std::wstring source, std::wstring json, bool is_string, std::wstring text)
        : source_(std::move(source)), json_(std::move(json)), is_string_(is_string), text_(std::move(text)) {}
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override {
        ON_THREAD("WebMessageReceived.get_Source");
        *source = handed_out(source_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) override {
        ON_THREAD("get_WebMessageAsJson");
        *json = handed_out(json_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override {
        ON_THREAD("TryGetWebMessageAsString");
        *text = nullptr;
        if (!is_string_) return E_INVALIDARG;
        *text = handed_out(text_);
        return S_OK;
    }

private:
    std::wstring source_, json_;
    bool is_string_;
    std::wstring text_;
};

class NewWindowArgs final : public Object<wv::ICoreWebView2NewWindowRequestedEventArgs, wv::IID_NewWindowRequestedEventArgs> {
public:
    explicit NewWindowArgs(std::wstring uri) : uri_(std::move(uri)) {}
    bool handled() const { return handled_; }
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        ON_THREAD("NewWindowRequested.get_Uri");
        *uri = handed_out(uri_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_NewWindow(wv::ICoreWebView2*) override { return unexpected("put_NewWindow"); }
    HRESULT STDMETHODCALLTYPE get_NewWindow(wv::ICoreWebView2**) override { return unexpected("get_NewWindow"); }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
        ON_THREAD("put_Handled");
        handled_ = handled;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override {
        ON_THREAD("get_Handled");
        *handled = handled_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user) override {
        ON_THREAD("NewWindowRequested.get_IsUserInitiated");
        *user = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(void**) override { return unexpected("GetDeferral"); }
    HRESULT STDMETHODCALLTYPE get_WindowFeatures(void**) override { return unexpected("get_WindowFeatures"); }

private:
    std::wstring uri_;
    BOOL handled_ = FALSE;
};

class Settings final : public Object<wv::ICoreWebView2Settings, wv::IID_Settings> {
public:
    explicit Settings(int view) : view_(view) {}
    const int view_;  // the web view's number, in the order they were made
#define SETTING(name, initial)                                      \
    HRESULT STDMETHODCALLTYPE get_##name(BOOL* value) override {    \
        ON_THREAD("get_" #name);                                    \
        *value = name##_;                                           \
        return S_OK;                                                \
    }                                                               \
    HRESULT STDMETHODCALLTYPE put_##name(BOOL value) override {     \
        ON_THREAD("put_" #name);                                    \
        name##_ = value;                                            \
        record({{"event", "setting"}, {"view", view_}, {"name", #name}, {"value", value != FALSE}}); \
        return S_OK;                                                \
    }                                                               \
    BOOL name##_ = initial;
    SETTING(IsScriptEnabled, TRUE)
    SETTING(IsWebMessageEnabled, TRUE)
    SETTING(AreDefaultScriptDialogsEnabled, TRUE)
    SETTING(IsStatusBarEnabled, TRUE)
    SETTING(AreDevToolsEnabled, TRUE)
    SETTING(AreDefaultContextMenusEnabled, TRUE)
    SETTING(AreHostObjectsAllowed, TRUE)
#undef SETTING
};

// Whether the page's steps have been given to a web view (the first one to show a
// local file: the program's own page).
bool page_claimed = false;
int views_made = 0;

class WebView final : public Object<wv::ICoreWebView2, wv::IID_CoreWebView2> {
public:
    WebView() : settings_(new Settings(++views_made)) {}
    int view() const { return settings_->view_; }
    ~WebView() override { settings_->Release(); }

    // The top-level window that shows this web view (the controller's parent).
    void shown_in(HWND window) { window_ = window; }

    // A press of the mouse button in the page: the page's own answer to it is its
    // "on_mouse_down" step (the main page's title bar asks the host to begin a move).
    void pressed() {
        record({{"event", "mouse_down"}, {"view", settings_->view_}});
        const auto& page = test().page;
        if (plays_page_ && page.contains("on_mouse_down")) perform(page["on_mouse_down"]);
    }

    void close() {
        closed_ = true;
        starting_.clear();
        completed_.clear();
        messages_.clear();
        new_windows_.clear();
    }

    HRESULT STDMETHODCALLTYPE get_Settings(wv::ICoreWebView2Settings** settings) override {
        ON_THREAD("get_Settings");
        if (!settings) return E_POINTER;
        settings_->AddRef();
        *settings = settings_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
        ON_THREAD("get_Source");
        *uri = handed_out(source_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
        ON_THREAD("Navigate");
        if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        if (!uri || !*uri) return E_INVALIDARG;
        later([this, address = std::wstring(uri)] { navigate(address, false); });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override {
        ON_THREAD("NavigateToString");
        if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        if (!html) return E_INVALIDARG;
        later([this] { navigate(L"about:blank", false); });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_NavigationStarting(wv::ICoreWebView2NavigationStartingEventHandler* handler,
                                                     wv::EventRegistrationToken* token) override {
        ON_THREAD("add_NavigationStarting");
        return starting_.add(handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_NavigationStarting(wv::EventRegistrationToken token) override {
        ON_THREAD("remove_NavigationStarting");
        return starting_.remove(token);
    }
    HRESULT STDMETHODCALLTYPE add_ContentLoading(void*, wv::EventRegistrationToken*) override { return unexpected("add_ContentLoading"); }
    HRESULT STDMETHODCALLTYPE remove_ContentLoading(wv::EventRegistrationToken) override { return unexpected("remove_ContentLoading"); }
    HRESULT STDMETHODCALLTYPE add_SourceChanged(void*, wv::EventRegistrationToken*) override { return unexpected("add_SourceChanged"); }
    HRESULT STDMETHODCALLTYPE remove_SourceChanged(wv::EventRegistrationToken) override { return unexpected("remove_SourceChanged"); }
    HRESULT STDMETHODCALLTYPE add_HistoryChanged(void*, wv::EventRegistrationToken*) override { return unexpected("add_HistoryChanged"); }
    HRESULT STDMETHODCALLTYPE remove_HistoryChanged(wv::EventRegistrationToken) override { return unexpected("remove_HistoryChanged"); }
    HRESULT STDMETHODCALLTYPE add_NavigationCompleted(wv::ICoreWebView2NavigationCompletedEventHandler* handler,
                                                      wv::EventRegistrationToken* token) override {
        ON_THREAD("add_NavigationCompleted");
        return completed_.add(handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(wv::EventRegistrationToken token) override {
        ON_THREAD("remove_NavigationCompleted");
        return completed_.remove(token);
    }
    HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(void*, wv::EventRegistrationToken*) override { return unexpected("add_FrameNavigationStarting"); }
    HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(wv::EventRegistrationToken) override { return unexpected("remove_FrameNavigationStarting"); }
    HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(void*, wv::EventRegistrationToken*) override { return unexpected("add_FrameNavigationCompleted"); }
    HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(wv::EventRegistrationToken) override { return unexpected("remove_FrameNavigationCompleted"); }
    HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(void*, wv::EventRegistrationToken*) override { return unexpected("add_ScriptDialogOpening"); }
    HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(wv::EventRegistrationToken) override { return unexpected("remove_ScriptDialogOpening"); }
    HRESULT STDMETHODCALLTYPE add_PermissionRequested(void*, wv::EventRegistrationToken*) override { return unexpected("add_PermissionRequested"); }
    HRESULT STDMETHODCALLTYPE remove_PermissionRequested(wv::EventRegistrationToken) override { return unexpected("remove_PermissionRequested"); }
    HRESULT STDMETHODCALLTYPE add_ProcessFailed(void*, wv::EventRegistrationToken*) override { return unexpected("add_ProcessFailed"); }
    HRESULT STDMETHODCALLTYPE remove_ProcessFailed(wv::EventRegistrationToken) override { return unexpected("remove_ProcessFailed"); }
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script, wv::ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
        ON_THREAD("AddScriptToExecuteOnDocumentCreated");
        if (!script) return E_INVALIDARG;
        if (handler) handler->AddRef();
        const std::wstring id = L"script-" + std::to_wstring(scripts_.size() + waiting_scripts_++ + 1);
        later([this, text = std::wstring(script), handler, id] {
            // In place for documents created from now on.
            scripts_.push_back(text);
            --waiting_scripts_;
            if (handler) {
                handler->Invoke(S_OK, id.c_str());
                handler->Release();
            }
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR) override { return unexpected("RemoveScriptToExecuteOnDocumentCreated"); }
    HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, wv::ICoreWebView2ExecuteScriptCompletedHandler* handler) override {
        ON_THREAD("ExecuteScript");
        if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        if (!script) return E_INVALIDARG;
        const std::string text = utf8(script);
        record({{"event", "script"}, {"document", utf8(source_)}, {"text", text}});
        executed_.push_back(text);
        if (handler) handler->AddRef();
        later([this, handler, result = wide(answer_for(text))] {
            if (handler) {
                handler->Invoke(S_OK, result.c_str());
                handler->Release();
            }
            run_steps();
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CapturePreview(int, void*, void*) override { return unexpected("CapturePreview"); }
    HRESULT STDMETHODCALLTYPE Reload() override { return unexpected("Reload"); }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR) override { return unexpected("PostWebMessageAsJson"); }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR) override { return unexpected("PostWebMessageAsString"); }
    HRESULT STDMETHODCALLTYPE add_WebMessageReceived(wv::ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                     wv::EventRegistrationToken* token) override {
        ON_THREAD("add_WebMessageReceived");
        return messages_.add(handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(wv::EventRegistrationToken token) override {
        ON_THREAD("remove_WebMessageReceived");
        return messages_.remove(token);
    }
    HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(LPCWSTR, LPCWSTR, void*) override { return unexpected("CallDevToolsProtocolMethod"); }
    HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32*) override { return unexpected("get_BrowserProcessId"); }
    HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL*) override { return unexpected("get_CanGoBack"); }
    HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL*) override { return unexpected("get_CanGoForward"); }
    HRESULT STDMETHODCALLTYPE GoBack() override { return unexpected("GoBack"); }
    HRESULT STDMETHODCALLTYPE GoForward() override { return unexpected("GoForward"); }
    HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(LPCWSTR, void**) override { return unexpected("GetDevToolsProtocolEventReceiver"); }
    HRESULT STDMETHODCALLTYPE Stop() override { return unexpected("Stop"); }
    HRESULT STDMETHODCALLTYPE add_NewWindowRequested(wv::ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                     wv::EventRegistrationToken* token) override {
        ON_THREAD("add_NewWindowRequested");
        return new_windows_.add(handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(wv::EventRegistrationToken token) override {
        ON_THREAD("remove_NewWindowRequested");
        return new_windows_.remove(token);
    }

private:
    // Later, through the loop, with this object alive until then.
    void later(std::function<void()> work) {
        AddRef();
        loop->post([this, work = std::move(work)] {
            if (!closed_) work();
            Release();
        });
    }

    void navigate(const std::wstring& address, bool user) {
        const UINT64 id = ++navigations_;
        auto* args = new StartingArgs(address, user, id);
        starting_.raise(static_cast<wv::ICoreWebView2*>(this), static_cast<wv::ICoreWebView2NavigationStartingEventArgs*>(args));
        const bool cancelled = args->cancelled();
        args->Release();
        record({{"event", cancelled ? "navigation_cancelled" : "navigation_started"}, {"uri", utf8(address)}});
        if (cancelled) {
            later([this, id] { complete(false, id); });
            return;
        }
        later([this, address, id] {
            source_ = address;
            Json scripts = Json::array();
            for (const auto& script : scripts_) scripts.push_back(utf8(script));
            record({{"event", "document_created"}, {"view", settings_->view_}, {"uri", utf8(address)}, {"scripts", scripts}});
            complete(true, id);
            if (!page_claimed && address.rfind(L"file:", 0) == 0) {
                page_claimed = true;
                plays_page_ = true;
                later([this] { run_steps(); });
            }
        });
    }

    void complete(bool success, UINT64 id) {
        auto* args = new CompletedArgs(success, id);
        completed_.raise(static_cast<wv::ICoreWebView2*>(this), static_cast<IUnknown*>(args));
        args->Release();
    }

    std::string answer_for(const std::string& script) const {
        const auto& page = test().page;
        if (page.contains("answers") && page["answers"].is_array())
            for (const auto& rule : page["answers"])
                if (script.find(rule.value("contains", "\x01")) != std::string::npos) return rule.value("result", "null");
        return "null";
    }

    bool executed(const std::string& text) const {
        for (const auto& script : executed_)
            if (script.find(text) != std::string::npos) return true;
        return false;
    }

    // The page's steps, one for each turn of the loop; a "wait_for" step waits until a
    // script containing its text has run.
    void run_steps() {
        if (!plays_page_) return;
        const auto& page = test().page;
        if (!page.contains("steps") || !page["steps"].is_array()) return;
        const auto& steps = page["steps"];
        while (next_step_ < steps.size() && steps[next_step_].contains("wait_for") &&
               executed(steps[next_step_]["wait_for"].get<std::string>()))
            ++next_step_;
        if (next_step_ >= steps.size() || steps[next_step_].contains("wait_for")) return;
        const Json step = steps[next_step_++];
        perform(step);
        later([this] { run_steps(); });
    }

    void perform(const Json& step) {
        const std::wstring source = step.contains("source") ? wide(step["source"].get<std::string>()) : source_;
        if (step.contains("post")) {
            post_message(source, wide(step["post"].dump()), false, L"");
        } else if (step.contains("post_string")) {
            const std::string text = step["post_string"].get<std::string>();
            post_message(source, wide(Json(text).dump()), true, wide(text));
        } else if (step.contains("post_from_frame")) {
            // A child frame's message goes to its ICoreWebView2Frame handler: there is none.
            Json scripts = Json::array();
            for (const auto& script : scripts_) scripts.push_back(utf8(script));
            record({{"event", "frame_document_created"}, {"uri", step.value("frame", "")}, {"scripts", scripts}});
            record({{"event", "frame_message"}, {"delivered", false}});
        } else if (step.contains("navigate")) {
            navigate(wide(step["navigate"].get<std::string>()), step.value("user", false));
        } else if (step.contains("signal")) {
            // The page has come this far: the test, in its own process, may go on.
            record({{"event", "signalled"}, {"name", step["signal"]}, {"window", reinterpret_cast<std::intptr_t>(window_)}});
            signal(step["signal"].get<std::string>());
        } else if (step.contains("dpi_changed")) {
            // The test's move of the window to a monitor of another DPI, which Wine's one
            // display cannot make: the message the system then sends the top-level window,
            // "wParam ... the new DPI ... lParam a pointer to a RECT structure that
            // provides a suggested size and position of the current window scaled for the
            // new DPI" (https://learn.microsoft.com/windows/win32/hidpi/wm-dpichanged).
            const UINT dpi = step["dpi_changed"].get<UINT>();
            HWND top = GetAncestor(window_, GA_ROOT);
            RECT now{};
            GetWindowRect(top, &now);
            const UINT old_dpi = GetDpiForWindow(top);
            RECT suggested{now.left, now.top, now.left + MulDiv(now.right - now.left, dpi, old_dpi),
                           now.top + MulDiv(now.bottom - now.top, dpi, old_dpi)};
            record({{"event", "dpi_change_sent"},
                    {"suggested", {suggested.left, suggested.top, suggested.right, suggested.bottom}}});
            SendMessageW(top, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
            GetWindowRect(top, &now);
            record({{"event", "dpi_changed"}, {"window", {now.left, now.top, now.right, now.bottom}}});
        } else if (step.contains("open_window")) {
            const std::wstring uri = wide(step["open_window"].get<std::string>());
            auto* args = new NewWindowArgs(uri);
            new_windows_.raise(static_cast<wv::ICoreWebView2*>(this), static_cast<wv::ICoreWebView2NewWindowRequestedEventArgs*>(args));
            record({{"event", args->handled() ? "popup_refused" : "popup_opened"}, {"uri", utf8(uri)}});
            args->Release();
        }
    }

    void post_message(const std::wstring& source, const std::wstring& json, bool is_string, const std::wstring& text) {
        record({{"event", "message_posted"}, {"source", utf8(source)}, {"json", utf8(json)}});
        auto* args = new MessageArgs(source, json, is_string, text);
        messages_.raise(static_cast<wv::ICoreWebView2*>(this), static_cast<wv::ICoreWebView2WebMessageReceivedEventArgs*>(args));
        args->Release();
    }

    Settings* settings_;
    HWND window_ = nullptr;
    bool closed_ = false;
    std::wstring source_ = L"about:blank";
    std::vector<std::wstring> scripts_;
    size_t waiting_scripts_ = 0;
    std::vector<std::string> executed_;
    UINT64 navigations_ = 0;
    bool plays_page_ = false;
    size_t next_step_ = 0;
    Event<wv::ICoreWebView2NavigationStartingEventHandler> starting_;
    Event<wv::ICoreWebView2NavigationCompletedEventHandler> completed_;
    Event<wv::ICoreWebView2WebMessageReceivedEventHandler> messages_;
    Event<wv::ICoreWebView2NewWindowRequestedEventHandler> new_windows_;
};

// The web view's content window inside the host's window, as the runtime's is. A press
// of the left button in the page takes the mouse capture until the button comes up, as a
// browser's content window does to follow a drag in the page (SetCapture "captures mouse
// input ... when the mouse button was pressed while the mouse was over the capturing
// window and the button is still down", Win32 SetCapture; https://learn.microsoft.com/
// windows/win32/api/winuser/nf-winuser-setcapture), and the page answers the press
// (WebView::pressed). Whoever takes the capture away is seen as WM_CAPTURECHANGED.
LRESULT CALLBACK content_procedure(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_NCCREATE)
        SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams));
    auto* view = reinterpret_cast<WebView*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    switch (message) {
        case WM_LBUTTONDOWN:
            SetCapture(hwnd);
            if (view) view->pressed();
            return 0;
        case WM_LBUTTONUP:
            record({{"event", "mouse_up"}});
            if (GetCapture() == hwnd) ReleaseCapture();
            return 0;
        case WM_CAPTURECHANGED: record({{"event", "capture_lost"}}); return 0;
        case WM_NCDESTROY: SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0); break;
    }
    return DefWindowProcW(hwnd, message, w, l);
}

HWND create_content_window(HWND parent, WebView* view) {
    static const bool registered = [] {
        WNDCLASSW type{};
        type.lpfnWndProc = content_procedure;
        type.hInstance = GetModuleHandleW(nullptr);
        type.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
        type.lpszClassName = L"WebView2StandInContent";
        return RegisterClassW(&type) != 0;
    }();
    if (!registered) return nullptr;
    return CreateWindowExW(0, L"WebView2StandInContent", L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, parent, nullptr,
                           GetModuleHandleW(nullptr), view);
}

// The controller up to ICoreWebView2Controller4, whose AllowExternalDrop (TRUE by
// default) says whether what is dragged in from outside may be dropped on the page
// (https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2controller4);
// it is recorded as a setting of the controller's web view.
class Controller final : public Object<wv::ICoreWebView2Controller4, wv::IID_Controller4> {
public:
    explicit Controller(HWND parent) : webview_(new WebView()), child_(create_content_window(parent, webview_)) {
        webview_->shown_in(parent);
    }
    ~Controller() override {
        if (IsWindow(child_)) DestroyWindow(child_);
        webview_->Release();
    }

    HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override {
        ON_THREAD("get_IsVisible");
        *visible = visible_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
        ON_THREAD("put_IsVisible");
        visible_ = visible;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override {
        ON_THREAD("get_Bounds");
        *bounds = bounds_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
        ON_THREAD("put_Bounds");
        if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        bounds_ = bounds;
        record({{"event", "bounds"}, {"rect", {bounds.left, bounds.top, bounds.right, bounds.bottom}}});
        MoveWindow(child_, bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top, TRUE);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ZoomFactor(double*) override { return unexpected("get_ZoomFactor"); }
    HRESULT STDMETHODCALLTYPE put_ZoomFactor(double) override { return unexpected("put_ZoomFactor"); }
    HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(void*, wv::EventRegistrationToken*) override { return unexpected("add_ZoomFactorChanged"); }
    HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(wv::EventRegistrationToken) override { return unexpected("remove_ZoomFactorChanged"); }
    HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT, double) override { return unexpected("SetBoundsAndZoomFactor"); }
    // "Moves focus into WebView. WebView gets focus and focus is set to correspondent
    // element in the page" (ICoreWebView2Controller::MoveFocus): the content window
    // takes the keyboard focus.
    HRESULT STDMETHODCALLTYPE MoveFocus(int reason) override {
        ON_THREAD("MoveFocus");
        if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        if (reason < 0 || reason > 2) return E_INVALIDARG;
        SetFocus(child_);
        record({{"event", "move_focus"}, {"reason", reason}, {"focused", GetFocus() == child_}});
        signal(test().page.value("signal_on_focus", ""));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(void*, wv::EventRegistrationToken*) override { return unexpected("add_MoveFocusRequested"); }
    HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(wv::EventRegistrationToken) override { return unexpected("remove_MoveFocusRequested"); }
    HRESULT STDMETHODCALLTYPE add_GotFocus(void*, wv::EventRegistrationToken*) override { return unexpected("add_GotFocus"); }
    HRESULT STDMETHODCALLTYPE remove_GotFocus(wv::EventRegistrationToken) override { return unexpected("remove_GotFocus"); }
    HRESULT STDMETHODCALLTYPE add_LostFocus(void*, wv::EventRegistrationToken*) override { return unexpected("add_LostFocus"); }
    HRESULT STDMETHODCALLTYPE remove_LostFocus(wv::EventRegistrationToken) override { return unexpected("remove_LostFocus"); }
    HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(void*, wv::EventRegistrationToken*) override { return unexpected("add_AcceleratorKeyPressed"); }
    HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(wv::EventRegistrationToken) override { return unexpected("remove_AcceleratorKeyPressed"); }
    HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND*) override { return unexpected("get_ParentWindow"); }
    HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND) override { return unexpected("put_ParentWindow"); }
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
        ON_THREAD("NotifyParentWindowPositionChanged");
        RECT where{};
        GetWindowRect(GetParent(child_), &where);
        record({{"event", "parent_moved"}, {"rect", {where.left, where.top, where.right, where.bottom}}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Close() override {
        ON_THREAD("Close");
        if (closed_) return S_OK;
        closed_ = true;
        webview_->close();
        if (IsWindow(child_)) DestroyWindow(child_);
        record({{"event", "controller_closed"}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(wv::ICoreWebView2** webview) override {
        ON_THREAD("get_CoreWebView2");
        if (!webview) return E_POINTER;
        if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        webview_->AddRef();
        *webview = webview_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(void*) override { return unexpected("get_DefaultBackgroundColor"); }
    HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(UINT32) override { return unexpected("put_DefaultBackgroundColor"); }
    HRESULT STDMETHODCALLTYPE get_RasterizationScale(double*) override { return unexpected("get_RasterizationScale"); }
    HRESULT STDMETHODCALLTYPE put_RasterizationScale(double) override { return unexpected("put_RasterizationScale"); }
    HRESULT STDMETHODCALLTYPE get_ShouldDetectMonitorScaleChanges(BOOL*) override {
        return unexpected("get_ShouldDetectMonitorScaleChanges");
    }
    HRESULT STDMETHODCALLTYPE put_ShouldDetectMonitorScaleChanges(BOOL) override {
        return unexpected("put_ShouldDetectMonitorScaleChanges");
    }
    HRESULT STDMETHODCALLTYPE add_RasterizationScaleChanged(void*, wv::EventRegistrationToken*) override {
        return unexpected("add_RasterizationScaleChanged");
    }
    HRESULT STDMETHODCALLTYPE remove_RasterizationScaleChanged(wv::EventRegistrationToken) override {
        return unexpected("remove_RasterizationScaleChanged");
    }
    HRESULT STDMETHODCALLTYPE get_BoundsMode(int*) override { return unexpected("get_BoundsMode"); }
    HRESULT STDMETHODCALLTYPE put_BoundsMode(int) override { return unexpected("put_BoundsMode"); }
    HRESULT STDMETHODCALLTYPE get_AllowExternalDrop(BOOL* allow) override {
        ON_THREAD("get_AllowExternalDrop");
        if (!allow) return E_POINTER;
        *allow = allow_external_drop_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(BOOL allow) override {
        ON_THREAD("put_AllowExternalDrop");
        allow_external_drop_ = allow;
        record({{"event", "setting"}, {"view", webview_->view()}, {"name", "AllowExternalDrop"}, {"value", allow != FALSE}});
        return S_OK;
    }

private:
    bool offers(REFIID riid) const override {
        return IsEqualIID(riid, wv::IID_Controller) || IsEqualIID(riid, wv::IID_Controller4);
    }

    WebView* webview_;
    HWND child_ = nullptr;
    RECT bounds_{};
    BOOL allow_external_drop_ = TRUE;
    BOOL visible_ = TRUE;
    bool closed_ = false;
};

class Environment final : public Object<wv::ICoreWebView2Environment, wv::IID_Environment> {
public:
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, wv::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
        ON_THREAD("CreateCoreWebView2Controller");
        if (!handler) return E_POINTER;
        if (!IsWindow(parent)) return E_INVALIDARG;
        handler->AddRef();
        AddRef();
        loop->post([this, parent, handler] {
            const HRESULT failure = page_error("controller_error");
            record({{"event", "controller_created"}, {"ok", SUCCEEDED(failure)}});
            if (FAILED(failure)) {
                handler->Invoke(failure, nullptr);
            } else {
                auto* controller = new Controller(parent);
                handler->Invoke(S_OK, controller);
                controller->Release();  // the handler took a reference of its own if it keeps it
            }
            handler->Release();
            Release();
        });
        return S_OK;
    }
};

}  // namespace

namespace {

HRESULT create_environment(const char* entry, PCWSTR user_data_folder,
                           wv::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler, Json extra) {
    APTTYPE type{};
    APTTYPEQUALIFIER qualifier{};
    const HRESULT apartment = CoGetApartmentType(&type, &qualifier);
    const bool single_threaded = SUCCEEDED(apartment) && (type == APTTYPE_STA || type == APTTYPE_MAINSTA);
    Json event = {{"event", "environment_requested"},
                  {"entry", entry},
                  {"apartment", single_threaded ? "sta" : (SUCCEEDED(apartment) ? "other" : "none")},
                  {"user_data_folder", user_data_folder ? utf8(user_data_folder) : ""}};
    event.update(extra);
    record(event);
    if (apartment == CO_E_NOTINITIALIZED) return CO_E_NOTINITIALIZED;
    if (!single_threaded) return RPC_E_CHANGED_MODE;
    if (!handler) return E_POINTER;
    if (!loop) loop = new Loop();
    if (GetCurrentThreadId() != loop->thread()) return RPC_E_WRONG_THREAD;
    handler->AddRef();
    loop->post([handler] {
        const HRESULT failure = page_error("environment_error");
        if (FAILED(failure)) {
            handler->Invoke(failure, nullptr);
        } else {
            auto* environment = new Environment();
            handler->Invoke(S_OK, environment);
            environment->Release();
        }
        handler->Release();
    });
    return S_OK;
}

}  // namespace

// As WebView2Loader.dll, the SDK's loader.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR, PCWSTR user_data_folder, IUnknown*, wv::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    return create_environment("loader", user_data_folder, handler, Json::object());
}

// As the runtime's own EmbeddedBrowserWebView.dll, in a version folder: the entry through
// which a loader creates the environment. Microsoft documents none of it; its form is the
// one loaders written outside Microsoft call (WebView4Delphi's internal loader, the
// webview library's). The test sees what it was given.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool check_running_instance, int runtime_kind, PCWSTR user_data_folder, IUnknown*,
    wv::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    wchar_t module[MAX_PATH] = L"";
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&create_environment), &self);
    GetModuleFileNameW(self, module, MAX_PATH);
    return create_environment("runtime", user_data_folder, handler,
                              {{"check_running_instance", check_running_instance},
                               {"runtime_kind", runtime_kind},
                               {"module", utf8(module)}});
}
