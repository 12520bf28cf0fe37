/*
 * Recognises the rounds protocol in a build's greeting and widens protocol 2 answers to the
 * present fields. Both answer functions count a line's words and, when the count fits, append the
 * first word converted to seconds, once as wall and once as CPU time.
 */
#include "tools/repeat/older_builds.h"

#include <stdio.h>
#include <stdlib.h>

#include <sstream>
#include <vector>

namespace {

constexpr const char* greeting_family = "branchbench_repeat rounds ";
constexpr int oldest_protocol = 2;
constexpr int newest_protocol = 3;

std::vector<std::string> words_of(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    std::string word;
    while (in >> word) words.push_back(word);
    return words;
}

// SAMPLE (in the edition's unit) as a wall and CPU time in seconds, twice.
std::string sample_as_times(const std::string& sample, double seconds_per_unit) {
    char* end;
    const double value = strtod(sample.c_str(), &end);
    // A word that is not wholly a number is repeated as it came, where converting it would put a
    // made-up value in the line.
    if (end == sample.c_str() || *end != '\0') return sample + " " + sample;
    char text[64];
    snprintf(text, sizeof text, "%.17g", value * seconds_per_unit);
    return std::string(text) + " " + text;
}

}  // namespace

int rounds_protocol_of(const std::string& greeting) {
    const std::string family = greeting_family;
    if (greeting.compare(0, family.size(), family) != 0) return 0;
    const std::string number = greeting.substr(family.size());
    for (int p = oldest_protocol; p <= newest_protocol; ++p) {
        // The text is compared, not parsed, so 03 or 3 with a trailing blank gives 0.
        if (number == std::to_string(p)) return p;
    }
    return 0;
}

bool protocol_tells_cpu_time(int protocol) { return protocol >= 3; }

std::string cold_answer_as_present(int protocol, const std::string& line, double seconds_per_unit) {
    const std::vector<std::string> words = words_of(line);
    if (protocol == 2 && words.size() == 3) {
        return line + " " + sample_as_times(words[0], seconds_per_unit);
    }
    return line;
}

std::string draw_answer_as_present(int protocol, const std::string& line, double seconds_per_unit) {
    const std::vector<std::string> words = words_of(line);
    // With one second per unit, the answer 0.5 becomes 0.5 0.5 0.5.
    if (protocol == 2 && words.size() == 1) return line + " " + sample_as_times(words[0], seconds_per_unit);
    return line;
}
