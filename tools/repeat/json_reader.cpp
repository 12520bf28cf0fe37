/*
 * Parses JSON text into a tree of JsonValue by recursive descent, and writes numbers and strings
 * back as JSON text. parse_json sets up one Reader that the parsing functions share: each moves
 * its position past what it took, and returns false at the first error so that its callers stop at
 * once. read_value chooses by the first character, and arrays and objects call it again for what
 * they hold. json_quoted and read_escape share one convention for bytes that are no UTF-8, so a
 * change to either needs the other.
 */
#include "tools/repeat/json_reader.h"

#include <stdio.h>
#include <stdlib.h>
#include <math.h>
#include <string.h>

#include <string>
#include <unordered_set>

#include "tools/common/text_escape.h"

namespace {

// Bounds the recursion, and so the stack. The outermost value has depth 0: a value inside 32
// arrays is read, one inside 33 is refused.
constexpr int deepest_nesting = 32;

// text is a reference and must outlive the Reader. at never passes text.size(), which the compare
// calls need: beyond it they would throw.
struct Reader {
    const std::string& text;
    size_t at;
    std::string error;
    size_t values_left;  // bounds the memory the values take
};

// Keeps only the first error, with the position where it was met, and returns false so that a
// caller can fail and return in one statement.
bool fail(Reader* r, const char* why) {
    if (r->error.empty()) r->error = std::string(why) + " at byte " + std::to_string(r->at);
    return false;
}

// strchr also finds the zero that ends its string, so a zero byte in the text has to be excluded
// by its own test.
void skip_blanks(Reader* r) {
    while (r->at < r->text.size() && strchr(" \t\r\n", r->text[r->at]) != nullptr && r->text[r->at] != '\0') ++r->at;
}

bool next_is(Reader* r, char c) { return r->at < r->text.size() && r->text[r->at] == c; }

// compare stops at the end of the text, so a cut-off "tru" just differs. What follows the word is
// left to the caller: in "truex" the x is refused there.
bool take_word(Reader* r, const char* word) {
    const size_t n = strlen(word);
    if (r->text.compare(r->at, n, word) != 0) return fail(r, "unexpected text");
    r->at += n;
    return true;
}

bool is_digit(Reader* r) { return r->at < r->text.size() && r->text[r->at] >= '0' && r->text[r->at] <= '9'; }

// Checks the grammar by hand, since strtod alone would also take "inf", "0x10" or "+1". After a
// leading 0 no more digits are taken, so "012" stops at the 1 and the caller refuses it.
bool read_number(Reader* r, JsonValue* value) {
    const size_t start = r->at;
    if (next_is(r, '-')) ++r->at;
    if (next_is(r, '0')) {
        ++r->at;
    } else if (is_digit(r)) {
        while (is_digit(r)) ++r->at;
    } else {
        return fail(r, "a number needs digits");
    }
    if (next_is(r, '.')) {
        ++r->at;
        if (!is_digit(r)) return fail(r, "a number needs digits after its point");
        while (is_digit(r)) ++r->at;
    }
    if (next_is(r, 'e') || next_is(r, 'E')) {
        ++r->at;
        if (next_is(r, '+') || next_is(r, '-')) ++r->at;
        if (!is_digit(r)) return fail(r, "a number needs digits in its exponent");
        while (is_digit(r)) ++r->at;
    }
    value->kind = json_number;
    value->text = r->text.substr(start, r->at - start);
    value->number = strtod(value->text.c_str(), nullptr);
    // 1e999 has valid grammar but becomes infinity, and is refused here.
    if (!isfinite(value->number)) return fail(r, "a number beyond the range of a double");
    return true;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Builds the code from the highest digit down: "00e9" gives 0, 0, 14, then 14 * 16 + 9 = 233.
bool read_hex4(Reader* r, unsigned* code) {
    *code = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = r->at < r->text.size() ? hex_digit(r->text[r->at]) : -1;
        if (digit < 0) return fail(r, "\\u needs four hexadecimal digits");
        *code = *code * 16 + static_cast<unsigned>(digit);
        ++r->at;
    }
    return true;
}

// Six bits go in each continuation byte and the rest in the lead byte: 0xE9 becomes C3 A9, 0x20AC
// becomes E2 82 AC.
void append_utf8(std::string* out, unsigned code) {
    if (code < 0x80) {
        out->push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (code >> 6)));
        out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (code >> 12)));
        out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (code >> 18)));
        out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// An escape after its backslash.
