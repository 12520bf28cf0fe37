// The repeat tool's results files: a run's (with a comparison, when one was
// made), the members the table's and the rounds' files share with them;
// and the saved files read back strictly.

#include "tools/repeat/results_json.h"

#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <new>
#include <string>
#include <utility>

#include "tools/repeat/json_reader.h"
#include "tools/repeat/load_facts.h"
#include "tools/repeat/system_facts.h"

const char* results_kind_word(ResultsKind kind) {
    switch (kind) {
    case ResultsKind::run: return "run";
    case ResultsKind::comparison: return "comparison";
    case ResultsKind::rounds: return "rounds";
    case ResultsKind::table: return "table";
    }
    return "run";
}

void write_json_head(FILE* file, ResultsKind kind, const std::string& edition, const std::string& unit) {
    fprintf(file, "{\n  \"schema\": %d,\n  \"kind\": \"%s\",\n  \"tool\": \"branchbench_repeat\",\n", results_schema,
            results_kind_word(kind));
    fprintf(file, "  \"edition\": %s,\n  \"unit\": %s,\n", json_quoted(edition).c_str(), json_quoted(unit).c_str());
}

namespace {

// A member "key": value, or "key": null with "key_note" beside it when the
// value is no finite number; without a comma after it.
std::string number_member(const char* indent, const std::string& key, double value, const std::string& note) {
    if (isfinite(value)) return indent + json_quoted(key) + ": " + json_number_text(value);
    return indent + json_quoted(key) + ": null,\n" + indent + json_quoted(key + "_note") + ": " + json_quoted(note);
}

}  // namespace

std::vector<std::string> fact_members(const std::vector<Fact>& facts, const char* indent) {
    std::vector<std::string> members;
    for (const Fact& f : facts) {
        switch (f.kind) {
        case FactKind::text: members.push_back(indent + json_quoted(f.key) + ": " + json_quoted(f.text)); break;
        case FactKind::number: members.push_back(number_member(indent, f.key, f.value, "not a finite number")); break;
        case FactKind::unmeasured: members.push_back(number_member(indent, f.key, NAN, f.text)); break;
        }
    }
    return members;
}

void write_json_number(FILE* file, const char* indent, const std::string& key, double value, const std::string& note) {
    fprintf(file, "%s,\n", number_member(indent, key, value, note).c_str());
}

void write_json_facts(FILE* file, const std::vector<Fact>& facts, const char* indent) {
    for (const std::string& member : fact_members(facts, indent)) fprintf(file, "%s,\n", member.c_str());
}

namespace {

// A mode's comparison with the saved run, written whenever one was made:
// without an interval (fewer runs than it needs) or without a ratio (the
// saved median 0), the missing values are null with the reason beside them.
void write_comparison(FILE* file, const Report& report, const ModeComparison& c) {
    const char* in = "        ";
    fputs(",\n      \"comparison\": {\n", file);
    const ModeResult* saved = nullptr;
    for (const ModeResult& m : report.baseline_results) {
        if (m.mode == c.mode) saved = &m;
    }
    fprintf(file, "%s\"saved_runs\": %zu,\n", in, saved != nullptr ? saved->samples.size() : size_t{0});
    const std::string no_ratio = "the saved median is 0: the clock is too coarse for the drawing";
    const std::string no_interval = !c.defined ? no_ratio : c.no_interval;
    write_json_number(file, in, "ratio", c.defined ? c.ratio : NAN, no_ratio);
    const bool interval = c.defined && c.has_interval;
    write_json_number(file, in, "low", interval ? c.low : NAN, no_interval);
    write_json_number(file, in, "high", interval ? c.high : NAN, no_interval);
    if (interval) {
        fprintf(file, "%s\"verdict\": \"%s\"\n      }", in, verdict_word(c.verdict));
    } else {
        fprintf(file, "%s\"verdict\": null,\n%s\"verdict_note\": %s\n      }", in, in,
                json_quoted(no_interval).c_str());
    }
}

}  // namespace

