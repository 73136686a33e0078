// The control table's correction file: what it may correct, what it refuses and how,
// and the complete file written from the table.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/text.h"
#include "wechat/controls.h"
#include "wechat/controls_file.h"

using namespace wechat::controls;

namespace {

struct ControlsFile : ::testing::Test {
    void TearDown() override { reset_to_built_in(); }
};

bool all_built_in() {
    for (const auto* family : families) {
        const auto built = built_in(family->id);
        if (!std::equal(built.begin(), built.end(), entries(family->id).begin(), entries(family->id).end()))
            return false;
    }
    return true;
}

}  // namespace

TEST_F(ControlsFile, ACorrectionReplacesTheFieldsItGivesAndMarksTheEntry) {
    const auto lines = apply_corrections(R"({"3.x": {"moments_button": {"name": "朋友圈 ", "search_depth": 4}},
        "4.x": {"search_edit": {"name": null, "automation_id": "search"},
                "post_more": {"offset": {"corner": "bottom_right", "dx": -40, "dy": -12}}}})");
    EXPECT_TRUE(lines.empty()) << lines.front();
    const auto& moments = entry(FamilyId::WeChat3, "moments_button");
    EXPECT_EQ(moments.name, "朋友圈 ");
    EXPECT_EQ(moments.search_depth, 4);
    EXPECT_EQ(moments.type, platform::ControlType::Button);  // not given: as built in
    EXPECT_EQ(origin(FamilyId::WeChat3, "moments_button"), Origin::CorrectionFile);
    EXPECT_EQ(origin(FamilyId::WeChat3, "contacts_button"), Origin::BuiltIn);

    const auto& search = entry(FamilyId::Weixin4, "search_edit");
    EXPECT_EQ(search.name, std::nullopt);
    EXPECT_EQ(search.automation_id, "search");
    const auto& more = entry(FamilyId::Weixin4, "post_more");
    EXPECT_EQ(more.offset, (Offset{Corner::BottomRight, -40, -12}));
    EXPECT_EQ(more.anchor, "moments_post");  // not given: as built in

    // The next reading starts from the built-in table again.
    EXPECT_TRUE(apply_corrections("{}").empty());
    EXPECT_TRUE(all_built_in());
}

