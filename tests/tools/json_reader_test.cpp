// Strings as the results file quotes them: valid JSON for any bytes, read
// back by the tool's own reader as the same bytes.

#include "tools/json_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
    const char* what;
    std::string text, quoted;
};

const Case cases[] = {
    {"plain", "runs.json", "\"runs.json\""},
    {"quote, backslash, controls", "a\"b\\c\n\x1b", "\"a\\\"b\\\\c\\u000a\\u001b\""},
    {"UTF-8 kept", "\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80", "\"\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80\""},
    // A Latin-1 file name: its bytes as Python names them.
    {"a byte that is no UTF-8", "caf\xe9.json", "\"caf\\udce9.json\""},
    {"a cut sequence", "a\xe2\x82", "\"a\\udce2\\udc82\""},
    {"overlong and surrogate forms", "\xc0\xaf\xed\xa0\x80", "\"\\udcc0\\udcaf\\udced\\udca0\\udc80\""},
    {"beyond Unicode", "\xf4\x90\x80\x80\xff", "\"\\udcf4\\udc90\\udc80\\udc80\\udcff\""},
    {"NUL", std::string("a\0b", 3), "\"a\\u0000b\""},
};

TEST(JsonReader, QuotedAndReadBack) {
    for (const Case& c : cases) {
        EXPECT_EQ(json_quoted(c.text), c.quoted) << c.what;
        JsonValue value;
        std::string error;
        ASSERT_TRUE(parse_json(json_quoted(c.text), &value, &error)) << c.what << ": " << error;
        EXPECT_EQ(value.kind, json_string) << c.what;
        EXPECT_EQ(value.text, c.text) << c.what;
    }
}

// Only the surrogates that stand for a byte are read alone.
TEST(JsonReader, LoneSurrogates) {
    const struct {
        const char* json;
        bool read;
    } cases[] = {{"\"\\udc80\"", true},  {"\"\\udcff\"", true},  {"\"\\udc7f\"", false},
                 {"\"\\udd00\"", false}, {"\"\\ud800\"", false}, {"\"\\ud83d\\ude00\"", true}};
    for (const auto& c : cases) {
        JsonValue value;
        std::string error;
        EXPECT_EQ(parse_json(c.json, &value, &error), c.read) << c.json;
    }
}

}  // namespace
