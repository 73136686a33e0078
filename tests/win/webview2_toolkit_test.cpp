// What of the WebView2 toolkit runs without the WebView2 runtime: the origin check's
// reading of addresses, the bridge script, and the clear failure without the loader.
#include <gtest/gtest.h>

#include "platform/win32/webview2_toolkit.h"

namespace {

using platform::win32::origin_of_address;

TEST(WebView2Origin, LocalPagesAreTheFileOriginAndAddressesTheirSchemeAndHost) {
    EXPECT_EQ(origin_of_address("file:///C:/Program%20Files/wxassist/ui/index.html"), "file://");
    EXPECT_EQ(origin_of_address("about:blank"), "file://");  // a page made from HTML text
    EXPECT_EQ(origin_of_address("https://account.example.com/index/Index/wechatLogin?param=a|b"),
              "https://account.example.com");
    EXPECT_EQ(origin_of_address("https://account.example.com:8443#x"), "https://account.example.com:8443");
    // A host that only begins like the trusted one is another origin.
    EXPECT_NE(origin_of_address("https://account.example.com.evil.test/"), "https://account.example.com");
}

TEST(WebView2Bridge, TheScriptOffersEveryMethodAndAnnouncesItself) {
    const std::string script = platform::win32::bridge_script({"get_dict", "moment_run", "名字\"</script>"});
    EXPECT_NE(script.find("\"get_dict\",\"moment_run\""), std::string::npos);
    // Method names reach the script as JSON with everything beyond ASCII escaped.
    EXPECT_NE(script.find("\\u540d\\u5b57\\\"</script>"), std::string::npos);
    EXPECT_NE(script.find("pywebviewready"), std::string::npos);
    EXPECT_NE(script.find("window.chrome.webview.postMessage"), std::string::npos);
}

TEST(WebView2Toolkit, WithoutTheLoaderItSaysWhatIsMissing) {
    platform::RealClock clock;
    try {
        platform::win32::WebView2Toolkit toolkit(clock);
        GTEST_SKIP() << "a WebView2Loader.dll lies beside the tests";
    } catch (const std::runtime_error& failure) {
        EXPECT_NE(std::string(failure.what()).find("WebView2Loader.dll is missing beside main.exe"), std::string::npos)
            << failure.what();
    }
}

}  // namespace