TEST_F(ControlsFile, WhatIsRefusedIsNamedAndLeavesTheBuiltInEntryWhole) {
    struct Case {
        const char* text;
        const char* line;
    };
    const Case cases[] = {
        {R"({"3.x": {"moments_button": {"name": "x", "search_depth": "deep"}}})",
         "controls.json: 3.x.moments_button.search_depth: expected a whole number from 0 to 1000; the built-in "
         "entry is kept"},
        {R"({"3.x": {"moments_button": {"name": "x", "colour": "red"}}})",
         "controls.json: 3.x.moments_button.colour: unknown field; the built-in entry is kept"},
        {R"({"3.x": {"moments_button": {"name": "x", "type": "Knob"}}})",
         "controls.json: 3.x.moments_button.type: expected one of \"Unknown\", \"Window\", \"Pane\", \"Button\", "
         "\"Text\", \"Edit\", \"List\", \"ListItem\", \"Group\", \"Image\", \"Document\", \"Menu\", \"MenuItem\", "
         "\"Custom\", \"ToolBar\"; the built-in entry is kept"},
        {R"({"3.x": {"moments_button": {"name": 7}}})",
         "controls.json: 3.x.moments_button.name: expected a text; the built-in entry is kept"},
        {R"({"3.x": {"moments_button": {"scope": "desk"}}})",
         "controls.json: 3.x.moments_button.scope: expected one of \"main\", \"contacts\", \"chat\", \"moments\", "
         "\"any_dialog\"; the built-in entry is kept"},
        {R"({"3.x": {"moments_button": {"anchor": "moments_list", "offset": {"corner": "middle", "dx": 1, "dy": 1}}}})",
         "controls.json: 3.x.moments_button.offset.corner: expected one of \"top_left\", \"top_right\", "
         "\"bottom_left\", \"bottom_right\"; the built-in entry is kept"},
        {R"({"3.x": {"moments_button": {"anchor": "moments_list", "offset": {"corner": "top_left", "dx": 1}}}})",
         "controls.json: 3.x.moments_button.offset.dy: expected a value (corner, dx and dy are all needed); the "
         "built-in entry is kept"},
        {R"({"3.x": {"moments_button": {"anchor": "no_such_key", "offset": {"corner": "top_left", "dx": 1, "dy": 1}}}})",
         "controls.json: 3.x.moments_button.anchor: expected another key of 3.x; the built-in entry is kept"},
        {R"({"3.x": {"moments_button": {"offset": {"corner": "top_left", "dx": 1, "dy": 1}}}})",
         "controls.json: 3.x.moments_button: an offset and its anchor go together; the built-in entry is kept"},
        // The tasks count a point from the element they hold (the post), and look up in
        // the tree what has no anchor built in: another anchor would go unused.
        {R"({"4.x": {"post_more": {"anchor": "moments_list"}}})",
         "controls.json: 4.x.post_more.anchor: expected \"moments_post\", the element the tasks count this point "
         "from; the built-in entry is kept"},
        {R"({"4.x": {"post_more": {"anchor": null, "offset": null}}})",
         "controls.json: 4.x.post_more.anchor: expected \"moments_post\", the element the tasks count this point "
         "from; the built-in entry is kept"},
        {R"({"3.x": {"moments_button": {"anchor": "moments_list", "offset": {"corner": "top_left", "dx": 1, "dy": 1}}}})",
         "controls.json: 3.x.moments_button.anchor: expected null: the tasks look this control up in the tree, not "
         "at an offset; the built-in entry is kept"},
        {R"({"3.x": {"moments_button": "朋友圈 "}})",
         "controls.json: 3.x.moments_button: expected an object of the entry's fields; the built-in entry is kept"},
        {R"({"3.x": {"moment_button": {"name": "x"}}})", "controls.json: 3.x.moment_button: unknown key; ignored"},
        {R"({"5.x": {"moments_button": {"name": "x"}}})",
         "controls.json: unknown family \"5.x\" (\"3.x\" or \"4.x\"); its entries are ignored"},
        {R"({"3.x": []})", "controls.json: 3.x: expected an object of entries by key; the built-in entries are used"},
        {R"([])", "controls.json: expected an object of families (\"3.x\", \"4.x\"); the built-in entries are used"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(apply_corrections(c.text), std::vector<std::string>{c.line});
        EXPECT_TRUE(all_built_in());
    }
}

TEST_F(ControlsFile, AMalformedFileIsOneLineAndTheBuiltInTable) {
    const auto lines = apply_corrections(R"({"3.x": {"moments_button": {"name": "朋友圈 "}})");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("controls.json: not valid JSON (", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("the built-in entries are used"), std::string::npos) << lines[0];
    EXPECT_TRUE(all_built_in());
}

// The parser quotes the bytes where it stopped; the log line shows them escaped, so that
// it stays UTF-8 text on one line.
TEST_F(ControlsFile, AParseErrorShowsTheFilesBytesEscaped) {
    const struct {
        const char* text;
        const char* shown;
    } cases[] = {
        {"{\"3.x\": {\"moments_button\": {\"name\": \"\xff\xfe\"}}}", "\\xff"},
        {"{\"3.x\": \xe6\x9c", "\\xe6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        const auto lines = apply_corrections(c.text);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(app::first_bad_utf8(lines[0]), std::nullopt) << lines[0];
        EXPECT_EQ(lines[0].find_first_of("\n\x01"), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(c.shown), std::string::npos) << lines[0];
        EXPECT_TRUE(all_built_in());
    }
}

TEST_F(ControlsFile, OneRefusedEntryLeavesTheOthersCorrected) {
    const auto lines = apply_corrections(
        R"({"3.x": {"contacts_button": {"name": "联系人"}, "moments_button": {"name": "x", "search_depth": -1}}})");
    EXPECT_EQ(lines.size(), 1u);
    EXPECT_EQ(entry(FamilyId::WeChat3, "contacts_button").name, "联系人");
    EXPECT_EQ(entry(FamilyId::WeChat3, "moments_button").name, "朋友圈");
}

TEST_F(ControlsFile, TheWrittenFileGivesEveryEntryAndChangesNothingWhenRead) {
    const std::string written = correction_file_text();
    const auto document = nlohmann::json::parse(written);
    for (const auto* family : families) {
        ASSERT_TRUE(document.contains(family->label));
        EXPECT_EQ(document[family->label].size(), built_in(family->id).size());
        for (const auto& [key, fields] : document[family->label].items()) {
            EXPECT_FALSE(fields["about"].get<std::string>().empty()) << key;
            // Every field, a complete entry: its one way's fields flat, or its alternatives;
            // an entry found by its looks with its area and looks besides.
            const size_t by_looks = fields.contains("looks") ? 2 : 0;
            EXPECT_EQ(fields.contains("area"), fields.contains("looks")) << key;
            if (fields.contains("alternatives")) {
                EXPECT_EQ(fields.size(), 5u + by_looks) << key;
                for (const auto& way : fields["alternatives"])
                    for (const char* field : {"type", "name", "class", "automation_id", "search_depth", "evidence"})
                        EXPECT_TRUE(way.contains(field)) << key << " " << field;
            } else {
                EXPECT_EQ(fields.size(), 13u + by_looks) << key;
            }
        }
    }
    EXPECT_TRUE(apply_corrections(written).empty());
    EXPECT_TRUE(all_built_in());
    EXPECT_EQ(correction_file_text(), written);
}

// The alternatives: the file gives an entry's whole list anew (adding one, or a
// language), each marked as the file's; the lookup fields beside a list are refused.
TEST_F(ControlsFile, AlternativesGiveTheWholeListAndAddALanguage) {
    const auto lines = apply_corrections(R"({"4.x": {"contacts_tab": {"alternatives": [
        {"type": "Button", "name": "Kontakte", "language": "en"},
        {"type": "Button", "name": "通讯录", "language": "zh-CN", "evidence": "calibrated"},
        {"type": "Button", "name": "通訊錄", "from_version": "4.1", "below_version": "4.2"}]}}})");
    ASSERT_TRUE(lines.empty()) << lines.front();
    const auto ways = alternatives(entry(FamilyId::Weixin4, "contacts_tab"));
    ASSERT_EQ(ways.size(), 3u);
    EXPECT_EQ(ways[0].name, "Kontakte");
    EXPECT_EQ(ways[0].evidence, Evidence::Corrected);
    EXPECT_EQ(ways[1].evidence, Evidence::Calibrated);
    EXPECT_EQ(ways[2].from_version, "4.1");
    EXPECT_EQ(ways[2].below_version, "4.2");
    EXPECT_EQ(origin(FamilyId::Weixin4, "contacts_tab"), Origin::CorrectionFile);

    // Written out and read back, the list stays as it is.
    const std::string written = correction_file_text();
    EXPECT_TRUE(apply_corrections(written).empty());
    EXPECT_EQ(alternatives(entry(FamilyId::Weixin4, "contacts_tab")), ways);
}

