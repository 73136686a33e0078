// Real windows for tests and benchmarks: an Xvfb server of their own, the program
// started as a process on it, desktop tools (xdotool, xprop, import) run against it,
// and bounded waits for what the program writes.
#pragma once

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/temp_folder.h"

extern char** environ;

namespace testing_support {

inline bool on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= folders.size()) {
        const size_t end = std::min(folders.find(':', start), folders.size());
        const std::filesystem::path candidate = std::filesystem::path(folders.substr(start, end - start)) / program;
        if (::access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// The first of these programs that is not installed, or nothing.
inline std::optional<std::string> missing_program(const std::vector<std::string>& programs) {
    for (const auto& program : programs)
        if (!on_path(program)) return program;
    return std::nullopt;
}

inline std::string shell_quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// A socket listening on a free port of the loopback interface; the port it got.
inline int listen_on_loopback(int& port) {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(socket, 8);
    socklen_t length = sizeof address;
    ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return socket;
}

// Polls test until it holds or the bound has passed; true when it held.
inline bool wait_until(const std::function<bool()>& test, double seconds, double step = 0.02) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        if (test()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::duration<double>(step));
    }
}

struct SpawnOptions {
    std::filesystem::path cwd;                // empty: the caller's
    std::vector<std::string> set_env;         // NAME=VALUE
    std::vector<std::string> unset_env;       // NAME
    std::filesystem::path out = "/dev/null";  // standard output and error
    std::filesystem::path err = "/dev/null";
    int pass_fd = -1;                         // a descriptor handed over as fd 3
    bool own_group = false;                   // a process group of its own (killed whole)
};

// Starts a program directly (no shell). Throws when it cannot be started.
inline pid_t spawn(const std::vector<std::string>& argv, const SpawnOptions& options = {}) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        bool dropped = false;
        for (const auto& unset : options.unset_env) dropped |= name == unset;
        for (const auto& set : options.set_env) dropped |= name == set.substr(0, set.find('='));
        if (!dropped) env.push_back(text);
    }
    env.insert(env.end(), options.set_env.begin(), options.set_env.end());
    std::vector<char*> env_ptrs, argv_ptrs;
    for (auto& entry : env) env_ptrs.push_back(entry.data());
    env_ptrs.push_back(nullptr);
    std::vector<std::string> args = argv;
    for (auto& arg : args) argv_ptrs.push_back(arg.data());
    argv_ptrs.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, options.out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, options.err.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (options.pass_fd >= 0) posix_spawn_file_actions_adddup2(&actions, options.pass_fd, 3);
    if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (options.own_group) {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, argv_ptrs[0], &actions, &attributes, argv_ptrs.data(), env_ptrs.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::runtime_error("cannot start " + argv[0]);
    return pid;
}

// The exit code once the process has ended within the bound (-1 for a signal), or
// nothing when it still runs.
inline std::optional<int> wait_exit(pid_t pid, double seconds) {
    std::optional<int> code;
    wait_until(
        [&] {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) != pid) return false;
            code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return true;
        },
        seconds);
    return code;
}

// A page server on the loopback interface: serves one page at every address but
// /frame, which gets the frame page, and takes the reports that pages send back
// (GET /report?TEXT). It keeps every address asked for.
class PageServer {
public:
    explicit PageServer(std::string html, std::string frame_html = "")
        : html_(std::move(html)), frame_html_(std::move(frame_html)) {
        socket_ = listen_on_loopback(port_);
        thread_ = std::thread([this] { serve(); });
    }
    ~PageServer() {
        stop_ = true;
        thread_.join();
        ::close(socket_);
    }
    PageServer(const PageServer&) = delete;
    PageServer& operator=(const PageServer&) = delete;

    int port() const { return port_; }
    std::string address() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::vector<std::string> reports() {
        std::lock_guard lock(mutex_);
        return reports_;
    }
    std::vector<std::string> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::optional<std::string> wait_report(double seconds = 60) {
        std::optional<std::string> first;
        wait_until(
            [&] {
                const auto all = reports();
                if (!all.empty()) first = all.front();
                return first.has_value();
            },
            seconds);
        return first;
    }

private:
    void serve() {
        while (!stop_) {
            pollfd ready{socket_, POLLIN, 0};
            if (::poll(&ready, 1, 100) <= 0) continue;
            const int client = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
                if (got <= 0) break;
                request.append(buffer, static_cast<size_t>(got));
            }
            const auto path_start = request.find(' ') + 1;
            const std::string path = request.substr(path_start, request.find(' ', path_start) - path_start);
            std::string body = "ok";
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(path);
                if (path.rfind("/report?", 0) == 0)
                    reports_.push_back(unescaped(path.substr(8)));
                else
                    body = path == "/frame" ? frame_html_ : html_;
            }
            const std::string response = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                                         "Access-Control-Allow-Origin: *\r\n"
                                         "Content-Length: " + std::to_string(body.size()) +
                                         "\r\nConnection: close\r\n\r\n" + body;
            ::send(client, response.data(), response.size(), MSG_NOSIGNAL);
            ::close(client);
        }
    }
    static std::string unescaped(const std::string& text) {
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '%' && i + 2 < text.size()) {
                out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                out += text[i];
            }
        }
        return out;
    }

    std::string html_;
    std::string frame_html_;
    int socket_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> reports_;
    std::vector<std::string> requests_;
};

