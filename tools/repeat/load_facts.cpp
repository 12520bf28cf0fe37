/*
 * Samples the machine's load and turns two samples, one from each end of a run, into facts and a
 * report line. add_load_facts needs both samples, since the steal share is a difference of
 * counters; load_line works from facts alone, so a saved run prints like a fresh one. The three
 * fact names tie the functions together: add_load_facts writes them, is_load_fact recognises them
 * and load_line looks them up, so a new name has to go into all three.
 */
#include "tools/repeat/load_facts.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

LoadSample sample_load() {
    LoadSample s = {false, 0.0, false, 0, 0};
#ifdef __linux__
    // A file that cannot be opened or read leaves its flag false, as on systems other than Linux,
    // and add_load_facts then writes the fact as unmeasured.
    if (FILE* f = fopen("/proc/loadavg", "r")) {
        s.load_known = fscanf(f, "%lf", &s.load_average) == 1;
        fclose(f);
    }
    if (FILE* f = fopen("/proc/stat", "r")) {
        // cpu user nice system idle iowait irq softirq steal ...
        unsigned long long field[8];
        // All eight counts must be read before any is used, because a shorter line would leave the
        // rest of field unset.
        if (fscanf(f, "cpu %llu %llu %llu %llu %llu %llu %llu %llu", &field[0], &field[1], &field[2], &field[3],
                   &field[4], &field[5], &field[6], &field[7]) == 8) {
            s.ticks_known = true;
            s.steal_ticks = field[7];
            for (unsigned long long x : field) s.all_ticks += x;
        }
        fclose(f);
    }
#endif
    return s;
}

namespace {

Fact unmeasured(const char* key) { return unmeasured_fact(key, "not measured"); }

// Digits as a number's text: anything else is shown as it came.
bool is_plain_number(const std::string& text) {
    char* end;
    strtod(text.c_str(), &end);
    // strtod also accepts leading blanks, inf, nan and hexadecimal, so the characters are checked
    // too: 0x1F is read to its end but refused for its x.
    return !text.empty() && *end == '\0' && text.find_first_not_of("0123456789.-+eE") == std::string::npos;
}

}  // namespace

void add_load_facts(const LoadSample& start, const LoadSample& end, std::vector<Fact>* facts) {
    facts->push_back(start.load_known ? number_fact("load_average_start", start.load_average, "%.2f")
                                      : unmeasured("load_average_start"));
    facts->push_back(end.load_known ? number_fact("load_average_end", end.load_average, "%.2f")
                                    : unmeasured("load_average_end"));
    // The counters are unsigned, so an end below its start would wrap to a huge difference, and
    // equal totals would divide by zero. With 50 stolen ticks out of 2000 the fact reads 2.50.
    const bool steal_known = start.ticks_known && end.ticks_known && end.all_ticks > start.all_ticks &&
                             end.steal_ticks >= start.steal_ticks;
    facts->push_back(steal_known ? number_fact("steal_percent",
                                               100.0 * static_cast<double>(end.steal_ticks - start.steal_ticks) /
                                                   static_cast<double>(end.all_ticks - start.all_ticks),
                                               "%.2f")
                                 : unmeasured("steal_percent"));
}

bool is_load_fact(const std::string& key) {
    return key == "load_average_start" || key == "load_average_end" || key == "steal_percent";
}

std::string load_line(const std::vector<Fact>& facts) {
    std::string text;
    const char* names[][2] = {{"load_average_start", "load average at start "},
                              {"load_average_end", ", at end "},
                              {"steal_percent", ", steal time (%) "}};
    for (const auto& n : names) {
        const Fact* f = fact_named(facts, n[0]);
        text += n[1];
        // Written one way, two places, whether measured now, read from a
        // saved file (where JSON keeps 3.30 as 3.3) or told by another build.
        if (f != nullptr && f->kind == FactKind::number && is_plain_number(f->text)) {
            text += number_fact(n[0], f->value, "%.2f").text;
        } else {
            text += f != nullptr ? f->text : "not recorded";
        }
    }
    return text;
}
