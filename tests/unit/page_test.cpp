#include <gtest/gtest.h>

#include <regex>

#include "app/common.h"
#include "app/frm_loading.h"
#include "core/g.h"
#include "core/root.h"
#include "platform/headless/toolkit.h"
#include "platform/services.h"
#include "support/harness.h"
#include "support/temp_folder.h"

using testing_support::read_file;
using testing_support::TempFolder;
using testing_support::write_file;

namespace {

struct Fragments {
    std::string index, cover, self, common;
};

void write_fragments(const std::filesystem::path& root, const Fragments& f) {
    write_file(root / "ui" / "h_index.html", f.index);
    write_file(root / "ui" / "h_cover.html", f.cover);
    write_file(root / "ui" / "h_self.html", f.self);
    write_file(root / "ui" / "h_common.html", f.common);
}

std::string assemble(const std::filesystem::path& root) {
    app::g().root_path = root;
    app::load_html();
    return read_file(root / "ui" / "index.html");
}

class PageAssembly : public ::testing::Test {
protected:
    void SetUp() override { app::reset_globals(); }
    void TearDown() override { app::reset_globals(); }
    TempFolder root{"wxpage"};
};

TEST_F(PageAssembly, ReplacesInOrderEachStepOnTheTextSoFar) {
    write_fragments(root.path(), {"[<cover/>|<self/>|<self/>|<common/>]", "C<common/>", "S", "M<cover/>"});
    // <common/> inside the cover fragment is filled in later; <cover/> inside the common
    // fragment comes too late and stays.
    EXPECT_EQ(assemble(root.path()), "[CM<cover/>|S|S|M<cover/>]");
}

TEST_F(PageAssembly, StampsAreEqualWithinAndDifferAcrossAssemblies) {
    write_fragments(root.path(), {"a__file_version__<cover/>", "b__file_version__", "", ""});
    const std::regex form(R"(a(\d+\.\d+)b(\d+\.\d+))");
    std::smatch first, second;
    const auto page1 = assemble(root.path());
    const auto page2 = assemble(root.path());
    ASSERT_TRUE(std::regex_match(page1, first, form)) << page1;
    ASSERT_TRUE(std::regex_match(page2, second, form)) << page2;
    EXPECT_EQ(first[1], first[2]);
    EXPECT_NE(first[1], second[1]);
    const double now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    EXPECT_NEAR(std::stod(first[1]), now, 60);
}

TEST_F(PageAssembly, TheTitleBarsTooltipShowsTheProgramsVersion) {
    write_fragments(root.path(), {"<cover/>", "<header title=\"微信助手 __program_version__\">", "", ""});
    EXPECT_EQ(assemble(root.path()), std::string("<header title=\"微信助手 ") + WX_VERSION + "\">");
    // The shipped title bar carries it.
    EXPECT_NE(read_file(std::filesystem::path(WX_SOURCE_DIR) / "ui" / "h_cover.html")
                  .find("id=\"titlebar\" title=\"微信助手 __program_version__\""),
              std::string::npos);
}

TEST_F(PageAssembly, AMissingFragmentFailsAndLeavesThePageAlone) {
    write_fragments(root.path(), {"<cover/>", "c", "s", "m"});
    write_file(root / "ui" / "index.html", "old page");
    std::filesystem::remove(root / "ui" / "h_common.html");
    app::g().root_path = root.path();
    EXPECT_THROW(app::load_html(), std::runtime_error);
    EXPECT_EQ(read_file(root / "ui" / "index.html"), "old page");
}

TEST_F(PageAssembly, AnUnusedFragmentMustStillExist) {
    write_fragments(root.path(), {"no placeholders", "c", "s", "m"});
    EXPECT_EQ(assemble(root.path()), "no placeholders");
    std::filesystem::remove(root / "ui" / "h_self.html");
    EXPECT_THROW(app::load_html(), std::runtime_error);
}

TEST_F(PageAssembly, TestEnvironmentAssemblesAgainEveryTime) {
    write_fragments(root.path(), {"<cover/>", "first", "", ""});
    EXPECT_EQ(assemble(root.path()), "first");
    write_file(root / "ui" / "h_cover.html", "second");
    EXPECT_EQ(assemble(root.path()), "second");
}

TEST(PageAssemblyProduction, KeepsAnExistingPageWithoutReadingFragments) {
    app::reset_globals();
    TempFolder root{"wx-Quenmark"};
    write_fragments(root.path(), {"<cover/>", "fresh", "", ""});
    EXPECT_EQ(assemble(root.path()), "fresh");  // missing: assembled
    for (const char* name : {"h_index.html", "h_cover.html", "h_self.html", "h_common.html"})
        std::filesystem::remove(root / "ui" / name);
    EXPECT_NO_THROW(app::load_html());
    EXPECT_EQ(read_file(root / "ui" / "index.html"), "fresh");
    app::reset_globals();
}

TEST(PageAssemblyEnvironment, QuenmarkCountsOnlyInItsOwnLetterCase) {
    app::reset_globals();
    for (const auto& [path, env] : std::vector<std::pair<std::string, std::string>>{
             {"/opt/Quenmark/app", "production"},
             {"/opt/appQuenmark", "production"},
             {"/opt/quenmark/app", "test"},
             {"/opt/QUENMARK", "test"},
             {"/opt/app", "test"}}) {
        app::g().root_path = path;
        EXPECT_EQ(app::test_env(), env) << path;
    }
    app::reset_globals();
}

TEST(VersionStamp, ShortestRoundTripWithADigitAfterThePoint) {
    for (const auto& [value, text] : std::vector<std::pair<double, std::string>>{
             {1700000000.0, "1700000000.0"},
             {1700000000.5, "1700000000.5"},
             {1700000000.123456, "1700000000.123456"},
             {0.1, "0.1"},
             {1e20, "100000000000000000000.0"}}) {
        EXPECT_EQ(app::version_stamp(value), text);
        EXPECT_EQ(std::stod(app::version_stamp(value)), value);
    }
}

TEST(SplashPage, CarriesTheNumbersAndColours) {
    const std::string page = app::frm_loading::html_str();
    for (const char* part :
         {"<html lang=\"zh\">", "<meta charset=\"UTF-8\">",
          "content=\"width=device-width, initial-scale=1.0\"", "<title>加载中</title>",
          "background-color: #F5F5F5;", "margin: 0;", "font-family: \"Segoe UI\", sans-serif;",
          "height: 100vh;", "justify-content: center;", "align-items: center;", "width: 50%;",
          "height: 1px;", "background-color: #e0e0e0;", "border-radius: 5px;", "overflow: hidden;",
          "margin-bottom: 10px;", "background-color: #5ecc91;", "animation: fill 4s infinite;",
          "from { width: 0; }", "to { width: 100%; }", "font-size: 12px;", "color: #333;", "启动中"})
        EXPECT_NE(page.find(part), std::string::npos) << part;
}

TEST(SplashPage, ShowsTheProductsNameAsText) {
    app::reset_globals();
    app::g().config_ini["title"] = "微信助手 <b>&\"";
    const std::string page = app::frm_loading::html_str();
    EXPECT_NE(page.find("<div class=\"name\">微信助手 &lt;b&gt;&amp;&quot;</div>"), std::string::npos) << page;
    app::reset_globals();
}

TEST(SplashWindow, CoversTheMainWindowAndClosesAfterFiveSeconds) {
    testing_support::Harness harness;
    auto& clock = harness.clock();
    // Takes part in virtual time before the timer starts: otherwise the timer may be the
    // only thread taking part, and time would jump to its five seconds at once.
    platform::ClockParticipant self(clock);
    auto splash = std::dynamic_pointer_cast<platform::headless::HeadlessWindow>(
        app::frm_loading::start_loading_window());
    const auto& setup = splash->setup();
    EXPECT_EQ(setup.title, "加载过程");
    EXPECT_EQ(setup.content_kind, platform::WindowSpec::Content::Html);
    EXPECT_EQ(setup.content, app::frm_loading::html_str());
    EXPECT_EQ(setup.width, 720);
    EXPECT_EQ(setup.height, 840);
    EXPECT_TRUE(setup.frameless);
    EXPECT_FALSE(setup.easy_drag);
    EXPECT_FALSE(setup.resizable);
    EXPECT_EQ(setup.bridge, nullptr);

    const double started = clock.now();
    clock.sleep_until(started + 4.9);
    EXPECT_FALSE(splash->is_closed());
    clock.sleep_until(started + 5.0);
    clock.sleep_until(started + 5.1);
    EXPECT_TRUE(splash->is_closed());
    EXPECT_FALSE(app::g().frm_main->is_closed());
}

}  // namespace
