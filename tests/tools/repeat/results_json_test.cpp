// The results files written and read back: facts by their kind, the
// comparison recorded with or without an interval, each kind of file read
// with what of it goes unused, and the files refused.

#include "tools/repeat/results_json.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tools/repeat/json_reader.h"

namespace {

// What write produced, parsed; fails the test when it is no JSON.
template <typename Write>
JsonValue written(Write write) {
    // open_memstream sets both variables, and they are only dependable after a flush or close, so
    // nothing may read them before fclose.
    char* text = nullptr;
    size_t size = 0;
    FILE* file = open_memstream(&text, &size);
    write(file);
    fclose(file);
    // Copied with its size before the buffer is freed; the stream's buffer belongs to the caller
    // once the stream is closed.
    const std::string json(text, size);
    free(text);
    JsonValue value;
    std::string error;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one. After a failure the caller goes on with whatever was parsed.
    EXPECT_TRUE(parse_json(json, &value, &error)) << error << "\n" << json;
    return value;
}

// A file of text in a temporary folder, removed at the end of the test.
struct SavedFile {
    // Names the file that the destructor removes. Keep the object a local and do not copy it,
    // since the copy's destructor would remove the file while the first object still points at it.
    std::string path;
    explicit SavedFile(const std::string& text) {
        // mkstemp overwrites the six X's in place, so this has to be a writable array and path can
        // only be taken from it after the call.
        char name[] = "/tmp/results_json_testXXXXXX";
        const int fd = mkstemp(name);
        path = name;
        EXPECT_EQ(static_cast<ssize_t>(text.size()), write(fd, text.data(), text.size()));
        close(fd);
    }
    ~SavedFile() { unlink(path.c_str()); }
};

// Builds a mode whose statistics come from the same samples, so the two cannot disagree. Process
// numbers are made up, one per sample from 100: three samples give 100, 101 and 102.
ModeResult mode_of(const char* mode, const std::vector<double>& samples) {
    ModeResult m{mode, samples, {}, statistics_of(samples)};
    for (size_t i = 0; i < samples.size(); ++i) m.processes.push_back(100 + i);
    return m;
}

// Holds one fact of each kind (text, number, unmeasured), a mode with three samples and a mode
// with one. The single warm sample is what brings out the missing spread, and the fact order is
// relied on by index when the run is read back.
Report run_report() {
    Report r;
    r.edition = "hires";
    r.unit = "s";
    r.warmup = 0;
    r.facts = {text_fact("cpu_brand", "Example CPU"), number_fact("bits", 64, "%.0f"),
               unmeasured_fact("load_average_start", "not measured")};
    r.results = {mode_of("cold", {0.004, 0.005, 0.006}), mode_of("warm", {0.003})};
    return r;
}

TEST(ResultsJson, FactsWrittenByTheirKind) {
    // A number fact is written from its value, whatever its shown text: text
    // that came from elsewhere cannot reach the file unquoted.
    const std::vector<Fact> facts = {
        text_fact("cpu_brand", "say \"hi\"\n"),
        number_fact_shown("logical_processors", 4, "4, \"injected\": {\"path\": \"forged\""),
        number_fact("clock_resolution_s", 1e-9, "%.9g"),
        unmeasured_fact("steal_percent", "not measured"),
        number_fact_shown("bits", NAN, "nan"),
    };
    // write_json_facts writes members only, so the braces are added here. The closing "end" member
    // takes up the comma left after the last fact; without it the text would not parse.
    const JsonValue v = written([&](FILE* f) {
        fputs("{\n", f);
        write_json_facts(f, facts, "  ");
        fputs("  \"end\": 0\n}\n", f);
    });
    ASSERT_EQ(json_object, v.kind);
    // The whole key list is compared, in order. A fact without a usable number, unmeasured or NaN,
    // is null and followed by its _note, and no "injected" key may appear.
    EXPECT_EQ((std::vector<std::string>{"cpu_brand", "logical_processors", "clock_resolution_s", "steal_percent",
                                        "steal_percent_note", "bits", "bits_note", "end"}),
              v.keys);
    EXPECT_EQ("say \"hi\"\n", json_member(v, "cpu_brand")->text);
    EXPECT_EQ(4.0, json_member(v, "logical_processors")->number);
    EXPECT_EQ(1e-9, json_member(v, "clock_resolution_s")->number);
    EXPECT_EQ(json_null, json_member(v, "steal_percent")->kind);
    EXPECT_EQ("not measured", json_member(v, "steal_percent_note")->text);
    EXPECT_EQ(json_null, json_member(v, "bits")->kind);
}

TEST(ResultsJson, RunAndComparisonTellTheirKind) {
    Report r = run_report();
    // No baseline is set yet, so the report is written as a plain run. The same report is given
    // one further down and written again.
    const JsonValue run = written([&](FILE* f) { write_results_json(f, r); });
    EXPECT_EQ("run", json_member(run, "kind")->text);
    EXPECT_EQ(results_schema, json_member(run, "schema")->number);
    // json_member gives nullptr for a member that is absent, which differs from a member that is
    // present with the kind json_null.
    EXPECT_EQ(nullptr, json_member(run, "compared_with"));
    // One run: no spread, said beside the null.
    const JsonValue& warm = json_member(run, "results")->items[1];
    EXPECT_EQ(json_null, json_member(warm, "stddev")->kind);
    EXPECT_EQ("one run: no spread", json_member(warm, "stddev_note")->text);

    // Compared without an interval (too few runs) and without a ratio (a
    // saved median of 0): each mode still records the comparison.
    r.baseline_path = "saved.json";
    // Two saved cold samples make saved_runs 2. Their median of 0.004 against this run's 0.005
    // gives the ratio 1.25 entered below; the warm median of 0 leaves nothing to divide by.
    r.baseline_results = {mode_of("cold", {0.004, 0.004}), mode_of("warm", {0.0})};
    // NAN marks a figure that could not be had and is written as null. The cold row carries its
    // reason as text; the warm row gives none, so its note about the saved median has to come from
    // the writer.
    r.comparisons = {ModeComparison{"cold", 1.25, NAN, NAN, true, false, Verdict::inconclusive,
                                    "too few runs for an interval (7 per mode in each run needed)"},
                     ModeComparison{"warm", NAN, NAN, NAN, false, false, Verdict::inconclusive}};
    const JsonValue compared = written([&](FILE* f) { write_results_json(f, r); });
    EXPECT_EQ("comparison", json_member(compared, "kind")->text);
    EXPECT_EQ("saved.json", json_member(compared, "compared_with")->text);
    const JsonValue* cold = json_member(json_member(compared, "results")->items[0], "comparison");
    ASSERT_NE(nullptr, cold);
    EXPECT_EQ(2.0, json_member(*cold, "saved_runs")->number);
    EXPECT_EQ(1.25, json_member(*cold, "ratio")->number);
    // All three are missing for one reason, so each null must carry the same note beside it.
    for (const char* key : {"low", "high", "verdict"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(json_null, json_member(*cold, key)->kind);
        EXPECT_EQ("too few runs for an interval (7 per mode in each run needed)",
                  json_member(*cold, (std::string(key) + "_note").c_str())->text);
    }
    const JsonValue* warm_compared = json_member(json_member(compared, "results")->items[1], "comparison");
    ASSERT_NE(nullptr, warm_compared);
    EXPECT_EQ(json_null, json_member(*warm_compared, "ratio")->kind);
    EXPECT_NE(std::string::npos, json_member(*warm_compared, "ratio_note")->text.find("saved median is 0"));
}

// A run written and read back: its facts keep their kinds and values.
TEST(ResultsJson, RunReadsBackTyped) {
    const Report r = run_report();
    // The raw text is needed here to put in a file, whereas written() hands back only the parsed
    // value, so the stream steps are repeated.
    char* text = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&text, &size);
    write_results_json(f, r);
    fclose(f);
    const SavedFile file(std::string(text, size));
    free(text);
    SavedResults saved;
    std::string error;
    // The edition asked for is the one run_report puts in the file. ASSERT stops the test here, as
    // the checks below index into what was read.
    ASSERT_TRUE(read_saved_results(file.path.c_str(), "hires", &saved, &error)) << error;
    EXPECT_EQ(ResultsKind::run, saved.kind);
    EXPECT_EQ(results_schema, saved.schema);
    EXPECT_TRUE(saved.not_used.empty());
    // The layout's own members are no facts; the note is its null's.
    ASSERT_EQ(3u, saved.report.facts.size());
    EXPECT_EQ(FactKind::text, saved.report.facts[0].kind);
    EXPECT_EQ(FactKind::number, saved.report.facts[1].kind);
    EXPECT_EQ(64.0, saved.report.facts[1].value);
    EXPECT_EQ(FactKind::unmeasured, saved.report.facts[2].kind);
    EXPECT_EQ("not measured", saved.report.facts[2].text);
    ASSERT_EQ(2u, saved.report.results.size());
    // Samples are compared exactly, so they must be written with enough digits for each double to
    // come back unchanged.
    EXPECT_EQ(r.results[0].samples, saved.report.results[0].samples);
}

// One file and what reading it must give. For a refused file only the words of the refusal are
// checked; kind and cold are not compared.
struct KindRow {
    const char* what;
    std::string file;
    bool read;
    ResultsKind kind;
    std::vector<double> cold;     // the samples read
    // Matched as a substring, so a row names only the telling words and not the whole message.
    const char* not_used_or_why;  // words in a not-used line, or in the refusal
};

// Ends in a comma, so another member must follow it. This and times must stay defined above
// kind_rows: strings at namespace scope are initialised in order of definition, and the table
// joins them while it is being built.
const std::string head = R"("tool": "branchbench_repeat", "edition": "hires", "unit": "s", )";
const std::string times = R"("results": [{"mode": "cold", "times": [0.5, 0.25]}])";

// The accepted files of schema 2 and 3 name no kind, so it is told from their contents; schema 4
// must name it. For rounds, the samples are the "this" time of each pair, whichever build ran
// first: pairs of 0.5 and 0.3 give {0.5, 0.3}. The two time rows hold the lower limit from both
// sides, with 1e-9 read and 1e-300 refused.
const KindRow kind_rows[] = {
    {"schema 2 run", "{\"schema\": 2, " + head + times + "}", true, ResultsKind::run, {0.5, 0.25}, "no load recorded"},
    {"schema 3 comparison, told by its modes",
     "{\"schema\": 3, " + head +
         R"("results": [{"mode": "cold", "times": [0.5], "compared_with": "a.json", "ratio": 1}]})",
     true,
     ResultsKind::comparison,
     {0.5},
     "its comparison"},
    {"schema 3 rounds, told by its other build",
     "{\"schema\": 3, " + head +
         R"("against": {"path": "other"}, "block_draws": 5, "results": [{"mode": "cold", "verdict": "within",
            "pairs": [{"first": "this", "this": 0.5, "other": 0.4}, {"first": "other", "this": 0.3, "other": 0.2}]}]})",
     true,
     ResultsKind::rounds,
     {0.5, 0.3},
     "the other build's times and facts (other)"},
    {"schema 4 rounds",
     "{\"schema\": 4, \"kind\": \"rounds\", " + head +
         R"("against": {"path": "x"}, "results": [{"mode": "cold", "pairs": [{"first": "this", "this": 0.5, "other": 1}]}]})",
     true,
     ResultsKind::rounds,
     {0.5},
     "one per round"},
    {"schema 4 of no known kind",
     "{\"schema\": 4, \"kind\": \"runs\", " + head + times + "}",
     false,
     ResultsKind::run,
     {},
     "names no kind of results file"},
    {"schema 4 without its kind",
     "{\"schema\": 4, " + head + times + "}",
     false,
     ResultsKind::run,
     {},
     "names no kind of results file"},
    {"a table",
     "{\"schema\": 4, \"kind\": \"table\", " + head + "\"runs\": []}",
     false,
     ResultsKind::table,
     {},
     "is a table of saved runs"},
    {"a round without this build's time",
     "{\"schema\": 4, \"kind\": \"rounds\", " + head +
         R"("results": [{"mode": "cold", "pairs": [{"first": "this", "other": 1}]}]})",
     false,
     ResultsKind::rounds,
     {},
     "sample that is no time"},
    {"a time finer than any clock counts",
     "{\"schema\": 4, \"kind\": \"run\", " + head + R"("results": [{"mode": "cold", "times": [0.5, 1e-300]}]})",
     false,
     ResultsKind::run,
     {},
     "sample that is no time: 1e-300"},
    {"a time of a clock's finest step, a nanosecond",
     "{\"schema\": 2, " + head + R"("results": [{"mode": "cold", "times": [1e-9]}]})",
     true,
     ResultsKind::run,
     {1e-9},
     "no load recorded"},
    {"a number fact as text",
     "{\"schema\": 4, \"kind\": \"run\", \"bits\": \"64\", " + head + times + "}",
     false,
     ResultsKind::run,
     {},
     "gives the fact bits as something other than a number"},
    {"a fact under a name the tool never gives",
     "{\"schema\": 4, \"kind\": \"run\", \"CPU\": \"x\", " + head + times + "}",
     false,
     ResultsKind::run,
     {},
     "holds a member named 'CPU', which is no fact of this tool"},
    {"a load as other text",
     "{\"schema\": 3, \"steal_percent\": \"none\", " + head + times + "}",
     false,
     ResultsKind::run,
     {},
     "gives the fact steal_percent as something other than a number"},
};

