// See tools/common/text_escape.h.

#include "tools/common/text_escape.h"

#include <stdio.h>

namespace {

// The byte is unsigned so that it prints as two digits: 0x1b becomes \x1b, four characters and the
// ending zero.
void append_escaped_byte(unsigned char byte, std::string* out) {
    char text[8];
    snprintf(text, sizeof text, "\\x%02x", byte);
    *out += text;
}

// Characters that reorder the text around them on the screen, so that a
// name can show as another: the bidirectional marks, embeddings,
// overrides and isolates.
bool is_direction_control(unsigned long code) {
    return code == 0x061c || code == 0x200e || code == 0x200f || (code >= 0x202a && code <= 0x202e) ||
           (code >= 0x2066 && code <= 0x2069);
}

// Characters that show as nothing (or as a line break), so that two texts
// that differ look the same: the soft hyphen, the zero-width space, the
// line and paragraph separators, the byte order mark and the tags.
bool is_invisible(unsigned long code) {
    return code == 0x00ad || code == 0x200b || code == 0x2028 || code == 0x2029 || code == 0xfeff ||
           (code >= 0xe0000 && code <= 0xe007f);
}

// The length of the well-formed UTF-8 sequence at text[at] that encodes a
// printable character (not C1, not a direction control, not invisible), or 0.
size_t printable_sequence(const std::string& text, size_t at) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    if (lead >= 0x20 && lead < 0x7f) return 1;
    unsigned long code;
    const size_t length = utf8_sequence(text, at, &code);
    if (code < 0xa0 || is_direction_control(code) || is_invisible(code)) return 0;
    return length;
}

}  // namespace

size_t utf8_sequence(const std::string& text, size_t at, unsigned long* code) {
    *code = 0;
    // Reads text[at] unchecked, so at must be below the size.
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    size_t length;
    if (lead < 0x80) {
        *code = lead;
        return 1;
    }
    // 0xc0 and 0xc1 are left out because they could only start overlong forms of ASCII.
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        *code = lead & 0x1fU;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        *code = lead & 0x0fU;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        *code = lead & 0x07U;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as malformed, and the loop below stays
    // within the text.
    if (at + length > text.size()) return 0;
    for (size_t i = 1; i < length; ++i) {
        const unsigned char next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xc0U) != 0x80U) return 0;
        *code = (*code << 6) | (next & 0x3fU);
    }
    // Overlong forms, surrogates and beyond Unicode.
    const unsigned long least[] = {0, 0, 0x80, 0x800, 0x10000};
    // The bytes e0 80 af give 0x2f, below the 0x800 that three bytes must reach; ed a0 80 give the
    // surrogate 0xd800. Both return 0.
    if (*code < least[length] || (*code >= 0xd800 && *code <= 0xdfff) || *code > 0x10ffff) return 0;
    return length;
}

std::string terminal_text(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const size_t length = printable_sequence(text, at);
        if (length == 0) {
            append_escaped_byte(static_cast<unsigned char>(text[at]), &out);
            // Moves by one byte, so the rest of a refused character is examined again and escaped
            // in turn: c2 9b comes out as \xc2\x9b.
            ++at;
        } else {
            out.append(text, at, length);
            at += length;
        }
    }
    return out;
}

std::string markdown_text(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const char c = text[at];
        const char* replacement = nullptr;
        switch (c) {
        case '|': replacement = "\\|"; break;
        case '\\': replacement = "\\\\"; break;
        case '[': replacement = "\\["; break;
        case ']': replacement = "\\]"; break;
        // Emphasis, strong emphasis and (in GitHub's Markdown) strike-through.
        case '*': replacement = "\\*"; break;
        case '_': replacement = "\\_"; break;
        case '~': replacement = "\\~"; break;
        case '`': replacement = "&#96;"; break;
        case '<': replacement = "&lt;"; break;
        case '>': replacement = "&gt;"; break;
        case '&': replacement = "&amp;"; break;
        case '\n': replacement = "<br>"; break;
        case '\r':
            // A CR LF pair is one line break.
            replacement = at + 1 < text.size() && text[at + 1] == '\n' ? "" : "<br>";
            break;
        default: break;
        }
        if (replacement != nullptr) {
            out += replacement;
            ++at;
            continue;
        }
        const size_t length = printable_sequence(text, at);
        if (length == 0) {
            append_escaped_byte(static_cast<unsigned char>(c), &out);
            ++at;
        } else {
            out.append(text, at, length);
            at += length;
        }
    }
    return out;
}
