// The files the repeat tool writes from a report: its JSON results, a
// Markdown summary and an SVG strip plot.

#include <math.h>
#include <stdio.h>

#include <algorithm>
#include <string>

#include "tools/json_reader.h"
#include "tools/repeat_report.h"
#include "tools/repeat_rounds.h"
#include "tools/run_facts.h"

namespace {

// A JSON number, or null for a value JSON cannot hold.
std::string number_as_json(double value) {
    // JSON has no NaN or infinity. The standard deviation of a single run is NAN, for one, and is
    // written as null.
    if (!isfinite(value)) return "null";
    char text[32];
    // Seventeen significant digits bring the same double back when read. The longest such text,
    // like -1.7976931348623157e+308, has 24 characters and fits.
    snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// Text for XML character data and attribute values.
std::string xml_text(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        // XML 1.0 forbids most control characters even when escaped, so they become spaces, tabs
        // and line breaks included. Without the cast, a signed char would make the bytes of UTF-8
        // letters negative and blank them too.
        default: out += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
        }
    }
    return out;
}

// Text for a Markdown table cell.
std::string cell_text(const std::string& text) {
    std::string out;
    for (char c : text) {
        // A bare pipe would end the cell and a line break the row: "a|b" becomes "a\|b".
        if (c == '|') out += "\\|";
        else out += c == '\n' || c == '\r' ? ' ' : c;
    }
    return out;
}

// A missing fact shows as "?", so that a table row or a line of the plot keeps its shape.
std::string fact_text(const std::vector<Fact>& facts, const char* key) {
    const Fact* f = fact_named(facts, key);
    return f != nullptr ? f->text : std::string("?");
}

}  // namespace

std::string time_text(const Report& report, double value) {
    if (isnan(value)) return "-";
    char text[40];
    snprintf(text, sizeof text, report.unit == "s" ? "%.9f" : "%.3f", value);
    return text;
}

// The JSON is put together by hand, so each piece has to leave the commas right for the next one.
// The stream stays open for the caller.
bool write_results_json(FILE* file, const Report& report) {
    fprintf(file, "{\n  \"schema\": %d,\n  \"tool\": \"branchbench_repeat\",\n  \"edition\": %s,\n  \"unit\": %s,\n",
            results_schema, json_quoted(report.edition).c_str(), json_quoted(report.unit).c_str());
    fprintf(file, "  \"warmup\": %d,\n  \"figure_verified\": true,\n", report.warmup);
    for (const Fact& f : report.facts) {
        // A numeric fact goes out unquoted and as it stands, so its text must already be a valid
        // JSON number. The trailing comma is right even after the last fact, because "results"
        // follows.
        fprintf(file, "  %s: %s,\n", json_quoted(f.key).c_str(),
                f.number ? f.text.c_str() : json_quoted(f.text).c_str());
    }
    fputs("  \"results\": [", file);
    for (size_t r = 0; r < report.results.size(); ++r) {
        const ModeResult& m = report.results[r];
        fprintf(file, "%s\n    {\n      \"mode\": %s,\n      \"runs\": %zu,\n", r ? "," : "",
                json_quoted(m.mode).c_str(), m.samples.size());
        const struct {
            const char* key;
            double value;
        } fields[] = {{"mean", m.stats.mean}, {"stddev", m.stats.stddev}, {"median", m.stats.median},
                      {"mad", m.stats.mad},   {"min", m.stats.min},       {"max", m.stats.max}};
        // Each of these lines may end in a comma because "times" comes after them.
        for (const auto& field : fields)
            fprintf(file, "      \"%s\": %s,\n", field.key, number_as_json(field.value).c_str());
        fputs("      \"times\": [", file);
        for (size_t i = 0; i < m.samples.size(); ++i)
            fprintf(file, "%s%s", i ? ", " : "", number_as_json(m.samples[i]).c_str());
        fputs("],\n      \"processes\": [", file);
        // Counted on its own, not by the samples: the two lists need not have the same length, and
        // read_mode does not read this one back.
        for (size_t i = 0; i < m.processes.size(); ++i) fprintf(file, "%s%lu", i ? ", " : "", m.processes[i]);
        fputs("]", file);
        // "processes" was left without a comma, so the comparison's text begins with one. Without
        // an interval the whole group is left out rather than written as nulls.
        for (const ModeComparison& c : report.comparisons) {
            if (c.mode != m.mode || !c.has_interval) continue;
            fprintf(file,
                    ",\n      \"compared_with\": %s,\n      \"ratio\": %s,\n      \"low\": %s,\n      \"high\": %s,\n"
                    "      \"noise_percent\": %s,\n      \"verdict\": \"%s\"",
                    json_quoted(report.baseline_path).c_str(), number_as_json(c.ratio).c_str(),
                    number_as_json(c.low).c_str(), number_as_json(c.high).c_str(),
                    number_as_json(report.noise_percent).c_str(), verdict_word(c.verdict));
        }
        fputs("\n    }", file);
    }
    fputs("\n  ]\n}\n", file);
    // The error flag stays set once a write fails, so one test at the end covers the writes above.
    // Bytes still in the buffer can fail later, when the caller flushes or closes the file.
    return ferror(file) == 0;
}

