// The page's assembly from its fragments and the WebView2 runtime installer.
#include "app/common.h"

#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "core/g.h"
#include "core/log.h"
#include "core/root.h"
#include "platform/log_output.h"
#include "platform/paths.h"
#include "platform/program.h"
#include "platform/services.h"

namespace app {

namespace {

std::string read_fragment(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read the page fragment " + platform::utf8_text(path));
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) throw std::runtime_error("cannot read the page fragment " + platform::utf8_text(path));
    return text.str();
}

void replace_all(std::string& text, std::string_view placeholder, std::string_view by) {
    for (size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + by.size()))
        text.replace(at, placeholder.size(), by);
}

// Unix time now, always later than the last stamp taken, so that two assemblies never
// share a stamp.
double unique_unix_time() {
    static std::mutex mutex;
    static double last = 0;
    const double now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    std::lock_guard lock(mutex);
    last = now > last ? now : std::nextafter(last, std::numeric_limits<double>::infinity());
    return last;
}

}  // namespace

std::string version_stamp(double unix_time) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, unix_time, std::chars_format::fixed);
    std::string stamp(buffer, result.ptr);
    if (stamp.find('.') == std::string::npos) stamp += ".0";
    return stamp;
}

void load_html() {
    const auto ui = g().root_path / "ui";
    const auto index = ui / "index.html";
    if (test_env() == "production" && std::filesystem::exists(index)) return;
    std::string page = read_fragment(ui / "h_index.html");
    const std::string cover = read_fragment(ui / "h_cover.html");
    const std::string self = read_fragment(ui / "h_self.html");
    const std::string common = read_fragment(ui / "h_common.html");
    replace_all(page, "<cover/>", cover);
    replace_all(page, "<self/>", self);
    replace_all(page, "<common/>", common);
    replace_all(page, "__file_version__", version_stamp(unique_unix_time()));
    // The program's version, for the title bar's tooltip.
    replace_all(page, "__program_version__", WX_VERSION);
    // Written beside and then moved over, so that a failed write never leaves half a page;
    // each assembly has a partial file of its own, since two may run at once.
    static std::atomic<unsigned> assemblies{0};
    const auto partial = ui / ("index.html." + std::to_string(platform::current_process_id()) + "-" +
                               std::to_string(++assemblies) + ".partial");
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        if (!(out << page) || !out.flush())
            throw std::runtime_error("cannot write the page " + platform::utf8_text(partial));
    }
    std::error_code error;
    std::filesystem::rename(partial, index, error);
    if (error) {
        std::filesystem::remove(partial, error);
        throw std::runtime_error("cannot write the page " + platform::utf8_text(index));
    }
}

// --- runtime installer -----------------------------------------------------------------

void install_edge() {
    const auto installer = g().root_path / "resources" / "MicrosoftEdgeWebview2Setup.exe";
    if (!std::filesystem::is_regular_file(installer))
        throw std::runtime_error("the WebView2 runtime installer is missing: " + platform::utf8_text(installer));
    auto* processes = platform::services().own_processes;
    if (!processes) throw std::runtime_error("this system cannot start the runtime installer");
    const int exit_code = processes->start_and_wait(platform::utf8_text(installer));
    log_line(exit_code == 0 ? "安装成功" : "安装失败");
}

}  // namespace app
