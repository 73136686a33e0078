#include "ui_thread.h"

#include <chrono>

namespace wintest {

namespace {
constexpr UINT run_message = WM_APP + 1;
}

UiThread::UiThread() {
    auto started = started_.get_future();
    thread_ = std::thread([this] { loop(); });
    started.wait();
}

UiThread::~UiThread() {
    PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
    thread_.join();
}

void UiThread::loop() {
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
    thread_id_ = GetCurrentThreadId();
    started_.set_value();
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (message.hwnd == nullptr && message.message == run_message) {
            auto* work = reinterpret_cast<std::packaged_task<void()>*>(message.lParam);
            (*work)();
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void UiThread::run(std::function<void()> work) {
    std::packaged_task<void()> task(std::move(work));
    auto done = task.get_future();
    PostThreadMessageW(thread_id_, run_message, 0, reinterpret_cast<LPARAM>(&task));
    done.get();
}

void UiThread::record(std::string event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
}

std::vector<std::string> UiThread::events() {
    std::lock_guard lock(mutex_);
    return events_;
}

std::vector<std::string> UiThread::wait_for_events(size_t count, int bound_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(bound_ms);
    for (;;) {
        auto now = events();
        if (now.size() >= count || std::chrono::steady_clock::now() >= end) return now;
        Sleep(10);
    }
}

ATOM register_class(const wchar_t* name, WNDPROC procedure) {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    window_class.lpszClassName = name;
    const ATOM atom = RegisterClassExW(&window_class);
    return atom ? atom : static_cast<ATOM>(1);  // registered before: fine
}

std::string wine_version() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (!ntdll) return {};
    using Version = const char*(__cdecl*)();
    auto get = reinterpret_cast<Version>(reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_version")));
    return get ? std::string(get()) : std::string();
}

}  // namespace wintest
