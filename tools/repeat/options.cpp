// The repeat tool's command line; see tools/repeat/options.h.

#include "tools/repeat/options.h"

#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tools/common/build_identity.h"
#include "tools/common/text_escape.h"
#include "tools/repeat/child_process.h"
#include "tools/repeat/rounds.h"

#ifndef BRANCHBENCH_VERSION
#error "the build passes BRANCHBENCH_VERSION"
#endif

namespace {

// A whole number from min up to 1,000,000, all of text.
bool parse_count(const char* text, long min, int* value) {
    char* end;
    // strtol reports overflow only through errno and does not clear it on success, so a value left
    // by an earlier call would refuse a good number.
    errno = 0;
    const long n = strtol(text, &end, 10);
    // end == text means no digits were read, and anything but the terminator at end means
    // something follows them, as in 12x. The upper limit also keeps the cast to int exact. *value
    // is written only after these tests, so a refused text leaves it as it was.
    if (errno != 0 || end == text || *end != '\0' || n < min || n > 1000000) return false;
    *value = static_cast<int>(n);
    return true;
}

// A finite number from 0 up to most, all of text (NaN fails the range).
bool parse_amount(const char* text, double most, double* value) {
    char* end;
    errno = 0;
    const double x = strtod(text, &end);
    // The range is negated as a whole because NaN makes every comparison false: x < 0.0 || x >
    // most would let it through. Infinity fails the upper bound.
    if (errno != 0 || end == text || *end != '\0' || !(x >= 0.0 && x <= most)) return false;
    *value = x;
    return true;
}

// Each setter stores its value and returns whether it was taken; parse_repeat_options turns false
// into a usage error. Here the parse result is also kept as the given flag, so the flag is true
// only when a count was stored.
bool set_repeat(const char* v, RepeatOptions* o) { return o->repeat_given = parse_count(v, 1, &o->plan.runs); }
bool set_warmup(const char* v, RepeatOptions* o) { return o->warmup_given = parse_count(v, 0, &o->plan.warmup); }
bool set_rounds(const char* v, RepeatOptions* o) { return parse_count(v, 2, &o->rounds); }
bool set_noise(const char* v, RepeatOptions* o) {
    // Tells a band the user chose from the default one, which parse_repeat_options replaces when
    // --compare is used. Setting it before the parse does no harm, since a refused value ends the
    // reading of the command line.
    o->noise_given = true;
    return parse_amount(v, 100.0, &o->noise_percent);
}

// Digits alone: strtoull would take blanks, a sign and a negative number
// (as 2^64 minus it) before them.
bool set_seed(const char* v, RepeatOptions* o) {
    o->seed_given = true;
    // The empty value needs its own test: it has no digits and no length, so the two counts would
    // agree and it would pass as 0.
    if (*v == '\0' || strspn(v, "0123456789") != strlen(v)) return false;
    errno = 0;
    o->seed = strtoull(v, nullptr, 10);
    // A number past 2^64 - 1, such as 18446744073709551616, makes strtoull return its largest
    // value and set errno, so it is refused here and not taken as that maximum.
    return errno == 0;
}
bool set_min_time(const char* v, RepeatOptions* o) { return parse_amount(v, 86400.0, &o->plan.min_time); }
bool set_edition(const char* v, RepeatOptions* o) { return edition_named(v, &o->edition); }

bool set_mode(const char* v, RepeatOptions* o) {
    // Both flags are assigned on every call, so a later --mode replaces an earlier one instead of
    // adding to it. An unknown word leaves both false, which is what the return value reports.
    o->cold = strcmp(v, "cold") == 0 || strcmp(v, "both") == 0;
    o->warm = strcmp(v, "warm") == 0 || strcmp(v, "both") == 0;
    return o->cold || o->warm;
}

bool set_fail_if_slower(const char* v, RepeatOptions* o) {
    // Kept apart from the percentage because 0 is a valid one: the later checks could not tell
    // --fail-if-slower 0 from no option by the number alone.
    o->fail_if_slower_asked = true;
    return parse_amount(v, 1e6, &o->fail_if_slower);
}

// A file's name; an empty one names no file.
bool set_path(const char* v, std::string* path) {
    *path = v;
    // The later checks read an empty path as an option that was not given, so taking --compare=
    // would silently make a run without a comparison.
    return *v != '\0';
}
bool set_json(const char* v, RepeatOptions* o) { return set_path(v, &o->json_path); }
// The plot is SVG: a name that says another picture format would hold SVG.
bool set_plot(const char* v, RepeatOptions* o) {
    // Only the last dot counts, and one with a slash or backslash after it belongs to a directory:
    // runs.v1/plot has no ending to judge and is taken.
    const char* dot = strrchr(v, '.');
    if (dot != nullptr && strpbrk(dot, "/\\") == nullptr) {
        std::string ending = dot;
        // Folding the case refuses Plot.PNG like plot.png. The cast to unsigned char is needed
        // because tolower is undefined for negative values other than EOF, which a plain char can
        // hold for bytes above 127.
        for (char& c : ending) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        for (const char* raster : {".png", ".jpg", ".jpeg", ".gif", ".bmp", ".webp", ".tif", ".tiff"}) {
            // Only these endings are refused; plot.svg, plot.txt and a bare plot all go on to
            // set_path.
            if (ending == raster) return false;
        }
    }
    return set_path(v, &o->plot_path);
}
bool set_markdown(const char* v, RepeatOptions* o) { return set_path(v, &o->markdown_path); }
bool set_csv(const char* v, RepeatOptions* o) { return set_path(v, &o->csv_path); }
bool set_compare(const char* v, RepeatOptions* o) { return set_path(v, &o->compare_path); }
bool set_against(const char* v, RepeatOptions* o) { return set_path(v, &o->against_path); }

// One option that takes a value. wanted is put after the words "needs" and "needs a value:" in the
// errors, so it has to be a phrase that reads well after both.
struct OptionRule {
    const char* name;
    bool (*set)(const char* value, RepeatOptions* options);
    const char* wanted;  // what the value must be, for the error
};

// parse_repeat_options handles --help, --version and --table before it looks here, so they have no
// row. The ranges named in the texts repeat the limits in the setters, and the two must change
// together.
constexpr OptionRule option_rules[] = {
    {"--repeat", set_repeat, "a whole number of runs from 1 to 1000000"},
    {"--edition", set_edition, "an edition: hires, ticks or gui"},
    {"--mode", set_mode, "a mode: cold, warm or both"},
    {"--warmup", set_warmup, "a whole number from 0 to 1000000"},
    {"--min-time", set_min_time, "seconds from 0 to 86400"},
    {"--json", set_json, "a file name"},
    {"--compare", set_compare, "a file name"},
    {"--fail-if-slower", set_fail_if_slower, "a percentage of 0 or more"},
    {"--plot", set_plot, "an SVG file name (the plot is SVG; a browser shows it and can save it as PNG)"},
    {"--markdown", set_markdown, "a file name"},
    {"--csv", set_csv, "a file name"},
    {"--against", set_against, "another build of branchbench_repeat"},
    {"--rounds", set_rounds, "a whole number from 2 to 1000000"},
    {"--noise", set_noise, "a percentage from 0 to 100"},
    {"--seed", set_seed, "a whole number from 0 to 2^64 - 1"},
};

// What --table shows saved runs by; every other option is about a run.
constexpr const char* table_options[] = {"--edition", "--mode", "--json", "--markdown", "--csv", "--plot"};

// The options that make no run of their own kind: --table's and --against's
// limits, checked once the command line is read.
bool check_modes(const RepeatOptions& o, std::string* error) {
    // This runs on the finished options because their order is free: --seed may stand before the
    // --against it needs. The table case comes first and looks at the names in given, so it
    // refuses any option outside table_options, --against and --compare among them, whatever its
    // value.
    if (!o.table_paths.empty()) {
        for (const std::string& name : o.given) {
            bool taken = false;
            for (const char* t : table_options) taken = taken || name == t;
            if (!taken) {
                *error = "--table makes no run, so " + name +
                         " has no meaning there: it takes only --edition, --mode, --json, --markdown, --csv and "
                         "--plot";
                return false;
            }
        }
        return true;
    }
    if (!o.against_path.empty()) {
        // The time is judged by its value and not by whether it was given, so --min-time 0 is
        // accepted beside --against.
        if (!o.compare_path.empty() || o.plan.min_time > 0.0) {
            *error = "--against takes neither --compare nor --min-time";
            return false;
        }
        // Returning here is what allows --rounds, --seed and --fail-if-slower with --against; the
        // checks below are for plain runs and runs with --compare.
        return true;
    }
    // A given --rounds is at least 2, so 0 can stand for not given. A seed may itself be 0 and
    // therefore needs its own flag.
    if (o.rounds != 0 || o.seed_given) {
        *error = "--rounds and --seed need --against";
        return false;
    }
    if (o.fail_if_slower_asked && o.compare_path.empty()) {
        *error = "--fail-if-slower needs --compare or --against";
        return false;
    }
    return true;
}

// The name has to match in full, so a shortened --rep is unknown and gives null. The result points
// into option_rules, which lasts as long as the program, so callers may keep it.
const OptionRule* rule_named(const std::string& name) {
    for (const OptionRule& rule : option_rules) {
        if (name == rule.name) return &rule;
    }
    return nullptr;
}

// A default as the help states it.
std::string number_text(double value) {
    // %g drops trailing zeros, so 5.0 is shown as 5, where std::to_string would give 5.000000.
    char text[32];
    snprintf(text, sizeof text, "%g", value);
    return text;
}

}  // namespace

