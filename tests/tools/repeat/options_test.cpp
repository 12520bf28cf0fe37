// The repeat tool's command line: argv to the options' fields, or to the one
// line of a usage error.

#include "tools/repeat/options.h"
#include "tools/repeat/rounds.h"

#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <vector>

namespace {

// What one parse left behind. The error is meaningful when the outcome is usage_error, and the
// options when it is run.
struct Parsed {
    ParseOutcome outcome;
    RepeatOptions options;
    std::string error;
};

// Parses the arguments as if typed after the program's name, which takes argv's first place. The
// count alone marks the end of the list, as no null pointer follows the last argument.
Parsed parse(const std::vector<const char*>& args) {
    std::vector<const char*> argv = {"branchbench_repeat"};
    argv.insert(argv.end(), args.begin(), args.end());
    // The outcome here is a placeholder that the next line overwrites; the empty braces leave the
    // options at their defaults, which the parser then changes in place.
    Parsed p = {ParseOutcome::run, {}, {}};
    p.outcome = parse_repeat_options(static_cast<int>(argv.size()), argv.data(), &p.options, &p.error);
    return p;
}

std::string shown(const std::vector<const char*>& args) {
    std::string text;
    // Brackets make empty and blank arguments visible in a trace: "--repeat" with an empty value
    // shows as "[--repeat] []". The space is put before every argument but the first.
    for (const char* arg : args) text += std::string(text.empty() ? "" : " ") + "[" + arg + "]";
    return text;
}

// Compares field by field without stopping, so one failure lists everything that differs. A field
// added to RepeatOptions needs a line here too, or the accept rows will not notice when an
// argument changes it by mistake.
void expect_same_options(const RepeatOptions& want, const RepeatOptions& got) {
    // Editions are compared by their names, which makes a failure readable.
    EXPECT_STREQ(edition_info(want.edition).name, edition_info(got.edition).name);
    EXPECT_EQ(want.plan.runs, got.plan.runs);
    EXPECT_EQ(want.plan.warmup, got.plan.warmup);
    // Exact comparison suits these doubles, as the rows use values such as 0.5 and 86400 that
    // binary holds exactly.
    EXPECT_EQ(want.plan.min_time, got.plan.min_time);
    EXPECT_EQ(want.plan.progress, got.plan.progress);
    EXPECT_EQ(want.cold, got.cold);
    EXPECT_EQ(want.warm, got.warm);
    EXPECT_EQ(want.json_path, got.json_path);
    EXPECT_EQ(want.plot_path, got.plot_path);
    EXPECT_EQ(want.markdown_path, got.markdown_path);
    EXPECT_EQ(want.csv_path, got.csv_path);
    EXPECT_EQ(want.compare_path, got.compare_path);
    EXPECT_EQ(want.fail_if_slower_asked, got.fail_if_slower_asked);
    EXPECT_EQ(want.fail_if_slower, got.fail_if_slower);
    EXPECT_EQ(want.repeat_given, got.repeat_given);
    EXPECT_EQ(want.warmup_given, got.warmup_given);
    EXPECT_EQ(want.against_path, got.against_path);
    EXPECT_EQ(want.rounds, got.rounds);
    EXPECT_EQ(want.noise_percent, got.noise_percent);
    EXPECT_EQ(want.seed_given, got.seed_given);
    EXPECT_EQ(want.seed, got.seed);
    EXPECT_EQ(want.table_paths, got.table_paths);
}

// Arguments that must be accepted, with their whole effect on the options.
struct AcceptRow {
    std::vector<const char*> args;
    // A plain function pointer, so the lambdas in the table cannot capture anything. Each starts
    // from default options and writes down the differences; whatever it leaves out is thereby
    // expected to keep its default.
    void (*expect)(RepeatOptions* o);  // the defaults changed as the arguments say
};

// An empty lambda body means that the arguments are accepted and change nothing, as when an option
// names its own default: "--edition hires" or "--mode both". Both spellings, "--repeat 7" and
// "--repeat=7", must come to the same fields.
const AcceptRow accept_rows[] = {
    {{}, [](RepeatOptions*) {}},
    {{"--repeat", "7"},
     [](RepeatOptions* o) {
         o->plan.runs = 7;
         o->repeat_given = true;
     }},
    {{"--repeat=7"},
     [](RepeatOptions* o) {
         o->plan.runs = 7;
         o->repeat_given = true;
     }},
    {{"--repeat", "1"},
     [](RepeatOptions* o) {
         o->plan.runs = 1;
         o->repeat_given = true;
     }},
    {{"--repeat=1000000"},
     [](RepeatOptions* o) {
         o->plan.runs = 1000000;
         o->repeat_given = true;
     }},
    // Repeated options are not refused: the last one counts.
    {{"--repeat", "3", "--repeat=9"},
     [](RepeatOptions* o) {
         // repeat_given tells only that the option appeared, so giving it twice leaves it simply
         // true.
         o->plan.runs = 9;
         o->repeat_given = true;
     }},
    // A warm-up of 0 is given, not the default taken: --against tells them apart.
    {{"--warmup", "0"}, [](RepeatOptions* o) { o->warmup_given = true; }},
    {{"--warmup=1000000"},
     [](RepeatOptions* o) {
         o->plan.warmup = 1000000;
         o->warmup_given = true;
     }},
    {{"--min-time=0.5"}, [](RepeatOptions* o) { o->plan.min_time = 0.5; }},
    {{"--min-time", "86400"}, [](RepeatOptions* o) { o->plan.min_time = 86400.0; }},
    {{"--edition", "ticks"}, [](RepeatOptions* o) { o->edition = Edition::ticks; }},
    {{"--edition=gui"}, [](RepeatOptions* o) { o->edition = Edition::gui; }},
    {{"--edition", "hires"}, [](RepeatOptions*) {}},
    {{"--mode", "cold"}, [](RepeatOptions* o) { o->warm = false; }},
    {{"--mode=warm"}, [](RepeatOptions* o) { o->cold = false; }},
    {{"--mode", "both"}, [](RepeatOptions*) {}},
    // One output may be the standard output; a value keeps what follows its first '='.
    {{"--json", "-", "--csv=out.csv", "--plot", "p.svg", "--markdown=a=b.md"},
     [](RepeatOptions* o) {
         o->json_path = "-";
         o->csv_path = "out.csv";
         o->plot_path = "p.svg";
         o->markdown_path = "a=b.md";
     }},
    {{"--compare", "saved.json", "--fail-if-slower", "0", "--repeat", "7"},
     [](RepeatOptions* o) {
         o->compare_path = "saved.json";
         // A threshold of 0 equals the field's default, so this flag is the sole sign that a
         // verdict was asked for.
         o->fail_if_slower_asked = true;
         // Seven is the least count that goes with --compare and --fail-if-slower; the refuse
         // table shows 6 turned away.
         o->plan.runs = 7;
         o->repeat_given = true;
         o->noise_percent = default_compare_noise_percent;
     }},
    // A saved run cannot share the machine's drift since: a wider band.
    {{"--compare", "saved.json"},
     [](RepeatOptions* o) {
         o->compare_path = "saved.json";
         o->noise_percent = default_compare_noise_percent;
     }},
    {{"--compare=saved.json", "--fail-if-slower=2.5", "--noise", "0"},
     [](RepeatOptions* o) {
         o->compare_path = "saved.json";
         o->fail_if_slower_asked = true;
         o->fail_if_slower = 2.5;
         // An explicit --noise wins over the wider band that --compare would bring, even when it
         // is 0.
         o->noise_percent = 0.0;
     }},
    // --against counts --repeat as a warm block's draws: fewer than a
    // saved comparison needs are fine.
    {{"--against", "other", "--rounds", "2", "--seed", "18446744073709551615", "--noise=100", "--repeat", "4",
      "--fail-if-slower", "1000000", "--json", "-", "--mode", "warm"},
     [](RepeatOptions* o) {
         o->against_path = "other";
         o->rounds = 2;
         o->seed_given = true;
         // The largest seed, 2^64 - 1. The suffix keeps the literal unsigned, as no signed 64-bit
         // type holds it.
         o->seed = 18446744073709551615ULL;
         o->noise_percent = 100.0;
         // Four would be refused beside --compare with --fail-if-slower, but is accepted here.
         o->plan.runs = 4;
         o->repeat_given = true;
         o->fail_if_slower_asked = true;
         o->fail_if_slower = 1e6;
         o->json_path = "-";
         o->cold = false;
     }},
    {{"--against=other", "--seed=0", "--min-time", "0"},
     [](RepeatOptions* o) {
         o->against_path = "other";
         // Seed 0 leaves the seed field at its default, so the flag is what separates a chosen 0
         // from no seed at all. The --min-time of 0 passes with --against because it asks for
         // nothing, where 0.1 is refused.
         o->seed_given = true;
     }},
    // --against writes every format a run does.
    {{"--against", "other", "--markdown", "m.md", "--csv", "-", "--plot", "p.svg", "--json", "r.json"},
     [](RepeatOptions* o) {
         o->against_path = "other";
         o->markdown_path = "m.md";
         o->csv_path = "-";
         o->plot_path = "p.svg";
         o->json_path = "r.json";
     }},
    {{"--table", "a.json", "--csv", "t.csv"},
     [](RepeatOptions* o) {
         o->table_paths = {"a.json"};
         o->csv_path = "t.csv";
     }},
    // --table takes every file up to the next option, '-' among them.
    {{"--table", "a.json", "b.json", "-", "--edition", "ticks", "--markdown", "-", "--plot=p.svg"},
     [](RepeatOptions* o) {
         // The list ends at --edition, the next option. The '-' in it is the standard input and
         // the one given to --markdown is the standard output, so they do not count as the same
         // file twice.
         o->table_paths = {"a.json", "b.json", "-"};
         o->edition = Edition::ticks;
         o->markdown_path = "-";
         o->plot_path = "p.svg";
     }},
    {{"--table", "a.json", "--table", "b.json"},
     [](RepeatOptions* o) {
         // A second --table adds to the list, unlike --repeat, where the later value replaces the
         // earlier.
         o->table_paths = {"a.json", "b.json"};
     }},
    // A saved file of '-' is the standard input; a plot's name may hold dots elsewhere.
    {{"--compare", "-"},
     [](RepeatOptions* o) {
         o->compare_path = "-";
         o->noise_percent = default_compare_noise_percent;
     }},
    {{"--plot", "run.png.svg", "--json", "x.png"},
     [](RepeatOptions* o) {
         // Only the ending of a plot's name counts, so ".png" in the middle passes, and a JSON
         // file may be called whatever the user likes.
         o->plot_path = "run.png.svg";
         o->json_path = "x.png";
     }},
    {{"--plot", "png.d/plot"}, [](RepeatOptions* o) { o->plot_path = "png.d/plot"; }},
    // --mode chooses the modes the table shows.
    {{"--table", "a.json", "b.json", "--mode", "warm", "--edition=gui", "--json", "t.json"},
     [](RepeatOptions* o) {
         o->table_paths = {"a.json", "b.json"};
         // Beside --table the mode clears the same two fields as for a run; there is no separate
         // setting for the table.
         o->cold = false;
         o->edition = Edition::gui;
         o->json_path = "t.json";
     }},
};

TEST(RepeatOptions, ArgumentsToFields) {
    for (const AcceptRow& row : accept_rows) {
        SCOPED_TRACE(shown(row.args));
        const Parsed p = parse(row.args);
        // Not fatal, so a row that is wrongly refused prints its error and still shows which
        // fields differ.
        EXPECT_EQ(ParseOutcome::run, p.outcome) << p.error;
        RepeatOptions want;
        // Applied to fresh default options, which makes the row's lambda the full statement of
        // what may change.
        row.expect(&want);
        expect_same_options(want, p.options);
    }
}

// The defaults are spelled out as numbers here because the accept rows cannot catch a change in
// them: there both sides start from the same default-constructed options and would move together.
TEST(RepeatOptions, Defaults) {
    const Parsed p = parse({});
    ASSERT_EQ(ParseOutcome::run, p.outcome);
    EXPECT_STREQ("hires", edition_info(p.options.edition).name);
    EXPECT_EQ(21, p.options.plan.runs);
    EXPECT_EQ(0, p.options.plan.warmup);
    EXPECT_EQ(0.0, p.options.plan.min_time);
    EXPECT_TRUE(p.options.cold);
    EXPECT_TRUE(p.options.warm);
    EXPECT_EQ(1.0, p.options.noise_percent);
    // Zero means that no --rounds was given, which cannot be confused with a real count since the
    // least one accepted is 2.
    EXPECT_EQ(0, p.options.rounds);
    EXPECT_FALSE(p.options.seed_given);
}

struct RefuseRow {
    std::vector<const char*> args;
    // Without the program's name in front as well: usage_error_line adds both ends.
    const char* error;  // the whole line's text before " (try --help)"
};

// The ranges are tested from just outside: 0 and 1000001 for runs, 86400.5 for seconds, 101 for a
// percentage, and 18446744073709551616, which is 2^64, for a seed. Rows with --against or
// --compare include it so that the option under test is not refused for standing alone.
const RefuseRow refuse_rows[] = {
    // Counts.
    {{"--repeat", "0"}, "--repeat needs a whole number of runs from 1 to 1000000, not '0'"},
    {{"--repeat=1000001"}, "--repeat needs a whole number of runs from 1 to 1000000, not '1000001'"},
    {{"--repeat", "-3"}, "--repeat needs a whole number of runs from 1 to 1000000, not '-3'"},
    {{"--repeat", "2.5"}, "--repeat needs a whole number of runs from 1 to 1000000, not '2.5'"},
    {{"--repeat", "5x"}, "--repeat needs a whole number of runs from 1 to 1000000, not '5x'"},
    {{"--repeat", ""}, "--repeat needs a whole number of runs from 1 to 1000000, not ''"},
    {{"--repeat="}, "--repeat needs a whole number of runs from 1 to 1000000, not ''"},
    {{"--repeat", "99999999999999999999"},
     "--repeat needs a whole number of runs from 1 to 1000000, not '99999999999999999999'"},
    {{"--repeat"}, "--repeat needs a value: a whole number of runs from 1 to 1000000"},
    {{"--warmup", "-1"}, "--warmup needs a whole number from 0 to 1000000, not '-1'"},
    {{"--against", "x", "--rounds", "1"}, "--rounds needs a whole number from 2 to 1000000, not '1'"},
    // Amounts: finite, in range, the whole text a number.
    {{"--min-time", "nan"}, "--min-time needs seconds from 0 to 86400, not 'nan'"},
    {{"--min-time", "inf"}, "--min-time needs seconds from 0 to 86400, not 'inf'"},
    {{"--min-time=-1"}, "--min-time needs seconds from 0 to 86400, not '-1'"},
    {{"--min-time", "86400.5"}, "--min-time needs seconds from 0 to 86400, not '86400.5'"},
    {{"--min-time", "1e999"}, "--min-time needs seconds from 0 to 86400, not '1e999'"},
    {{"--min-time", ""}, "--min-time needs seconds from 0 to 86400, not ''"},
    {{"--noise", "NAN"}, "--noise needs a percentage from 0 to 100, not 'NAN'"},
    {{"--noise", "101"}, "--noise needs a percentage from 0 to 100, not '101'"},
    {{"--noise", "-0.5"}, "--noise needs a percentage from 0 to 100, not '-0.5'"},
    {{"--noise", "1%"}, "--noise needs a percentage from 0 to 100, not '1%'"},
    {{"--compare", "s", "--fail-if-slower", "-1"}, "--fail-if-slower needs a percentage of 0 or more, not '-1'"},
    {{"--compare", "s", "--fail-if-slower=infinity"},
     "--fail-if-slower needs a percentage of 0 or more, not 'infinity'"},
    {{"--compare", "s", "--fail-if-slower", "nan"}, "--fail-if-slower needs a percentage of 0 or more, not 'nan'"},
    // Seeds: all 64 bits, no sign, nothing around the digits.
    {{"--against", "x", "--seed", "18446744073709551616"},
     "--seed needs a whole number from 0 to 2^64 - 1, not '18446744073709551616'"},
    {{"--against", "x", "--seed", "-1"}, "--seed needs a whole number from 0 to 2^64 - 1, not '-1'"},
    {{"--against", "x", "--seed", "+1"}, "--seed needs a whole number from 0 to 2^64 - 1, not '+1'"},
    {{"--against", "x", "--seed", " 1"}, "--seed needs a whole number from 0 to 2^64 - 1, not ' 1'"},
    {{"--against", "x", "--seed="}, "--seed needs a whole number from 0 to 2^64 - 1, not ''"},
    // Names.
    {{"--edition", "HIRES"}, "--edition needs an edition: hires, ticks or gui, not 'HIRES'"},
    {{"--edition="}, "--edition needs an edition: hires, ticks or gui, not ''"},
    {{"--mode", "fast"}, "--mode needs a mode: cold, warm or both, not 'fast'"},
    {{"--json", ""}, "--json needs a file name, not ''"},
    // The plot is SVG: a name of another picture format is refused before any run.
    {{"--plot="}, "--plot needs an SVG file name (the plot is SVG; a browser shows it and can save it as PNG), not ''"},
    {{"--plot", "out.png"},
     "--plot needs an SVG file name (the plot is SVG; a browser shows it and can save it as PNG), not 'out.png'"},
    {{"--plot", "OUT.PNG"},
     "--plot needs an SVG file name (the plot is SVG; a browser shows it and can save it as PNG), not 'OUT.PNG'"},
    {{"--plot", "a/b.jpg"},
     "--plot needs an SVG file name (the plot is SVG; a browser shows it and can save it as PNG), not 'a/b.jpg'"},
    {{"--plot", "p.jpeg"},
     "--plot needs an SVG file name (the plot is SVG; a browser shows it and can save it as PNG), not 'p.jpeg'"},
    {{"--plot", "p.webp"},
     "--plot needs an SVG file name (the plot is SVG; a browser shows it and can save it as PNG), not 'p.webp'"},

    {{"--against", ""}, "--against needs another build of branchbench_repeat, not ''"},
    // Unknown options and stray words.
    {{"--bogus"}, "unexpected argument '--bogus'"},
    {{"--bogus=3"}, "unexpected argument '--bogus=3'"},
    {{"-r", "3"}, "unexpected argument '-r'"},
    {{"runs.json"}, "unexpected argument 'runs.json'"},
    {{"--repeat", "3", "4"}, "unexpected argument '4'"},
    {{"--Repeat", "3"}, "unexpected argument '--Repeat'"},
    // The standard output, for one file only and never as the saved run.
    {{"--json", "-", "--csv=-"}, "only one file can be the standard output ('-')"},
    {{"--plot", "-", "--markdown", "-"}, "only one file can be the standard output ('-')"},
    {{"--table", "a.json", "-", "b.json", "-"}, "only one saved file can be the standard input ('-')"},
    {{"--table", "a.json", "--markdown", "-", "--plot", "-"}, "only one file can be the standard output ('-')"},
    // Combinations.
    {{"--rounds", "5"}, "--rounds and --seed need --against"},
    {{"--seed", "5"}, "--rounds and --seed need --against"},
    {{"--fail-if-slower", "2"}, "--fail-if-slower needs --compare or --against"},
    {{"--compare", "s", "--fail-if-slower", "2", "--repeat", "6"},
     "--fail-if-slower needs --repeat 7 or more: fewer runs give no verdict"},
    {{"--against", "x", "--compare", "s"}, "--against takes neither --compare nor --min-time"},
    {{"--against", "x", "--min-time", "0.1"}, "--against takes neither --compare nor --min-time"},
    {{"--table"}, "--table needs one or more saved results files"},
    {{"--table", "--edition", "ticks"}, "--table needs one or more saved results files"},
    // --table makes no run: every option about a run is refused, wherever it stands.
    {{"--table", "a.json", "--repeat", "5"},
     "--table makes no run, so --repeat has no meaning there: it takes only --edition, --mode, --json, --markdown, "
     "--csv "
     "and --plot"},
    {{"--table", "a.json", "--warmup", "2"},
     "--table makes no run, so --warmup has no meaning there: it takes only --edition, --mode, --json, --markdown, "
     "--csv "
     "and --plot"},
    {{"--table", "a.json", "--min-time", "1"},
     "--table makes no run, so --min-time has no meaning there: it takes only --edition, --mode, --json, --markdown, "
     "--csv "
     "and --plot"},
    {{"--table", "a.json", "--rounds", "5"},
     "--table makes no run, so --rounds has no meaning there: it takes only --edition, --mode, --json, --markdown, "
     "--csv "
     "and --plot"},
    {{"--table", "a.json", "--seed", "5"},
     "--table makes no run, so --seed has no meaning there: it takes only --edition, --mode, --json, --markdown, --csv "
     "and --plot"},
    {{"--table", "a.json", "--noise", "2"},
     "--table makes no run, so --noise has no meaning there: it takes only --edition, --mode, --json, --markdown, "
     "--csv "
     "and --plot"},
    {{"--table", "a.json", "--compare", "s"},
     "--table makes no run, so --compare has no meaning there: it takes only --edition, --mode, --json, --markdown, "
     "--csv "
     "and --plot"},
    {{"--table", "a.json", "--against", "x"},
     "--table makes no run, so --against has no meaning there: it takes only --edition, --mode, --json, --markdown, "
     "--csv "
     "and --plot"},
    {{"--table", "a.json", "--fail-if-slower", "1"},
     "--table makes no run, so --fail-if-slower has no meaning there: it takes only --edition, --mode, --json, "
     "--markdown, --csv "
     "and --plot"},
    {{"--warmup=0", "--table", "a.json"},
     "--table makes no run, so --warmup has no meaning there: it takes only --edition, --mode, --json, --markdown, "
     "--csv and --plot"},
    // The first fault found is the one told.
    {{"--repeat", "0", "--bogus"}, "--repeat needs a whole number of runs from 1 to 1000000, not '0'"},
    {{"--bogus", "--help"}, "unexpected argument '--bogus'"},
};

TEST(RepeatOptions, ArgumentsToAUsageError) {
    for (const RefuseRow& row : refuse_rows) {
        SCOPED_TRACE(shown(row.args));
        const Parsed p = parse(row.args);
        EXPECT_EQ(ParseOutcome::usage_error, p.outcome);
        // The whole message must match, so changing the wording of an error means changing its
        // rows here. The options are not looked at, as a refused command line promises nothing
        // about them.
        EXPECT_EQ(row.error, p.error);
    }
}

TEST(RepeatOptions, HelpFitsEightyColumns) {
    // Counted in characters: a byte of UTF-8 that continues one is not a column.
    const std::string help = repeat_usage();
    size_t start = 0;
    // The step moves start past the newline just found and searches on from there, so both indices
    // advance together. Text after the last newline is not measured by this loop.
    for (size_t end = help.find('\n'); end != std::string::npos; end = help.find('\n', start = end + 1)) {
        size_t columns = 0;
        // Adds 1 for each byte that begins a character. An é is C3 A9: C3 & C0 is C0 and counts,
        // A9 & C0 is 80 and does not, which makes one column.
        for (size_t i = start; i < end; ++i) columns += (static_cast<unsigned char>(help[i]) & 0xC0) != 0x80;
        EXPECT_LE(columns, 80u) << help.substr(start, end - start);
    }
}

// Arguments are read from left to right, and help or version ends the reading at once: the count
// of 0 after --version is not reached. The other way round, a fault that stands before --help is
// told, as the row for "--bogus --help" shows.
TEST(RepeatOptions, HelpAndVersionBeforeAnythingAfterThem) {
    EXPECT_EQ(ParseOutcome::help, parse({"--help", "--bogus"}).outcome);
    EXPECT_EQ(ParseOutcome::help, parse({"--repeat", "3", "-h"}).outcome);
    EXPECT_EQ(ParseOutcome::version, parse({"--version", "--repeat", "0"}).outcome);
}

// The help's entry for an option: from its line to the next option's.
std::string help_entry(const std::string& option) {
    const std::string help = repeat_usage();
    // The newline, the two blanks and the space behind the name tie the match to the start of an
    // entry, so a mention of the option inside another entry's text is passed over.
    const size_t start = help.find("\n  " + option + " ");
    // Returned as text and not as a failure: the caller's search then finds no default in it and
    // prints this as the entry.
    if (start == std::string::npos) return "(no entry for " + option + ")";
    // Starts one further on, because start itself points at a newline that opens an entry and
    // would be found again.
    const size_t end = help.find("\n  --", start + 1);
    // Drops the newline at the front and stops before the next one: with start 10 and end 50, it
    // takes the 39 characters from 11 to 49. The last entry has no successor and runs to the end
    // of the help.
    return help.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
}

std::string number_text(double x) {
    char text[32];
    // %g writes 1.0 as "1" and 0.0 as "0", the way the help puts them, where std::to_string would
    // give "1.000000". Its six significant digits fit the buffer with room to spare.
    snprintf(text, sizeof text, "%g", x);
    return text;
}

TEST(RepeatOptions, HelpStatesTheDefaultsInForce) {
    // Taken from the parser with no arguments, so the help is held against the defaults really in
    // force and not against a second list of them.
    const RepeatOptions o = parse({}).options;
    // Each expected piece of help is built from the live values. Line breaks and indentation
    // inside a piece are part of the match, so rewrapping those entries in the help means changing
    // them here. Were either mode off by default, the --mode row would look for words that fail
    // the test.
    const struct {
        const char* option;
        std::string stated;
    } cases[] = {
        {"--repeat", "(default " + std::to_string(o.plan.runs) + ")"},
        {"--warmup", "(default " + std::to_string(o.plan.warmup) + ")"},
        {"--min-time", "(default " + number_text(o.plan.min_time) + ")"},
        {"--edition", std::string(edition_info(o.edition).name) + " (the default)"},
        {"--mode", o.cold && o.warm ? "both (the default)" : "(no such default)"},
        {"--noise", "(default " + number_text(o.noise_percent) + ", with\n                    --compare " +
                        number_text(parse({"--compare", "saved.json"}).options.noise_percent) + ")"},
        // What --against takes when --rounds, --warmup and --repeat are not given.
        {"--rounds", "(default " + std::to_string(default_rounds) + " warm,\n                    " +
                         std::to_string(default_cold_rounds) + " cold)"},
        {"--against",
         "default " + std::to_string(default_block_warmup) + " and " + std::to_string(default_block_draws)},
    };
    for (const auto& c : cases) {
        // Searching the option's own entry matters, because "(default 0)" for one option could
        // otherwise be satisfied by the text of another.
        const std::string entry = help_entry(c.option);
        EXPECT_NE(std::string::npos, entry.find(c.stated)) << c.stated << " not in:\n" << entry;
    }
    // Every line of it fits a terminal of 80 columns (the text is ASCII).
    const std::string help = repeat_usage();
    for (size_t at = 0, end; at < help.size(); at = end + 1) {
        end = help.find('\n', at);
        // A last line without a newline ends at the end of the text. Left at npos, end + 1 would
        // wrap to 0 and the loop would start over without end.
        if (end == std::string::npos) end = help.size();
        // Counts bytes, which for ASCII are columns; a character of several bytes would count more
        // than once here.
        EXPECT_LE(end - at, 80u) << help.substr(at, end - at);
    }
}

TEST(RepeatOptions, UsageErrorIsOneEscapedLine) {
    // The value holds an escape character and a line feed. Printed raw, the first could clear the
    // user's terminal and the second would split the message over two lines.
    const Parsed p = parse({"--edition", "\x1b[2J\nx"});
    ASSERT_EQ(ParseOutcome::usage_error, p.outcome);
    // Both control characters come out as a backslash, an x and two hexadecimal digits; the one
    // real newline is the line's own end.
    EXPECT_EQ(
        "branchbench_repeat: --edition needs an edition: hires, ticks or gui, not '\\x1b[2J\\x0ax' (try --help)\n",
        usage_error_line(p.error));
    // Pinned as a number because scripts see the exit status and not the constant's name.
    EXPECT_EQ(2, usage_error_status);
}

// A seed is digits only: strtoull would take blanks and a sign first, and
// -1 as 2^64 - 1.
TEST(RepeatOptions, SeedIsDigitsOnly) {
    const struct {
        const char* value;
        bool taken;
        // Compared for accepted values only; the zeros in the refused rows are fillers.
        unsigned long long seed;
    } cases[] = {
        {"7", true, 7},
        {"0", true, 0},
        {"18446744073709551615", true, 18446744073709551615ULL},
        {"18446744073709551616", false, 0},
        {"\t-1", false, 0},
        {"\n1", false, 0},
        {" 1", false, 0},
        {"-1", false, 0},
        {"+1", false, 0},
        {"1 ", false, 0},
        {"0x10", false, 0},
        {"", false, 0},
    };
    for (const auto& c : cases) {
        // --against is there because --seed is refused without it, which would hide the reason
        // under test. The 5 passed to the parser below is the length of this array and must change
        // with it.
        const char* argv[] = {"branchbench_repeat", "--against", "other", "--seed", c.value};
        RepeatOptions o;
        std::string error;
        const ParseOutcome outcome = parse_repeat_options(5, argv, &o, &error);
        // Compares two yes-or-no answers, so a value wrongly taken and one wrongly refused both
        // fail, with the value in quotes to make its blanks visible.
        EXPECT_EQ(outcome == ParseOutcome::run, c.taken) << '"' << c.value << "\" " << error;
        if (c.taken) {
            EXPECT_EQ(o.seed, c.seed) << c.value;
        }
    }
}

}  // namespace
