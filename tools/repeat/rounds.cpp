/*
 * Times two builds of the drawing tool against each other in rounds and judges the ratio of their
 * times. ask_handshake settles whether the other program can take part and which protocol it
 * speaks. run_rounds draws each round's order from the seed, has cold_pair and warm_pair fill a
 * RoundPair through child processes, and turns the ratios into a median, an interval and a
 * verdict, which write_rounds_json saves. Status travels as an int: 0 goes on, 1 is a wrong
 * figure, 2 (handshake only) a program that cannot take part, 3 a failure; the first that is not 0
 * ends the comparison.
 */
#include "tools/repeat/rounds.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <utility>

#include "tools/repeat/child_process.h"
#include "tools/repeat/json_reader.h"
#include "tools/repeat/load_facts.h"
#include "tools/repeat/older_builds.h"
#include "tools/repeat/progress.h"
#include "tools/repeat/runs.h"
#include "tools/repeat/results_json.h"
#include "tools/repeat/system_facts.h"
#include "tools/common/text_escape.h"

namespace {

// Text from another process, made safe to show: control characters escaped.
std::string shown(const std::string& text) { return terminal_text(text); }

// The lines of a child's output, without the carriage returns a Windows
// build writes.
std::vector<std::string> lines_of(const std::string& output) {
    std::vector<std::string> lines;
    std::string line;
    for (char c : output) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else if (c != '\r') {
            // A carriage return is dropped wherever it stands, not only before a line feed.
            line += c;
        }
    }
    // A last line without its line feed still counts, but an empty remainder does not: "a\n" gives
    // one line, "a\n\nb" gives three.
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// Where the least of values lies; values is not empty.
size_t least_of(const std::vector<double>& values) {
    return static_cast<size_t>(std::min_element(values.begin(), values.end()) - values.begin());
}

// An exit code of 0 is not enough: a child that passed a limit carries an error text, and one that
// was killed or never started has no result to rely on.
bool exited_well(const ChildOutcome& outcome) {
    return outcome.started && outcome.error.empty() && !outcome.killed && outcome.code == 0;
}

// A day in the edition's unit.
double day_in(const std::string& unit) { return unit == "ms" ? 86400e3 : 86400.0; }

// Why a time that time_is_possible refuses is no time of a drawing.
const char* impossible_time_reason(double time, const std::string& unit) {
    // Zero comes first, because the next test would call it merely not positive, while in ms it
    // has a cause worth telling: the tick count did not advance during the drawing.
    if (time == 0.0) {
        return unit == "ms" ? "below the tick count's step: no ratio can be taken (the hires edition times finer)"
                            : "which is no drawing's time";
    }
    // The tests are negated comparisons so that NaN, which compares false with everything, is
    // caught here; infinity falls to the next test, and a subnormal to the one after.
    if (!(time > 0.0)) return "which is no drawing's time (not positive)";
    if (!(time < day_in(unit))) return "which is no drawing's time (not under a day)";
    if (!(time >= finest_clock_step_in(unit))) return "which is no drawing's time (finer than any clock counts)";
    return "which is no drawing's time";
}

// What a cold run or a warm draw tells: its sample, and its wall and CPU
// time around the timed interval.
struct Drawing {
    // sample is in the edition's unit (s or ms), the other two in seconds whatever the edition, so
    // they meet only through interval_seconds or comparison_value.
    double sample, wall_s, cpu_s;
};

// Reads "WALL CPU" after a sample; false unless both are there, and nothing after.
bool read_wall_and_cpu(const char* wall_text, const char* cpu_text, Drawing* drawing) {
    char *wall_end, *cpu_end;
    drawing->wall_s = strtod(wall_text, &wall_end);
    drawing->cpu_s = strtod(cpu_text, &cpu_end);
    // An end pointer that has not moved means no number was read, and one not at the terminator
    // means something follows it: "" and "1.5x" are both refused. The fields are written even
    // then, so a caller uses them only after true.
    return wall_end != wall_text && *wall_end == '\0' && cpu_end != cpu_text && *cpu_end == '\0';
}

// One build's cold run in one round, from a build speaking protocol (0:
// this build's). Returns 0, 1 for a wrong figure or 3.
int cold_time(const std::string& program, const char* which, int protocol, const RoundPlan& plan, Drawing* drawing) {
    std::string output;
    // The child gets the time limit of a single drawing and a cap on its output, so neither a
    // hanging nor an endlessly printing program can hold up the rounds.
    const ChildOutcome outcome = run_collecting_output(program, {"branchbench_repeat", cold_run_argument, plan.edition},
                                                       ChildLimits{stage_limit(plan, 1.0), most_cold_run_bytes},
                                                       &output);
    if (!exited_well(outcome)) {
        fprintf(stderr, "branchbench_repeat: a cold run of %s %s\n", which, shown(outcome_text(outcome)).c_str());
        return 3;
    }
    // SAMPLE PROCESS RIGHT WALL CPU, and nothing else.
    std::vector<std::string> lines = lines_of(output);
    // An older build's answer is rewritten in the present form first, so one parser serves both
    // builds. Output that is not exactly one line is left alone, since it counts as no fields
    // below.
    if (protocol != 0 && lines.size() == 1)
        lines[0] = cold_answer_as_present(protocol, lines[0], plan.seconds_per_unit);
    char sample_text[64] = "", process_text[32] = "", right_text[8] = "", wall_text[64] = "", cpu_text[64] = "",
         rest[2] = "";
    // Each width is one less than its buffer, leaving room for the terminator. The sixth
    // conversion exists to catch anything after the CPU time: a proper answer gives exactly 5
    // fields, one with an extra word gives 6 and is refused.
    const int fields = lines.size() == 1 ? sscanf(lines[0].c_str(), "%63s %31s %7s %63s %63s %1s", sample_text,
                                                  process_text, right_text, wall_text, cpu_text, rest)
                                         : 0;
    char* end;
    const double sample = strtod(sample_text, &end);
    // The order matters: the wall and CPU texts are read only once the sample has proved to be a
    // whole number text, and drawing is filled only then.
    const bool sample_read = fields == 5 && end != sample_text && *end == '\0' &&
                             read_wall_and_cpu(wall_text, cpu_text, drawing);
    // A wrong figure is told before the time's range is looked at, so that a build that draws
    // wrongly ends with status 1 even if its time is impossible too.
    if (sample_read && strcmp(right_text, "0") == 0) {
        fprintf(stderr,
                "branchbench_repeat: the figure of a cold run of %s differs from the known one; no time is reported\n",
                which);
        return 1;
    }
    // The figure's flag must be exactly "0" or "1"; any other word makes the answer unreadable
    // rather than wrong.
    if (!sample_read || strcmp(right_text, "1") != 0) {
        fprintf(stderr, "branchbench_repeat: a cold run of %s printed no sample: '%s'\n", which, shown(output).c_str());
        return 3;
    }
    if (!time_is_possible(sample, plan.unit)) {
        fprintf(stderr, "branchbench_repeat: a cold run of %s answered a time of %s %s, %s\n", which,
                shown(sample_text).c_str(), plan.unit.c_str(), impossible_time_reason(sample, plan.unit));
        return 3;
    }
    if (!wall_and_cpu_are_possible(drawing->wall_s, drawing->cpu_s)) {
        fprintf(stderr,
                "branchbench_repeat: a cold run of %s answered a wall time of %s s and a CPU time of %s s, which "
                "are no drawing's times\n",
                which, shown(wall_text).c_str(), shown(cpu_text).c_str());
        return 3;
    }
    drawing->sample = sample;
    return 0;
}

// One build's warm process in a round, and what it has drawn so far.
struct WarmSide {
    // Points at a path inside the RoundsReport, which must outlive the side.
    const std::string* program;
    const char* which;
    int protocol;  // 0: this build's
    LinkedChild child;
    // values and lost grow together in warm_draw, one entry a draw, so an index into one tells
    // about the same draw in the other; warm_pair relies on that.
    std::vector<double> values;  // of its draws (comparison_value)
    std::vector<bool> lost;      // whether each draw lost the processor
};

// Why a warm process failed: the line it answered with, or, when it
// answered nothing, how it ended. Ends it.
int warm_failure(WarmSide* side, const RoundPlan& plan, const char* doing, bool answered, const std::string& answer) {
    // Copied before the child is ended, because the message below goes by the state in which the
    // exchange broke off.
    const std::string failure = side->child.error;
    // One that passed a limit is ended now; one that answered or went away is waited for, for its status.
    const ChildOutcome outcome = end_linked_child(&side->child, failure.empty() ? stage_limit(plan, 0.0) : 0.0);
    // The most telling cause wins: a failure of the exchange itself, then an unexpected answer,
    // then a bad exit, and last a process that ended well but said nothing.
    if (!failure.empty()) {
        fprintf(stderr, "branchbench_repeat: the warm block of %s %s %s, and was ended\n", side->which,
                shown(failure).c_str(), doing);
    } else if (answered) {
        fprintf(stderr, "branchbench_repeat: the warm block of %s answered '%s' %s\n", side->which,
                shown(answer).c_str(), doing);
    } else if (!exited_well(outcome)) {
        fprintf(stderr, "branchbench_repeat: the warm block of %s %s\n", side->which,
                shown(outcome_text(outcome)).c_str());
    } else {
        fprintf(stderr, "branchbench_repeat: the warm block of %s ended without an answer %s\n", side->which, doing);
    }
    // The message has been printed by now, so callers pass this status on without a word of their
    // own.
    return 3;
}

// The sample of one draw asked of a warm process: "SAMPLE WALL CPU".
int warm_draw(WarmSide* side, const RoundPlan& plan) {
    std::string line;
    // The answer is waited for only if the request went out; either failure leaves nothing to
    // parse.
    if (!send_line(&side->child, "draw") || !receive_line(&side->child, stage_limit(plan, 1.0), &line)) {
        return warm_failure(side, plan, "to a draw", false, line);
    }
    // Rewritten before it is parsed, so an older build's refused answer is quoted in its rewritten
    // form.
    if (side->protocol != 0) line = draw_answer_as_present(side->protocol, line, plan.seconds_per_unit);
    char sample_text[64] = "", wall_text[64] = "", cpu_text[64] = "", rest[2] = "";
    // As in cold_time, the last conversion only detects surplus text: three fields are an answer,
    // four are not.
    const int fields = sscanf(line.c_str(), "%63s %63s %63s %1s", sample_text, wall_text, cpu_text, rest);
    char* end;
    Drawing drawing = {strtod(sample_text, &end), NAN, NAN};
    if (fields != 3 || end == sample_text || *end != '\0' || !read_wall_and_cpu(wall_text, cpu_text, &drawing)) {
        return warm_failure(side, plan, "to a draw", true, line);
    }
    if (!time_is_possible(drawing.sample, plan.unit)) {
        fprintf(stderr, "branchbench_repeat: the warm block of %s answered a time of %s %s to a draw, %s\n",
                side->which, shown(sample_text).c_str(), plan.unit.c_str(),
                impossible_time_reason(drawing.sample, plan.unit));
        // The process answered properly and still waits for its next command, so it is ended here
        // without any time to leave by itself.
        end_linked_child(&side->child, 0.0);
        return 3;
    }
    if (!wall_and_cpu_are_possible(drawing.wall_s, drawing.cpu_s)) {
        fprintf(stderr,
                "branchbench_repeat: the warm block of %s answered a wall time of %s s and a CPU time of %s s to a "
                "draw, which are no drawing's times\n",
                side->which, shown(wall_text).c_str(), shown(cpu_text).c_str());
        end_linked_child(&side->child, 0.0);
        return 3;
    }
    // Reached only after every check, so a refused draw leaves no entry. The loss is judged from
    // the raw sample and wall time, not from the comparison value, which may have set the lost
    // time aside already.
    side->values.push_back(comparison_value(drawing.sample, plan.unit, drawing.cpu_s, plan.value_from_cpu));
    side->lost.push_back(
        lost_processor(interval_seconds(drawing.sample, plan.unit, drawing.wall_s), drawing.cpu_s, plan.cpu_step_s));
    return 0;
}

// Both builds' warm blocks of one round, each in a process of its own,
// their timed draws alternated (ABBA...) so that a change of the machine's
// pace within the round falls on both. Each block's least draw is its time:
// a draw that lost the processor is only ever longer, so with enough draws
// one that kept it decides. Returns 0, 1 for a wrong figure or 3.
int warm_pair(const RoundsReport& report, const RoundPlan& plan, RoundPair* pair, RoundsMode* mode) {
    WarmSide sides[2] = {{&report.this_path, "this build", 0, {}, {}, {}},
                         {&report.other_path, "the other build", plan.other_protocol, {}, {}, {}}};
    // From here sides[0] is the build that goes first in this round, not necessarily this build.
    // The swap comes before any child is started, so no running process changes hands.
    if (!pair->this_first) std::swap(sides[0], sides[1]);
    int status = 0;
    // One after the other, so that neither warm-up runs beside the other.
    for (int s = 0; s < 2 && status == 0; ++s) {
        WarmSide& side = sides[s];
        const std::vector<std::string> arguments = {"branchbench_repeat", warm_serve_argument, plan.edition,
                                                    std::to_string(plan.block_warmup)};
        std::string line;
        // A side counts as ready only once its warm-up is done and it has said so; the limit grows
        // with the number of warm-up drawings.
        if (!start_linked_child(*side.program, arguments, &side.child)) {
            fprintf(stderr, "branchbench_repeat: the warm block of %s could not be started: %s\n", side.which,
                    shown(side.child.error).c_str());
            status = 3;
        } else if (!receive_line(&side.child, stage_limit(plan, plan.block_warmup), &line)) {
            status = warm_failure(&side, plan, "after its warm-up", false, line);
        } else if (line.compare(0, 6, "ready ") != 0) {
            status = warm_failure(&side, plan, "after its warm-up", true, line);
        }
    }
    // Each turn asks both sides once, so both end with exactly block_draws values. One failed draw
    // stops the loop before the other side is asked.
    for (int d = 0; d < plan.block_draws && status == 0; ++d) {
        const int first = warm_side_first(d);
        status = warm_draw(&sides[first], plan);
        if (status == 0) status = warm_draw(&sides[1 - first], plan);
    }
    // -1 stands for not answered yet. Both answers are collected before either is judged, so a
    // broken exchange (3) takes precedence over a wrong figure (1).
    int right[2] = {-1, -1};
    for (int s = 0; s < 2 && status == 0; ++s) {
        std::string line;
        if (!send_line(&sides[s].child, "end") || !receive_line(&sides[s].child, stage_limit(plan, 1.0), &line)) {
            status = warm_failure(&sides[s], plan, "at the end", false, line);
        } else if (line != "figure 0" && line != "figure 1") {
            status = warm_failure(&sides[s], plan, "at the end", true, line);
        } else {
            right[s] = line == "figure 1" ? 1 : 0;
        }
    }
    // Runs after a failure as well, so that no started child is left behind; a side that was never
    // reached is skipped.
    for (int s = 0; s < 2; ++s) {
        if (!sides[s].child.started) continue;
        // After a failure the comparison is over: the other block is ended at once.
        const ChildOutcome outcome = end_linked_child(&sides[s].child, status == 0 ? stage_limit(plan, 0.0) : 0.0);
        // A block that answered well but exited badly still spoils the round. The status set here
        // also makes the remaining side be ended at once.
        if (status == 0 && !exited_well(outcome)) {
            fprintf(stderr, "branchbench_repeat: the warm block of %s %s\n", sides[s].which,
                    shown(outcome_text(outcome)).c_str());
            status = 3;
        }
    }
    if (status != 0) return status;
    // Judged only after both processes have ended well, and before any time is stored in the pair.
    for (int s = 0; s < 2; ++s) {
        if (right[s] == 0) {
            fprintf(stderr,
                    "branchbench_repeat: the figure of a warm block of %s differs from the known one; no time is "
                    "reported\n",
                    sides[s].which);
            return 1;
        }
    }
    // Undoes the swap: with this_first false, this build is sides[1]. The pair therefore holds
    // this and other by build, whatever the order was.
    const WarmSide& this_side = pair->this_first ? sides[0] : sides[1];
    const WarmSide& other_side = pair->this_first ? sides[1] : sides[0];
    // least_of needs at least one value, so plan.block_draws must be 1 or more.
    const size_t this_least = least_of(this_side.values), other_least = least_of(other_side.values);
    pair->this_time = this_side.values[this_least];
    pair->other_time = other_side.values[other_least];
    // Every timed draw counts here, also those that did not decide; warm-up drawings do not.
    mode->drawings += static_cast<int>(this_side.values.size() + other_side.values.size());
    mode->lost += static_cast<int>(std::count(this_side.lost.begin(), this_side.lost.end(), true) +
                                   std::count(other_side.lost.begin(), other_side.lost.end(), true));
    // Only the deciding draws matter: a loss in a longer draw left the block's time untouched. The
    // sum adds 0 or 1, so a round counts once even if both builds' least draws lost the processor.
    mode->spoiled_rounds += !plan.value_from_cpu && (this_side.lost[this_least] || other_side.lost[other_least]);
    return 0;
}

// Both builds' cold runs of one round, in its order. Where the value is the
// wall time, the pair again, in the same order, while either lost the
// processor, at most most_cold_reruns times. Returns 0, 1 for a wrong
// figure or 3.
int cold_pair(const RoundsReport& report, const RoundPlan& plan, RoundPair* pair, RoundsMode* mode) {
    // Attempt 0 is the regular pair, so at most most_cold_reruns + 1 pairs are run in a round.
    for (int attempt = 0;; ++attempt) {
        Drawing runs[2] = {};
        for (int turn = 0; turn < 2; ++turn) {
            // With this_first true, turn 0 is this build's; with it false, (turn == 0) == false
            // makes turn 1 this build's. Either way runs[0] is this build and runs[1] the other.
            const bool this_turn = (turn == 0) == pair->this_first;
            const int status = this_turn ? cold_time(report.this_path, "this build", 0, plan, &runs[0])
                                         : cold_time(report.other_path, "the other build", plan.other_protocol, plan,
                                                     &runs[1]);
            if (status != 0) return status;
        }
        int lost = 0;
        for (const Drawing& run : runs) {
            lost += lost_processor(interval_seconds(run.sample, plan.unit, run.wall_s), run.cpu_s, plan.cpu_step_s);
        }
        // Counted on each attempt, so pairs that are run again stay in the totals from which
        // lost_share is taken.
        mode->drawings += 2;
        mode->lost += lost;
        // Overwritten by each attempt: the last pair made is the one kept, not the best one.
        pair->this_time = comparison_value(runs[0].sample, plan.unit, runs[0].cpu_s, plan.value_from_cpu);
        pair->other_time = comparison_value(runs[1].sample, plan.unit, runs[1].cpu_s, plan.value_from_cpu);
        // The value sets the lost time aside: nothing to run again.
        if (lost == 0 || plan.value_from_cpu) return 0;
        // Both builds' runs are made again, whichever lost it, so that a
        // run of one is never chosen over the other's by its own luck.
        if (attempt == most_cold_reruns) {
            // The reruns are used up: the pair stays in the results with its loss, and the round
            // is counted as spoiled, which too_busy_reason weighs later.
            ++mode->spoiled_rounds;
            return 0;
        }
        ++mode->run_again;
    }
}

int most_rounds(const RoundPlan& plan) {
    // A mode that is off counts as 0 rounds. With 10 cold and 30 warm rounds, both on, this is 30,
    // and run_rounds leaves the cold mode out after its tenth.
    return std::max(plan.cold ? plan.cold_rounds : 0, plan.warm ? plan.rounds : 0);
}

void show_round(const RoundPlan& plan, int round, std::chrono::steady_clock::time_point start) {
    if (!plan.progress) return;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // round counts from 0, so it is also the number of finished rounds from which the time left is
    // worked out; the text shows it one higher.
    show_progress_line("round " + std::to_string(round + 1) + " of " + std::to_string(most_rounds(plan)) +
                       time_left_text(elapsed, round, most_rounds(plan)));
}

}  // namespace

