// What of the WebView2 toolkit runs without a window: the origin check's reading of
// addresses, the bridge script, the reading of web messages, and the clear failures
// without the loader or outside a single-threaded apartment.
#include <gtest/gtest.h>

#include <objbase.h>

#include <thread>

#include "platform/webview2_bridge.h"
#include "platform/win32/webview2_loader.h"
#include "platform/win32/webview2_toolkit.h"

namespace {

using platform::win32::document_of;
using platform::win32::origin_of_address;

// The page's own document however the runtime spells its address; another file is not.
TEST(WebView2Document, TheSameDocumentInAnySpellingAndNoOther) {
    const std::wstring own = document_of(L"file:///C:/Program%20Files%20%28x86%29/%E5%8A%A9%E6%89%8B/ui/index.html");
    const struct {
        const wchar_t* address;
        bool same;
    } cases[] = {
        {L"file:///C:/Program%20Files%20(x86)/%E5%8A%A9%E6%89%8B/ui/index.html", true},
        {L"file:///c:/program%20files%20(x86)/%e5%8a%a9%e6%89%8b/ui/index.html#history", true},
        {L"file:///C:/Program Files (x86)/\u52a9\u624b/ui/index.html?tab=2", true},  // unescaped
        {L"file:///C:/Program%20Files%20(x86)/%E5%8A%A9/ui/index.html", false},
        {L"file:///C:/Program%20Files%20(x86)/%E5%8A%A9%E6%89%8B/ui/other.html", false},
        {L"file:///C:/Users/Public/Downloads/index.html", false},
        {L"about:blank", false},
    };
    for (const auto& c : cases) EXPECT_EQ(document_of(c.address) == own, c.same) << testing::PrintToString(c.address);
}

TEST(WebView2Origin, LocalPagesAreTheFileOriginAddressesTheirSchemeAndHostAndTheRestNoOne) {
    const struct {
        const char* address;
        const char* origin;
    } cases[] = {
        {"file:///C:/Program%20Files/wxassist/ui/index.html", "file://"},
        {"https://account.example.com/index/Index/wechatLogin?param=a|b", "https://account.example.com"},
        {"https://account.example.com:8443#x", "https://account.example.com:8443"},
        // A host that only begins like the trusted one is another origin.
        {"https://account.example.com.evil.test/", "https://account.example.com.evil.test"},
        // No one's origin, least of all our own page's.
        {"about:blank", ""},
        {"", ""},
        {"data:text/html,<p>x</p>", ""},
        {"javascript:alert(1)", ""},
        {"https:///nohost", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(origin_of_address(c.address), c.origin) << c.address;
}

TEST(WebView2Bridge, TheScriptOffersEveryMethodInTheTopFrameOnly) {
    const std::string script = platform::webview2_bridge_script({"get_dict", "moment_run", "名字\"</script>"});
    EXPECT_NE(script.find("\"get_dict\",\"moment_run\""), std::string::npos);
    // Method names reach the script as JSON with everything beyond ASCII escaped.
    EXPECT_NE(script.find("\\u540d\\u5b57\\\"</script>"), std::string::npos);
    EXPECT_NE(script.find("pywebviewready"), std::string::npos);
    EXPECT_NE(script.find("window.chrome.webview.postMessage"), std::string::npos);
    EXPECT_NE(script.find("if (window !== window.top"), std::string::npos);
}

TEST(WebView2Messages, OnlyCallsOfTheBridgeScriptsMakingAreRead) {
    std::string why;
    const auto call = platform::win32::parse_web_call(R"({"kind":"call","id":7,"method":"get_dict","args":[1,"二"]})", why);
    ASSERT_TRUE(call) << why;
    EXPECT_EQ(call->id, 7);
    EXPECT_EQ(call->method, "get_dict");
    EXPECT_EQ(call->args, platform::Json::parse(R"([1,"二"])"));
    EXPECT_EQ(platform::win32::parse_web_call(R"({"kind":"call","id":1,"method":"m"})", why)->args,
              platform::Json::array());

    const struct {
        std::string json;
        const char* says;
    } refused[] = {
        {"not json", "not JSON"},
        {"\"a string\"", "not a call"},
        {"[1,2]", "not a call"},
        {R"({"kind":5,"id":1,"method":"m"})", "not a call"},
        {R"({"kind":["call"],"id":1,"method":"m"})", "not a call"},
        {R"({"id":1,"method":"m"})", "not a call"},
        {R"({"kind":"call","id":"1","method":"m"})", "whole-number id"},
        {R"({"kind":"call","id":1.5,"method":"m"})", "whole-number id"},
        {R"({"kind":"call","id":1,"method":3})", "method name"},
        {R"({"kind":"call","id":1,"method":"m","args":{}})", "not a list"},
        {"{\"kind\":\"call\",\"id\":1,\"method\":\"m\",\"args\":[\"" + std::string(4 << 20, 'x') + "\"]}", "longer"},
        {"{\"kind\":\"call\",\"id\":1,\"method\":\"m\",\"args\":" + std::string(60000, '[') + std::string(60000, ']') + "}",
         "nested too deeply"},
    };
    for (const auto& c : refused) {
        why.clear();
        EXPECT_FALSE(platform::win32::parse_web_call(c.json, why)) << c.json.substr(0, 80);
        EXPECT_NE(why.find(c.says), std::string::npos) << c.json.substr(0, 80) << ": " << why;
    }
}

TEST(WebView2Toolkit, WithoutALoaderOrRuntimeItSaysWhatIsMissingAndWhereToGetIt) {
    platform::RealClock clock;
    try {
        platform::win32::WebView2Toolkit toolkit(clock);
        GTEST_SKIP() << "a WebView2 loader or runtime is there";
    } catch (const platform::win32::RuntimeUnavailable& failure) {
        EXPECT_TRUE(failure.nothing_installed());
        const std::string what = failure.what();
        EXPECT_NE(what.find("runtime is not installed (nor is WebView2Loader.dll beside main.exe)"), std::string::npos) << what;
        // No installer comes with a package that does not carry one: Microsoft's page.
        EXPECT_NE(what.find("download the Evergreen Bootstrapper from https://developer.microsoft.com/microsoft-edge/webview2/"),
                  std::string::npos)
            << what;
    }
}

TEST(WebView2Versions, ComparePartByPartAsNumbers) {
    const struct {
        const char* a;
        const char* b;
        int order;
    } cases[] = {
        {"120.0.2210.91", "120.0.2210.91", 0}, {"99.0.1150.55", "120.0.2210.91", -1},
        {"86.0.616.0", "86.0.600.1", 1},       {"86.0.616", "86.0.616.0", 0},
        {"86.0.616.1", "86.0.616", 1},         {"", "0.0.0.0", 0},
        {"121.0.2277.83 beta", "121.0.2277.83", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::win32::compare_versions(c.a, c.b), c.order) << c.a << " / " << c.b;
        EXPECT_EQ(platform::win32::compare_versions(c.b, c.a), -c.order) << c.b << " / " << c.a;
    }
}

TEST(WebView2Toolkit, RefusesAThreadOfTheMultithreadedApartment) {
    std::string message;
    std::thread([&] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        platform::RealClock clock;
        try {
            platform::win32::WebView2Toolkit toolkit(clock);
        } catch (const std::runtime_error& failure) {
            message = failure.what();
        }
        CoUninitialize();
    }).join();
    EXPECT_NE(message.find("not a single-threaded COM apartment"), std::string::npos) << message;
}

}  // namespace
