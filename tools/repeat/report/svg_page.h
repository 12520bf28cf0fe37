#pragma once

// The plot's page and its text: what any text becomes in SVG (shown as on a
// terminal, then made XML), text broken into lines, and the page's body
// written as it is drawn.

#include <string>
#include <vector>

// Text as shown: control and direction characters and bytes that are no
// UTF-8 written out as \xHH (as on a terminal), and the two characters XML
// forbids too, so that the file stays well-formed whatever a file held.
std::string shown_text(const std::string& text);

// Shown text made XML character data or an attribute value.
std::string xml_specials(const std::string& shown);

// Any text made XML: shown, then its specials written as entities.
std::string xml_text(const std::string& text);

// The characters of UTF-8 text.
size_t characters(const std::string& text);

// Shown text broken at spaces into lines of about most characters, each
// ready for XML: SVG text does not wrap by itself.
std::vector<std::string> wrapped(const std::string& text, size_t most);

// Appends to out as printf would, however long the result.
void svg_add(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The page drawn so far, and where it has reached down to.
struct Page {
    std::string body;
    double y;
    double strip = 48.0;  // a row's height: less on a page of many rows
};

// Each line as a text element of class cls, step below the one before.
void add_text_lines(Page* page, const std::vector<std::string>& lines, double x, const char* cls, double size,
                    double step, const char* extra = "");
