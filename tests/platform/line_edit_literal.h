#pragma once

// A literal twin of the terminal's line editing, for the tests and the fuzz
// target that compare the two.

#include <stddef.h>

#include <string>

struct LiteralLine {
    bool ended;         // the line (or the input) ended
    std::string line;   // what the read delivers once ended
    std::string typed;  // the line typed so far, if not ended
    size_t used;        // characters taken, up to and including the one that ended it
};

// The characters of the key-downs, in order (0 for a key without one).
LiteralLine literal_read_line(const std::string& chars);