// Mixes a steady clock, the process id in the upper half and the calendar time, so that processes
// started at the same moment still get different seeds.
uint64_t fresh_seed() {
    uint64_t state = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                     (static_cast<uint64_t>(own_process_id()) << 32) ^ static_cast<uint64_t>(time(nullptr));
    // Below 2^53, so that a JSON reader that takes numbers as doubles (jq,
    // JavaScript) reads the saved seed exactly and repeats its order.
    return next_random(&state) & ((uint64_t{1} << 53) - 1);
}

// The floor applies even to 0 drawings, which callers pass when a child only has to exit. The rest
// grows with the work: a warm-up of 20 drawings gets 20 times the variable part of one drawing.
double stage_limit(const RoundPlan& plan, double drawings) {
    return plan.limit_floor_s + limit_factor * drawings * plan.drawing_s;
}

bool time_is_possible(double time, const std::string& unit) {
    // isnormal refuses zero, NaN, infinity and subnormals. What remains must lie from 1e-9 to
    // under 86400 in s, or from 1e-6 to under 86400000 in ms.
    return isnormal(time) && time >= finest_clock_step_in(unit) && time < day_in(unit);
}

bool wall_and_cpu_are_possible(double wall_s, double cpu_s) {
    // A CPU time of 0 is possible, since a coarse CPU clock may not step during a short drawing,
    // but a wall time of 0 is not. NaN fails the comparisons.
    return wall_s > 0.0 && wall_s < 86400.0 && cpu_s >= 0.0 && cpu_s < 86400.0;
}

