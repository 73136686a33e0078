#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "store/list_literal.h"

namespace {

using platform::Json;
namespace literal = store::list_literal;

struct WriteCase {
    Json value;
    std::string text;
};

// Python's repr of the same value is the expected text in every row.
const std::vector<WriteCase>& write_cases() {
    static const std::vector<WriteCase> cases = {
        {Json::array(), "[]"},
        {Json{"a", "b"}, "['a', 'b']"},
        {Json{""}, "['']"},
        {Json{"it's"}, "[\"it's\"]"},
        {Json{"say \"hi\""}, "['say \"hi\"']"},
        {Json{"both ' and \""}, "['both \\' and \"']"},
        {Json{"back\\slash"}, "['back\\\\slash']"},
        {Json{"tab\there\nline\rreturn"}, "['tab\\there\\nline\\rreturn']"},
        {Json{std::string("\x00\x01\x1f\x7f", 4)}, "['\\x00\\x01\\x1f\\x7f']"},
        {Json{"\u0085"}, "['\\x85']"},            // a C1 control
        {Json{"\u00a0"}, "['\\xa0']"},            // no-break space (Zs)
        {Json{"\u00ad"}, "['\\xad']"},            // soft hyphen (Cf)
        {Json{"\u200b\u200d\ufeff"}, "['\\u200b\\u200d\\ufeff']"},  // format characters
        {Json{"\u2028\u2029"}, "['\\u2028\\u2029']"},                // line and paragraph separators
        {Json{"\u3000"}, "['\\u3000']"},          // ideographic space (Zs)
        {Json{"\ue000"}, "['\\ue000']"},          // private use
        {Json{"\u0378"}, "['\\u0378']"},          // unassigned
        {Json{"\U000e0001"}, "['\\U000e0001']"},  // language tag (Cf)
        {Json{"\U000f0000"}, "['\\U000f0000']"},  // supplementary private use
        {Json{"a b"}, "['a b']"},
        {Json{"你好，世界"}, "['你好，世界']"},
        {Json{"😀👍🏽"}, "['😀👍🏽']"},
        {Json{"café ñ"}, "['café ñ']"},
        {Json{1, -2, 0}, "[1, -2, 0]"},
        {Json{std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::uint64_t>::max()},
         "[-9223372036854775808, 18446744073709551615]"},
        {Json{1.0, 1.5, -0.5, 0.1, 100.0, 0.0, -0.0}, "[1.0, 1.5, -0.5, 0.1, 100.0, 0.0, -0.0]"},
        {Json{0.0001, 0.00015, 1e-05, 1.2345e-07, 5e-324}, "[0.0001, 0.00015, 1e-05, 1.2345e-07, 5e-324]"},
        {Json{1e15, 9999999999999998.0, 1e16, 1.5e16, 1e22, 1e100},
         "[1000000000000000.0, 9999999999999998.0, 1e+16, 1.5e+16, 1e+22, 1e+100]"},
        {Json{123456789.123, 1.7976931348623157e308, 1.0 / 3}, "[123456789.123, 1.7976931348623157e+308, 0.3333333333333333]"},
        {Json{true, false, nullptr}, "[True, False, None]"},
        {Json{Json{1, Json{2}}, Json::array()}, "[[1, [2]], []]"},
        {Json::array({Json{{"k", "v"}, {"n", Json{1}}}}), "[{'k': 'v', 'n': [1]}]"},
        {Json::object(), "{}"},
        {Json{{"it's", Json::object()}, {"b", nullptr}}, "{\"it's\": {}, 'b': None}"},
        {Json("plain"), "'plain'"},
        {Json(7), "7"},
    };
    return cases;
}

TEST(ListLiteralWrite, WritesPythonsNotation) {
    for (const auto& c : write_cases()) EXPECT_EQ(literal::write(c.value), c.text) << c.value.dump();
}

TEST(ListLiteralWrite, TextFormLeavesTextAsItIs) {
    const std::vector<WriteCase> cases = {
        {Json("plain"), "plain"},     {Json(""), ""},          {Json("it's [1]"), "it's [1]"},
        {Json(5), "5"},               {Json(-3), "-3"},        {Json(1.5), "1.5"},
        {Json(2.0), "2.0"},           {Json(1e-7), "1e-07"},   {Json(true), "True"},
        {Json(false), "False"},       {Json(nullptr), "None"}, {Json{1, "a"}, "[1, 'a']"},
        {Json{{"a", 1}}, "{'a': 1}"},
    };
    for (const auto& c : cases) EXPECT_EQ(literal::text_form(c.value), c.text) << c.value.dump();
}

TEST(ListLiteralWrite, RefusesWhatHasNoTextForm) {
    EXPECT_THROW(literal::write(Json{std::string("\xff\xfe")}), std::invalid_argument);
    EXPECT_THROW(literal::write(Json{std::string("\xed\xa0\x80")}), std::invalid_argument);  // a surrogate
    EXPECT_THROW(literal::write(Json{std::numeric_limits<double>::quiet_NaN()}), std::invalid_argument);
    EXPECT_THROW(literal::write(Json{std::numeric_limits<double>::infinity()}), std::invalid_argument);
    Json deep = Json::array();
    for (int i = 0; i < literal::max_depth; ++i) deep = Json::array({deep});
    EXPECT_THROW(literal::write(deep), std::invalid_argument);
}

TEST(ListLiteralRead, ReadsBackEveryListTheWriterMakes) {
    for (const auto& c : write_cases()) {
        if (!c.value.is_array()) continue;
        const auto read = literal::read(c.text);
        ASSERT_TRUE(read.has_value()) << c.text;
        EXPECT_EQ(*read, c.value) << c.text;
        EXPECT_EQ(literal::write(*read), c.text);
    }
}

TEST(ListLiteralRead, AcceptsThePythonFormsAPersonMightType) {
    const std::vector<std::pair<std::string, Json>> cases = {
        {"[\"a\", 'b']", Json{"a", "b"}},
        {"[1, 2,]", Json{1, 2}},
        {"[\n  1,\n\t2\r\n]", Json{1, 2}},
        {"  [1]  \r\n", Json{1}},
        {"[ ]", Json::array()},
        {"['\\x41\\u00e9\\U0001F600']", Json{"Aé😀"}},
        {"['\\101\\0']", Json{std::string("A\0", 2)}},
        {"['\\a\\b\\f\\v']", Json{"\a\b\f\v"}},
        {"['a\\d']", Json{"a\\d"}},  // an unknown escape keeps its backslash
        {"['\\'', \"\\\"\", \"'\", '\"']", Json{"'", "\"", "'", "\""}},
        {"['one \\\ntwo']", Json{"one two"}},
        {"[{'a': [1, {'b': None}]}, {}]", Json{Json{{"a", Json{1, Json{{"b", nullptr}}}}}, Json::object()}},
        {"[{'a': 1, 'a': 2,}]", Json{Json{{"a", 2}}}},
        {"[1_000, .5, 5., 1E3, 2e-3, -1, +2, - 3, -0, 00]", Json{1000, 0.5, 5.0, 1000.0, 0.002, -1, 2, -3, 0, 0}},
        {"[True,False,None]", Json{true, false, nullptr}},
        {"[9223372036854775807, -9223372036854775808, 18446744073709551615]",
         Json{std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min(),
              std::numeric_limits<std::uint64_t>::max()}},
        {"['你好', '😀']", Json{"你好", "😀"}},
    };
    for (const auto& [text, expected] : cases) {
        const auto read = literal::read(text);
        ASSERT_TRUE(read.has_value()) << text;
        EXPECT_EQ(*read, expected) << text;
    }
}

TEST(ListLiteralRead, RefusesWhatIsNotOneWellFormedList) {
    const std::vector<std::string> cases = {
        "", " ", "[", "]", "[1", "[1,,2]", "[,]", "[1] x", "x [1]", "[1]]", "[1][2]",
        "(1, 2)", "{'a': 1}", "'[1]'", "1", "None",
        "[true]", "[null]", "[nan]", "[inf]", "[Truth]", "[None1]",
        "[1e999]", "[01]", "[0x10]", "[1j]", "[1 2]", "[1.2.3]", "[1__0]", "[1_]", "[1e]", "[.]", "[-]",
        "[--1]", "[-'a']", "[99999999999999999999]", "[-9223372036854775809]",
        "['a' 'b']", "['unterminated]", "['line\nbreak']", "['cr\rbreak']", "[\"mixed']",
        "['\\x4']", "['\\xzz']", "['\\u12']", "['\\ud800']", "['\\U00110000']", "['\\N{DASH}']", "['\\",
        "[std::string]", "[b'x']", "[u'x']", "[{1: 2}]", "[{'a'}]", "[{'a' 1}]", "[{'a': }]", "[{,}]",
        std::string("[\"\xff\"]"), std::string("['\xe4\xbd']"), std::string("[1\0]", 4),
    };
    for (const auto& text : cases) EXPECT_FALSE(literal::read(text).has_value()) << text;
}

TEST(ListLiteralRead, NestingIsBounded) {
    const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_TRUE(literal::read(nested(literal::max_depth)).has_value());
    EXPECT_FALSE(literal::read(nested(literal::max_depth + 1)).has_value());
    EXPECT_FALSE(literal::read(std::string(1'000'000, '[')).has_value());
    EXPECT_FALSE(literal::read("[" + std::string(100'000, '{')).has_value());
}

TEST(ListLiteralRead, ConvertsOnlyTextsThatAreLists) {
    EXPECT_EQ(literal::convert_to_list_if_needed(Json("[1, 'a']")), (Json{1, "a"}));
    EXPECT_EQ(literal::convert_to_list_if_needed(Json("[1, 'a'")), Json("[1, 'a'"));
    EXPECT_EQ(literal::convert_to_list_if_needed(Json("{'a': 1}")), Json("{'a': 1}"));
    EXPECT_EQ(literal::convert_to_list_if_needed(Json("hello")), Json("hello"));
    EXPECT_EQ(literal::convert_to_list_if_needed(Json(5)), Json(5));
    EXPECT_EQ(literal::convert_to_list_if_needed(Json(nullptr)), Json(nullptr));
}

}  // namespace