bool read_escape(Reader* r, std::string* out) {
    if (r->at >= r->text.size()) return fail(r, "unfinished escape");
    const char c = r->text[r->at++];
    // from and to run in parallel: the letter's place in one is the place of its character in the
    // other.
    const char* from = "\"\\/bfnrt";
    const char* to = "\"\\/\b\f\n\r\t";
    const char* found = strchr(from, c);
    if (found != nullptr && c != '\0') {
        out->push_back(to[found - from]);
        return true;
    }
    if (c != 'u') return fail(r, "unknown escape");
    unsigned code;
    if (!read_hex4(r, &code)) return false;
    // Has to come before the test for lone low surrogates, whose range includes this one.
    if (code >= 0xDC80 && code < 0xDD00) {
        // A byte that is no UTF-8, as json_quoted writes it.
        out->push_back(static_cast<char>(code - 0xDC00));
        return true;
    }
    if (code >= 0xDC00 && code < 0xE000) return fail(r, "a lone low surrogate");
    if (code >= 0xD800 && code < 0xDC00) {
        unsigned low;
        if (r->text.compare(r->at, 2, "\\u") != 0) return fail(r, "a high surrogate without its low one");
        r->at += 2;
        if (!read_hex4(r, &low)) return false;
        if (low < 0xDC00 || low >= 0xE000) return fail(r, "a high surrogate without its low one");
        // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    }
    append_utf8(out, code);
    return true;
}

bool read_string(Reader* r, std::string* out) {
    ++r->at;  // the opening quote
    for (;;) {
        if (r->at >= r->text.size()) return fail(r, "unfinished string");
        // Unsigned, so that bytes from 0x80 up do not compare as negative and pass for control
        // characters below.
        const unsigned char c = static_cast<unsigned char>(r->text[r->at]);
        if (c == '"') {
            ++r->at;
            return true;
        }
        if (c < 0x20) return fail(r, "a control character in a string");
        ++r->at;
        if (c != '\\') {
            out->push_back(static_cast<char>(c));
        } else if (!read_escape(r, out)) {
            return false;
        }
    }
}

bool read_value(Reader* r, JsonValue* value, int depth);

// After a comma a value must follow, so "[1,]" fails in read_value. Each item is filled before the
// next is added, so no pointer into items is used after it grows.
bool read_array(Reader* r, JsonValue* value, int depth) {
    ++r->at;
    value->kind = json_array;
    skip_blanks(r);
    if (next_is(r, ']')) {
        ++r->at;
        return true;
    }
    for (;;) {
        value->items.emplace_back();
        if (!read_value(r, &value->items.back(), depth + 1)) return false;
        skip_blanks(r);
        if (next_is(r, ']')) {
            ++r->at;
            return true;
        }
        if (!next_is(r, ',')) return fail(r, "expected ',' or ']'");
        ++r->at;
    }
}

// keys and items grow together, so keys[i] names items[i]; json_member depends on it.
bool read_object(Reader* r, JsonValue* value, int depth) {
    ++r->at;
    value->kind = json_object;
    skip_blanks(r);
    if (next_is(r, '}')) {
        ++r->at;
        return true;
    }
    // Member names seen, so that a repeated one is found in constant time.
    std::unordered_set<std::string> names;
    for (;;) {
        skip_blanks(r);
        if (!next_is(r, '"')) return fail(r, "expected a member name");
        std::string key;
        if (!read_string(r, &key)) return false;
        if (!names.insert(key).second || key.find('\0') != std::string::npos) {
            return fail(r, "a repeated member name");
        }
        skip_blanks(r);
        if (!next_is(r, ':')) return fail(r, "expected ':'");
        ++r->at;
        value->keys.push_back(key);
        value->items.emplace_back();
        if (!read_value(r, &value->items.back(), depth + 1)) return false;
        skip_blanks(r);
        if (next_is(r, '}')) {
            ++r->at;
            return true;
        }
        if (!next_is(r, ',')) return fail(r, "expected ',' or '}'");
        ++r->at;
    }
}

// Every value costs one from values_left, containers included and member names not: [1,2] takes
// three.
bool read_value(Reader* r, JsonValue* value, int depth) {
    if (depth > deepest_nesting) return fail(r, "nested too deeply");
    if (r->values_left == 0) return fail(r, "more values than allowed");
    --r->values_left;
    skip_blanks(r);
    if (r->at >= r->text.size()) return fail(r, "unexpected end");
    switch (r->text[r->at]) {
    case '{': return read_object(r, value, depth);
    case '[': return read_array(r, value, depth);
    case '"': value->kind = json_string; return read_string(r, &value->text);
    case 't':
        value->kind = json_boolean;
        value->boolean = true;
        return take_word(r, "true");
    case 'f': value->kind = json_boolean; return take_word(r, "false");
    case 'n': value->kind = json_null; return take_word(r, "null");
    default: return read_number(r, value);
    }
}

}  // namespace

