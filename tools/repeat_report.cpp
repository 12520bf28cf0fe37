/*
 * Turns a saved results file back into a Report and judges one run against another. read_results
 * loads the whole file, parses it, refuses what it cannot compare and computes the statistics
 * afresh from the samples. compare_with_baseline pairs the report's results with its
 * baseline_results by mode, and compare_mode works on the raw samples of each pair. note_spread
 * relies on the stats already stored with each mode, so those must be filled in before it runs.
 */
#include "tools/repeat_report.h"

#include <errno.h>
#include <math.h>
#include <string.h>

#include "tools/json_reader.h"

// The result is filled in stages, and an early return leaves the later fields at NAN, false and
// inconclusive. Readers must therefore test defined before ratio, and has_interval before low,
// high and verdict. Medians of 12 now and 10 saved give a ratio of 1.2: above 1 means this run
// took longer.
ModeComparison compare_mode(const ModeResult& now, const ModeResult& saved, double noise_percent) {
    ModeComparison c = {now.mode, NAN, NAN, NAN, false, false, Verdict::inconclusive};
    const double now_median = median_of(now.samples), saved_median = median_of(saved.samples);
    c.defined = saved_median != 0.0;
    if (!c.defined) return c;
    c.ratio = now_median / saved_median;
    c.has_interval = static_cast<int>(now.samples.size()) >= comparison_fewest_runs &&
                     static_cast<int>(saved.samples.size()) >= comparison_fewest_runs;
    if (!c.has_interval) return c;
    // Percentile bootstrap: both runs resampled on their own, the ratio of
    // the resamples' medians taken each time.
    const Interval interval = bootstrap_ratio_interval(now.samples, saved.samples, comparison_seed,
                                                       comparison_resamples);
    c.low = interval.low;
    c.high = interval.high;
    c.verdict = verdict_of(interval, noise_percent);
    return c;
}

// Needs noise_percent and both result lists set. The old comparisons go first, so a second call
// replaces them. A mode present on one side only gets no entry.
void compare_with_baseline(Report* report) {
    report->comparisons.clear();
    for (const ModeResult& now : report->results) {
        for (const ModeResult& saved : report->baseline_results) {
            if (saved.mode == now.mode) report->comparisons.push_back(compare_mode(now, saved, report->noise_percent));
        }
    }
}

namespace {

void note_spread_of(const std::vector<ModeResult>& results, const char* whose, std::vector<std::string>* warnings) {
    for (const ModeResult& m : results) {
        // The median is the divisor below, so zero must not get through.
        if (m.samples.size() < 3 || m.stats.median <= 0.0) continue;
        // A median of 10 with a MAD of 1 gives a share of 0.1, shown as 10.0 %.
        const double share = m.stats.mad / m.stats.median;
        if (share <= busy_spread_limit) continue;
        char text[240];
        snprintf(text, sizeof text,
                 "%s%s runs spread widely: their MAD is %.1f %% of the median (more than %.0f %%); the machine may "
                 "have been busy",
                 whose, m.mode.c_str(), share * 100.0, busy_spread_limit * 100.0);
        warnings->push_back(text);
    }
}

}  // namespace

void note_spread(Report* report) {
    // This drops warnings from any source, so others must be added after this call.
    report->warnings.clear();
    note_spread_of(report->results, "", &report->warnings);
    note_spread_of(report->baseline_results, "the saved run's ", &report->warnings);
}

// The pointer leads into facts and holds only while that vector lives unchanged. With duplicate
// keys the first one wins; an absent key gives nullptr.
const Fact* fact_named(const std::vector<Fact>& facts, const char* key) {
    for (const Fact& f : facts) {
        if (f.key == key) return &f;
    }
    return nullptr;
}

