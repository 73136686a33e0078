#include "app/frm_loading.h"

#include "app/main_fun.h"
#include "core/g.h"
#include "platform/services.h"

namespace app::frm_loading {

namespace {

// The product's name (the configured window title) as HTML text.
std::string product_name_html() {
    const auto title = g().config_ini.find("title");
    if (title == g().config_ini.end()) return "";
    std::string html;
    for (const char c : title->second) {
        switch (c) {
            case '&': html += "&amp;"; break;
            case '<': html += "&lt;"; break;
            case '>': html += "&gt;"; break;
            case '"': html += "&quot;"; break;
            default: html += c;
        }
    }
    return html;
}

}  // namespace

std::string html_str() {
    const std::string fill_seconds = std::to_string(Globals::frm_loading_time - 1);
    return R"(<!DOCTYPE html>
<html lang="zh">
<head>
<meta charset="UTF-8">
<meta name="viewport" content="width=device-width, initial-scale=1.0">
<title>加载中</title>
<style>
body {
    margin: 0;
    background-color: #F5F5F5;
    font-family: "Segoe UI", sans-serif;
}
.loading {
    display: flex;
    flex-direction: column;
    justify-content: center;
    align-items: center;
    height: 100vh;
}
.track {
    width: 50%;
    height: 1px;
    background-color: #e0e0e0;
    border-radius: 5px;
    overflow: hidden;
    margin-bottom: 10px;
}
.bar {
    width: 0;
    height: 100%;
    background-color: #5ecc91;
    animation: fill )" + fill_seconds + R"(s infinite;
}
@keyframes fill {
    from { width: 0; }
    to { width: 100%; }
}
.label {
    font-size: 12px;
    color: #333;
}
.name {
    margin-bottom: 18px;
    font-size: 20px;
    font-weight: 600;
    color: #333;
    letter-spacing: 2px;
}
</style>
</head>
<body>
<div class="loading">
<div class="name">)" + product_name_html() + R"(</div>
<div class="track"><div class="bar"></div></div>
<div class="label">启动中</div>
</div>
</body>
</html>
)";
}

std::shared_ptr<platform::Window> window() {
    platform::WindowSpec setup;
    setup.title = "加载过程";
    setup.content_kind = platform::WindowSpec::Content::Html;
    setup.content = html_str();
    setup.width = main_window_size().width;
    setup.height = main_window_height();
    setup.frameless = true;
    setup.easy_drag = false;
    setup.resizable = false;
    return platform::services().toolkit->create_window(setup);
}

std::shared_ptr<platform::Window> start_loading_window() {
    auto splash = window();
    platform::participant_thread(platform::clock(), [splash] { destroy(splash); }).detach();
    return splash;
}

void destroy(const std::shared_ptr<platform::Window>& splash) {
    platform::clock().sleep_for(Globals::frm_loading_time);
    splash->destroy();
}

}  // namespace app::frm_loading
