// Prints a script that a WebView2 window gives its page, for the node test beside it
// (webview2_bridge.test.mjs), which runs the text against a stand-in chrome.webview:
//   print_webview2_script bridge METHOD...        the script every document gets
//   print_webview2_script settle ID ok JSON       a call's answer
//   print_webview2_script settle ID failed TEXT   a call's failure
#include <cstdio>
#include <string>
#include <vector>

#include "platform/webview2_bridge.h"

namespace {

int usage() {
    std::fputs("usage: print_webview2_script bridge METHOD... | settle ID ok JSON | settle ID failed TEXT\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> words(argv + 1, argv + argc);
    std::string script;
    if (!words.empty() && words[0] == "bridge") {
        script = platform::webview2_bridge_script({words.begin() + 1, words.end()});
    } else if (words.size() == 4 && words[0] == "settle" && (words[2] == "ok" || words[2] == "failed")) {
        platform::CallOutcome outcome;
        if (words[2] == "ok") {
            outcome.value = platform::Json::parse(words[3], nullptr, false);
            if (outcome.value.is_discarded()) return usage();
        } else {
            outcome = {platform::CallOutcome::Kind::Failed, nullptr, words[3]};
        }
        script = platform::webview2_settle_script(std::stoll(words[1]), outcome);
    } else {
        return usage();
    }
    std::fwrite(script.data(), 1, script.size(), stdout);
    return 0;
}
