// The repeat tool's plots as SVG; see tools/repeat/report/svg.h.

#include "tools/repeat/report/svg.h"

#include <math.h>

#include <algorithm>
#include <string>

#include "tools/repeat/report/svg_page.h"
#include "tools/repeat/report/words.h"

namespace {

// The 1-2-5 step that gives at most six intervals over the range, and the
// decimals its labels need.
double round_step(double low, double high, int* decimals) {
    const double rough = (high - low) / 6.0;
    const double power = pow(10.0, floor(log10(rough)));
    double step = 10.0 * power;
    for (double factor : {1.0, 2.0, 5.0}) {
        if (factor * power >= rough) {
            step = factor * power;
            break;
        }
    }
    *decimals = step >= 1.0 ? 0 : static_cast<int>(ceil(-log10(step) - 1e-9));
    return step;
}

// Round tick values from low to high, with their labels.
std::vector<AxisTick> ticks_between(double low, double high) {
    std::vector<AxisTick> ticks;
    if (!(high > low) || !isfinite(low) || !isfinite(high)) return ticks;
    int decimals;
    const double step = round_step(low, high, &decimals);
    const long first = lround(ceil(low / step - 1e-9)), last = lround(floor(high / step + 1e-9));
    for (long k = first; k <= last; ++k) {
        const double value = static_cast<double>(k) * step;
        if (value < low || value > high) continue;  // a rounding's width outside the axis
        ticks.push_back(AxisTick{value, fixed_text(value, decimals)});
    }
    return ticks;
}

}  // namespace

AxisTicks round_ticks(double lowest, double highest, double unit_seconds) {
    AxisTicks axis;
    // Milliseconds from a millisecond up, microseconds below: the numbers
    // people read at a glance.
    const bool micro = highest * unit_seconds < 0.001;
    axis.unit = micro ? "\xC2\xB5s" : "ms";
    const double scale = unit_seconds / (micro ? 1e-6 : 1e-3);  // the report's unit in the axis's
    axis.ticks = ticks_between(lowest * scale, highest * scale);
    for (AxisTick& tick : axis.ticks) tick.value /= scale;
    return axis;
}