TEST(ResultsJson, EveryKindReadWithWhatGoesUnused) {
    for (const KindRow& row : kind_rows) {
        SCOPED_TRACE(row.what);
        const SavedFile file(row.file);
        SavedResults saved;
        std::string error;
        const bool read = read_saved_results(file.path.c_str(), "hires", &saved, &error);
        // A mismatch ends the whole test, so later rows are not tried; the trace above names the
        // row that failed.
        ASSERT_EQ(row.read, read) << error;
        if (!read) {
            EXPECT_NE(std::string::npos, error.find(row.not_used_or_why)) << error;
            // After a refusal the saved results are not looked at, so indexing results[0] below is
            // reached only for files that were read.
            continue;
        }
        EXPECT_EQ(row.kind, saved.kind);
        EXPECT_EQ(row.cold, saved.report.results[0].samples);
        // The lines are joined so that one search covers them all; the expected words may stand in
        // any of them, and further lines do not fail the row.
        std::string not_used;
        for (const std::string& n : saved.not_used) not_used += n + "\n";
        EXPECT_NE(std::string::npos, not_used.find(row.not_used_or_why)) << not_used;
    }
}

TEST(ResultsJson, ComparisonTakesNoRoundsFile) {
    // The same shape of file as the "schema 4 rounds" row, which read_saved_results accepts.
    // read_results must refuse it and say what it is, so the failure has to come from the file's
    // kind and not from its contents.
    const SavedFile file("{\"schema\": 4, \"kind\": \"rounds\", " + head +
                         R"("results": [{"mode": "cold", "pairs": [{"first": "this", "this": 0.5, "other": 1}]}]})");
    Report saved;
    std::string error;
    EXPECT_FALSE(read_results(file.path.c_str(), "hires", &saved, &error));
    EXPECT_NE(std::string::npos, error.find("is a rounds file of --against")) << error;
}

}  // namespace