bool write_markdown(FILE* file, const Report& report) {
    fprintf(file, "## branchbench_repeat: %s edition\n\nFigure verified; warm-up %d; times in %s.\n\n",
            cell_text(report.edition).c_str(), report.warmup, cell_text(report.unit).c_str());
    fputs("| mode | runs | min | median | mean | stddev | mad | max |\n", file);
    fputs("|---|---:|---:|---:|---:|---:|---:|---:|\n", file);
    for (const ModeResult& m : report.results) {
        fprintf(file, "| %s | %zu", m.mode.c_str(), m.samples.size());
        // The order must match the header row above: a value moved here alone would land under the
        // wrong heading.
        const double values[] = {m.stats.min, m.stats.median, m.stats.mean, m.stats.stddev, m.stats.mad, m.stats.max};
        for (double v : values) fprintf(file, " | %s", time_text(report, v).c_str());
        fputs(" |\n", file);
    }
    for (const std::string& w : report.warnings) fprintf(file, "\nWarning: %s.\n", cell_text(w).c_str());
    // An empty baseline_path means that there is no saved run, and the whole section is left out.
    if (!report.baseline_path.empty()) {
        fprintf(file, "\n### Compared with %s\n\n", cell_text(report.baseline_path).c_str());
        fputs("The interval covers only the spread within each run, not the load that changes between the runs.\n\n",
              file);
        fputs("| mode | ratio of medians | 95 % interval | verdict |\n|---|---:|---:|---|\n", file);
        for (const ModeComparison& c : report.comparisons) {
            // Tested in the order in which compare_mode fills its fields: without defined the
            // ratio is NAN, and without has_interval so are the bounds. A full row reads like "|
            // warm | 1.2000 | 1.1500 to 1.2500 | ...".
            if (!c.defined) {
                fprintf(file, "| %s | - | - | the saved median is 0 |\n", c.mode.c_str());
            } else if (!c.has_interval) {
                fprintf(file, "| %s | %.4f | - | too few runs (%d per mode needed) |\n", c.mode.c_str(), c.ratio,
                        comparison_fewest_runs);
            } else {
                fprintf(file, "| %s | %.4f | %.4f to %.4f | %s |\n", c.mode.c_str(), c.ratio, c.low, c.high,
                        cell_text(verdict_text(c.verdict, report.noise_percent, "runs")).c_str());
            }
        }
    }
    // The heading, the separator and each row below must agree on the third column, so all of them
    // ask this one flag.
    const bool compared = !report.baseline_path.empty();
    fprintf(file, "\n### Machine and build\n\n| fact | this run |%s\n|---|---|%s\n", compared ? " saved run |" : "",
            compared ? "---|" : "");
    for (const Fact& f : report.facts) {
        fprintf(file, "| %s | %s |", fact_label(f.key), cell_text(f.text).c_str());
        // Looked up by this run's keys: a fact that only the saved run has is not shown, and one
        // that it lacks shows as "?".
        if (compared) fprintf(file, " %s |", cell_text(fact_text(report.baseline_facts, f.key.c_str())).c_str());
        fputs("\n", file);
    }
    return ferror(file) == 0;
}