bool lost_processor(double interval_s, double cpu_s, double cpu_step_s) {
    // The clock's step is added because a coarse CPU clock can read up to a step too little. With
    // a step of 0.016 s, an interval of 0.020 s with 0.010 s of CPU time leaves 0.010 s, which the
    // step alone may explain.
    return interval_s - cpu_s >= lost_processor_s + cpu_step_s;
}

// A sample in seconds is the interval itself; one in ms may be counted in coarse ticks, so the
// wall time measured around it is taken instead.
double interval_seconds(double sample, const std::string& unit, double wall_s) { return unit == "s" ? sample : wall_s; }

double comparison_value(double sample, const std::string& unit, double cpu_s, bool from_cpu) {
    if (!from_cpu) return sample;
    const double cpu = unit == "ms" ? cpu_s * 1e3 : cpu_s;
    // The CPU time is taken around the timed interval and can exceed it, so the sample is its
    // ceiling: for a sample of 16 ms, 0.0125 s of CPU time gives 12.5, and 0.017 s gives 16.
    return cpu < sample ? cpu : sample;
}

// Gives an index into warm_pair's sides, not a build: draws 0, 1, 2 start with sides 0, 1, 0,
// which makes the order A B, B A, A B.
int warm_side_first(int draw) { return draw % 2; }

