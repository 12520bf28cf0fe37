// Approved outputs: every format (text, Markdown, CSV, SVG) of every kind of
// report (a run, a comparison with a saved run, rounds against another
// build, a table of saved runs) written from the report fixtures and
// compared whole with its file in approved/, after dates and paths are
// normalised. The property tests say why an output is right; these say that
// it did not change. A change to an output updates its file in the same
// commit:
//
//   BB_APPROVE=1 build/native/tests/tools/repeat/report/report_approved_test
//
// rewrites every file in approved/ from the outputs as they are now, for a
// reviewer to read in the diff.

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/tools/repeat/report/report_fixture.h"
#include "tools/common/text_escape.h"
#include "tools/repeat/report/csv.h"
#include "tools/repeat/report/markdown.h"
#include "tools/repeat/report/svg.h"
#include "tools/repeat/report/text.h"

namespace {

bool read_file(const std::string& path, std::string* text) {
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, file)) > 0;) text->append(buffer, n);
    fclose(file);
    return true;
}

bool write_file(const std::string& path, const std::string& text) {
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool whole = fwrite(text.data(), 1, text.size(), file) == text.size();
    return fclose(file) == 0 && whole;
}

// Dates and the test's own folders made the same on every machine and day.
std::string normalised(const std::string& text) {
    std::string out = std::regex_replace(text, std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z"),
                                         "<date>");
    for (const std::string& folder : {std::string(BB_APPROVED_DIR), testing::TempDir()}) {
        for (size_t at; !folder.empty() && (at = out.find(folder)) != std::string::npos;) {
            out.replace(at, folder.size(), "<folder>/");
        }
    }
    return out;
}

// The first line where two texts differ, for the failure message.
std::string first_difference(const std::string& approved, const std::string& now) {
    size_t line = 1, start = 0;
    for (size_t i = 0; i < approved.size() && i < now.size() && approved[i] == now[i]; ++i) {
        if (approved[i] == '\n') ++line, start = i + 1;
    }
    const auto line_of = [&](const std::string& text) { return text.substr(start, text.find('\n', start) - start); };
    return "line " + std::to_string(line) + ":\n  approved: " + line_of(approved) + "\n  now:      " + line_of(now);
}

TEST(ApprovedOutputs, EveryFormatOfEveryKind) {
    const bool approve = getenv("BB_APPROVE") != nullptr && getenv("BB_APPROVE")[0] != '\0';
    const struct {
        const char* extension;
        bool (*write)(FILE*, const ReportRows&);
    } formats[] = {{"txt",
                    [](FILE* f, const ReportRows& rows) {
                        print_text_report(f, rows, false);
                        return true;
                    }},
                   {"md", write_markdown},
                   {"csv", write_csv},
                   {"svg", write_rows_plot}};
    for (const Kind& kind : every_kind()) {
        for (const auto& format : formats) {
            const std::string name = std::string(kind.name) + "." + format.extension;
            SCOPED_TRACE(name);
            const std::string now = normalised(written([&](FILE* f) { EXPECT_TRUE(format.write(f, kind.rows)); }));
            const std::string path = std::string(BB_APPROVED_DIR) + "/" + name;
            if (approve) {
                EXPECT_TRUE(write_file(path, now)) << "cannot write " << path;
                continue;
            }
            std::string approved;
            ASSERT_TRUE(read_file(path, &approved)) << "no approved output " << path << "; BB_APPROVE=1 writes it";
            if (approved == now) continue;
            const std::string received = testing::TempDir() + "approved_test." + name;
            write_file(received, now);
            ADD_FAILURE() << name << " is not as approved; the output is in " << received
                          << " (BB_APPROVE=1 approves it)\n"
                          << first_difference(approved, now);
        }
    }
}

// The text without spaces and line breaks: what was laid out, however a
// format broke it into lines.
std::string squeezed(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c != ' ' && c != '\n') out += c;
    }
    return out;
}

// The SVG's texts, their entities read, one after another.
std::string svg_texts(const std::string& svg) {
    std::string texts;
    const std::regex text("<text[^>]*>([^<]*)</text>");
    for (std::sregex_iterator it(svg.begin(), svg.end(), text), end; it != end; ++it) {
        std::string read = (*it)[1];
        for (const auto& entity : {std::make_pair("&lt;", "<"), std::make_pair("&gt;", ">"),
                                   std::make_pair("&quot;", "\""), std::make_pair("&apos;", "'")}) {
            read = std::regex_replace(read, std::regex(entity.first), entity.second);
        }
        texts += std::regex_replace(read, std::regex("&amp;"), "&") + " ";
    }
    return texts;
}

TEST(ReportWords, SameInEveryFormat) {
    const RoundsReport report = rounds_report();
    const ReportRows rows = rounds_rows(rounds_plan(), report);
    const std::string text = written([&](FILE* f) { print_text_report(f, rows, false); });
    const std::string markdown = written([&](FILE* f) { write_markdown(f, rows); });
    const std::string svg = svg_texts(written([&](FILE* f) { write_rows_plot(f, rows); }));
    const struct {
        const char* what;
        std::string words;
    } cases[] = {
        {"ratio", ratio_text(report.modes[0].median_ratio)},
        {"interval", ratio_text(report.modes[0].interval.low) + " to " + ratio_text(report.modes[0].interval.high)},
        {"machine", machine_text(report.this_facts)},
        {"this build", build_text(report.this_facts)},
        {"other build", build_text(report.other_facts)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ": " + c.words);
        EXPECT_NE(std::string::npos, squeezed(text).find(squeezed(terminal_text(c.words))));
        EXPECT_NE(std::string::npos, markdown.find(markdown_text(c.words)));
        EXPECT_NE(std::string::npos, squeezed(svg).find(squeezed(c.words)));
    }
}

}  // namespace
