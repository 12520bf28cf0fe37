// The strict JSON reader of the results files: what the grammar accepts and
// refuses, what an accepted text reads as, and the writers' text read back.

#include "tools/repeat/json_reader.h"

#include <gtest/gtest.h>

#include <float.h>
#include <math.h>

#include <string>
#include <vector>

namespace {

// n arrays, one inside the other, around inner.
std::string nested(int n, const std::string& inner) {
    // The count constructor repeats one character, so nested(2, "1") is "[[1]]". n must not be
    // negative: the cast would turn it into an enormous length. With an empty inner, the innermost
    // array is itself the deepest value, so nested(33, "") reaches depth 32 while nested(33, "1")
    // puts its 1 at depth 33.
    return std::string(static_cast<size_t>(n), '[') + inner + std::string(static_cast<size_t>(n), ']');
}

// One input and the verdict expected of it; the name serves only to mark the row in a failure's
// trace.
struct GrammarRow {
    const char* name;
    // A std::string and not a pointer, because some rows hold a NUL byte: built with an explicit
    // length, "1\0" keeps both of its bytes, where a plain literal would end at the NUL and test
    // "1" instead.
    std::string text;
    const char* refused_because;  // nullptr: accepted
};

// The expected reasons follow from where the reader gives up. A character that opens no other kind
// of value is tried as a number, so "True" lacks digits while "tru" is a word gone wrong. A 0 is a
// complete number, so in "01" the 1 is left over: text after the value at the top, but a missing
// comma or bracket inside an array.
const GrammarRow grammar_rows[] = {
    // Whitespace is space, tab, CR and LF around any token, and nothing else.
    {"blanks around everything", " \t\r\n[ 1 ,\n\"a\" , { \"k\" : null } ]\r\n\t ", nullptr},
    {"empty input", "", "unexpected end"},
    {"blanks only", " \n\t", "unexpected end"},
    {"form feed is no blank", "\f1", "a number needs digits"},
    {"no-break space is no blank",
     "\xC2\xA0"
     "1",
     "a number needs digits"},
    // One value, nothing after it.
    {"two values", "1 2", "text after the value"},
    {"garbage after an object", "{} x", "text after the value"},
    {"bracket left over", "[]]", "text after the value"},
    {"NUL after the value", std::string("1\0", 2), "text after the value"},
    // Bare words: exactly true, false and null.
    {"true", "true", nullptr},
    {"false", "false", nullptr},
    {"null", "null", nullptr},
    {"word cut short", "tru", "unexpected text"},
    {"capitalised word", "True", "a number needs digits"},
    {"word run on", "nullx", "text after the value"},
    {"unknown word", "undefined", "a number needs digits"},
    {"NaN", "NaN", "a number needs digits"},
    {"Infinity", "-Infinity", "a number needs digits"},
    // Numbers.
    {"zero", "0", nullptr},
    {"negative zero", "-0", nullptr},
    {"fraction and exponent", "-12.5e+3", nullptr},
    {"capital exponent", "1E5", nullptr},
    {"zero with fraction", "0.25", nullptr},
    {"leading zero", "01", "text after the value"},
    {"negative leading zero", "-01", "text after the value"},
    {"double zero", "00", "text after the value"},
    {"leading zero in an array", "[007]", "expected ',' or ']'"},
    {"plus sign", "+1", "a number needs digits"},
    {"minus alone", "-", "a number needs digits"},
    {"point without digits", "1.", "a number needs digits after its point"},
    {"point first", ".5", "a number needs digits"},
    {"exponent without digits", "1e", "a number needs digits in its exponent"},
    {"exponent sign only", "1e-", "a number needs digits in its exponent"},
    {"hexadecimal", "0x10", "text after the value"},
    {"largest double", "1.7976931348623157e308", nullptr},
    {"beyond the largest double", "1.8e308", "beyond the range of a double"},
    {"huge exponent", "1e400", "beyond the range of a double"},
    {"huge negative", "-1e400", "beyond the range of a double"},
    {"underflow reads as zero", "1e-400", nullptr},
    // Strings and their escapes.
    {"every short escape", "\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"", nullptr},
    {"unknown escape", "\"\\x41\"", "unknown escape"},
    {"quote escape of another language", "\"\\'\"", "unknown escape"},
    {"backslash before a raw NUL", std::string("\"\\\0\"", 4), "unknown escape"},
    {"escaped NUL", "\"\\u0000\"", nullptr},
    {"short \\u", "\"\\u12\"", "four hexadecimal digits"},
    {"\\u with a non-hex digit", "\"\\u12G4\"", "four hexadecimal digits"},
    {"surrogate pair", "\"\\uD83D\\uDE00\"", nullptr},
    {"lone low surrogate", "\"\\uDE00\"", "a lone low surrogate"},
    {"lone high surrogate", "\"\\uD83D\"", "a high surrogate without its low one"},
    {"high surrogate then a letter", "\"\\uD83Dx\"", "a high surrogate without its low one"},
    {"high surrogate then no surrogate", "\"\\uD83D\\u0041\"", "a high surrogate without its low one"},
    {"two high surrogates", "\"\\uD83D\\uD83D\"", "a high surrogate without its low one"},
    {"raw tab", "\"a\tb\"", "a control character in a string"},
    {"raw line feed", "\"a\nb\"", "a control character in a string"},
    {"raw NUL", std::string("\"a\0b\"", 5), "a control character in a string"},
    {"raw DEL and UTF-8", "\"\x7f\xC3\xA9\"", nullptr},
    {"unfinished string", "\"abc", "unfinished string"},
    {"unfinished escape", "\"abc\\", "unfinished escape"},
    // Arrays.
    {"empty array", "[ ]", nullptr},
    {"array", "[1,\"a\",[],{}]", nullptr},
    {"trailing comma in an array", "[1,]", "a number needs digits"},
    {"trailing comma and blanks in an array", "[1, ]", "a number needs digits"},
    {"comma alone in an array", "[,]", "a number needs digits"},
    {"leading comma in an array", "[,1]", "a number needs digits"},
    {"double comma", "[1,,2]", "a number needs digits"},
    {"missing comma", "[1 2]", "expected ',' or ']'"},
    {"unclosed array", "[1", "expected ',' or ']'"},
    // Objects.
    {"empty object", "{ }", nullptr},
    {"object", "{\"a\":1,\"b\":{\"a\":2}}", nullptr},
    {"trailing comma in an object", "{\"a\":1,}", "expected a member name"},
    {"trailing comma and blanks in an object", "{\"a\":1 , }", "expected a member name"},
    {"comma alone in an object", "{,}", "expected a member name"},
    {"repeated name", "{\"a\":1,\"a\":2}", "a repeated member name"},
    {"repeated name written another way", "{\"a\":1,\"\\u0061\":2}", "a repeated member name"},
    {"NUL in a name", "{\"a\\u0000\":1}", "a repeated member name"},
    {"bare name", "{a:1}", "expected a member name"},
    {"number as name", "{1:1}", "expected a member name"},
    {"missing colon", "{\"a\" 1}", "expected ':'"},
    {"missing value", "{\"a\":}", "a number needs digits"},
    {"missing comma between members", "{\"a\":1 \"b\":2}", "expected ',' or '}'"},
    {"unclosed object", "{\"a\":1", "expected ',' or '}'"},
    // Nesting: the top value is depth 0, and depth 32 is the deepest read.
    {"deepest array", nested(33, ""), nullptr},
    {"value at the deepest", nested(32, "1"), nullptr},
    {"array one too deep", nested(34, ""), "nested too deeply"},
    {"value one too deep", nested(33, "1"), "nested too deeply"},
    {"object one too deep", nested(33, "{}"), "nested too deeply"},
    {"far too deep", nested(100000, ""), "nested too deeply"},
};

// Runs every row even after a failure, since the checks used here do not end the test.
TEST(JsonReader, GrammarAcceptsAndRefuses) {
    for (const GrammarRow& row : grammar_rows) {
        SCOPED_TRACE(row.name);
        // Declared inside the loop, so that no row sees a value or an error left by the row before
        // it.
        JsonValue value;
        std::string error;
        const bool accepted = parse_json(row.text, &value, &error);
        if (row.refused_because == nullptr) {
            EXPECT_TRUE(accepted) << error;
        } else if (accepted) {
            // Nothing to compare when a bad text was accepted, so the failure names the reason
            // that was expected instead.
            ADD_FAILURE() << "accepted; should be refused: " << row.refused_because;
        } else {
            // A part of the message is enough here: the reader also appends the position, which
            // ErrorTellsTheByte checks along with the exact wording.
            EXPECT_NE(std::string::npos, error.find(row.refused_because)) << error;
        }
    }
}

// Offsets count from 0 and point at the byte that could not be taken: in "[1,]" the bracket after
// the comma is byte 3. When the input runs out, the offset is its length, so two blanks give byte
// 2.
TEST(JsonReader, ErrorTellsTheByte) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"[1,]", "a number needs digits at byte 3"},
        {"{\"a\":1,}", "expected a member name at byte 7"},
        {"01", "text after the value at byte 1"},
        {"  ", "unexpected end at byte 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        JsonValue value;
        std::string error;
        EXPECT_FALSE(parse_json(c.text, &value, &error));
        // One side is a std::string, so this compares the characters and not two addresses.
        EXPECT_EQ(c.error, error);
    }
}

