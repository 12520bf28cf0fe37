#pragma once

// A small strict JSON reader, for the results files the repeat tool writes
// (and the quoting of strings that writing them needs):
// the whole grammar, nothing beyond it (no comments, no trailing commas, no
// repeated member names), nesting at most 32 deep.

#include <stdint.h>

#include <string>
#include <vector>

enum JsonKind { json_null, json_boolean, json_number, json_string, json_array, json_object };

struct JsonValue {
    JsonKind kind = json_null;
    bool boolean = false;
    double number = 0.0;
    std::string text;               // a string's characters (UTF-8), or a number as written
    std::vector<std::string> keys;  // an object's member names, in order
    std::vector<JsonValue> items;   // an array's items, or an object's member values
};

// Reads text, one JSON value with blanks around it, of at most most_values
// values (arrays, objects and their members counted), so that its memory
// stays bounded; numbers beyond a double's range are refused. On failure
// returns false with where and why in *error.
bool parse_json(const std::string& text, JsonValue* value, std::string* error, size_t most_values = SIZE_MAX);

// text as a JSON string, quoted, with the characters JSON forbids escaped,
// and each byte that is no UTF-8 (a file name's, on POSIX systems) as the
// lone surrogate U+DC00 + the byte (U+DC80 to U+DCFF): valid JSON that
// Python reads (and os.fsencode turns back into the bytes), and that this
// reader reads back as the same bytes.
std::string json_quoted(const std::string& text);

// value as a JSON number that reads back as the same double, in the fewest
// significant digits from 15 to 17 that do, or null for a
// value JSON cannot hold (infinite, not a number).
std::string json_number_text(double value);

// The member of object named key, or null.
const JsonValue* json_member(const JsonValue& object, const char* key);