// The same test under two names, so that a caller shows whether it means a file to be written or
// one to be read.
bool is_standard_output(const std::string& path) { return path == "-"; }
bool is_standard_input(const std::string& path) { return path == "-"; }

// Works in two steps: the loop stores each value as it is read, then the checks that need the
// whole command line follow. *o is therefore partly filled when a usage error is returned. The
// words are taken from left to right, so --help answers at once even if a later word is wrong,
// while a wrong word before it is reported first. An option given twice keeps its last value,
// except --table, whose files add up.
ParseOutcome parse_repeat_options(int argc, const char* const* argv, RepeatOptions* o, std::string* error) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") return ParseOutcome::help;
        if (arg == "--version") return ParseOutcome::version;
        // Only a word starting with two dashes ends the list, so a lone - counts as a file, the
        // standard input.
        if (arg == "--table") {
            // Every file up to the next option.
            while (i + 1 < argc && strncmp(argv[i + 1], "--", 2) != 0) o->table_paths.emplace_back(argv[++i]);
            if (o->table_paths.empty()) {
                *error = "--table needs one or more saved results files";
                return ParseOutcome::usage_error;
            }
            continue;
        }
        const size_t equals = arg.find('=');
        // The split is at the first equals sign, so --json=a=b names the file a=b. A word without
        // the two dashes is not split and is looked up whole.
        const bool joined = arg.compare(0, 2, "--") == 0 && equals != std::string::npos;
        const std::string name = joined ? arg.substr(0, equals) : arg;
        const OptionRule* rule = rule_named(name);
        if (rule == nullptr) {
            *error = "unexpected argument '" + arg + "'";
            return ParseOutcome::usage_error;
        }
        // The rule's own name is recorded, not the word as typed, so that --mode=cold and --mode
        // cold look the same to check_modes.
        o->given.push_back(rule->name);
        std::string value;
        if (joined) {
            // Nothing after the equals sign gives an empty value, which is left to the setter to
            // refuse, as set_path does.
            value = arg.substr(equals + 1);
        } else if (i + 1 < argc) {
            // The next word is taken whatever it begins with, which lets - be a file name. Moving
            // i on keeps the loop from reading the value again as an option.
            value = argv[++i];
        } else {
            *error = name + " needs a value: " + rule->wanted;
            return ParseOutcome::usage_error;
        }
        // The setter gets a pointer into value, which ends with this turn of the loop, so a setter
        // must copy the text it keeps, as set_path does by assigning to a string.
        if (!rule->set(value.c_str(), o)) {
            *error = name;
            *error += " needs ";
            *error += rule->wanted;
            *error += ", not '" + value + "'";
            return ParseOutcome::usage_error;
        }
    }
    if (!check_modes(*o, error)) return ParseOutcome::usage_error;
    // Two reports sent to one stream would follow each other in a single output that no reader of
    // either format could take. Options not given have empty paths and are not counted.
    int to_standard_output = 0;
    for (const std::string* path : {&o->json_path, &o->plot_path, &o->markdown_path, &o->csv_path}) {
        if (is_standard_output(*path)) ++to_standard_output;
    }
    if (to_standard_output > 1) {
        *error = "only one file can be the standard output ('-')";
        return ParseOutcome::usage_error;
    }
    // This has to wait until the loop is over, because --noise may come after --compare. A band
    // the user gave is left alone, even if it equals the default.
    if (!o->compare_path.empty() && !o->noise_given) o->noise_percent = default_compare_noise_percent;
    // "-" among the saved files is the standard input, which can be read once.
    int from_standard_input = is_standard_input(o->compare_path) ? 1 : 0;
    // check_modes has already refused --compare together with --table, so a count above 1 can only
    // come from - standing more than once in the table's own list.
    for (const std::string& path : o->table_paths) from_standard_input += is_standard_input(path) ? 1 : 0;
    if (from_standard_input > 1) {
        *error = "only one saved file can be the standard input ('-')";
        return ParseOutcome::usage_error;
    }
    // Against a saved run only: --against counts --repeat as a warm block's draws.
    if (o->fail_if_slower_asked && o->against_path.empty() && o->plan.runs < comparison_fewest_runs) {
        *error = "--fail-if-slower needs --repeat " + std::to_string(comparison_fewest_runs) +
                 " or more: fewer runs give no verdict";
        return ParseOutcome::usage_error;
    }
    return ParseOutcome::run;
}