// An Xvfb server on a display number that it picks itself, for one test.
class XServer {
public:
    explicit XServer(int width = 1280, int height = 1024) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
        SpawnOptions options;
        options.pass_fd = fds[1];
        pid_ = spawn({"Xvfb", "-displayfd", "3", "-screen", "0",
                      std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten",
                      "tcp", "-noreset"},
                     options);
        ::close(fds[1]);
        // Xvfb writes its display number once it accepts clients.
        std::string number;
        pollfd ready{fds[0], POLLIN, 0};
        char buffer[32];
        while (number.find('\n') == std::string::npos && ::poll(&ready, 1, 30000) > 0) {
            const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
            if (got <= 0) break;
            number.append(buffer, static_cast<size_t>(got));
        }
        ::close(fds[0]);
        if (number.find('\n') == std::string::npos) {
            stop();
            throw std::runtime_error("Xvfb did not start");
        }
        display_ = ":" + number.substr(0, number.find('\n'));
    }
    ~XServer() { stop(); }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    const std::string& display() const { return display_; }

    // Runs a desktop tool on this display through the shell and returns its output.
    std::string tool(const std::string& command) const { return run(command + " 2>/dev/null"); }

    // The ids of the visible windows whose title is exactly this. xdotool's search stops
    // with an X error (BadWindow) when a window it looks at is destroyed while it looks,
    // as when a window closes, and then prints no window at all: such a search is made
    // again, within a bound.
    std::vector<std::string> windows_named(const std::string& title) const {
        const std::string search = "xdotool search --onlyvisible --name " + shell_quoted("^" + title + "$");
        std::vector<std::string> ids;
        wait_until(
            [&] {
                const std::string output = run(search + " 2>&1");
                if (output.find("X Error") != std::string::npos) return false;
                ids.clear();
                std::istringstream lines(output);
                for (std::string id; std::getline(lines, id);)
                    if (!id.empty()) ids.push_back(id);
                return true;
            },
            10, 0.01);
        return ids;
    }

private:
    std::string run(const std::string& command) const {
        const std::string line = "export DISPLAY=" + display_ + "; " + command;
        std::string output;
        if (FILE* pipe = ::popen(line.c_str(), "r")) {
            char buffer[4096];
            size_t got;
            while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
            ::pclose(pipe);
        }
        return output;
    }

    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        if (!wait_exit(pid_, 10)) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }

    pid_t pid_ = -1;
    std::string display_;
};

