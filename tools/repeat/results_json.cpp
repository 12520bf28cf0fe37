// The repeat tool's results file: written from a report, and read back
// strictly for a comparison.

#include "tools/repeat/results_json.h"

#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <new>
#include <string>

#include "tools/repeat/json_reader.h"

// Each fact ends in a comma, so the caller has to write another member afterwards. The text of a
// numeric fact goes out unquoted and must therefore be a valid JSON number.
void write_json_facts(FILE* file, const std::vector<Fact>& facts, const char* indent) {
    for (const Fact& f : facts) {
        fprintf(file, "%s%s: %s,\n", indent, json_quoted(f.key).c_str(),
                f.number ? f.text.c_str() : json_quoted(f.text).c_str());
    }
}

bool write_results_json(FILE* file, const Report& report) {
    fprintf(file, "{\n  \"schema\": %d,\n  \"tool\": \"branchbench_repeat\",\n  \"edition\": %s,\n  \"unit\": %s,\n",
            results_schema, json_quoted(report.edition).c_str(), json_quoted(report.unit).c_str());
    fprintf(file, "  \"warmup\": %d,\n  \"figure_verified\": true,\n", report.warmup);
    // The facts become members of the top-level object, beside the schema and edition, which is
    // where read_saved collects them from.
    write_json_facts(file, report.facts, "  ");
    fputs("  \"results\": [", file);
    for (size_t r = 0; r < report.results.size(); ++r) {
        const ModeResult& m = report.results[r];
        fprintf(file, "%s\n    {\n      \"mode\": %s,\n      \"runs\": %zu,\n", r ? "," : "",
                json_quoted(m.mode).c_str(), m.samples.size());
        // Written for whoever reads the file. read_saved does not use these figures but works them
        // out again from the times.
        const struct {
            const char* key;
            double value;
        } fields[] = {{"mean", m.stats.mean}, {"stddev", m.stats.stddev}, {"median", m.stats.median},
                      {"mad", m.stats.mad},   {"min", m.stats.min},       {"max", m.stats.max}};
        for (const auto& field : fields)
            fprintf(file, "      \"%s\": %s,\n", field.key, json_number_text(field.value).c_str());
        fputs("      \"times\": [", file);
        for (size_t i = 0; i < m.samples.size(); ++i)
            fprintf(file, "%s%s", i ? ", " : "", json_number_text(m.samples[i]).c_str());
        fputs("],\n      \"processes\": [", file);
        for (size_t i = 0; i < m.processes.size(); ++i) fprintf(file, "%s%lu", i ? ", " : "", m.processes[i]);
        fputs("]", file);
        // A comparison without an interval is left out altogether, even if it has a ratio. The
        // text starts with the comma because the array before it was closed without one.
        for (const ModeComparison& c : report.comparisons) {
            if (c.mode != m.mode || !c.has_interval) continue;
            fprintf(file,
                    ",\n      \"compared_with\": %s,\n      \"ratio\": %s,\n      \"low\": %s,\n      \"high\": %s,\n"
                    "      \"noise_percent\": %s,\n      \"verdict\": \"%s\"",
                    json_quoted(report.baseline_path).c_str(), json_number_text(c.ratio).c_str(),
                    json_number_text(c.low).c_str(), json_number_text(c.high).c_str(),
                    json_number_text(report.noise_percent).c_str(), verdict_word(c.verdict));
        }
        fputs("\n    }", file);
    }
    fputs("\n  ]\n}\n", file);
    return ferror(file) == 0;
}