TEST_F(ControlsFile, AlternativesThatCannotBeAreRefusedWithTheEntryKept) {
    const struct {
        const char* entry;
        const char* says;
    } cases[] = {
        {R"({"name": "Contacts", "alternatives": [{"name": "Contacts"}]})", "either as alternatives or as fields"},
        {R"({"alternatives": []})", "a list of one or more alternatives"},
        {R"({"alternatives": [{"name": "Contacts", "language": "de"}]})", "4.x.contacts_tab.alternatives[0].language"},
        {R"({"alternatives": [{"name": "Contacts", "scope": "main"}]})", "alternatives[0].scope: unknown field"},
        {R"({"alternatives": [{"evidence": "heard"}]})", "alternatives[0].evidence"},
    };
    for (const auto& each : cases) {
        const auto lines = apply_corrections(std::string(R"({"4.x": {"contacts_tab": )") + each.entry + "}}");
        ASSERT_EQ(lines.size(), 1u) << each.entry;
        EXPECT_NE(lines.front().find(each.says), std::string::npos) << lines.front();
        EXPECT_TRUE(all_built_in()) << each.entry;
    }
}

// Calibration writes where a control drawn out of the tree is looked for and how it
// looks: the fields given change the built-in looks, and what cannot be is refused.
TEST_F(ControlsFile, TheLooksAndAreaOfAControlFoundOnTheScreenAreCorrected) {
    const auto lines = apply_corrections(R"({"4.x": {"post_more": {
        "looks": {"colour": "#5b6b8c", "width": 26},
        "area": {"from": {"corner": "top_right", "dx": -80, "dy": 0}, "to": {"corner": "bottom_right", "dx": 0, "dy": 0}}}}})");
    EXPECT_TRUE(lines.empty()) << lines.front();
    const auto& more = entry(FamilyId::Weixin4, "post_more");
    const auto& built = built_in(FamilyId::Weixin4);
    const auto built_more = std::find_if(built.begin(), built.end(), [](const auto& e) { return e.key == "post_more"; });
    ASSERT_NE(built_more, built.end());
    EXPECT_EQ(more.looks, (Looks{0x5B6B8C, built_more->looks->tolerance, 26, built_more->looks->height}));
    EXPECT_EQ(more.area, (Area{{Corner::TopRight, -80, 0}, {Corner::BottomRight, 0, 0}}));
    EXPECT_NE(correction_file_text().find(R"("colour": "#5B6B8C")"), std::string::npos);

    struct Case {
        const char* text;
        const char* line;
    };
    const Case refused[] = {
        {R"({"4.x": {"post_more": {"looks": {"colour": "blue"}}}})",
         "controls.json: 4.x.post_more.looks.colour: expected a colour as \"#RRGGBB\"; the built-in entry is kept"},
        {R"({"4.x": {"post_more": {"looks": {"width": 0}}}})",
         "controls.json: 4.x.post_more.looks.width: expected a whole number from 1 to 1000; the built-in entry is kept"},
        {R"({"4.x": {"post_more": {"area": {"from": {"corner": "top_right", "dx": 0, "dy": 0}}}}})",
         "controls.json: 4.x.post_more.area.to: expected an offset (from and to are both needed); the built-in entry "
         "is kept"},
        {R"({"4.x": {"post_more": {"looks": null}}})",
         "controls.json: 4.x.post_more: an area and looks go together, with an anchor and an offset; the built-in "
         "entry is kept"},
        {R"({"4.x": {"search_edit": {"looks": {"width": 3, "height": 3}}}})",
         "controls.json: 4.x.search_edit.looks.colour: expected a colour (the entry has no looks to start from); the "
         "built-in entry is kept"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(apply_corrections(c.text), std::vector<std::string>{c.line});
        EXPECT_TRUE(all_built_in());
    }
}
