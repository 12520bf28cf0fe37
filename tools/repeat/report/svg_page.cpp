// The plot's page and its text; see tools/repeat/report/svg_page.h.

#include "tools/repeat/report/svg_page.h"

#include <stdarg.h>
#include <stdio.h>

#include "tools/common/text_escape.h"

// Text as shown: control and direction characters and bytes that are no
// UTF-8 written out as \xHH (as on a terminal), and the two characters XML
// forbids too, so that the file stays well-formed whatever a file held.
std::string shown_text(const std::string& text) {
    const std::string shown = terminal_text(text);
    std::string out;
    for (size_t at = 0; at < shown.size(); ++at) {
        // U+FFFE and U+FFFF: EF BF BE, EF BF BF.
        if (shown.compare(at, 2, "\xEF\xBF") == 0 && at + 2 < shown.size() &&
            (shown[at + 2] == '\xBE' || shown[at + 2] == '\xBF')) {
            out += shown[at + 2] == '\xBE' ? "\\xef\\xbf\\xbe" : "\\xef\\xbf\\xbf";
            at += 2;
            continue;
        }
        out += shown[at];
    }
    return out;
}

// Shown text made XML character data or an attribute value.
std::string xml_specials(const std::string& shown) {
    std::string out;
    for (char c : shown) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string xml_text(const std::string& text) { return xml_specials(shown_text(text)); }

size_t characters(const std::string& text) {
    size_t count = 0;
    for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0U) != 0x80U ? 1 : 0;
    return count;
}

// Shown text broken at spaces into lines of about most characters, each
// ready for XML: SVG text does not wrap by itself.
std::vector<std::string> wrapped(const std::string& text, size_t most) {
    const std::string shown = shown_text(text);
    std::vector<std::string> lines;
    std::string line;
    size_t at = 0;
    while (at < shown.size()) {
        size_t end = shown.find(' ', at);
        if (end == std::string::npos) end = shown.size();
        const std::string word = shown.substr(at, end - at);
        if (!line.empty() && characters(line) + 1 + characters(word) > most) {
            lines.push_back(xml_specials(line));
            line.clear();
        }
        if (!line.empty()) line += ' ';
        line += word;
        at = end + 1;
    }
    if (!line.empty() || lines.empty()) lines.push_back(xml_specials(line));
    return lines;
}

void svg_add(std::string* out, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    const int length = vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (length < 0) return;
    if (static_cast<size_t>(length) < sizeof text) {
        out->append(text, static_cast<size_t>(length));
        return;
    }
    std::string big(static_cast<size_t>(length) + 1, '\0');
    va_start(args, format);
    vsnprintf(big.data(), big.size(), format, args);
    va_end(args);
    out->append(big, 0, static_cast<size_t>(length));
}

void add_text_lines(Page* page, const std::vector<std::string>& lines, double x, const char* cls, double size,
                    double step, const char* extra) {
    for (const std::string& line : lines) {
        page->y += step;
        svg_add(&page->body, "<text class=\"%s\" x=\"%g\" y=\"%g\" font-size=\"%g\"%s>%s</text>\n", cls, x, page->y,
                size, extra, line.c_str());
    }
}
