// The control table's alternatives: which hold for a WeChat's version and UI language,
// the order they are tried in, and the language told from a navigation bar's Names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wechat/controls.h"

using namespace wechat::controls;

namespace {

struct ControlAlternatives : ::testing::Test {
    void TearDown() override {
        reset_to_built_in();
        set_current_variant({});
    }
};

}  // namespace

TEST_F(ControlAlternatives, VersionsCompareByTheirNumbersPartByPart) {
    const struct {
        const char* a;
        const char* b;
        int order;
    } cases[] = {
        {"4.1.10", "4.1.9", 1},   {"4.1", "4.1.0.0", 0},  {"4.1", "4.1.0.21", -1},  {"4.1.0.21", "4.1", 1}, {"4.0.3", "4.1", -1},
        {"4.1.10.53", "4.1.10", 1}, {"4.10", "4.9.99", 1}, {"4.1.8 beta", "4.1.8", 0},
    };
    for (const auto& each : cases) {
        const int order = compare_versions(each.a, each.b);
        EXPECT_EQ((order > 0) - (order < 0), each.order) << each.a << " vs " << each.b;
    }
}

// The chat input as reported: an Edit named after the contact on 4.0.x, the AutomationId
// from 4.1, the class as a second key only from 4.1.10.
TEST_F(ControlAlternatives, TheChatInputsAlternativesHoldByVersion) {
    const auto& input = entry(FamilyId::Weixin4, "chat_input_field");
    const struct {
        const char* version;
        std::vector<size_t> places;  // of the alternatives that hold, in order
    } cases[] = {
        {"4.0.3.22", {2}}, {"4.1", {0}}, {"4.1.8.29", {0}}, {"4.1.10", {0, 1}}, {"4.1.12.7", {0, 1}}, {"", {0, 1, 2}},
    };
    for (const auto& each : cases) {
        std::vector<size_t> places;
        for (const auto& [place, way] : alternatives_for(input, {each.version, "en"})) places.push_back(place);
        EXPECT_EQ(places, each.places) << each.version;
    }
    const auto edit = alternatives(input).at(2);
    EXPECT_EQ(for_chat(edit, "毕总").name, "毕总");
    EXPECT_EQ(for_chat(alternatives(input).at(0), "毕总").name, std::nullopt);
}

TEST_F(ControlAlternatives, ALanguageMarkedAlternativeHoldsOnlyInItsLanguage) {
    const auto& tab = entry(FamilyId::Weixin4, "contacts_tab");
    for (const char* language : languages) {
        const auto holding = alternatives_for(tab, {"4.1.8", language});
        ASSERT_EQ(holding.size(), 1u) << language;
        EXPECT_EQ(holding.front().second.language, language);
    }
    EXPECT_EQ(alternatives_for(tab, {"4.1.8", ""}).size(), 3u);  // not known: every one is tried
}

TEST_F(ControlAlternatives, TheLanguageIsToldFromTheNavigationBarsNames) {
    const struct {
        std::vector<std::string> names;
        const char* language;
    } cases[] = {
        {{"微信", "通讯录", "收藏"}, "zh-CN"},
        {{"Chats", "Contacts", "Favorites"}, "en"},
        {{"微信", "通訊錄", "收藏"}, "zh-TW"},
        {{"Chats", "Kontakte"}, ""},
        {{}, ""},
    };
    for (const auto& each : cases)
        EXPECT_EQ(language_of_names(FamilyId::Weixin4, each.names), each.language) << each.language;
}

// Every name the built-in 4.x table gives in one language it gives in the other two,
// and says of each how sure it is.
TEST_F(ControlAlternatives, ANamedLanguageEntryNamesTheControlInAllThreeLanguages) {
    for (const auto& each : built_in(FamilyId::Weixin4)) {
        std::vector<std::string> marked;
        for (const auto& way : alternatives(each))
            if (way.language) marked.push_back(*way.language);
        if (marked.empty()) continue;
        for (const char* language : languages)
            EXPECT_NE(std::find(marked.begin(), marked.end(), language), marked.end()) << each.key << " " << language;
    }
}