namespace {

bool read_file(const char* path, std::string* text, std::string* error) {
    FILE* file = fopen(path, "rb");
    if (file == nullptr) {
        *error = "cannot be read: " + std::string(strerror(errno));
        return false;
    }
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, file)) > 0) text->append(buffer, n);
    // fread returns 0 both at the end and on an error, so the stream has to be asked, and before
    // fclose ends its life.
    const bool failed = ferror(file) != 0;
    fclose(file);
    if (failed) *error = "cannot be read";
    return !failed;
}

// One mode's samples from a saved result.
bool read_mode(const JsonValue& result, ModeResult* mode, std::string* error) {
    const JsonValue* name = json_member(result, "mode");
    const JsonValue* times = json_member(result, "times");
    if (name == nullptr || name->kind != json_string || (name->text != "cold" && name->text != "warm")) {
        *error = "holds a result without a mode (cold or warm)";
        return false;
    }
    mode->mode = name->text;
    if (times == nullptr || times->kind != json_array || times->items.empty()) {
        *error = "holds no samples for its " + name->text + " runs";
        return false;
    }
    for (const JsonValue& t : times->items) {
        if (t.kind != json_number || !isfinite(t.number) || t.number < 0.0) {
            *error = "holds a " + name->text + " sample that is no time: " + (t.kind == json_number ? t.text : "");
            return false;
        }
        mode->samples.push_back(t.number);
    }
    return true;
}

}  // namespace

// Expects an empty report, since facts and results are appended. A failure after the edition check
// leaves it partly filled, so use it only on true. The messages are predicates without the path
// ("is not JSON: ..."), for the caller to put the file's name in front.
bool read_results(const char* path, const std::string& edition, Report* saved, std::string* error) {
    std::string text, why;
    if (!read_file(path, &text, error)) return false;
    JsonValue root;
    if (!parse_json(text, &root, &why)) {
        *error = "is not JSON: " + why;
        return false;
    }
    const JsonValue* schema = json_member(root, "schema");
    const JsonValue* tool = json_member(root, "tool");
    if (root.kind != json_object || tool == nullptr || tool->text != "branchbench_repeat") {
        *error = "holds no results of branchbench_repeat";
        return false;
    }
    // The floor test refuses a fraction such as 2.5, which lies within the range but names no
    // layout.
    if (schema == nullptr || schema->kind != json_number || schema->number < oldest_read_schema ||
        schema->number > results_schema || schema->number != floor(schema->number)) {
        *error = "is of another schema (" + (schema != nullptr ? schema->text : std::string("none")) +
                 "; this tool reads " + std::to_string(oldest_read_schema) + " to " + std::to_string(results_schema) +
                 ")";
        return false;
    }
    const JsonValue* saved_edition = json_member(root, "edition");
    const JsonValue* unit = json_member(root, "unit");
    if (saved_edition == nullptr || saved_edition->kind != json_string || unit == nullptr ||
        unit->kind != json_string) {
        *error = "names no edition and unit";
        return false;
    }
    if (saved_edition->text != edition) {
        *error = "holds results of another edition (" + saved_edition->text + ", not " + edition +
                 "); only the same edition's numbers compare";
        return false;
    }
    saved->edition = saved_edition->text;
    saved->unit = unit->text;
    // keys and items run in parallel. The loop takes top-level strings and numbers without a
    // filter, so schema, tool, edition and unit become facts as well; booleans, arrays and objects
    // do not.
    for (size_t i = 0; i < root.keys.size(); ++i) {
        const JsonValue& v = root.items[i];
        if (v.kind == json_string || v.kind == json_number) {
            saved->facts.push_back(Fact{root.keys[i], v.text, v.kind == json_number});
        }
    }
    const JsonValue* results = json_member(root, "results");
    if (results == nullptr || results->kind != json_array || results->items.empty()) {
        *error = "holds no samples";
        return false;
    }
    for (const JsonValue& r : results->items) {
        saved->results.emplace_back();
        if (!read_mode(r, &saved->results.back(), error)) return false;
        // The mean, median and other figures stored in the file are not read: the samples alone
        // decide.
        saved->results.back().stats = statistics_of(saved->results.back().samples);
    }
    return true;
}
