/*
 * Gathers what the processor, system, clock and build say of themselves into one ordered list of
 * facts, and gives the words each fact is shown under. The processor is read by cpuid and the
 * clock by querying or timing it; the system's version, emulation and processor count come from
 * functions declared in the header. Nothing is kept between calls, but a call may busy-wait for up
 * to half a second to measure the tick count. A fact's key ties the parts together: the list, the
 * label table and the number test each spell it out, so a renamed key must change in all of them.
 */
#include "tools/repeat/system_facts.h"

#include <stdio.h>
#include <string.h>

#include "platform/platform.h"
#include "tools/common/build_identity.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

#ifndef BRANCHBENCH_VERSION
#error "the build passes BRANCHBENCH_VERSION"
#endif

namespace {

struct FactName {
    const char* key;
    const char* label;
};

// Searched from the top by key, so the order here does not affect the order of display. It also
// labels facts that gather_facts does not produce, such as the load averages and the steal time.
constexpr FactName fact_names[] = {
    {"cpu_vendor", "processor vendor"},
    {"cpu_brand", "processor"},
    {"logical_processors", "logical processors"},
    {"os", "operating system"},
    {"os_version", "system version"},
    {"emulation", "emulation"},
    {"tool_version", "tool version"},
    {"build_commit", "commit"},
    {"build_tree_modified", "tree modified"},
    {"build_utc", "built (UTC)"},
    {"compiler", "compiler"},
    {"renderer_flags", "renderer flags"},
    {"bits", "bits"},
    {"clock_resolution_s", "clock resolution (s)"},
    {"clock_resolution_source", "clock resolution from"},
    {"run_utc", "run started (UTC)"},
    {"load_average_start", "load average at start"},
    {"load_average_end", "load average at end"},
    {"steal_percent", "steal time (%)"},
};

// Twelve characters from three registers, as cpuid spells vendors.
std::string register_text(unsigned a, unsigned b, unsigned c) {
    // Three registers of 4 bytes make 12 characters, and cpuid adds no terminator, so the
    // thirteenth byte holds it. A name padded with NULs ends at the first of them.
    char text[13];
    memcpy(text, &a, 4);
    memcpy(text + 4, &b, 4);
    memcpy(text + 8, &c, 4);
    text[12] = '\0';
    return text;
}

// What the processor says of itself: vendor, brand string, and whether it
// runs under a hypervisor (cpuid leaf 1, ECX bit 31) and whose.
void processor_identity(std::string* vendor, std::string* brand, std::string* hypervisor) {
    *vendor = "unknown";
    *brand = "unknown";
#if defined(__i386__) || defined(__x86_64__)
    unsigned a, b, c, d;
    // Leaf 0 spells the vendor in the order EBX, EDX, ECX, while the hypervisor leaf below uses
    // EBX, ECX, EDX; swapping either scrambles the name.
    if (__get_cpuid(0, &a, &b, &c, &d)) *vendor = register_text(b, d, c);
    if (__get_cpuid(1, &a, &b, &c, &d) && (c & (1U << 31)) != 0) {
        // The unchecked __cpuid is needed here: __get_cpuid compares the leaf with the highest
        // basic one and would refuse 0x40000000. The hypervisor bit tested just before stands in
        // for that check.
        __cpuid(0x40000000, a, b, c, d);
        *hypervisor = "hypervisor " + register_text(b, c, d);
    }
    // The brand string takes leaves 0x80000002 to 0x80000004, so the last must be supported;
    // __get_cpuid_max returns 0 where the extended range is missing, and the brand stays
    // "unknown".
    if (__get_cpuid_max(0x80000000, nullptr) >= 0x80000004) {
        unsigned words[12];
        for (size_t leaf = 0; leaf < 3; ++leaf) {
            unsigned* w = words + 4 * leaf;
            __get_cpuid(0x80000002 + static_cast<unsigned>(leaf), &w[0], &w[1], &w[2], &w[3]);
        }
        // Three leaves of four 4-byte registers give 48 bytes, plus one for the terminator.
        char text[49];
        memcpy(text, words, 48);
        text[48] = '\0';
        *brand = text;
    }
#endif
    // Trailing and leading blanks, and the NULs some hypervisors pad with.
    for (std::string* s : {vendor, brand, hypervisor}) {
        // The explicit length 2 keeps the NUL in the set of trimmed characters. For a text of
        // blanks alone find_last_not_of returns npos, and npos + 1 wraps to 0, so the whole text
        // is erased.
        s->erase(s->find_last_not_of(std::string(" \0", 2)) + 1);
        s->erase(0, s->find_first_not_of(' '));
        const size_t nul = s->find('\0');
        if (nul != std::string::npos) s->erase(nul);
    }
}

// Clang defines __GNUC__ as well, so it has to be tested for first or it would be reported as GCC.
std::string compiler_text() {
#if defined(__clang__)
    std::string text = "clang " __clang_version__;
#elif defined(__GNUC__)
    std::string text = "GCC " __VERSION__;
#else
    std::string text = "unknown";
#endif
    // clang's version ends in a blank.
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// The tick count's step: the smallest change of GetTickCount seen over up
// to five changes or half a second, whichever comes first; the nominal
// 15.625 ms of a default Windows system when it did not change at all.
double tick_step_seconds(std::string* source) {
    LARGE_INTEGER frequency, start, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    DWORD last = GetTickCount(), smallest = 0;
    int steps = 0;
    // A busy wait without sleeping, so that no change of the tick is slept through. The
    // performance counter limits it, since a tick count that stands still could not end the loop
    // itself.
    do {
        const DWORD tick = GetTickCount();
        if (tick != last) {
            // The unsigned difference stays right when the tick count wraps to 0: from 4294967290
            // to 5 is 11. A smallest of 0 means no step has been seen yet.
            if (smallest == 0 || tick - last < smallest) smallest = tick - last;
            last = tick;
            ++steps;
        }
        QueryPerformanceCounter(&now);
    } while (steps < 5 && now.QuadPart - start.QuadPart < frequency.QuadPart / 2);
    if (steps == 0) {
        *source = "nominal: GetTickCount did not change within 0.5 s";
        return 0.015625;
    }
    *source = "measured: smallest GetTickCount step of " + std::to_string(steps) + " seen";
    // Milliseconds to seconds: steps of 16, 15 and 16 give 0.015.
    return smallest / 1000.0;
}

}  // namespace

std::vector<Fact> gather_facts(bool performance_counter, const char* renderer_flags, time_t started) {
    std::string vendor, brand, hypervisor, os, os_version;
    processor_identity(&vendor, &brand, &hypervisor);
    system_version(&os, &os_version);
    std::string emulation = system_emulation();
    // The processor's signs are appended to what the system reported, joined by "; ", and empty
    // ones are skipped so that no stray separator appears.
    for (const std::string& sign :
         {hypervisor,
          std::string(brand.find("QEMU") != std::string::npos ? "qemu's processor model (brand string)" : "")}) {
        if (sign.empty()) continue;
        if (!emulation.empty()) emulation += "; ";
        emulation += sign;
    }
    if (emulation.empty()) emulation = "none detected";

    double resolution;
    std::string resolution_source;
    if (performance_counter) {
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        // Seconds per count: a frequency of 10000000 gives 0.0000001.
        resolution = 1.0 / static_cast<double>(frequency.QuadPart);
        resolution_source = "1/QueryPerformanceFrequency";
    } else {
        resolution = tick_step_seconds(&resolution_source);
    }

    char when[32] = "unknown";
    // gmtime returns null for a time it cannot represent, and "unknown" then stays. The format
    // fills 20 characters for a four-digit year, well within the buffer.
    const struct tm* utc = gmtime(&started);
    if (utc != nullptr) strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", utc);

    return {
        text_fact("cpu_vendor", vendor),
        text_fact("cpu_brand", brand),
        number_fact("logical_processors", static_cast<double>(logical_processors()), "%.0f"),
        text_fact("os", os),
        text_fact("os_version", os_version),
        text_fact("emulation", emulation),
        text_fact("tool_version", BRANCHBENCH_VERSION),
        text_fact("build_commit", build_commit()),
        text_fact("build_tree_modified", build_tree_modified()),
        text_fact("build_utc", build_utc()),
        text_fact("compiler", compiler_text()),
        text_fact("renderer_flags", renderer_flags),
        number_fact("bits", static_cast<double>(sizeof(void*) * 8), "%.0f"),
        number_fact("clock_resolution_s", resolution, "%.9g"),
        text_fact("clock_resolution_source", resolution_source),
        text_fact("run_utc", when),
    };
}

const char* fact_label(const std::string& key) {
    for (const FactName& name : fact_names) {
        if (key == name.key) return name.label;
    }
    // A fact this build does not name (from a newer build): shown by its key.
    return key.c_str();
}

// The keys gather_facts passes to number_fact must all be listed here, or a reader relying on this
// would expect text for them.
bool is_number_fact(const std::string& key) {
    return key == "logical_processors" || key == "bits" || key == "clock_resolution_s" || key == "load_average_start" ||
           key == "load_average_end" || key == "steal_percent";
}

const char* renderer_build_flags(bool windowed) {
    // The build passes each renderer's compiler flags.
    // NOLINTNEXTLINE(bugprone-branch-clone): the two are equal only while no renderer has options of its own
    return windowed ? BB_GUI_RENDERER_FLAGS : BB_CONSOLE_RENDERER_FLAGS;
}
