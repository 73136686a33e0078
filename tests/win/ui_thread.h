// A thread with a message loop that owns the test's own windows, so that the test's
// thread can drive them through the system as another program would.
#pragma once

#include <windows.h>

#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace wintest {

class UiThread {
public:
    UiThread();
    ~UiThread();  // destroys the windows and ends the loop
    UiThread(const UiThread&) = delete;
    UiThread& operator=(const UiThread&) = delete;

    // Runs work on the window thread and waits for it.
    void run(std::function<void()> work);

    // Events the windows recorded, in order.
    void record(std::string event);
    std::vector<std::string> events();

    // Waits until `count` events are there or the bound passes (input arrives
    // asynchronously); returns the events.
    std::vector<std::string> wait_for_events(size_t count, int bound_ms = 5000);

private:
    void loop();
    std::thread thread_;
    DWORD thread_id_ = 0;
    std::promise<void> started_;
    std::mutex mutex_;
    std::vector<std::string> events_;
};

// A registered window class with a procedure that records events through the thread.
ATOM register_class(const wchar_t* name, WNDPROC procedure);

// The running Wine version, or empty on Windows; tests say why they skip under Wine.
std::string wine_version();
inline bool under_wine() { return !wine_version().empty(); }

}  // namespace wintest