// A copy of the program in a program root of its own (its config.ini and its page
// fragments), with a working directory and an APPDATA of its own. The page is a small
// skeleton whose script the test writes; it reports through the host API print, whose
// lines land in the program's standard output.
class WindowProgram {
public:
    WindowProgram(const std::filesystem::path& main_exe, const std::string& page_script,
                  const std::string& title = "窗口测试") {
        namespace fs = std::filesystem;
        fs::create_directories(root_.path() / "ui");
        exe_ = root_.path() / "main";
        fs::copy_file(main_exe, exe_);
#ifdef WX_WINDOW_MODULE
        // The window module goes with it: main loads it from its own folder.
        fs::copy_file(main_exe.parent_path() / WX_WINDOW_MODULE, root_.path() / WX_WINDOW_MODULE);
#endif
        write_file(root_ / "config.ini", "[System]\ntitle = " + title +
                                             "\nsoftware = wxgui\naccount_server = http://127.0.0.1:9"
                                             "\nwechat_appid = wx0\n");
        write_file(root_.path() / "ui" / "h_index.html",
                   "<!DOCTYPE html>\n<html lang=\"zh\">\n<head>\n<meta charset=\"UTF-8\">\n"
                   "<meta name=\"page-version\" content=\"__file_version__\">\n<title>test page</title>\n"
                   "<style>body { margin: 0; font-family: sans-serif; background: #eef; }</style>\n"
                   "</head>\n<body>\n<cover/>\n<self/>\n<common/>\n</body>\n</html>\n");
        write_file(root_.path() / "ui" / "h_cover.html", "<h1>窗口测试</h1>\n");
        write_file(root_.path() / "ui" / "h_self.html", "<div id=\"history\"></div>\n");
        write_file(root_.path() / "ui" / "h_common.html", "<script>\n" + page_script + "\n</script>\n");
    }
    ~WindowProgram() {
        if (pid_ > 0 && !exit_code_) {
            ::kill(-pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    WindowProgram(const WindowProgram&) = delete;
    WindowProgram& operator=(const WindowProgram&) = delete;

    // Puts the program's real page (a ui folder: fragments and assets) in place of the
    // test page.
    void use_page_of(const std::filesystem::path& ui_folder) {
        std::filesystem::copy(ui_folder, root_.path() / "ui",
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing);
    }

    const std::filesystem::path& root() const { return root_.path(); }
    const std::filesystem::path& work() const { return work_.path(); }

    // An environment variable (NAME=VALUE) for the program, set before start().
    void add_environment(const std::string& entry) { environment_.push_back(entry); }

    // Starts the program on the display (DISPLAY empty: no display at all).
    void start(const std::string& display, std::vector<std::string> args = {}) {
        SpawnOptions options;
        options.cwd = work_.path();
        options.out = work_.path() / "out.txt";
        options.err = work_.path() / "err.txt";
        options.own_group = true;
        // A UTF-8 locale whatever the test's own (a minimal system has none): only then does
        // GTK write a Chinese title into WM_NAME beside _NET_WM_NAME, and WM_NAME is what
        // xdotool's search by name reads.
        options.set_env = {"APPDATA=" + work_.path().string(), "NO_AT_BRIDGE=1", "GDK_BACKEND=x11",
                           "LC_ALL=C.UTF-8"};
        options.set_env.insert(options.set_env.end(), environment_.begin(), environment_.end());
        options.unset_env = {"WAYLAND_DISPLAY"};
        if (display.empty())
            options.unset_env.push_back("DISPLAY");
        else
            options.set_env.push_back("DISPLAY=" + display);
        args.insert(args.begin(), exe_.string());
        started_ = std::chrono::steady_clock::now();
        pid_ = spawn(args, options);
    }
    std::chrono::steady_clock::time_point started() const { return started_; }

    std::string log() const { return read_file(work_.path() / "out.txt"); }
    std::string errors() const { return read_file(work_.path() / "err.txt"); }

    // What the page printed after a tag: the rest of the first line "[from js] TAG ...",
    // blanks at its end cut off (print pads the texts that were not given).
    std::optional<std::string> printed(const std::string& tag) const {
        const std::string start = "[from js] " + tag + " ";
        const std::string text = log();
        for (size_t begin = 0; begin < text.size();) {
            const size_t end = std::min(text.find('\n', begin), text.size());
            const std::string line = text.substr(begin, end - begin);
            if (line.rfind(start, 0) == 0 || line == start.substr(0, start.size() - 1)) {
                std::string rest = line.size() > start.size() ? line.substr(start.size()) : "";
                while (!rest.empty() && rest.back() == ' ') rest.pop_back();
                return rest;
            }
            begin = end + 1;
        }
        return std::nullopt;
    }
    std::optional<std::string> wait_printed(const std::string& tag, double seconds = 60) const {
        std::optional<std::string> found;
        wait_until([&] { return (found = printed(tag)).has_value() || exited(); }, seconds);
        return found ? found : printed(tag);
    }
    bool wait_logged(const std::string& text, double seconds = 60) const {
        return wait_until([&] { return log().find(text) != std::string::npos || exited(); }, seconds) &&
               log().find(text) != std::string::npos;
    }

    // The exit code once the program has ended within the bound.
    std::optional<int> wait_exit(double seconds = 60) {
        if (!exit_code_) exit_code_ = testing_support::wait_exit(pid_, seconds);
        return exit_code_;
    }
    bool exited() const {
        if (exit_code_) return true;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
        exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return true;
    }

private:
    TempFolder root_{"wxgui-root"};
    TempFolder work_{"wxgui-work"};
    std::filesystem::path exe_;
    std::vector<std::string> environment_;
    pid_t pid_ = -1;
    mutable std::optional<int> exit_code_;
    std::chrono::steady_clock::time_point started_;
};

}  // namespace testing_support