bool write_results_json(FILE* file, const Report& report) {
    const bool compared = !report.baseline_path.empty();
    write_json_head(file, compared ? ResultsKind::comparison : ResultsKind::run, report.edition, report.unit);
    fprintf(file, "  \"warmup\": %d,\n  \"figure_verified\": true,\n", report.warmup);
    write_json_facts(file, report.facts, "  ");
    if (compared) {
        fprintf(file, "  \"compared_with\": %s,\n", json_quoted(report.baseline_path).c_str());
        write_json_number(file, "  ", "noise_percent", report.noise_percent, "not a finite number");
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
        for (const auto& field : fields) {
            write_json_number(file, "      ", field.key, field.value,
                              m.samples.size() < 2 ? "one run: no spread" : "not a finite number");
        }
        fputs("      \"times\": [", file);
        for (size_t i = 0; i < m.samples.size(); ++i)
            fprintf(file, "%s%s", i ? ", " : "", json_number_text(m.samples[i]).c_str());
        fputs("],\n      \"processes\": [", file);
        for (size_t i = 0; i < m.processes.size(); ++i) fprintf(file, "%s%lu", i ? ", " : "", m.processes[i]);
        fputs("]", file);
        for (const ModeComparison& c : report.comparisons) {
            if (c.mode == m.mode) write_comparison(file, report, c);
        }
        fputs("\n    }", file);
    }
    fputs("\n  ]\n}\n", file);
    return ferror(file) == 0;
}

