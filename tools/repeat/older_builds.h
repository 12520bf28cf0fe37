#pragma once

// Builds of this tool from earlier commits, run in rounds against this one.
// Every build answers the handshake with "branchbench_repeat rounds N";
// the stages (handshake, cold run, warm block with "ready", "draw" and
// "end") have stayed the same, and only what a cold run and a draw answer
// has grown. This module knows every earlier answer and reads it into the
// present one, so that rounds.cpp speaks one protocol.
//
//   rounds 2  cold run "SAMPLE PROCESS RIGHT", draw "SAMPLE"
//   rounds 3  cold run "SAMPLE PROCESS RIGHT WALL CPU", draw "SAMPLE WALL CPU"
//
// A later change of the answers adds a row here and keeps the others.

#include <string>

// The rounds protocol a greeting names, when this tool can run rounds with
// it; 0 for any other line.
int rounds_protocol_of(const std::string& greeting);

// Whether a build speaking protocol tells each drawing's wall and CPU time,
// by which a drawing that lost the processor is seen.
bool protocol_tells_cpu_time(int protocol);

// A cold run's or a draw's answer line from a build speaking protocol,
// written as the present protocol's answer. A build that tells no wall and
// CPU time is given both equal to the sample in seconds, so that none of
// its drawings counts as having lost the processor (the comparison then
// judges no losses on either side: RoundPlan's cpu_step_s). Lines that do
// not have the protocol's fields are returned unchanged, for the present
// reader to refuse.
std::string cold_answer_as_present(int protocol, const std::string& line, double seconds_per_unit);
std::string draw_answer_as_present(int protocol, const std::string& line, double seconds_per_unit);

// The CPU clock step that makes no drawing count as lost: set on the plan
// when the other build tells no CPU time, so that neither build's runs are
// chosen again by their luck.
constexpr double no_loss_judged_step_s = 1e9;