// A surrogate pair joins into one code point before it is encoded: D83D gives 0x3D and DE00 gives
// 0x200, so 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as the four bytes F0 9F 98 80. The
// pairs D800 DC00 and DBFF DFFF are the two ends of that range, U+10000 and U+10FFFF.
TEST(JsonReader, StringsReadAsUtf8) {
    // Each boundary of UTF-8's lengths, from either side.
    const struct {
        const char* json;
        std::string text;
    } cases[] = {
        {"\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"", "\"\\/\b\f\n\r\t"},
        {"\"\\u0041\"", "A"},
        {"\"\\u0000\"", std::string(1, '\0')},
        {"\"\\u007F\"", "\x7f"},
        {"\"\\u0080\"", "\xC2\x80"},
        {"\"\\u00e9\"", "\xC3\xA9"},
        {"\"\\u07FF\"", "\xDF\xBF"},
        {"\"\\u0800\"", "\xE0\xA0\x80"},
        {"\"\\u20AC\"", "\xE2\x82\xAC"},
        {"\"\\uFFFF\"", "\xEF\xBF\xBF"},
        {"\"\\uD800\\uDC00\"", "\xF0\x90\x80\x80"},
        {"\"\\uD83D\\uDE00\"", "\xF0\x9F\x98\x80"},
        {"\"\\uDBFF\\uDFFF\"", "\xF4\x8F\xBF\xBF"},
        {"\"raw \xC3\xA9 kept\"", "raw \xC3\xA9 kept"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        JsonValue value;
        std::string error;
        ASSERT_TRUE(parse_json(c.json, &value, &error)) << error;
        EXPECT_EQ(json_string, value.kind);
        EXPECT_EQ(c.text, value.text);
    }
}

TEST(JsonReader, ValuesReadAsWritten) {
    JsonValue value;
    std::string error;
    ASSERT_TRUE(parse_json("{\"b\": [true, false, null, -2.5e1], \"a\": \"x\", \"n\": 1e-400}", &value, &error))
        << error;
    ASSERT_EQ(json_object, value.kind);
    // Members keep the order they were written in, not a sorted one. The extra parentheses keep
    // the macro from splitting the list at its commas.
    EXPECT_EQ((std::vector<std::string>{"b", "a", "n"}), value.keys);
    const JsonValue* b = json_member(value, "b");
    // Fatal checks from here to the size, because the lines below follow the pointer and index the
    // items.
    ASSERT_NE(nullptr, b);
    ASSERT_EQ(json_array, b->kind);
    ASSERT_EQ(4U, b->items.size());
    EXPECT_EQ(json_boolean, b->items[0].kind);
    EXPECT_TRUE(b->items[0].boolean);
    EXPECT_EQ(json_boolean, b->items[1].kind);
    EXPECT_FALSE(b->items[1].boolean);
    EXPECT_EQ(json_null, b->items[2].kind);
    EXPECT_EQ(json_number, b->items[3].kind);
    EXPECT_EQ(-25.0, b->items[3].number);
    // A number keeps its spelling beside its value, so -25 can still be shown as -2.5e1.
    EXPECT_EQ("-2.5e1", b->items[3].text);
    // 1e-400 lies below the smallest double and is accepted as zero, unlike 1e400, which is
    // refused.
    EXPECT_EQ(0.0, json_member(value, "n")->number);
    EXPECT_EQ("x", json_member(value, "a")->text);
    EXPECT_EQ(nullptr, json_member(value, "c"));
    // Asking an array for a member gives null, just as a missing name does, so a caller need not
    // check the kind first.
    EXPECT_EQ(nullptr, json_member(*b, "b"));
}

TEST(JsonReader, MostValuesBoundsTheRead) {
    // [1, {"k": 2}]: the array, 1, the object and its member: four values.
    const std::string text = "[1, {\"k\": 2}]";
    JsonValue value;
    std::string error;
    EXPECT_TRUE(parse_json(text, &value, &error, 4)) << error;
    // The limit is inclusive: the same text passes with 4 and fails with 3. Member names do not
    // count towards it.
    EXPECT_FALSE(parse_json(text, &value, &error, 3));
    EXPECT_NE(std::string::npos, error.find("more values than allowed")) << error;
}

TEST(JsonReader, QuotedTextReadsBack) {
    // Every byte, NUL and the controls included, and a backslash before a
    // quote.
    std::string every_byte;
    // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
    // not end. In this ascending order no bytes from 0x80 up form valid UTF-8, so the upper half
    // also exercises the escapes for stray bytes.
    for (int c = 0; c < 256; ++c) every_byte.push_back(static_cast<char>(c));
    for (const std::string& text : {every_byte, std::string("\\\""), std::string()}) {
        const std::string quoted = json_quoted(text);
        JsonValue value;
        std::string error;
        ASSERT_TRUE(parse_json(quoted, &value, &error)) << error << " in " << quoted;
        EXPECT_EQ(text, value.text);
    }
}

TEST(JsonReader, NumberTextReadsBackAsTheSameDouble) {
    // The awkward doubles: both zeros, fractions with no exact binary form, the smallest subnormal
    // and the largest finite value.
    for (double x : {0.0, -0.0, 0.1, 1.0 / 3.0, 1e-300, 4.9406564584124654e-324, DBL_MAX, -123456.789}) {
        SCOPED_TRACE(x);
        JsonValue value;
        std::string error;
        ASSERT_TRUE(parse_json(json_number_text(x), &value, &error)) << error;
        EXPECT_EQ(json_number, value.kind);
        // Exact equality, not nearness: a digit too few in the written text would show up here.
        EXPECT_EQ(x, value.number);
        // 0.0 == -0.0 holds, so the line above cannot see a lost minus sign.
        EXPECT_EQ(signbit(x), signbit(value.number));
    }
    // In the fewest digits that read back: a load of 1.5 is written 1.5.
    EXPECT_EQ("1.5", json_number_text(1.5));
    EXPECT_EQ("0.1", json_number_text(0.1));
    EXPECT_EQ("1e-09", json_number_text(1e-9));
    EXPECT_EQ("0.3333333333333333", json_number_text(1.0 / 3.0));
    // JSON has no spelling for infinity or NaN. They become null, so these values do not read back
    // as numbers.
    EXPECT_EQ("null", json_number_text(INFINITY));
    EXPECT_EQ("null", json_number_text(-INFINITY));
    EXPECT_EQ("null", json_number_text(NAN));
}

// Strings as the results file quotes them: valid JSON for any bytes, read
// back by the tool's own reader as the same bytes.
struct QuoteRow {
    const char* what;
    // The raw bytes and the exact JSON text expected for them, surrounding quotes included.
    std::string text, quoted;
};

const QuoteRow quote_rows[] = {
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
    for (const QuoteRow& c : quote_rows) {
        // The exact text is checked as well as the round trip, since a reader and a writer that
        // shared a mistake would still agree with each other.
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
    // The units DC80 to DCFF stand for the bytes 0x80 to 0xFF. DC7F and DD00 lie just outside
    // either end, and D800 is a high surrogate, which needs its partner.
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