std::string usage_error_line(const std::string& error) {
    // The message can quote words from the command line as they were typed, so it passes through
    // terminal_text before it is put in the line.
    return "branchbench_repeat: " + terminal_text(error) + " (try --help)\n";
}

std::string repeat_version_text() { return version_text("branchbench_repeat", BRANCHBENCH_VERSION); }

// The --help text; each {name} stands for that default, filled in by
// repeat_usage.
constexpr const char* usage_text =
    "Usage: branchbench_repeat [OPTION]...\n"
    "  or:  branchbench_repeat --against OTHER [OPTION]...\n"
    "  or:  branchbench_repeat --table SAVED.json... [OPTION]...\n"
    "  or:  branchbench_repeat --help | --version\n"
    "\n"
    "A run takes --repeat, --edition, --mode, --warmup, --min-time, --json,\n"
    "--csv, --compare (with --fail-if-slower), --plot and --markdown.\n"
    "--against takes --edition, --mode, --rounds, --noise, --seed, --repeat\n"
    "(a warm block's draws), --warmup, --fail-if-slower and the same files.\n"
    "--table takes --edition, --mode, --json, --markdown, --csv and --plot.\n"
    "\n"
    "Times the chosen edition's drawing N times with the edition's own clock\n"
    "reading and renderer, and prints the machine and build facts, then min,\n"
    "median, mean, standard deviation, median absolute deviation and max per\n"
    "mode, in the unit the edition prints (seconds for hires, milliseconds for\n"
    "ticks and gui). The figure is checked after the runs; no time is reported\n"
    "for a wrong drawing.\n"
    "\n"
    "Options take their value as --opt VALUE or --opt=VALUE. A FILE of '-' is\n"
    "the standard output (for one of them); the text then goes to standard\n"
    "error.\n"
    "\n"
    "  --repeat N        measured runs per mode, N >= 1 (default {repeat})\n"
    "  --edition NAME    hires (the default), ticks or gui\n"
    "  --mode MODE       cold: each run in a fresh process, as an edition runs;\n"
    "                    warm: each run a block in a fresh process, the least of\n"
    "                    {run_block_draws} draws after {run_block_warmup}; both (the default)\n"
    "  --warmup K        runs per mode before the measured ones, not reported\n"
    "                    (default {warmup})\n"
    "  --min-time S      per mode, keep drawing after N runs until S seconds\n"
    "                    have passed since the first measured one (default {min_time})\n"
    "  --json FILE       also write the facts, every sample and the statistics\n"
    "                    (with --against the rounds, with --table the table)\n"
    "  --csv FILE        write one row per sample: mode,run,process,time,unit;\n"
    "                    with --against one per round and mode:\n"
    "                    mode,round,first,this,other,ratio,unit; with --table\n"
    "                    one per run and mode: mode,run,file,runs,median,ratio,\n"
    "                    unit, then the run's machine and build (processor,\n"
    "                    logical_processors,system,emulation,compiler,bits,\n"
    "                    flags,commit,tree)\n"
    "  --compare FILE    compare with results saved by --json, mode by mode: the\n"
    "                    ratio of the times (Hodges-Lehmann) with its 95 %\n"
    "                    Mann-Whitney interval. That interval cannot see a\n"
    "                    drift of the machine between the two runs, so the\n"
    "                    band of noise is wider (default {compare_noise} %)\n"
    "  --against OTHER   run this build and OTHER (another build of this tool,\n"
    "                    or this one) in interleaved rounds, each round both\n"
    "                    once in an order drawn from the seed: a cold process\n"
    "                    each, and a warm block each (K warm-up drawings, then\n"
    "                    D timed ones, default {block_warmup} and {block_draws}, the two builds' draws\n"
    "                    taken in turn; its least), both on one processor;\n"
    "                    each drawing's value the least of its wall time and\n"
    "                    its CPU time where that clock is precise (else a cold\n"
    "                    round in which a run lost the processor is run again,\n"
    "                    at most {most_reruns} times). The ratio THIS/OTHER is taken per\n"
    "                    round; its Hodges-Lehmann estimate and Wilcoxon\n"
    "                    signed-rank 95 % interval over the rounds.\n"
    "                    Every stage with another process has a time limit:\n"
    "                    {limit_floor} s, plus {limit_factor} times this build's own time of one\n"
    "                    drawing for each drawing the stage makes (a cold\n"
    "                    run 1, a warm block's warm-up K, each draw 1); the\n"
    "                    environment's {limit_variable}=S sets\n"
    "                    the {limit_floor} s. The handshake may print {handshake_kib} KiB, a cold run\n"
    "                    {cold_run_kib} KiB, any line {line_kib} KiB; a time must be positive and\n"
    "                    under a day. A process past a limit is ended, with\n"
    "                    what it started, as the tool's processes are when\n"
    "                    the tool ends (Ctrl+C, SIGTERM, SIGHUP)\n"
    "  --rounds N        rounds, fixed before the runs (default {rounds} warm,\n"
    "                    {cold_rounds} cold)\n"
    "  --seed S          the seed of the order (default: a fresh one, printed)\n"
    "  --noise P         the band of noise, in per cent (default {noise}, with\n"
    "                    --compare {compare_noise}): a mode is slower or faster only\n"
    "                    when its whole interval lies beyond 1 +- P %, within\n"
    "                    when wholly inside, else inconclusive (more rounds\n"
    "                    or runs are needed)\n"
    "  --fail-if-slower Q  exit with status 4 when a mode is called slower\n"
    "                    with its whole interval above 1 + Q %\n"
    "  --table FILE...   show saved runs side by side, no run made: a row per\n"
    "                    run with its machine, build, median per mode and\n"
    "                    ratio to the first run's median; --mode chooses the\n"
    "                    modes shown, options about runs are refused\n"
    "  --plot FILE       write the samples (with --against, each round's times)\n"
    "                    as an SVG plot\n"
    "  --markdown FILE   write the report as Markdown (GitHub's tables)\n"
    "  --help            show this text\n"
    "  --version         show the tool's version\n"
    "\n"
    "Exit status: 0 when every run drew the known figure, 1 when a figure\n"
    "differs (no time is reported), 2 on a usage or file error or when OTHER\n"
    "is refused, 3 when a run could not be made (a limit passed, an answer\n"
    "that cannot be taken), 4 when --fail-if-slower found a slower run.\n";