namespace {

// result points into the report being drawn, which must outlive the rows. The label is plain text,
// escaped only when it is written.
struct PlotRow {
    std::string label;
    const ModeResult* result;
};

// In the picture's own units. The plot runs from x = 150 to 850 in a width of 900, with the labels
// to its left, and starts below the three heading lines at y = 30, 52 and 70.
constexpr double plot_left = 150.0, plot_width = 700.0, row_height = 70.0, plot_top = 90.0;

// Linear: on an axis from 10 to 20, the value 15 lands at 150 + 0.5 * 700 = 500. highest must be
// above lowest, or this divides by zero; the margin in write_svg_plot sees to that for finite
// times.
double x_of(double value, double lowest, double highest) {
    return plot_left + (value - lowest) / (highest - lowest) * plot_width;
}

}  // namespace

// All rows share one time axis, so the extremes are gathered over both runs before anything is
// drawn. This run's rows must come first, because the dots' colour is chosen by comparing the row
// number with the size of report.results.
bool write_svg_plot(FILE* file, const Report& report) {
    std::vector<PlotRow> rows;
    for (const ModeResult& m : report.results) rows.push_back({m.mode, &m});
    for (const ModeResult& m : report.baseline_results) rows.push_back({"saved " + m.mode, &m});
    double lowest = INFINITY, highest = -INFINITY;
    for (const PlotRow& row : rows) {
        lowest = std::min(lowest, row.result->stats.min);
        highest = std::max(highest, row.result->stats.max);
    }
    // A little room on both sides; a run of equal times gets some too.
    const double margin = highest > lowest ? (highest - lowest) * 0.05 : (highest > 0.0 ? highest * 0.05 : 1.0);
    // No time is below zero, so the axis stops there: with times from 0.1 to 10.1 the margin would
    // otherwise start it at -0.4.
    lowest = std::max(0.0, lowest - margin);
    highest += margin;

    // Two rows put the axis at 90 + 2 * 70 = 230 and make the picture 290 high; the last 60 hold
    // the ticks, their labels and the unit.
    const double axis_y = plot_top + row_height * static_cast<double>(rows.size());
    const double height = axis_y + 60.0;
    // The data attributes carry the axis range and the plot's position, so that a program can turn
    // a dot's cx back into a time. Keep them in step with x_of.
    fprintf(file,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"900\" height=\"%.0f\" viewBox=\"0 0 900 %.0f\" "
            "font-family=\"sans-serif\" font-size=\"12\" data-axis-min=\"%.17g\" data-axis-max=\"%.17g\" "
            "data-plot-left=\"%g\" data-plot-width=\"%g\">\n",
            height, height, lowest, highest, plot_left, plot_width);
    fputs("<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n", file);
    fprintf(
        file,
        "<text class=\"title\" x=\"20\" y=\"30\" font-size=\"16\">branchbench_repeat: %s edition, times in %s</text>\n",
        xml_text(report.edition).c_str(), xml_text(report.unit).c_str());
    fprintf(file, "<text class=\"machine\" x=\"20\" y=\"52\">%s (%s logical processors); %s %s</text>\n",
            xml_text(fact_text(report.facts, "cpu_brand")).c_str(),
            xml_text(fact_text(report.facts, "logical_processors")).c_str(),
            xml_text(fact_text(report.facts, "os")).c_str(), xml_text(fact_text(report.facts, "os_version")).c_str());
    fprintf(file, "<text class=\"build\" x=\"20\" y=\"70\">%s, %s-bit, %s; emulation: %s; %s</text>\n",
            xml_text(fact_text(report.facts, "compiler")).c_str(), xml_text(fact_text(report.facts, "bits")).c_str(),
            xml_text(fact_text(report.facts, "renderer_flags")).c_str(),
            xml_text(fact_text(report.facts, "emulation")).c_str(),
            xml_text(fact_text(report.facts, "run_utc")).c_str());

    for (size_t r = 0; r < rows.size(); ++r) {
        const PlotRow& row = rows[r];
        // The middle of the row's band: 125 for the first row, 195 for the second.
        const double centre = plot_top + row_height * (static_cast<double>(r) + 0.5);
        // Escaped once here for both the text and the data-row attributes; escaping it again would
        // turn "&amp;" into "&amp;amp;".
        const std::string label = xml_text(row.label);
        fprintf(file, "<text class=\"row-label\" x=\"%g\" y=\"%g\" text-anchor=\"end\">%s (%zu)</text>\n",
                plot_left - 10.0, centre + 4.0, label.c_str(), row.result->samples.size());
        fprintf(file, "<line x1=\"%g\" y1=\"%g\" x2=\"%g\" y2=\"%g\" stroke=\"#ddd\"/>\n", plot_left, centre,
                plot_left + plot_width, centre);
        // The offset depends only on the sample's index, so the same report gives the same
        // picture. Sample 0 sits 18 above the centre, sample 1 at 17, sample 36 at 18 below, and
        // sample 37 starts over at the top.
        for (size_t i = 0; i < row.result->samples.size(); ++i) {
            const double value = row.result->samples[i];
            // Spread vertically in a fixed pattern, so that equal times stay visible.
            const double y = centre + static_cast<double>(static_cast<int>((i * 7919) % 37) - 18);
            fprintf(file,
                    "<circle class=\"sample\" data-row=\"%s\" data-value=\"%.17g\" cx=\"%.6f\" cy=\"%g\" r=\"2.5\" "
                    "fill=\"%s\" fill-opacity=\"0.6\"/>\n",
                    label.c_str(), value, x_of(value, lowest, highest), y,
                    r < report.results.size() ? "#1f77b4" : "#7f7f7f");
        }
        // The median's line reaches 22 to each side of the centre, past the dots' 18, so it shows
        // even in a crowded row.
        const double median = row.result->stats.median, mx = x_of(median, lowest, highest);
        fprintf(
            file,
            "<line class=\"median\" data-row=\"%s\" data-value=\"%.17g\" x1=\"%.6f\" y1=\"%g\" x2=\"%.6f\" y2=\"%g\" "
            "stroke=\"#d62728\" stroke-width=\"2\"/>\n",
            label.c_str(), median, mx, centre - 22.0, mx, centre + 22.0);
        fprintf(file, "<text class=\"median-label\" x=\"%.6f\" y=\"%g\" fill=\"#d62728\">median %s</text>\n", mx + 4.0,
                centre - 24.0, time_text(report, median).c_str());
    }
    fprintf(file, "<line class=\"axis\" x1=\"%g\" y1=\"%g\" x2=\"%g\" y2=\"%g\" stroke=\"black\"/>\n", plot_left,
            axis_y, plot_left + plot_width, axis_y);
    // Six ticks cut the axis into fifths, ends included: from 9.5 to 20.5 they stand 2.2 apart, at
    // 9.5, 11.7 and so on.
    for (int t = 0; t <= 5; ++t) {
        const double value = lowest + (highest - lowest) * t / 5.0, x = x_of(value, lowest, highest);
        fprintf(file, "<line x1=\"%.6f\" y1=\"%g\" x2=\"%.6f\" y2=\"%g\" stroke=\"black\"/>\n", x, axis_y, x,
                axis_y + 5.0);
        fprintf(file, "<text class=\"tick\" x=\"%.6f\" y=\"%g\" text-anchor=\"middle\">%s</text>\n", x, axis_y + 20.0,
                time_text(report, value).c_str());
    }
    fprintf(
        file,
        "<text class=\"unit\" x=\"%g\" y=\"%g\" text-anchor=\"middle\">time of one drawing (%s); red: median</text>\n",
        plot_left + plot_width / 2.0, axis_y + 42.0, xml_text(report.unit).c_str());
    fputs("</svg>\n", file);
    return ferror(file) == 0;
}
