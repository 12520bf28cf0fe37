// The report's words; see tools/repeat/report/words.h.

#include "tools/repeat/report/words.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>

namespace {

// What follows the verdict word in its wording ("beyond ±1 %" after
// "slower, ").
std::string after_word(const std::string& verdict, const std::string& word) {
    // The start is capped at the text's length because substr throws when it lies past the end.
    // With "slower" taken from "slower, beyond ±1 %", ", beyond ±1 %" is left, and the loop then
    // strips the comma and the space.
    std::string rest = verdict.substr(std::min(word.size(), verdict.size()));
    while (!rest.empty() && (rest[0] == ',' || rest[0] == ':' || rest[0] == ' ')) rest.erase(0, 1);
    return rest;
}

// The text must open with word: after_word cuts by the word's length and does not compare the two.
VerdictWords worded(const std::string& word, const std::string& text) {
    return VerdictWords{word, after_word(text, word), text};
}

// Null when no fact has the key, so a caller tests the pointer before it reads the text.
const Fact* told(const std::vector<Fact>& facts, const char* key) { return fact_named(facts, key); }

// Digits as a number's text: anything else is shown as it came.
bool is_plain_number(const std::string& text) {
    // strtod alone would also take "inf", "nan", hexadecimal and leading blanks, which the
    // character list turns away. An empty text leaves end on its closing zero, so it needs the
    // test of its own.
    char* end;
    strtod(text.c_str(), &end);
    return !text.empty() && *end == '\0' && text.find_first_not_of("0123456789.-+eE") == std::string::npos;
}

}  // namespace

std::string ratio_text(double ratio) {
    // A ratio that is not finite borrows short_number's words, so both show it alike.
    if (!isfinite(ratio)) return short_number(ratio);
    char text[40];
    snprintf(text, sizeof text, "%.4f", ratio);
    return text;
}

std::string exact_text(double value) {
    char text[40];
    // Seventeen significant digits are enough for a double to be read back as the same value.
    snprintf(text, sizeof text, "%.17g", value);
    return text;
}

std::string short_number(double value, int digits) {
    // NaN fails both comparisons and so falls through to "-".
    if (!isfinite(value)) return value > 0 ? "inf" : value < 0 ? "-inf" : "-";
    int decimals = 0;
    // The decimals are what is left of digits after those before the point: 12.35 has a logarithm
    // of about 1.09, so 4 - 1 - 1 gives 2 decimals, while 12345 would give -1 and is held at 0.
    // Zero is kept out because its logarithm is minus infinity, which cannot be cast to int.
    if (value != 0.0) decimals = std::max(0, digits - 1 - static_cast<int>(floor(log10(fabs(value)))));
    // The cap of 12 decimals bounds the length of very small values, which then show fewer
    // significant digits than asked for.
    return fixed_text(value, std::min(decimals, 12));
}

std::string plain_number(double value) {
    char text[40];
    snprintf(text, sizeof text, "%g", value);
    return text;
}