// True only if the text holds one value and nothing but blanks around it. On failure *value may
// hold the part already read; *error is written only then.
bool parse_json(const std::string& text, JsonValue* value, std::string* error, size_t most_values) {
    Reader r = {text, 0, {}, most_values};
    *value = JsonValue();
    if (read_value(&r, value, 0)) {
        skip_blanks(&r);
        if (r.at == text.size()) return true;
        fail(&r, "text after the value");
    }
    *error = r.error;
    return false;
}

// Searches in order and returns a pointer into object, good only while object lives and its items
// stay put. Null means no such member, or not an object.
const JsonValue* json_member(const JsonValue& object, const char* key) {
    if (object.kind != json_object) return nullptr;
    for (size_t i = 0; i < object.keys.size(); ++i) {
        if (object.keys[i] == key) return &object.items[i];
    }
    return nullptr;
}

// JSON has no infinity or NaN, so these become null and read back as json_null, not as a number.
// 0.1 needs only 15 digits, 0.1 + 0.2 needs 17: 0.30000000000000004.
std::string json_number_text(double value) {
    if (!isfinite(value)) return "null";
    // The fewest digits that read back as the same double: 17 always do.
    char text[32];
    for (int digits = 15; digits <= 17; ++digits) {
        snprintf(text, sizeof text, "%.*g", digits, value);
        if (strtod(text, nullptr) == value) break;
    }
    return text;
}

std::string json_quoted(const std::string& text) {
    std::string out = "\"";
    for (size_t at = 0; at < text.size();) {
        const unsigned char u = static_cast<unsigned char>(text[at]);
        unsigned long code;
        const size_t length = utf8_sequence(text, at, &code);
        char escape[8];
        if (u == '"' || u == '\\') {
            out += '\\';
            out += static_cast<char>(u);
        } else if (u < 0x20 || length == 0) {
            // A control character, or a byte that is no UTF-8: the latter as
            // the lone surrogate U+DC80 to U+DCFF, as Python names such a
            // byte of a file name, so that the file stays valid JSON.
            snprintf(escape, sizeof escape, "\\u%04x", length == 0 ? 0xdc00U + u : u);
            out += escape;
        } else {
            out.append(text, at, length);
            at += length;
            continue;
        }
        ++at;
    }
    return out + "\"";
}