namespace {

// The file's text, if it is no larger than largest_saved_file.
bool read_file(const char* path, std::string* text, std::string* error) {
    // "-" is the standard input, as the outputs take "-" for the standard output.
    const bool standard_input = strcmp(path, "-") == 0;
    // A folder opens as a file on some systems, and tells a size of its own.
    struct stat st;
    if (!standard_input && stat(path, &st) == 0 && S_ISDIR(st.st_mode)) {
        *error = "is a folder, not a file";
        return false;
    }
    FILE* file = standard_input ? stdin : fopen(path, "rb");
    if (file == nullptr) {
        *error = "cannot be read: " + std::string(strerror(errno));
        return false;
    }
    char buffer[65536];
    size_t n;
    // A file that says it is too large is refused unread; reading stops at
    // the limit for one that does not say (a pipe).
    bool too_large = fseek(file, 0, SEEK_END) == 0 && ftell(file) > static_cast<long>(largest_saved_file);
    rewind(file);
    while (!too_large && (n = fread(buffer, 1, sizeof buffer, file)) > 0) {
        too_large = text->size() + n > largest_saved_file;
        if (!too_large) text->append(buffer, n);
    }
    const bool failed = ferror(file) != 0;
    if (!standard_input) fclose(file);
    if (too_large) {
        *error = "is larger than " + std::to_string(largest_saved_mib) + " MiB, more than this tool writes";
        return false;
    }
    if (failed) *error = "cannot be read";
    return !failed;
}

// A sample as the tool writes one: 0 (a clock too coarse for the drawing)
// or a normal number from a clock's finest step to a day.
bool is_time(const JsonValue& t, double shortest, double longest) {
    return t.kind == json_number &&
           (t.number == 0.0 || (isnormal(t.number) && t.number >= shortest && t.number <= longest));
}

// The members of a file's top level that are its layout, not facts.
bool is_layout_member(const std::string& key) {
    static const char* const layout[] = {
        "schema",      "kind",          "tool",          "edition",     "unit",   "warmup", "figure_verified",
        "results",     "compared_with", "noise_percent", "against",     "rounds", "seed",   "block_warmup",
        "block_draws", "resamples",     "this_path",     "cold_rounds", "seconds"};
    for (const char* name : layout) {
        if (key == name) return true;
    }
    return false;
}

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The top level's facts, typed as the file holds them: a text, a number,
// or null with the note beside it.
bool read_facts(const JsonValue& root, std::vector<Fact>* facts, std::string* error) {
    for (size_t i = 0; i < root.keys.size(); ++i) {
        const std::string& key = root.keys[i];
        const JsonValue& v = root.items[i];
        if (is_layout_member(key)) continue;
        // The tool names its facts plainly, as the handshake must.
        if (key.empty() || key.size() > 64 ||
            key.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") != std::string::npos) {
            *error = "holds a member named '" + key.substr(0, 64) + "', which is no fact of this tool";
            return false;
        }
        // A null's note belongs to it and is no fact of its own.
        if (ends_with(key, "_note")) {
            const JsonValue* noted = json_member(root, key.substr(0, key.size() - 5).c_str());
            if (noted != nullptr && noted->kind == json_null) continue;
        }
        const bool unmeasured_text = v.kind == json_string && v.text == "not measured" && is_load_fact(key);
        // The load's may be unmeasured: null, or the text "not measured"
        // before schema 4.
        const bool unmeasured = is_load_fact(key) && (v.kind == json_null || unmeasured_text);
        if (is_number_fact(key) && v.kind != json_number && !unmeasured) {
            *error = "gives the fact " + key + " as something other than a number";
            return false;
        }
        if (v.kind == json_number) {
            facts->push_back(number_fact_shown(key, v.number, v.text));
        } else if (v.kind == json_null || unmeasured_text) {
            const JsonValue* note = json_member(root, (key + "_note").c_str());
            facts->push_back(unmeasured_fact(key, unmeasured_text                                ? v.text
                                                  : note != nullptr && note->kind == json_string ? note->text
                                                                                                 : "not recorded"));
        } else if (v.kind == json_string) {
            facts->push_back(text_fact(key, v.text));
        }
    }
    return true;
}

// The samples of one mode: a run's times, or a rounds file's times of this
// build, one per round.
bool read_samples(const JsonValue& result, const std::string& mode, bool rounds, double shortest, double longest,
                  std::vector<double>* samples, std::string* error) {
    const JsonValue* items = json_member(result, rounds ? "pairs" : "times");
    if (items == nullptr || items->kind != json_array || items->items.empty()) {
        *error = "holds no samples for its " + mode + (rounds ? " rounds" : " runs");
        return false;
    }
    if (items->items.size() > most_saved_samples) {
        *error = "holds more than " + std::to_string(most_saved_samples) + " samples for its " + mode +
                 " runs, more than this tool makes";
        return false;
    }
    samples->reserve(items->items.size());
    for (const JsonValue& item : items->items) {
        const JsonValue* t = rounds ? json_member(item, "this") : &item;
        if (t == nullptr || !is_time(*t, shortest, longest)) {
            *error = "holds a " + mode +
                     " sample that is no time: " + (t != nullptr && t->kind == json_number ? t->text : std::string());
            return false;
        }
        samples->push_back(t->number);
    }
    return true;
}

// One mode's samples from a saved result.
bool read_mode(const JsonValue& result, bool rounds, double shortest, double longest, ModeResult* mode,
               std::string* error) {
    const JsonValue* name = json_member(result, "mode");
    if (name == nullptr || name->kind != json_string || (name->text != "cold" && name->text != "warm")) {
        *error = "holds a result without a mode (cold or warm)";
        return false;
    }
    mode->mode = name->text;
    if (!read_samples(result, name->text, rounds, shortest, longest, &mode->samples, error)) return false;
    // The process of each sample, where a run's file tells them: whether
    // its samples are independent repeats rests on them.
    const JsonValue* processes = rounds ? nullptr : json_member(result, "processes");
    if (processes == nullptr) return true;
    const bool listed = processes->kind == json_array && processes->items.size() == mode->samples.size();
    for (size_t i = 0; listed && i < processes->items.size(); ++i) {
        const JsonValue& p = processes->items[i];
        if (p.kind != json_number || !(p.number >= 0.0 && p.number < 4294967296.0) || p.number != floor(p.number)) {
            break;
        }
        mode->processes.push_back(static_cast<unsigned long>(p.number));
    }
    // Processes that are not one id per sample are no proof of independent
    // samples: the comparison then takes no interval.
    if (mode->processes.size() != mode->samples.size()) mode->processes.clear();
    return true;
}

// What kind of file root is: told by its kind from schema 4 on, and by
// its members before.
bool kind_of(const JsonValue& root, int schema, ResultsKind* kind, std::string* error) {
    const JsonValue* told = json_member(root, "kind");
    if (schema >= 4) {
        for (ResultsKind k : {ResultsKind::run, ResultsKind::comparison, ResultsKind::rounds, ResultsKind::table}) {
            if (told != nullptr && told->kind == json_string && told->text == results_kind_word(k)) {
                *kind = k;
                return true;
            }
        }
        *error = "names no kind of results file this tool knows (run, comparison, rounds, table)";
        return false;
    }
    *kind = ResultsKind::run;
    if (json_member(root, "against") != nullptr) {
        *kind = ResultsKind::rounds;
        return true;
    }
    const JsonValue* results = json_member(root, "results");
    if (results != nullptr && results->kind == json_array) {
        for (const JsonValue& r : results->items) {
            if (json_member(r, "compared_with") != nullptr) *kind = ResultsKind::comparison;
        }
    }
    return true;
}

// What of a file the table or a comparison cannot use, in words.
void note_unused(const JsonValue& root, SavedResults* saved) {
    if (saved->schema < 3) saved->not_used.push_back("no load recorded (schema 2)");
    if (saved->kind == ResultsKind::comparison) {
        const JsonValue* with = json_member(root, "compared_with");
        saved->not_used.push_back(
            "its comparison" + (with != nullptr && with->kind == json_string ? " with " + with->text : std::string()) +
            " (ratios, intervals, verdicts)");
    }
    if (saved->kind == ResultsKind::rounds) {
        const JsonValue* draws = json_member(root, "block_draws");
        saved->not_used.push_back(
            "a rounds file: its times are this build's, one per round (cold: one drawing; warm: a block's "
            "median" +
            (draws != nullptr && draws->kind == json_number ? " of " + draws->text + " draws" : std::string()) +
            "), not single runs");
        const JsonValue* against = json_member(root, "against");
        const JsonValue* path = against != nullptr ? json_member(*against, "path") : nullptr;
        saved->not_used.push_back(
            "the other build's times and facts" +
            (path != nullptr && path->kind == json_string ? " (" + path->text + ")" : std::string()) +
            ", and the rounds' ratios and verdicts");
    }
}

bool read_saved(const char* path, const std::string& edition, SavedResults* saved, std::string* error) {
    std::string text, why;
    if (!read_file(path, &text, error)) return false;
    JsonValue root;
    // Two modes of times and processes, and room for the facts.
    if (!parse_json(text, &root, &why, 4 * most_saved_samples + 10000)) {
        *error = "is not JSON: " + why;
        return false;
    }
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
    if (schema == nullptr || schema->number < oldest_read_schema || schema->number > results_schema ||
        schema->number != floor(schema->number)) {
        *error = "is of another schema (" + (schema != nullptr ? schema->text : std::string("none")) +
                 "; this tool reads " + std::to_string(oldest_read_schema) + " to " + std::to_string(results_schema) +
                 ")";
        return false;
    }
    saved->schema = static_cast<int>(schema->number);
    if (!kind_of(root, saved->schema, &saved->kind, error)) return false;
    if (saved->kind == ResultsKind::table) {
        *error = "is a table of saved runs, which holds no samples; name the runs' own files";
        return false;
    }
    Report* report = &saved->report;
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
        // An edition this tool runs is named as the option that reads it.
        for (const char* known : {"hires", "ticks", "gui"}) {
            if (saved_edition->text == known) *error += ": --edition " + saved_edition->text + " reads its files";
        }
        return false;
    }
    report->edition = saved_edition->text;
    report->unit = unit->text;
    if (!read_facts(root, &report->facts, error)) return false;
    const JsonValue* results = json_member(root, "results");
    if (results == nullptr || results->kind != json_array || results->items.empty()) {
        *error = "holds no samples";
        return false;
    }
    const double longest = unit->text == "ms" ? longest_saved_sample_s * 1000.0 : longest_saved_sample_s;
    for (const JsonValue& r : results->items) {
        report->results.emplace_back();
        if (!read_mode(r, saved->kind == ResultsKind::rounds, finest_clock_step_in(unit->text), longest,
                       &report->results.back(), error)) {
            return false;
        }
        for (size_t m = 0; m + 1 < report->results.size(); ++m) {
            if (report->results[m].mode == report->results.back().mode) {
                *error = "lists its " + report->results.back().mode + " runs twice";
                return false;
            }
        }
        report->results.back().stats = statistics_of(report->results.back().samples);
    }
    note_unused(root, saved);
    return true;
}

}  // namespace

std::string unit_mismatch(const std::string& saved_unit, const std::string& unit, const std::string& edition) {
    return "give times in '" + saved_unit + "', not in " + unit + " as the " + edition + " edition does";
}

bool read_saved_results(const char* path, const std::string& edition, SavedResults* saved, std::string* error) {
    // Within the limits memory is bounded; should it still run out, the
    // file is refused like any other.
    try {
        return read_saved(path, edition, saved, error);
    } catch (const std::bad_alloc&) {
        *error = "cannot be read in the memory this process has";
        return false;
    }
}

bool read_results(const char* path, const std::string& edition, Report* saved, std::string* error) {
    SavedResults file;
    if (!read_saved_results(path, edition, &file, error)) return false;
    if (file.kind == ResultsKind::rounds) {
        *error = "is a rounds file of --against, which holds no run's samples; compare with a run's file";
        return false;
    }
    *saved = std::move(file.report);
    return true;
}