bool cpu_clock_is_precise(double cpu_step_s) { return cpu_step_s <= precise_cpu_step_s; }

std::string too_busy_reason(const RoundsMode& mode) {
    const size_t rounds = mode.pairs.size();
    // An empty text means the verdict may stand. spoiled_rounds grows only where the value is the
    // wall time, so this reason never arises for values from the CPU clock.
    if (rounds == 0 || mode.spoiled_rounds <= most_spoiled_share * static_cast<double>(rounds)) return "";
    return "the machine was too busy for a verdict: " + std::to_string(mode.spoiled_rounds) + " of " +
           std::to_string(rounds) +
           " rounds kept a drawing that lost the processor, and this system's thread CPU clock is too coarse to "
           "set the lost time aside";
}

double lost_share(const RoundsMode& mode) {
    // Without any drawing the share is NAN, which write_json_number turns into null with a note.
    return mode.drawings > 0 ? static_cast<double>(mode.lost) / mode.drawings : NAN;
}

int ask_handshake(const std::string& program, const std::string& edition, double seconds, std::vector<Fact>* facts,
                  int* protocol, std::string* why) {
    // Facts are appended to *facts, and those already there count towards the duplicate and number
    // checks; after a status other than 0 it may hold the ones read so far. *why is set on each
    // such status.
    std::string output;
    const ChildOutcome outcome = run_collecting_output(program, {"branchbench_repeat", "--handshake", edition},
                                                       ChildLimits{seconds, most_handshake_bytes}, &output);
    if (outcome.started && !outcome.error.empty()) {
        // A limit passed: the program may be anything, so it is not asked again.
        *why = "did not answer the handshake: it " + outcome_text(outcome);
        return 3;
    }
    const std::vector<std::string> lines = lines_of(output);
    const std::string family = "branchbench_repeat rounds ";
    // This build's protocol, or an earlier one that older_builds reads.
    const bool present = !lines.empty() && lines[0] == handshake_greeting;
    *protocol = present || lines.empty() ? 0 : rounds_protocol_of(lines[0]);
    // A greeting of the right family but of an unknown protocol gets its own advice, since such a
    // build's saved runs can still be compared.
    if (exited_well(outcome) && !present && *protocol == 0 && !lines.empty() &&
        lines[0].compare(0, family.size(), family) == 0) {
        *why = "is a build of branchbench_repeat that runs rounds another way (it answered '" + shown(lines[0]) +
               "', this build '" + handshake_greeting +
               "'); compare saved runs instead: run each build with --json "
               "FILE, then --compare FILE";
        return 2;
    }
    // Any other program ends here: one that failed, printed nothing or greeted in words not known.
    if (!exited_well(outcome) || lines.empty() || (!present && *protocol == 0)) {
        *why = "is not a build of branchbench_repeat that runs rounds (it " +
               (exited_well(outcome) ? std::string("did not answer the handshake") : outcome_text(outcome)) + ")";
        return 2;
    }
    if (lines.size() < 2 || lines[1] != "edition " + edition + " ready") {
        *why = "cannot run the " + edition + " edition" +
               (lines.size() >= 2 ? " (it says: " + lines[1] + ")" : std::string());
        return 2;
    }
    for (size_t i = 2; i < lines.size(); ++i) {
        // fact<TAB>key<TAB>0|1<TAB>text
        const std::string& line = lines[i];
        // Example: "fact<TAB>cpu_mhz<TAB>1<TAB>3400" gives a = 4, b = 12, c = 14. A search that
        // fails gives npos, and npos + 1 wraps to 0, so the next search starts over from the
        // beginning; b therefore has to be tested as well as c.
        const size_t a = line.find('\t'), b = line.find('\t', a + 1), c = line.find('\t', b + 1);
        // A line of another shape is skipped, not refused.
        if (line.compare(0, 5, "fact\t") != 0 || b == std::string::npos || c == std::string::npos) continue;
        if (line.size() > longest_child_line) {
            *why = "answered a line longer than " + std::to_string(longest_child_line) + " bytes in its handshake";
            return 3;
        }
        const std::string key = line.substr(a + 1, b - a - 1), kind = line.substr(b + 1, c - b - 1);
        const std::string text = line.substr(c + 1);
        // The facts go under "against" beside its own "path" and
        // "figure_verified": a plain name, once, and no more than a line's worth.
        const bool plain = !key.empty() && key.size() <= 64 &&
                           key.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") == std::string::npos;
        // Serves as the flag too: while it is empty the fact is accepted, and the first reason
        // found is the one told.
        std::string refused;
        if (!plain || key == "path" || key == "figure_verified") refused = "a fact named '" + key.substr(0, 64) + "'";
        else if (fact_named(*facts, key.c_str()) != nullptr) refused = "the fact " + key + " twice";
        else if (facts->size() >= most_other_facts)
            refused = "more than " + std::to_string(most_other_facts) + " facts";
        JsonValue value;
        std::string error;
        // A fact marked as a number must be a JSON number as a whole; the parsed value is used
        // when the fact is stored below.
        if (refused.empty() && kind == "1" && !(parse_json(text, &value, &error, 1) && value.kind == json_number)) {
            refused.append("the fact ").append(key).append(" as a number, which '").append(text).append("' is not");
        } else if (refused.empty() && kind != "1" && is_number_fact(key)) {
            refused = "the fact " + key + " as text, which this tool tells as a number";
        }
        if (!refused.empty()) {
            *why = "told " + refused + " in its handshake";
            return 3;
        }
        // Stored only after all checks, and with control characters escaped, since the text came
        // from another process.
        facts->push_back(kind == "1" ? number_fact_shown(key, value.number, shown(text)) : text_fact(key, shown(text)));
    }
    return 0;
}