// Builds the help from the constants the tool is compiled with, so that a changed default shows up
// without an edit to the text. A new {name} in usage_text needs a row in defaults, or the help
// prints the braces as they stand.
std::string repeat_usage() {
    // Built only to read the warmup and min_time that a fresh plan starts with.
    const RunPlan plan;
    // The braces are part of each name, so {warmup} is not found inside {block_warmup}, nor
    // {noise} inside {compare_noise}, and the rows can stand in any order. Limits held in bytes
    // are divided by 1024 as integers, so one that is not a whole number of KiB would be shown
    // rounded down.
    const struct {
        const char* name;
        std::string value;
    } defaults[] = {
        {"{repeat}", std::to_string(default_repeat)},
        {"{warmup}", std::to_string(plan.warmup)},
        {"{min_time}", number_text(plan.min_time)},
        {"{block_warmup}", std::to_string(default_block_warmup)},
        {"{block_draws}", std::to_string(default_block_draws)},
        {"{rounds}", std::to_string(default_rounds)},
        {"{cold_rounds}", std::to_string(default_cold_rounds)},
        {"{most_reruns}", std::to_string(most_cold_reruns)},
        {"{run_block_draws}", std::to_string(run_block_draws)},
        {"{run_block_warmup}", std::to_string(run_block_warmup)},
        {"{noise}", number_text(default_noise_percent)},
        {"{compare_noise}", number_text(default_compare_noise_percent)},
        {"{limit_floor}", number_text(default_limit_floor_s)},
        {"{limit_factor}", number_text(limit_factor)},
        {"{limit_variable}", limit_floor_variable},
        {"{handshake_kib}", std::to_string(most_handshake_bytes / 1024)},
        {"{cold_run_kib}", std::to_string(most_cold_run_bytes / 1024)},
        {"{line_kib}", std::to_string(longest_child_line / 1024)},
    };
    std::string text = usage_text;
    for (const auto& d : defaults) {
        // The inner loop replaces every occurrence, since names such as {limit_floor} stand in the
        // text more than once. The search resumes after the inserted value, not at its start, so a
        // value that contained its own name could not keep the loop going for ever.
        for (size_t at = text.find(d.name); at != std::string::npos; at = text.find(d.name, at + d.value.size())) {
            text.replace(at, strlen(d.name), d.value);
        }
    }
    return text;
}
