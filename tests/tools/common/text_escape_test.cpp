// Text from saved files and child processes, as shown on a terminal and in
// Markdown.

#include "tools/common/text_escape.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs one table of inputs through both escapers, terminal_text and markdown_text, and compares
// each result with the row's own expected string. The rows share no state, so their order does not
// matter and a new case needs only a new row. Input holding a NUL byte has its own test, because a
// string built from a plain literal ends at the first NUL.
struct Case {
    const char* what;
    std::string in, terminal, markdown;
};

const Case cases[] = {
    {"plain text", "Intel(R) Core(TM) i7", "Intel(R) Core(TM) i7", "Intel(R) Core(TM) i7"},
    {"title and colour sequences", "\x1b]0;owned\x07\x1b[31m", "\\x1b]0;owned\\x07\\x1b[31m",
     "\\x1b\\]0;owned\\x07\\x1b\\[31m"},
    {"screen clear", "a\x1b[2Jb", "a\\x1b[2Jb", "a\\x1b\\[2Jb"},
    {"fake lines", "x\ny\r\nz\rw", "x\\x0ay\\x0d\\x0az\\x0dw", "x<br>y<br>z<br>w"},
    {"tab, DEL", "a\tb\x7f", "a\\x09b\\x7f", "a\\x09b\\x7f"},
    {"C1 control as one byte",
     "a\x9b"
     "31m",
     "a\\x9b31m", "a\\x9b31m"},
    {"C1 control as UTF-8",
     "a\xc2\x9b"
     "31m",
     "a\\xc2\\x9b31m", "a\\xc2\\x9b31m"},
    {"printable UTF-8", "\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
     "\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
    {"overlong and cut UTF-8", "\xc0\xaf \xe2\x82", "\\xc0\\xaf \\xe2\\x82", "\\xc0\\xaf \\xe2\\x82"},
    {"surrogate in UTF-8", "\xed\xa0\x80", "\\xed\\xa0\\x80", "\\xed\\xa0\\x80"},
    {"markup", "<script>alert(1)</script><img src=x onerror=alert(1)>",
     "<script>alert(1)</script><img src=x onerror=alert(1)>",
     "&lt;script&gt;alert(1)&lt;/script&gt;&lt;img src=x onerror=alert(1)&gt;"},
    {"table and code", "a|b `c` & [d](e)", "a|b `c` & [d](e)", "a\\|b &#96;c&#96; &amp; \\[d\\](e)"},
    // Emphasis and strike-through: "__init__.json" must not render bold.
    {"emphasis", "__init__.json *a* ~b~", "__init__.json *a* ~b~", "\\_\\_init\\_\\_.json \\*a\\* \\~b\\~"},
    // An escaped pipe must not become an escaped backslash and a column.
    {"backslash before a pipe", "a\\|b", "a\\|b", "a\\\\\\|b"},
    // A name that shows as another: "exe.json" through a right-to-left override.
    {"direction override", "a\xe2\x80\xaenosj.exe", "a\\xe2\\x80\\xaenosj.exe", "a\\xe2\\x80\\xaenosj.exe"},
    {"direction embeddings and isolates",
     "\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9",
     "\\xe2\\x80\\xaa\\xe2\\x80\\xab\\xe2\\x80\\xac\\xe2\\x80\\xad\\xe2\\x81\\xa6\\xe2\\x81\\xa7\\xe2\\x81\\xa8\\xe2\\x"
     "81\\xa9",
     "\\xe2\\x80\\xaa\\xe2\\x80\\xab\\xe2\\x80\\xac\\xe2\\x80\\xad\\xe2\\x81\\xa6\\xe2\\x81\\xa7\\xe2\\x81\\xa8\\xe2\\x"
     "81\\xa9"},
    {"direction marks", "\xe2\x80\x8e\xe2\x80\x8f\xd8\x9c", "\\xe2\\x80\\x8e\\xe2\\x80\\x8f\\xd8\\x9c",
     "\\xe2\\x80\\x8e\\xe2\\x80\\x8f\\xd8\\x9c"},
    // Their neighbours are text: a hyphen, a narrow space, a word joiner, Arabic.
    {"next to the direction controls", "\xe2\x80\x90\xe2\x80\xaf\xe2\x81\xa0\xd8\x9b",
     "\xe2\x80\x90\xe2\x80\xaf\xe2\x81\xa0\xd8\x9b", "\xe2\x80\x90\xe2\x80\xaf\xe2\x81\xa0\xd8\x9b"},
    // Invisible: two facts that differ by one must not look the same.
    {"soft hyphen, zero-width space, byte order mark", "a\xc2\xad-\xe2\x80\x8b-\xef\xbb\xbf",
     "a\\xc2\\xad-\\xe2\\x80\\x8b-\\xef\\xbb\\xbf", "a\\xc2\\xad-\\xe2\\x80\\x8b-\\xef\\xbb\\xbf"},
    {"line and paragraph separators", "a\xe2\x80\xa8-\xe2\x80\xa9", "a\\xe2\\x80\\xa8-\\xe2\\x80\\xa9",
     "a\\xe2\\x80\\xa8-\\xe2\\x80\\xa9"},
    {"tag characters, first and last", "a\xf3\xa0\x80\x80\xf3\xa0\x81\xbf", "a\\xf3\\xa0\\x80\\x80\\xf3\\xa0\\x81\\xbf",
     "a\\xf3\\xa0\\x80\\x80\\xf3\\xa0\\x81\\xbf"},
    // Their neighbours are text: a no-break space, U+00AE, U+FEFE, U+E0080.
    {"next to the invisible ones", "\xc2\xa0\xc2\xae\xef\xbb\xbe\xf3\xa0\x82\x80",
     "\xc2\xa0\xc2\xae\xef\xbb\xbe\xf3\xa0\x82\x80", "\xc2\xa0\xc2\xae\xef\xbb\xbe\xf3\xa0\x82\x80"},
    {"empty", "", "", ""},
};

TEST(TextEscape, TerminalAndMarkdown) {
    for (const Case& c : cases) {
        // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the label
        // tells which row failed.
        EXPECT_EQ(terminal_text(c.in), c.terminal) << c.what;
        EXPECT_EQ(markdown_text(c.in), c.markdown) << c.what;
    }
}

// The explicit length 3 keeps the NUL and the b; without it the string would be just "a".
TEST(TextEscape, NulInsideText) { EXPECT_EQ(terminal_text(std::string("a\0b", 3)), "a\\x00b"); }

}  // namespace