namespace {

// The file's text, if it is no larger than largest_saved_file.
bool read_file(const char* path, std::string* text, std::string* error) {
    // A folder opens as a file on some systems, and tells a size of its own.
    struct stat st;
    if (stat(path, &st) == 0 && S_ISDIR(st.st_mode)) {
        *error = "is a folder, not a file";
        return false;
    }
    FILE* file = fopen(path, "rb");
    if (file == nullptr) {
        *error = "cannot be read: " + std::string(strerror(errno));
        return false;
    }
    char buffer[65536];
    size_t n;
    // A file that says it is too large is refused unread; reading stops at
    // the limit for one that does not say (a pipe).
    bool too_large = fseek(file, 0, SEEK_END) == 0 && ftell(file) > static_cast<long>(largest_saved_file);
    // Goes back to the start after the seek to the end, without which nothing would be read. It
    // also clears the error flag, so that a failed seek on a pipe is not taken for a failed read
    // below.
    rewind(file);
    while (!too_large && (n = fread(buffer, 1, sizeof buffer, file)) > 0) {
        // Tested before appending, so text does not grow beyond the limit; a file of exactly the
        // limit is accepted.
        too_large = text->size() + n > largest_saved_file;
        if (!too_large) text->append(buffer, n);
    }
    // Has to be asked before fclose, after which the stream may not be used.
    const bool failed = ferror(file) != 0;
    fclose(file);
    if (too_large) {
        *error = "is larger than " + std::to_string(largest_saved_mib) + " MiB, more than this tool writes";
        return false;
    }
    if (failed) *error = "cannot be read";
    return !failed;
}

// A sample as the tool writes one: 0 (a clock too coarse for the drawing)
// or a normal positive number no longer than a day.
bool is_time(const JsonValue& t, double longest) {
    // isnormal turns away infinities, NaN and subnormal numbers, but also 0, which is why 0 has a
    // test of its own. longest is in the file's unit, as the samples are.
    return t.kind == json_number && (t.number == 0.0 || (isnormal(t.number) && t.number > 0.0 && t.number <= longest));
}

// One mode's samples from a saved result.
bool read_mode(const JsonValue& result, double longest, ModeResult* mode, std::string* error) {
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
    // Checked before the reserve below, so that the file cannot ask for more memory than the limit
    // allows.
    if (times->items.size() > most_saved_samples) {
        *error = "holds more than " + std::to_string(most_saved_samples) + " samples for its " + name->text +
                 " runs, more than this tool makes";
        return false;
    }
    mode->samples.reserve(times->items.size());
    for (const JsonValue& t : times->items) {
        if (!is_time(t, longest)) {
            *error = "holds a " + name->text + " sample that is no time: " + (t.kind == json_number ? t.text : "");
            return false;
        }
        mode->samples.push_back(t.number);
    }
    return true;
}

// Checks from the outside in: size, JSON, tool, schema, edition, then samples. saved is untouched
// until the edition matches, but a later failure leaves it partly filled, so it may be used only
// when this returns true. When it returns false, error holds a phrase meant to follow the file's
// name.
bool read_saved(const char* path, const std::string& edition, Report* saved, std::string* error) {
    std::string text, why;
    if (!read_file(path, &text, error)) return false;
    JsonValue root;
    // Two modes of times and processes, and room for the facts.
    if (!parse_json(text, &root, &why, 4 * most_saved_samples + 10000)) {
        *error = "is not JSON: " + why;
        return false;
    }
    // The parsed tree is all that is needed from here on. clear alone would keep the buffer, so
    // shrink_to_fit asks for its memory back before the samples are copied.
    text.clear();
    text.shrink_to_fit();
    const JsonValue* schema = json_member(root, "schema");
    const JsonValue* tool = json_member(root, "tool");
    if (root.kind != json_object || tool == nullptr || tool->text != "branchbench_repeat") {
        *error = "holds no results of branchbench_repeat";
        return false;
    }
    if (schema != nullptr && schema->kind != json_number) {
        *error = "gives its schema as something other than a number";
        return false;
    }
    // The comparison with floor refuses fractions: a schema of 2.5 is no version even if it lies
    // between the two bounds.
    if (schema == nullptr || schema->number < oldest_read_schema || schema->number > results_schema ||
        schema->number != floor(schema->number)) {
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
    // Editions must match exactly, as a ratio between different ones would not tell what changed
    // in the build or machine.
    if (saved_edition->text != edition) {
        *error = "holds results of another edition (" + saved_edition->text + ", not " + edition +
                 "); only the same edition's numbers compare";
        return false;
    }
    saved->edition = saved_edition->text;
    saved->unit = unit->text;
    // keys and items run in parallel. Strings and numbers at the top level are all taken as facts,
    // so schema, tool, edition, unit and warmup are among them; this does no harm to fact_rows,
    // which looks up only the keys this run has. Arrays such as results are passed over.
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
    // The limit is kept in seconds and converted for files in "ms"; any other unit is treated as
    // seconds.
    const double longest = unit->text == "ms" ? longest_saved_sample_s * 1000.0 : longest_saved_sample_s;
    for (const JsonValue& r : results->items) {
        // The entry is added first and read_mode fills it in place, which spares a copy of the
        // samples. If that fails, the unfinished entry stays in saved.
        saved->results.emplace_back();
        if (!read_mode(r, longest, &saved->results.back(), error)) return false;
        // Compares the newest entry with those before it. Writing m + 1 < size leaves the newest
        // out, so the first result is compared with nothing. A mode listed twice would give
        // compare_with_baseline two comparisons for one mode.
        for (size_t m = 0; m + 1 < saved->results.size(); ++m) {
            if (saved->results[m].mode == saved->results.back().mode) {
                *error = "lists its " + saved->results.back().mode + " runs twice";
                return false;
            }
        }
        // Taken from the samples just read, so the statistics agree with them whatever the file
        // states. The process numbers are not read back and stay empty.
        saved->results.back().stats = statistics_of(saved->results.back().samples);
    }
    return true;
}

}  // namespace

bool read_results(const char* path, const std::string& edition, Report* saved, std::string* error) {
    // Within the limits memory is bounded; should it still run out, the
    // file is refused like any other.
    try {
        // Running out of memory midway can also leave saved partly filled, so the caller must
        // discard it on false here too.
        return read_saved(path, edition, saved, error);
    } catch (const std::bad_alloc&) {
        *error = "cannot be read in the memory this process has";
        return false;
    }
}