int run_rounds(const RoundPlan& plan, RoundsReport* report) {
    // Starts afresh, so a report can be used for another call. The ratio and interval begin as
    // NAN, so nothing unset can pass for a result.
    report->modes.clear();
    if (plan.cold) report->modes.push_back(RoundsMode{"cold", {}, {}, NAN, {NAN, NAN}, Verdict::inconclusive});
    if (plan.warm) report->modes.push_back(RoundsMode{"warm", {}, {}, NAN, {NAN, NAN}, Verdict::inconclusive});
    const auto start = std::chrono::steady_clock::now();
    // A copy is advanced, so plan.seed stays as given for the message on failure and for the saved
    // file.
    uint64_t order = plan.seed;
    const int rounds = most_rounds(plan);
    for (int round = 0; round < rounds; ++round) {
        show_round(plan, round, start);
        // One draw per round, whichever modes run, so a seed repeats its order.
        const bool this_first = (next_random(&order) & 1) != 0;
        // Both builds of the round on one processor, a new choice each round.
        hold_to_current_processor();
        for (RoundsMode& m : report->modes) {
            const bool warm = m.mode == "warm";
            // A mode whose rounds are done drops out, while the order is still drawn for the
            // round, so the other mode's sequence does not shift.
            if (round >= (warm ? plan.rounds : plan.cold_rounds)) continue;
            RoundPair pair = {this_first, NAN, NAN};
            const int status = warm ? warm_pair(*report, plan, &pair, &m) : cold_pair(*report, plan, &pair, &m);
            // One failed round discards everything: the processor is released, and the modes are
            // cleared so that no partial result can be reported.
            if (status != 0) {
                release_processor();
                if (plan.progress) clear_progress_line();
                // On a terminal the seed was told at the start.
                else
                    fprintf(stderr, "branchbench_repeat: the rounds were drawn from seed %llu\n",
                            static_cast<unsigned long long>(plan.seed));
                report->modes.clear();
                return status;
            }
            m.pairs.push_back(pair);
            // ratios and pairs stay in step, one entry a round, with this build's time given
            // first.
            m.ratios.push_back(ratio_of(pair.this_time, pair.other_time));
        }
        release_processor();
    }
    // Taken before the estimates, so it covers the rounds alone.
    report->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (plan.progress) clear_progress_line();
    for (RoundsMode& m : report->modes) {
        const CentreEstimate estimate = ratio_signed_rank_estimate(m.ratios, rounds_level);
        m.median_ratio = estimate.centre;
        m.interval = estimate.interval;
        m.verdict = verdict_of(m.interval, plan.noise_percent);
        // Comes after the verdict because it overrules it: a mode that was too busy becomes
        // inconclusive but keeps its median ratio and interval for the file.
        m.too_busy = too_busy_reason(m);
        if (!m.too_busy.empty()) m.verdict = Verdict::inconclusive;
    }
    return 0;
}