namespace {

// Six colours told apart with any colour vision (Okabe and Ito's, without
// the yellow, which is too pale for points on white); runs past the sixth
// repeat them, and each row's label names its run.
constexpr const char* palette[] = {"#0072B2", "#E69F00", "#009E73", "#CC79A7", "#56B4E9", "#D55E00"};
const char* colour_of(int index) { return palette[static_cast<size_t>(std::max(index, 0)) % 6]; }

constexpr double page_width = 1000.0, margin = 20.0, plot_left = 170.0, plot_width = 760.0;
constexpr double strip_height = 48.0, compact_strip_height = 30.0;
// Rows past this many are compact, so that a table of 200 runs stays a
// page that SVG renderers draw (librsvg draws up to 32,767 px).
constexpr size_t compact_rows = 60;
constexpr int density_bins = 150;
// About the characters that fit on a line: of the header's 12 px text, of
// a caption's 11 px text beside the plot.
constexpr size_t header_characters = 130, caption_characters = 120;

// The i-th point's place above or below its row's line, in a fixed
// pattern, so that equal values stay visible: within a third of the row.
double spread_of(const Page& page, size_t i) {
    return static_cast<double>(static_cast<int>((i * 7919) % 33) - 16) * page.strip / strip_height;
}

// A horizontal axis shared by a panel's rows.
struct Axis {
    const char* name;  // "time" or "ratio"
    double low, high;
    bool cut;  // it does not start at zero
};

double x_of(const Axis& axis, double value) {
    const double clamped = std::min(std::max(value, axis.low), axis.high);
    return plot_left + (clamped - axis.low) / (axis.high - axis.low) * plot_width;
}

// An axis over [lowest, highest] with a little room on both sides. It
// starts at zero unless that would leave most of it empty; then it is cut.
Axis axis_over(const char* name, double lowest, double highest) {
    if (!isfinite(lowest) || !isfinite(highest)) lowest = 0.0, highest = 1.0;
    // Equal values have no spread to show: the axis runs from zero to them.
    if (!(highest > lowest)) return Axis{name, 0.0, highest > 0.0 ? highest * 1.05 : 1.0, false};
    const double room = (highest - lowest) * 0.05;
    double low = lowest - room;
    const double high = highest + room;
    if (lowest >= 0.0 && low < (high - std::max(low, 0.0)) / 4.0) low = 0.0;
    return Axis{name, low, high, low > 0.0};
}

void extend(double value, double* lowest, double* highest) {
    if (!isfinite(value)) return;
    *lowest = std::min(*lowest, value);
    *highest = std::max(*highest, value);
}

// The p quantile of sorted values, linear between the two nearest ranks.
double quantile(const std::vector<double>& sorted, double p) {
    const double at = p * static_cast<double>(sorted.size() - 1);
    const size_t below = static_cast<size_t>(floor(at));
    const size_t above = std::min(below + 1, sorted.size() - 1);
    return sorted[below] + (sorted[above] - sorted[below]) * (at - static_cast<double>(below));
}

// The title, the lines under it and the legend.
void add_header(Page* page, const TimesPlot& plot, const std::string& unit) {
    svg_add(&page->body, "<text class=\"title\" x=\"%g\" y=\"30\" font-size=\"16\">%s, times in %s</text>\n", margin,
            xml_text(plot.title).c_str(), unit.c_str());
    page->y = 34.0;
    for (const std::string& line : plot.lines)
        add_text_lines(page, wrapped(line, header_characters), margin, "facts", 12, 17);
    // The legend, its keys side by side as space allows.
    double x = margin;
    if (plot.legend.empty()) {
        page->y += 6.0;
        return;
    }
    page->y += 24.0;
    for (const PlotKey& key : plot.legend) {
        const std::string text = xml_text(key.text);
        const double width = 24.0 + 6.5 * static_cast<double>(characters(shown_text(key.text)));
        if (x > margin && x + width > page_width - margin) {
            x = margin;
            page->y += 18.0;
        }
        svg_add(&page->body,
                "<rect class=\"key\" x=\"%g\" y=\"%g\" width=\"12\" height=\"12\" fill=\"%s\"/>"
                "<text class=\"key-text\" x=\"%g\" y=\"%g\">%s</text>\n",
                x, page->y - 10.0, colour_of(key.colour), x + 17.0, page->y, text.c_str());
        x += width + 12.0;
    }
    page->y += 8.0;
}

// A row's values: each a point, or many as their density, their quartiles
// as a box, whiskers to the 5th and 95th percentiles and the extremes.
void add_values(Page* page, const Axis& axis, const std::string& row, const std::vector<double>& values,
                const char* point_class, const char* colour, double centre) {
    std::vector<double> finite;
    for (double v : values) {
        if (isfinite(v)) finite.push_back(v);
    }
    if (finite.empty()) return;
    if (finite.size() <= plot_point_limit) {
        for (size_t i = 0; i < finite.size(); ++i) {
            // Spread up and down in a fixed pattern, so that equal values stay visible.
            const double y = centre + spread_of(*page, i);
            svg_add(&page->body,
                    "<circle class=\"%s\" data-row=\"%s\" data-value=\"%.17g\" cx=\"%.3f\" cy=\"%g\" r=\"2.5\" "
                    "fill=\"%s\" fill-opacity=\"0.6\"/>\n",
                    point_class, row.c_str(), finite[i], x_of(axis, finite[i]), y, colour);
        }
        return;
    }
    std::sort(finite.begin(), finite.end());
    const double q05 = quantile(finite, 0.05), q25 = quantile(finite, 0.25), q50 = quantile(finite, 0.5),
                 q75 = quantile(finite, 0.75), q95 = quantile(finite, 0.95);
    svg_add(&page->body,
            "<g class=\"summary\" data-row=\"%s\" data-count=\"%s\" data-min=\"%.17g\" data-q05=\"%.17g\" "
            "data-q25=\"%.17g\" data-q50=\"%.17g\" data-q75=\"%.17g\" data-q95=\"%.17g\" data-max=\"%.17g\">\n",
            row.c_str(), std::to_string(finite.size()).c_str(), finite.front(), q05, q25, q50, q75, q95, finite.back());
    // The density: a histogram over the axis, drawn up and down from the row's line.
    std::vector<size_t> counts(density_bins, 0);
    for (double v : finite) {
        // Values beyond the axis are named under it, not piled at its ends.
        const double at = (v - axis.low) / (axis.high - axis.low) * density_bins;
        if (at >= 0.0 && at <= density_bins) counts[static_cast<size_t>(std::min(at, density_bins - 1.0))]++;
    }
    if (*std::max_element(counts.begin(), counts.end()) == 0) counts[0] = 1;
    const double most = static_cast<double>(*std::max_element(counts.begin(), counts.end()));
    const double bin_width = plot_width / density_bins;
    std::string top, bottom;
    for (int b = 0; b < density_bins; ++b) {
        const double half = static_cast<double>(counts[static_cast<size_t>(b)]) / most * (page->strip / 3.0);
        const double x = plot_left + (b + 0.5) * bin_width;
        svg_add(&top, " L%.1f,%.1f", x, centre - half);
        std::string point;
        svg_add(&point, " L%.1f,%.1f", x, centre + half);
        bottom.insert(0, point);
    }
    svg_add(&page->body, "<path class=\"density\" d=\"M%g,%g%s L%g,%g%s Z\" fill=\"%s\" fill-opacity=\"0.45\"/>\n",
            plot_left, centre, top.c_str(), plot_left + plot_width, centre, bottom.c_str(), colour);
    svg_add(&page->body,
            "<line class=\"whisker\" x1=\"%.3f\" y1=\"%g\" x2=\"%.3f\" y2=\"%g\" stroke=\"black\"/>"
            "<line class=\"whisker\" x1=\"%.3f\" y1=\"%g\" x2=\"%.3f\" y2=\"%g\" stroke=\"black\"/>\n",
            x_of(axis, q05), centre, x_of(axis, q25), centre, x_of(axis, q75), centre, x_of(axis, q95), centre);
    for (double q : {q05, q95}) {
        svg_add(&page->body, "<line class=\"whisker\" x1=\"%.3f\" y1=\"%g\" x2=\"%.3f\" y2=\"%g\" stroke=\"black\"/>\n",
                x_of(axis, q), centre - 5.0, x_of(axis, q), centre + 5.0);
    }
    svg_add(&page->body,
            "<rect class=\"quartiles\" x=\"%.3f\" y=\"%g\" width=\"%.3f\" height=\"14\" fill=\"white\" "
            "fill-opacity=\"0.5\" stroke=\"black\"/>\n",
            x_of(axis, q25), centre - 7.0, std::max(x_of(axis, q75) - x_of(axis, q25), 0.5));
    for (double v : {finite.front(), finite.back()}) {
        svg_add(&page->body,
                "<circle class=\"extreme\" cx=\"%.3f\" cy=\"%g\" r=\"2.5\" fill=\"none\" stroke=\"black\"/>\n",
                x_of(axis, v), centre);
    }
    svg_add(&page->body, "</g>\n");
}

// The axis line, its ticks, and what it shows; a cut axis gets a break
// mark at its start and says where it starts.
void add_axis(Page* page, const Axis& axis, const std::string& label, const std::string& unit) {
    const double y = page->y;
    svg_add(&page->body,
            "<line class=\"axis\" data-axis=\"%s\" x1=\"%g\" y1=\"%g\" x2=\"%g\" y2=\"%g\" stroke=\"black\"/>\n",
            axis.name, plot_left, y, plot_left + plot_width, y);
    for (const AxisTick& tick : ticks_between(axis.low, axis.high)) {
        const double x = x_of(axis, tick.value);
        svg_add(&page->body, "<line x1=\"%.3f\" y1=\"%g\" x2=\"%.3f\" y2=\"%g\" stroke=\"black\"/>\n", x, y, x,
                y + 5.0);
        svg_add(&page->body,
                "<text class=\"tick\" data-axis=\"%s\" data-value=\"%.17g\" x=\"%.3f\" y=\"%g\" "
                "text-anchor=\"middle\">%s</text>\n",
                axis.name, tick.value, x, y + 19.0, tick.label.c_str());
    }
    std::string text = label;
    if (axis.cut) {
        // Two strokes across the axis's start, with the axis broken between them.
        const double x = plot_left + 10.0;
        svg_add(
            &page->body,
            "<g class=\"axis-cut\" data-axis=\"%s\"><rect x=\"%g\" y=\"%g\" width=\"5\" height=\"12\" fill=\"white\"/>"
            "<path d=\"M%g,%g l4,-12 M%g,%g l4,-12\" stroke=\"black\" fill=\"none\"/></g>\n",
            axis.name, x - 1.0, y - 6.0, x - 3.0, y + 6.0, x + 2.0, y + 6.0);
        text += "; the axis is cut: it starts at " + short_number(axis.low) + (unit.empty() ? "" : " " + unit) +
                ", not at 0";
    }
    page->y += 22.0;
    for (const std::string& line : wrapped(text, header_characters)) {
        page->y += 16.0;
        svg_add(&page->body,
                "<text class=\"axis-label\" data-axis=\"%s\" x=\"%g\" y=\"%g\" text-anchor=\"middle\">%s</text>\n",
                axis.name, page_width / 2.0, page->y, line.c_str());
    }
}

// The row's label beside it, and a second line under that.
void add_row_label(Page* page, double centre, const std::string& label, const std::string& second) {
    svg_add(&page->body, "<text class=\"row-label\" x=\"%g\" y=\"%g\" text-anchor=\"end\">%s</text>\n",
            plot_left - 10.0, centre - 2.0, xml_text(label).c_str());
    if (!second.empty()) {
        svg_add(
            &page->body,
            "<text class=\"row-note\" x=\"%g\" y=\"%g\" text-anchor=\"end\" font-size=\"11\" fill=\"#333\">%s</text>\n",
            plot_left - 10.0, centre + 12.0, xml_text(second).c_str());
    }
}

struct Scale {
    double factor;     // from the plot's values to the unit shown
    std::string unit;  // "ms" or "µs"
};

// Milliseconds, or microseconds when every time is below one.
Scale scale_of(const TimesPlot& plot) {
    const double seconds = plot.unit == "s" ? 1.0 : 0.001;
    double highest = 0.0;
    for (const PlotGroup& g : plot.groups) {
        for (const PlotRow& r : g.rows) {
            for (double v : r.values) {
                if (isfinite(v)) highest = std::max(highest, v);
            }
        }
    }
    const bool micro = highest > 0.0 && highest * seconds < 0.001;
    return Scale{seconds / (micro ? 1e-6 : 1e-3), micro ? "\xC2\xB5s" : "ms"};
}

// What of a row's values sets no axis: beyond three interquartile ranges of
// its quartiles (at least floor times its median: 1 % for ratios, whose
// rounds agree closely, 10 % for times, whose spread is their own). One drawing that lost its
// processor would otherwise set the axis and squeeze every other value to
// a few pixels; such values are drawn at the axis's end and named.
struct Typical {
    double low, high;
};

Typical typical_of(const std::vector<double>& values, double floor) {
    std::vector<double> sorted;
    for (double v : values) {
        if (isfinite(v)) sorted.push_back(v);
    }
    if (sorted.size() < 4) return Typical{-INFINITY, INFINITY};
    std::sort(sorted.begin(), sorted.end());
    const double q25 = quantile(sorted, 0.25), q75 = quantile(sorted, 0.75);
    const double reach = 3.0 * std::max(q75 - q25, floor * fabs(quantile(sorted, 0.5)));
    return Typical{q25 - reach, q75 + reach};
}

bool beyond(const Typical& typical, double value) {
    return isfinite(value) && (value < typical.low || value > typical.high);
}

// The rounds' ratios far from the rest, as typical_of tells; every ratio
// of a row summarised as its density is kept.
bool far_out(const std::vector<double>& ratios, double value) {
    if (!isfinite(value)) return true;
    return ratios.size() <= plot_point_limit && beyond(typical_of(ratios, 0.01), value);
}

// What a row's values beyond the axis were: "this cold: 11.18" (in the
// axis's unit), or their count and the farthest when there are many.
std::string beyond_note(const std::string& row, const std::vector<double>& outside) {
    std::string note = row + ":";
    if (outside.size() <= 3) {
        for (double v : outside) note += " " + short_number(v);
        return note;
    }
    double farthest = outside[0];
    for (double v : outside) farthest = std::max(farthest, v);
    return note + " " + std::to_string(outside.size()) + ", the farthest " + short_number(farthest);
}

void add_time_row(Page* page, const Axis& axis, const PlotRow& r, const Scale& scale, std::vector<std::string>* notes) {
    const double centre = page->y + page->strip / 2.0 + 2.0;
    page->y += page->strip + 4.0;
    const std::string row = xml_text(r.name);
    std::vector<double> values, inside, outside;
    for (double v : r.values) values.push_back(v * scale.factor);
    const Typical typical = typical_of(values, 0.1);
    for (double v : values) (beyond(typical, v) ? outside : inside).push_back(v);
    // Named as a reader sees the row: its label and its mode (the last
    // word of its name).
    if (!outside.empty()) notes->push_back(beyond_note(r.label + " " + r.name.substr(r.name.rfind(' ') + 1), outside));
    const double median = median_of(values);
    add_row_label(page, centre, r.label + " (" + std::to_string(r.values.size()) + ")",
                  "median " + short_number(median) + " " + scale.unit);
    svg_add(&page->body, "<line x1=\"%g\" y1=\"%g\" x2=\"%g\" y2=\"%g\" stroke=\"#ddd\"/>\n", plot_left, centre,
            plot_left + plot_width, centre);
    // Points over the median's line, which would hide equal times; the
    // line over a summary's box, whose quantiles are of every value.
    const bool points = values.size() <= plot_point_limit;
    if (!points) add_values(page, axis, row, values, "sample", colour_of(r.colour), centre);
    if (isfinite(median)) {
        const double mx = x_of(axis, median);
        svg_add(&page->body,
                "<line class=\"median\" data-row=\"%s\" data-value=\"%.17g\" x1=\"%.3f\" y1=\"%g\" x2=\"%.3f\" "
                "y2=\"%g\" stroke=\"black\" stroke-width=\"2\"/>\n",
                row.c_str(), median, mx, centre - page->strip * 0.42, mx, centre + page->strip * 0.42);
    }
    if (!points) return;
    add_values(page, axis, row, inside, "sample", colour_of(r.colour), centre);
    for (size_t i = 0; i < outside.size(); ++i) {
        const double y = centre + spread_of(*page, i);
        svg_add(&page->body,
                "<circle class=\"sample\" data-row=\"%s\" data-value=\"%.17g\" data-beyond=\"true\" cx=\"%.3f\" "
                "cy=\"%g\" r=\"3\" fill=\"white\" stroke=\"%s\"/>\n",
                row.c_str(), outside[i], x_of(axis, outside[i]), y, colour_of(r.colour));
    }
}

void add_times(Page* page, const TimesPlot& plot, const Scale& scale, Axis* axis_out) {
    double lowest = INFINITY, highest = -INFINITY;
    bool summarised = false;
    for (const PlotGroup& g : plot.groups) {
        for (const PlotRow& r : g.rows) {
            std::vector<double> values;
            for (double v : r.values) values.push_back(v * scale.factor);
            const Typical typical = typical_of(values, 0.1);
            for (double v : values) {
                if (!beyond(typical, v)) extend(v, &lowest, &highest);
            }
            summarised = summarised || r.values.size() > plot_point_limit;
        }
    }
    const Axis axis = axis_over("time", lowest, highest);
    *axis_out = axis;
    svg_add(&page->body, "<g class=\"times\" data-unit=\"%s\" data-min=\"%.17g\" data-max=\"%.17g\">\n",
            scale.unit.c_str(), axis.low, axis.high);
    std::vector<std::string> notes;
    for (const PlotGroup& g : plot.groups) {
        page->y += 22.0;
        svg_add(&page->body,
                "<text class=\"group\" x=\"%g\" y=\"%g\" font-size=\"13\" font-weight=\"bold\">%s</text>\n", margin,
                page->y, xml_text(g.heading).c_str());
        for (const PlotRow& r : g.rows) {
            if (!r.caption.empty()) {
                add_text_lines(page, wrapped(r.caption, caption_characters), plot_left, "caption", 11, 14,
                               (" fill=\"#333\" data-row=\"" + xml_text(r.name) + "\"").c_str());
            }
            add_time_row(page, axis, r, scale, &notes);
        }
    }
    page->y += 14.0;
    std::string label = plot.value_name.empty() ? "time" : plot.value_name;
    label += " (" + scale.unit + "); black line: median";
    if (summarised) {
        label += "; rows of more than " + std::to_string(plot_point_limit) +
                 " values: their density, a box from the 25th to the 75th percentile, whiskers to the 5th and "
                 "95th, circles at the extremes";
    }
    if (!notes.empty()) {
        label += "; beyond the axis, at its ends (" + scale.unit + "):";
        // A few rows named, so that a table of many runs keeps a short label.
        constexpr size_t named = 5;
        for (size_t i = 0; i < notes.size() && i < named; ++i) label += (i == 0 ? " " : "; ") + notes[i];
        if (notes.size() > named) label += "; and " + count_text(notes.size() - named, "more row", "more rows");
    }
    add_axis(page, axis, label, scale.unit);
    svg_add(&page->body, "</g>\n");
}

void add_ratios(Page* page, const ComparisonPlot& plot) {
    const double band = plot.band_percent / 100.0;
    double lowest = 1.0 - band, highest = 1.0 + band;
    bool summarised = false, beyond = false;
    for (const RatioRow& m : plot.modes) {
        for (double r : m.ratios) {
            if (!far_out(m.ratios, r)) extend(r, &lowest, &highest);
        }
        extend(m.ratio, &lowest, &highest);
        extend(m.interval.low, &lowest, &highest);
        extend(m.interval.high, &lowest, &highest);
        summarised = summarised || m.ratios.size() > plot_point_limit;
    }
    const Axis axis = axis_over("ratio", lowest, highest);
    page->y += 26.0;
    svg_add(&page->body,
            "<g class=\"ratios\" data-min=\"%.17g\" data-max=\"%.17g\" data-band-percent=\"%.17g\">\n"
            "<text class=\"group\" x=\"%g\" y=\"%g\" font-size=\"13\" font-weight=\"bold\">ratio: %s</text>\n",
            axis.low, axis.high, plot.band_percent, margin, page->y, xml_text(plot.ratio_name).c_str());
    const double band_left = x_of(axis, 1.0 - band), band_right = x_of(axis, 1.0 + band), one = x_of(axis, 1.0);
    for (const RatioRow& m : plot.modes) {
        std::string caption = m.caption;
        std::vector<double> inside, outside;
        for (double r : m.ratios) (far_out(m.ratios, r) ? outside : inside).push_back(r);
        if (!outside.empty()) {
            caption += "; " + count_text(outside.size(), "round", "rounds") + " beyond the axis:";
            for (double r : outside) caption += " " + ratio_text(r);
            beyond = true;
        }
        add_text_lines(page, wrapped(caption, caption_characters), plot_left, "verdict", 12, 16,
                       (" data-mode=\"" + xml_text(m.mode) + "\" data-verdict=\"" + m.verdict + "\"").c_str());
        const double top = page->y + 6.0;
        const double centre = page->y + strip_height / 2.0 + 2.0;
        page->y += strip_height + 4.0;
        // The band of noise and the line at 1 behind the row.
        svg_add(&page->body,
                "<rect class=\"band\" data-low=\"%.17g\" data-high=\"%.17g\" x=\"%.3f\" y=\"%g\" width=\"%.3f\" "
                "height=\"%g\" fill=\"#e4e4e4\"/>\n"
                "<line class=\"one\" x1=\"%.3f\" y1=\"%g\" x2=\"%.3f\" y2=\"%g\" stroke=\"#777\" "
                "stroke-dasharray=\"4 3\"/>\n",
                1.0 - band, 1.0 + band, band_left, top, std::max(band_right - band_left, 1.0), page->y - top, one, top,
                one, page->y);
        const std::string row = xml_text(m.mode);
        add_row_label(page, centre, m.mode,
                      m.ratios.empty() ? std::string() : count_text(m.ratios.size(), "round", "rounds"));
        add_values(page, axis, row, inside, "ratio", "#555555", centre);
        for (size_t i = 0; i < outside.size(); ++i) {
            const double y = centre + spread_of(*page, i);
            svg_add(&page->body,
                    "<circle class=\"ratio\" data-row=\"%s\" data-value=\"%.17g\" data-beyond=\"true\" cx=\"%.3f\" "
                    "cy=\"%g\" r=\"3\" fill=\"white\" stroke=\"#555555\"/>\n",
                    row.c_str(), outside[i], x_of(axis, outside[i]), y);
        }
        if (!isnan(m.interval.low) && !isnan(m.interval.high)) {
            const double x1 = x_of(axis, m.interval.low), x2 = x_of(axis, m.interval.high);
            svg_add(&page->body,
                    "<g class=\"interval\" data-row=\"%s\" data-low=\"%.17g\" data-high=\"%.17g\" stroke=\"black\">"
                    "<line x1=\"%.3f\" y1=\"%g\" x2=\"%.3f\" y2=\"%g\" stroke-width=\"3\"/>"
                    "<line x1=\"%.3f\" y1=\"%g\" x2=\"%.3f\" y2=\"%g\" stroke-width=\"2\"/>"
                    "<line x1=\"%.3f\" y1=\"%g\" x2=\"%.3f\" y2=\"%g\" stroke-width=\"2\"/></g>\n",
                    row.c_str(), m.interval.low, m.interval.high, x1, centre, x2, centre, x1, centre - 8.0, x1,
                    centre + 8.0, x2, centre - 8.0, x2, centre + 8.0);
        }
        if (!isnan(m.ratio)) {
            const double x = x_of(axis, m.ratio);
            svg_add(&page->body,
                    "<path class=\"median-ratio\" data-row=\"%s\" data-value=\"%.17g\" d=\"M%.3f,%g l7,7 l-7,7 l-7,-7 "
                    "Z\" fill=\"white\" stroke=\"black\" stroke-width=\"2\"/>\n",
                    row.c_str(), m.ratio, x, centre - 7.0);
        } else {
            svg_add(&page->body, "<text x=\"%g\" y=\"%g\" fill=\"#333\">no ratio</text>\n", plot_left + 10.0,
                    centre + 4.0);
        }
    }
    page->y += 14.0;
    std::string label = "ratio; grey band: 1 \xC2\xB1 " + plain_number(plot.band_percent) +
                        " %; bar: 95 % interval; diamond: the ratio";
    if (beyond) label += "; open circles at its ends: rounds beyond it";
    if (summarised) label += "; many rounds as their density and quantiles";
    add_axis(page, axis, label, "");
    svg_add(&page->body, "</g>\n");
}

bool write_page(FILE* file, const TimesPlot& times, const ComparisonPlot* comparison) {
    const Scale scale = scale_of(times);
    Page page{std::string(), 0.0};
    size_t rows = 0;
    for (const PlotGroup& g : times.groups) rows += g.rows.size();
    if (rows > compact_rows) page.strip = compact_strip_height;
    add_header(&page, times, scale.unit);
    Axis axis{"time", 0.0, 1.0, false};
    add_times(&page, times, scale, &axis);
    if (comparison != nullptr && !comparison->modes.empty()) add_ratios(&page, *comparison);
    const double height = ceil(page.y + 20.0);
    fprintf(file,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%g\" height=\"%g\" viewBox=\"0 0 %g %g\" "
            "font-family=\"sans-serif\" font-size=\"12\" data-unit=\"%s\" data-axis-min=\"%.17g\" "
            "data-axis-max=\"%.17g\" data-plot-left=\"%g\" data-plot-width=\"%g\">\n",
            page_width, height, page_width, height, scale.unit.c_str(), axis.low, axis.high, plot_left, plot_width);
    fputs("<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n", file);
    fputs(page.body.c_str(), file);
    fputs("</svg>\n", file);
    return ferror(file) == 0;
}

}  // namespace

bool write_svg_plot(FILE* file, const TimesPlot& plot) { return write_page(file, plot, nullptr); }

bool write_svg_plot(FILE* file, const ComparisonPlot& plot) { return write_page(file, plot.times, &plot); }

bool write_rows_plot(FILE* file, const ReportRows& rows) {
    return rows.plot_compares ? write_svg_plot(file, rows.plot_comparison) : write_svg_plot(file, rows.plot_times);
}
