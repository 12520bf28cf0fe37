// The repeat tool's samples as an SVG strip plot; see tools/repeat/report/svg.h.

#include "tools/repeat/report/svg.h"

#include <math.h>

#include <algorithm>
#include <string>

#include "tools/repeat/report/rows.h"

namespace {

// Text for XML character data and attribute values.
std::string xml_text(const std::string& text) {
    // The cast to unsigned char keeps UTF-8 intact: where char is signed, the bytes of a sign such
    // as µ are negative and would pass as below 0x20. Real control characters, line breaks and
    // tabs included, become spaces, since XML 1.0 forbids most of them.
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
        }
    }
    return out;
}

}  // namespace

AxisTicks round_ticks(double lowest, double highest, double unit_seconds) {
    AxisTicks axis;
    // Milliseconds from a millisecond up, microseconds below: the numbers
    // people read at a glance.
    const bool micro = highest * unit_seconds < 0.001;
    axis.unit = micro ? "\xC2\xB5s" : "ms";
    // For a report in seconds whose highest is 0.0005, the axis is in microseconds and scale is
    // 1e6; for one in milliseconds with a highest of 12, scale is 1.
    const double scale = unit_seconds / (micro ? 1e-6 : 1e-3);  // the report's unit in the axis's
    const double low = lowest * scale, high = highest * scale;
    // Written as a negated comparison so that NaN is caught too. An empty or infinite range has no
    // usable step, as log10 of 0 is minus infinity, so the axis gets its unit and no ticks.
    if (!(high > low) || !isfinite(low) || !isfinite(high)) return axis;
    // The 1-2-5 step that gives at most six intervals over the range.
    const double rough = (high - low) / 6.0;
    // The power of ten at or below rough. For 9.5 to 12.1, rough is 0.433 and power 0.1; 0.1 and
    // 0.2 are too small, so step becomes 0.5 and the ticks run from 9.5 to 12.0.
    const double power = pow(10.0, floor(log10(rough)));
    // This value stands when rough is above 5 * power: a rough of 0.7 has power 0.1 and gets a
    // step of 1.
    double step = 10.0 * power;
    for (double factor : {1.0, 2.0, 5.0}) {
        if (factor * power >= rough) {
            step = factor * power;
            break;
        }
    }
    // Just enough decimals to show the step exactly: 0.5 needs 1 and 0.05 needs 2. The 1e-9 keeps
    // a step of 0.1 from getting 2 decimals should its logarithm come out slightly off.
    const int decimals = step >= 1.0 ? 0 : static_cast<int>(ceil(-log10(step) - 1e-9));
    // Ticks are whole multiples of step, numbered first to last. The 1e-9 keeps a multiple that
    // sits right on an end when the division lands a hair to the wrong side; the range test in the
    // loop then drops what really falls outside.
    const long first = lround(ceil(low / step - 1e-9)), last = lround(floor(high / step + 1e-9));
    for (long k = first; k <= last; ++k) {
        // Multiplied afresh for each tick, so that rounding errors do not add up along the axis.
        const double value = static_cast<double>(k) * step;
        if (value < low || value > high) continue;  // a rounding's width outside the axis
        char label[40];
        snprintf(label, sizeof label, "%.*f", decimals, value);
        // Dividing by scale returns the position to the report's unit, which x_of expects; only
        // the label stays in the axis's unit.
        axis.ticks.push_back(AxisTick{value / scale, label});
    }
    return axis;
}

namespace {

// Points into the report's own result vectors, so a row is valid only while those are left
// unchanged.
struct PlotRow {
    std::string label;
    const ModeResult* result;
};

constexpr double plot_left = 150.0, plot_width = 700.0, row_height = 70.0, plot_top = 90.0;

// Maps the range linearly onto the plot: lowest lands at x = 150 and highest at 850. highest must
// be above lowest, or the division is by zero; the margin in write_svg_plot sees to that.
double x_of(double value, double lowest, double highest) {
    return plot_left + (value - lowest) / (highest - lowest) * plot_width;
}

}  // namespace

bool write_svg_plot(FILE* file, const Report& report) {
    std::vector<PlotRow> rows;
    // This run's rows must come before the saved ones: the colour of a point is chosen by
    // comparing its row number with the number of this run's results.
    for (const ModeResult& m : report.results) rows.push_back({m.mode, &m});
    for (const ModeResult& m : report.baseline_results) rows.push_back({"saved " + m.mode, &m});
    double lowest = INFINITY, highest = -INFINITY;
    for (const PlotRow& row : rows) {
        lowest = std::min(lowest, row.result->stats.min);
        highest = std::max(highest, row.result->stats.max);
    }
    // A little room on both sides; a run of equal times gets some too.
    const double margin = highest > lowest ? (highest - lowest) * 0.05 : (highest > 0.0 ? highest * 0.05 : 1.0);
    // Cut off at 0, as no time is negative and the axis should not suggest one.
    lowest = std::max(0.0, lowest - margin);
    highest += margin;

    // The axis lies directly under the last row: with two rows axis_y is 90 + 140 = 230 and the
    // picture is 290 high. The extra 60 hold the tick labels and the unit line.
    const double axis_y = plot_top + row_height * static_cast<double>(rows.size());
    const double height = axis_y + 60.0;
    // The data attributes carry the axis range and plot area with the values behind the drawing.
    // %.17g is enough digits for a double to be read back exactly, so a reader can recompute each
    // x position.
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
        const double centre = plot_top + row_height * (static_cast<double>(r) + 0.5);
        const std::string label = xml_text(row.label);
        fprintf(file, "<text class=\"row-label\" x=\"%g\" y=\"%g\" text-anchor=\"end\">%s (%zu)</text>\n",
                plot_left - 10.0, centre + 4.0, label.c_str(), row.result->samples.size());
        fprintf(file, "<line x1=\"%g\" y1=\"%g\" x2=\"%g\" y2=\"%g\" stroke=\"#ddd\"/>\n", plot_left, centre,
                plot_left + plot_width, centre);
        // The vertical offset depends only on the sample's index, so the same report draws the
        // same picture. It runs from -18 to 18: since 7919 leaves 1 when divided by 37, samples 0,
        // 1 and 2 get -18, -17 and -16, and the pattern repeats after 37 samples. That stays
        // within the 70 of a row and inside the median line, which reaches 22 each way.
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
    // Any unit other than "s" is taken as milliseconds. The range passed is the widened one, so
    // ticks may lie in the margins.
    const AxisTicks ticks = round_ticks(lowest, highest, report.unit == "s" ? 1.0 : 0.001);
    for (const AxisTick& tick : ticks.ticks) {
        const double x = x_of(tick.value, lowest, highest);
        fprintf(file, "<line x1=\"%.6f\" y1=\"%g\" x2=\"%.6f\" y2=\"%g\" stroke=\"black\"/>\n", x, axis_y, x,
                axis_y + 5.0);
        fprintf(file,
                "<text class=\"tick\" data-value=\"%.17g\" x=\"%.6f\" y=\"%g\" text-anchor=\"middle\">%s</text>\n",
                tick.value, x, axis_y + 20.0, tick.label.c_str());
    }
    fprintf(
        file,
        "<text class=\"unit\" x=\"%g\" y=\"%g\" text-anchor=\"middle\">time of one drawing (%s); red: median</text>\n",
        plot_left + plot_width / 2.0, axis_y + 42.0, ticks.unit);
    fputs("</svg>\n", file);
    // The stream's error flag stays set once a write fails, so this one test covers all the calls
    // above.
    return ferror(file) == 0;
}
