// The repeat tool's JSON reader on arbitrary bytes: it never reads out of
// bounds or recurses without limit, and what it accepts, written out again
// in plain JSON with the quoting the tool writes its strings with, reads
// back as the same values.

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "tools/repeat/json_reader.h"

namespace {

[[noreturn]] void fail(const char* what) {
    fprintf(stderr, "%s\n", what);
    abort();
}

// The value as JSON; numbers as they were written.
void write_value(const JsonValue& v, std::string* out) {
    switch (v.kind) {
    case json_null: *out += "null"; break;
    case json_boolean: *out += v.boolean ? "true" : "false"; break;
    case json_number: *out += v.text; break;
    case json_string: *out += json_quoted(v.text); break;
    case json_array:
    case json_object:
        *out += v.kind == json_array ? '[' : '{';
        for (size_t i = 0; i < v.items.size(); ++i) {
            if (i) *out += ',';
            if (v.kind == json_object) {
                *out += json_quoted(v.keys[i]);
                *out += ':';
            }
            write_value(v.items[i], out);
        }
        *out += v.kind == json_array ? ']' : '}';
        break;
    }
}

bool same(const JsonValue& a, const JsonValue& b) {
    if (a.kind != b.kind || a.boolean != b.boolean || a.text != b.text || a.keys != b.keys ||
        a.items.size() != b.items.size()) {
        return false;
    }
    // NaN never comes from the grammar's numbers, so == compares them all.
    if (a.kind == json_number && a.number != b.number) return false;
    for (size_t i = 0; i < a.items.size(); ++i) {
        if (!same(a.items[i], b.items[i])) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    JsonValue value;
    std::string error;
    if (!parse_json(text, &value, &error)) {
        if (error.empty()) fail("refused without a reason");
        return 0;
    }
    std::string again;
    write_value(value, &again);
    JsonValue reread;
    if (!parse_json(again, &reread, &error)) fail("its own writing refused");
    if (!same(value, reread)) fail("read back differently");
    return 0;
}