std::string fixed_text(double value, int decimals) {
    char text[64];
    snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string time_text(const std::string& unit, double value) {
    // NaN is how the callers pass a time that is missing.
    if (isnan(value)) return "-";
    // Ten nanoseconds in seconds: eight places keep a table of six times
    // within a terminal's 80 columns.
    return fixed_text(value, unit == "s" ? 8 : 3);
}

std::string time_text(const Report& report, double value) { return time_text(report.unit, value); }

std::string readable_time(const std::string& unit, double value) {
    if (!isfinite(value)) return "-";
    if (value == 0.0) return "0 s";
    // Any unit but "ms" is taken as seconds.
    const double seconds = unit == "ms" ? value / 1000.0 : value;
    // The units must stay in falling order, since the loop takes the first one in which the value
    // is at least 1.
    const struct {
        double scale;
        const char* name;
    } units[] = {{1.0, "s"}, {1e-3, "ms"}, {1e-6, "\xC2\xB5s"}, {1e-9, "ns"}};
    for (const auto& u : units) {
        // 0.0008032 s is below 1 s and 1 ms but above 1 µs, so it shows as "803.2 µs". The last
        // unit takes whatever is smaller still, which is why the loop always returns.
        if (fabs(seconds) >= u.scale || u.scale == 1e-9) return short_number(seconds / u.scale) + " " + u.name;
    }
    return "-";
}

std::string change_text(double ratio) {
    // A ratio of times has no meaning as a change at zero or below, so these join NaN and infinity
    // as "-".
    if (!isfinite(ratio) || ratio <= 0.0) return "-";
    if (ratio == 1.0) return "the same";
    // Below what one decimal shows, a direction would only mislead.
    if (fabs(ratio - 1.0) < 0.0005) return "the same to 0.1 %";
    // The share is of the other side's time: 1.032 gives "3.2 % slower" and 0.5 gives "50.0 %
    // faster", not twice as fast.
    return fixed_text(100.0 * fabs(ratio - 1.0), 1) + (ratio > 1.0 ? " % slower" : " % faster");
}

// The ratio comes as an argument because it need not be the quotient of the two medians: rounds
// pass the median of their ratios, and a saved run may pass an estimate from all its samples.
std::string medians_text(const std::string& this_name, double this_median, const std::string& other_name,
                         double other_median, const std::string& unit, double ratio) {
    std::string text = "median " + this_name + " " + readable_time(unit, this_median) + ", " + other_name + " " +
                       readable_time(unit, other_median);
    // Without a usable ratio the sentence ends after the medians, rather than with a bare "-".
    if (isfinite(ratio) && ratio > 0.0) text += ": " + change_text(ratio);
    return text;
}

std::string medians_text(const RoundsMode& mode, const std::string& unit) {
    std::vector<double> mine, other;
    for (const RoundPair& p : mode.pairs) {
        mine.push_back(p.this_time);
        other.push_back(p.other_time);
    }
    // A mode without pairs gives NaN, which readable_time shows as "-", so median_of is not asked
    // for the median of nothing.
    return medians_text("this build", mine.empty() ? NAN : median_of(mine), "other build",
                        other.empty() ? NAN : median_of(other), unit, mode.median_ratio);
}

std::string medians_text(const Report& report, const ModeComparison& c) {
    // NaN stays where a run lacks the mode. The loops go on to the end, so the last result of that
    // mode would count if there were several.
    double now = NAN, saved = NAN;
    for (const ModeResult& m : report.results) now = m.mode == c.mode ? m.stats.median : now;
    for (const ModeResult& m : report.baseline_results) saved = m.mode == c.mode ? m.stats.median : saved;
    // An undefined comparison passes NaN, which leaves the change out of the sentence.
    return medians_text("this run", now, "saved run", saved, report.unit, c.defined ? c.ratio : NAN);
}

std::string verdict_text(Verdict verdict, double noise_percent, const char* repeated) {
    char text[120];
    switch (verdict) {
    // The bytes C2 B1 are the plus-minus sign in UTF-8, and %g drops needless zeros, so a band of
    // 3.0 reads "±3 %" and one of 2.5 "±2.5 %".
    case Verdict::within: snprintf(text, sizeof text, "within \xC2\xB1%g %%", noise_percent); break;
    case Verdict::inconclusive:
        snprintf(text, sizeof text,
                 "inconclusive: the interval reaches across the \xC2\xB1%g %% band's edge; more %s are needed",
                 noise_percent, repeated);
        break;
    // Slower and faster both come here, told apart by verdict_word alone.
    default: snprintf(text, sizeof text, "%s, beyond \xC2\xB1%g %%", verdict_word(verdict), noise_percent);
    }
    return text;
}

VerdictWords verdict_words(const ModeComparison& c, double noise_percent) {
    // The order of the tests matters: compare_mode leaves the verdict at inconclusive until it has
    // an interval, so reading the verdict first would call a mode inconclusive that has no verdict
    // at all.
    if (!c.defined) {
        const std::string why = "the saved run's median is 0 (the clock's step is longer than a drawing)";
        return VerdictWords{"no ratio", why, "no ratio: " + why};
    }
    if (!c.has_interval) {
        // The comparison's own reason goes first; the general one serves a comparison that carries
        // none.
        const std::string why = !c.no_interval.empty()
                                    ? c.no_interval
                                    : "too few runs for an interval (" + std::to_string(comparison_fewest_runs) +
                                          " per mode in each run needed)";
        return VerdictWords{"no verdict", why, "no verdict: " + why};
    }
    std::string text = verdict_text(c.verdict, noise_percent, "runs");
    // A saved run's interval cannot see the machine's drift since; the band is what covers it.
    if (c.verdict == Verdict::slower || c.verdict == Verdict::faster) text += ", a band for drift since the saved run";
    // For a slower mode at a band of 3 the word is "slower" and the detail "beyond ±3 %, a band
    // for drift since the saved run".
    return worded(verdict_word(c.verdict), text);
}

VerdictWords verdict_words(const RoundsMode& m, double noise_percent) {
    // A mode marked too busy is inconclusive whatever its ratio and interval say, so this test
    // comes before all others.
    if (!m.too_busy.empty()) return VerdictWords{"inconclusive", m.too_busy, "inconclusive: " + m.too_busy};
    if (isnan(m.median_ratio))
        return VerdictWords{"no ratio", "no round gave a ratio", "no ratio: no round gave a ratio"};
    // A NaN bound means that no interval was taken. It must be caught before the isfinite test
    // below, which NaN fails too and which would give the wrong reason.
    if (isnan(m.interval.low)) {
        const std::string why = "no 95 % interval from " + count_text(m.ratios.size(), "round", "rounds") + " (" +
                                std::to_string(fewest_for_median_interval(rounds_level)) +
                                " are the fewest); more rounds are needed";
        return VerdictWords{"inconclusive", why, "inconclusive: " + why};
    }
    if (!isfinite(m.median_ratio) || !isfinite(m.interval.low) || !isfinite(m.interval.high)) {
        return VerdictWords{"no verdict", not_finite_reason, std::string("no verdict: ") + not_finite_reason};
    }
    return worded(verdict_word(m.verdict), verdict_text(m.verdict, noise_percent, "rounds"));
}

std::string lost_text(const RoundsMode& m) {
    const bool cold = m.mode == "cold";
    // Cold counts whole runs, other modes single draws. With no drawings the share is put at 0
    // without calling lost_share; 3 lost of 122 show as "2.5 %".
    std::string text = "lost the processor: " + std::to_string(m.lost) + " of " + std::to_string(m.drawings) +
                       (cold ? " runs (" : " draws (") + fixed_text(100.0 * (m.drawings > 0 ? lost_share(m) : 0.0), 1) +
                       " %)";
    if (cold) text += "; " + count_text(m.run_again, "round", "rounds") + " run again";
    return text;
}

std::string took_text(double seconds) { return "the comparison took " + fixed_text(seconds, 1) + " s"; }

std::string fact_text(const std::vector<Fact>& facts, const char* key) {
    const Fact* f = told(facts, key);
    // The question mark stands for a missing fact; a fact with an empty text stays empty.
    return f != nullptr ? f->text : std::string("?");
}

std::string tree_text(const std::vector<Fact>& facts) {
    std::string modified = fact_text(facts, "build_tree_modified");
    // The fact may spell its answer in three ways, and all are brought to one word, so that two
    // runs do not seem to differ by spelling alone.
    if (modified == "yes" || modified == "true" || modified == "1") return "modified";
    if (modified == "no" || modified == "false" || modified == "0") return "clean";
    return modified;
}

std::string system_text(const std::vector<Fact>& facts) {
    std::string text = fact_text(facts, "os");
    if (const Fact* version = told(facts, "os_version")) text += " " + version->text;
    const Fact* emulation = told(facts, "emulation");
    // An absent, empty or "none detected" emulation adds nothing, so the system stands alone.
    if (emulation == nullptr || emulation->text == "none detected" || emulation->text.empty()) return text;
    // Wine's own words lead ("wine 8.0 on Linux 6.1"): the run was no
    // Windows machine's.
    if (emulation->text.compare(0, 5, "wine ") == 0) return text + " under " + emulation->text;
    return text + " (emulation: " + emulation->text + ")";
}

std::vector<RunPart> run_parts(const std::vector<Fact>& facts) {
    // The order is relied on: machine_text reads the first two parts by index and build_text takes
    // all from the third on. These five are present for every run, with "?" where a fact is
    // missing.
    std::vector<RunPart> parts = {
        {"processor",
         fact_text(facts, "cpu_brand") + " (" + fact_text(facts, "logical_processors") + " logical processors)"},
        {"system", system_text(facts)},
        {"compiler", fact_text(facts, "compiler")},
        {"bits", fact_text(facts, "bits") + "-bit"},
        {"flags", fact_text(facts, "renderer_flags")},
    };
    const Fact* commit = told(facts, "build_commit");
    // Either fact is enough for a commit part: a known tree without a hash reads "commit ?
    // (modified)".
    if (commit != nullptr || told(facts, "build_tree_modified") != nullptr) {
        std::string hash = commit != nullptr ? commit->text : "?";
        // Twelve characters at most, which also makes runs compare equal when one recorded the
        // full hash and the other its first twelve.
        if (hash.size() > 12) hash.resize(12);
        std::string text = "commit " + hash;
        if (told(facts, "build_tree_modified") != nullptr) text += " (" + tree_text(facts) + ")";
        parts.push_back(RunPart{"commit", text});
    }
    if (const Fact* version = told(facts, "tool_version"))
        parts.push_back(RunPart{"version", "version " + version->text});
    return parts;
}

std::string parts_text(const std::vector<RunPart>& parts) {
    // The machine's parts, the build's and where the build came from, each
    // kind after a semicolon.
    const auto kind_of = [](const std::string& key) {
        if (key == "processor" || key == "system") return 0;
        // Every other key counts as the build's, among them the "own flags" that split_flags adds.
        return key == "commit" || key == "version" ? 2 : 1;
    };
    std::string text;
    int kind = -1;
    for (const RunPart& part : parts) {
        // The separator looks at the kind of the part before, so kind is updated after it. Parts
        // of one kind must stand together, or the line changes back and forth between semicolons.
        if (!text.empty()) text += kind_of(part.key) != kind ? "; " : ", ";
        kind = kind_of(part.key);
        text += part.text;
    }
    return text;
}

namespace {

std::vector<std::string> words_of(const std::string& text) {
    std::vector<std::string> words;
    for (size_t at = 0; at < text.size();) {
        // A last word has no space after it, so npos is brought back to the text's length. The
        // test below skips the empty words that doubled spaces would give.
        const size_t end = std::min(text.find(' ', at), text.size());
        if (end > at) words.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

// Each run's flags split into the words every run has, in the first run's
// order, and its own ("-O1" among twenty shared flags), so that a table
// shows the flag that differs, not the whole line.
void split_flags(std::vector<std::vector<RunPart>>* all) {
    std::vector<std::vector<std::string>> flags;
    for (const std::vector<RunPart>& parts : *all) {
        for (const RunPart& p : parts) {
            if (p.key == "flags") flags.push_back(words_of(p.text));
        }
    }
    // Below, flags[i] is taken as the flags of run i, which holds when each run gave exactly one
    // flags part.
    if (flags.size() != all->size() || flags.empty()) return;
    std::vector<std::string> shared;
    for (const std::string& word : flags[0]) {
        bool everywhere = true;
        for (const std::vector<std::string>& f : flags)
            everywhere = everywhere && std::count(f.begin(), f.end(), word) > 0;
        // A word repeated in the first run's flags is entered once.
        if (everywhere && std::count(shared.begin(), shared.end(), word) == 0) shared.push_back(word);
    }
    // With "-O2 -g" and "-O1 -g" the shared word is "-g", and the runs keep "-O2" and "-O1" as
    // their own. A single run shares every word with itself and gets no own flags.
    for (size_t i = 0; i < all->size(); ++i) {
        std::string common, own;
        for (const std::string& word : flags[i]) {
            std::string& to = std::count(shared.begin(), shared.end(), word) > 0 ? common : own;
            to += (to.empty() ? "" : " ") + word;
        }
        std::vector<RunPart>& parts = (*all)[i];
        for (size_t at = 0; at < parts.size(); ++at) {
            if (parts[at].key != "flags") continue;
            parts[at].text = common;
            // The own flags go in just behind the shared ones, and an empty shared part is erased
            // afterwards, so that the position still points at it and the own flags move into its
            // place.
            if (!own.empty()) parts.insert(parts.begin() + static_cast<long>(at) + 1, RunPart{"own flags", own});
            if (common.empty()) parts.erase(parts.begin() + static_cast<long>(at));
            // The list has changed under the index, and there is one flags part to a run, so the
            // walk ends here.
            break;
        }
    }
}

}  // namespace

SharedParts shared_parts(const std::vector<std::vector<Fact>>& facts) {
    std::vector<std::vector<RunPart>> all;
    all.reserve(facts.size());
    for (const std::vector<Fact>& f : facts) all.push_back(run_parts(f));
    // The flags must be split before the parts are compared, or one differing flag would put the
    // whole line on every row.
    split_flags(&all);
    const auto everywhere = [&](const RunPart& part) {
        for (const std::vector<RunPart>& parts : all) {
            bool found = false;
            // A part is shared when both its key and its text agree, so an equal text under
            // another key does not count.
            for (const RunPart& p : parts) found = found || (p.key == part.key && p.text == part.text);
            if (!found) return false;
        }
        return true;
    };
    SharedParts table;
    // Without runs there is no first list to read, and the table stays empty.
    if (all.empty()) return table;
    std::vector<RunPart> common;
    // The first run's parts are enough to look through, since a part it lacks cannot be in every
    // run.
    for (const RunPart& part : all[0]) {
        if (everywhere(part)) common.push_back(part);
    }
    table.common = parts_text(common);
    for (const std::vector<RunPart>& parts : all) {
        std::vector<RunPart> own;
        for (const RunPart& part : parts) {
            if (!everywhere(part)) own.push_back(part);
        }
        // Pushed even when empty, so that own[i] stays the row of facts[i].
        table.own.push_back(parts_text(own));
    }
    return table;
}

std::string machine_text(const std::vector<Fact>& facts) {
    const std::vector<RunPart> parts = run_parts(facts);
    // The first two parts are the processor and the system, by the order run_parts keeps.
    return parts[0].text + ", " + parts[1].text;
}

std::string build_text(const std::vector<Fact>& facts) {
    const std::vector<RunPart> parts = run_parts(facts);
    // Everything after the machine's two parts, so a part added to run_parts behind them shows up
    // here by itself.
    return parts_text(std::vector<RunPart>(parts.begin() + 2, parts.end()));
}

std::string load_line(const std::vector<Fact>& facts) {
    std::string text;
    // Each key stands with the words that lead to its value; the separators are part of those
    // words, so the order of the rows is the order of the line.
    const char* names[][2] = {{"load_average_start", "load average at start "},
                              {"load_average_end", ", at end "},
                              {"steal_percent", ", steal time (%) "}};
    for (const auto& n : names) {
        const Fact* f = told(facts, n[0]);
        text += n[1];
        // Written one way, two places, whether measured now, read from a
        // saved file (where JSON keeps 3.30 as 3.3) or told by another build.
        if (f != nullptr && f->kind == FactKind::number && is_plain_number(f->text)) {
            // The value is formatted anew, not the text: a fact holding 3.3 shows as "3.30".
            text += number_fact(n[0], f->value, "%.2f").text;
        } else {
            // A fact that is no plain number shows its own text, such as the note why it was not
            // measured; an absent one is told apart as not recorded.
            text += f != nullptr ? f->text : "not recorded";
        }
    }
    return text;
}

std::string mode_heading(const std::string& mode) {
    if (mode == "cold") return "cold: each a fresh process, drawing once";
    if (mode == "warm") return "warm: drawings again and again in one process";
    // A mode with no heading of its own is shown by its name.
    return mode;
}

std::string rounds_mode_heading(const std::string& mode, const RoundPlan& plan) {
    if (mode == "cold") return "cold: each round a fresh process of each build, drawing once";
    if (mode == "warm") {
        // The numbers come from the plan: 20 draws and 5 to warm up read "a block of 20 drawings
        // per build, after 5 to warm up".
        return "warm: each round a block of " + std::to_string(plan.block_draws) + " drawings per build, after " +
               std::to_string(plan.block_warmup) + " to warm up; its least";
    }
    return mode;
}

std::string count_text(size_t count, const char* one, const char* many) {
    // Zero takes the plural, "0 rounds".
    return std::to_string(count) + " " + (count == 1 ? one : many);
}