bool write_rounds_json(FILE* file, const RoundPlan& plan, const RoundsReport& report, const std::string& unit) {
    write_json_head(file, ResultsKind::rounds, plan.edition, unit);
    // Written as true without a test: run_rounds stops with status 1 at a wrong figure, so this is
    // to be called only after it returned 0.
    fprintf(file, "  \"figure_verified\": true,\n  \"this_path\": %s,\n", json_quoted(report.this_path).c_str());
    write_json_facts(file, report.this_facts, "  ");
    // The other build's facts are nested so that their keys cannot clash with this build's at the
    // top level. figure_verified closes the object because write_json_facts ends each member with
    // a comma, and the last one must have none.
    fprintf(file, "  \"against\": {\n    \"path\": %s,\n", json_quoted(report.other_path).c_str());
    write_json_facts(file, report.other_facts, "    ");
    fprintf(file, "    \"figure_verified\": true\n  },\n");
    fprintf(file,
            "  \"rounds\": %d,\n  \"cold_rounds\": %d,\n  \"seed\": %llu,\n  \"noise_percent\": %s,\n"
            "  \"block_warmup\": %d,\n  \"block_draws\": %d,\n  \"value_from_cpu\": %s,\n  \"seconds\": %s,\n"
            "  \"results\": [\n",
            plan.rounds, plan.cold_rounds, static_cast<unsigned long long>(plan.seed),
            json_number_text(plan.noise_percent).c_str(), plan.block_warmup, plan.block_draws,
            plan.value_from_cpu ? "true" : "false", json_number_text(report.seconds).c_str());
    for (size_t i = 0; i < report.modes.size(); ++i) {
        const RoundsMode& m = report.modes[i];
        fprintf(file, "    {\"mode\": %s, \"verdict\": \"%s\",\n", json_quoted(m.mode).c_str(),
                verdict_word(m.verdict));
        const char* no_ratio = "the rounds gave no finite ratio";
        // Tells two causes apart: no usable ratio at all, or ratios too few for an interval. The
        // note is written only where low or high is not finite.
        const std::string no_interval = isnan(m.median_ratio) ? std::string(no_ratio)
                                                              : std::to_string(m.ratios.size()) +
                                                                    " rounds are too few for a 95 % interval";
        write_json_number(file, "     ", "median_ratio", m.median_ratio, no_ratio);
        write_json_number(file, "     ", "low", m.interval.low, no_interval);
        write_json_number(file, "     ", "high", m.interval.high, no_interval);
        fprintf(file, "     \"drawings\": %d,\n     \"lost\": %d,\n", m.drawings, m.lost);
        write_json_number(file, "     ", "lost_share", lost_share(m), "no drawing was timed");
        fprintf(file, "     \"run_again\": %d,\n     \"spoiled_rounds\": %d,\n", m.run_again, m.spoiled_rounds);
        // Left out when there is nothing to tell, so its presence marks a verdict that was
        // overruled.
        if (!m.too_busy.empty()) fprintf(file, "     \"too_busy\": %s,\n", json_quoted(m.too_busy).c_str());
        fputs("     \"pairs\": [", file);
        // read_samples takes the "this" member of each pair as a saved sample, so these names and
        // the array's are part of the format read back.
        for (size_t p = 0; p < m.pairs.size(); ++p) {
            const RoundPair& r = m.pairs[p];
            fprintf(file, "%s{\"first\": \"%s\", \"this\": %s, \"other\": %s}", p == 0 ? "" : ",\n               ",
                    r.this_first ? "this" : "other", json_number_text(r.this_time).c_str(),
                    json_number_text(r.other_time).c_str());
        }
        fprintf(file, "]}%s\n", i + 1 < report.modes.size() ? "," : "");
    }
    fprintf(file, "  ]\n}\n");
    // Tells of errors met so far; the file stays open and belongs to the caller.
    return ferror(file) == 0;
}
