// Google Benchmark of the figures. One iteration draws a whole figure from
// its start pose. For each workload the baseline and the real renderer run
// side by side in rounds, alternating which goes first; at the end the
// median of the per-round ratios (ours / baseline, thread CPU time) is
// printed, so that a busy machine's drift cancels out of the comparison.
// The processor's brand and the load average come first: the ratio depends
// on the processor, and a figure means little without them.
//
// usage: branchbench_bench [--rounds=N] [benchmark flags]

#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench/workloads.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace {

double thread_seconds() {
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// Seconds per figure of each round, as the last (the reported) run measured it.
struct Round {
    double ours = 0;
    double baseline = 0;
};
std::vector<std::vector<Round>> rounds_of;  // [workload][round]

void run_figure(benchmark::State& state, size_t index, size_t round, bool baseline) {
    const Workload& workload = workloads[index];
    void (*draw)() = baseline ? workload.draw_baseline : workload.draw;
    const double start = thread_seconds();
    for (auto _ : state) draw();
    const double per_figure = (thread_seconds() - start) / static_cast<double>(state.iterations());
    (baseline ? rounds_of[index][round].baseline : rounds_of[index][round].ours) = per_figure;
    state.counters["cell_writes"] = benchmark::Counter(workload.cell_writes * static_cast<double>(state.iterations()),
                                                       benchmark::Counter::kIsRate);
}

// The brand string the processor reports, or "unknown".
std::string processor_brand() {
#if defined(__i386__) || defined(__x86_64__)
    unsigned int words[12];
    const unsigned int highest = __get_cpuid_max(0x80000000, nullptr);
    if (highest < 0x80000004) return "unknown";
    for (size_t leaf = 0; leaf < 3; ++leaf) {
        unsigned int* four = &words[4 * leaf];
        __get_cpuid(0x80000002 + static_cast<unsigned int>(leaf), &four[0], &four[1], &four[2], &four[3]);
    }
    char text[sizeof words + 1];
    memcpy(text, words, sizeof words);
    text[sizeof words] = '\0';
    std::string brand = text;
    const size_t first = brand.find_first_not_of(' ');
    const size_t last = brand.find_last_not_of(' ');
    return first == std::string::npos ? "unknown" : brand.substr(first, last - first + 1);
#else
    return "unknown";
#endif
}

// The three load averages, as the system gives them.
std::string load_average() {
    FILE* file = fopen("/proc/loadavg", "r");
    if (file == nullptr) return "unknown";
    double one = 0, five = 0, fifteen = 0;
    const int read = fscanf(file, "%lf %lf %lf", &one, &five, &fifteen);
    fclose(file);
    if (read != 3) return "unknown";
    char text[64];
    snprintf(text, sizeof text, "%.2f %.2f %.2f", one, five, fifteen);
    return text;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

void report_ratios() {
    for (size_t index = 0; index < workload_count; ++index) {
        std::vector<double> ratios, ours, baseline;
        for (const Round& round : rounds_of[index]) {
            if (round.ours <= 0 || round.baseline <= 0) continue;  // filtered out
            ratios.push_back(round.ours / round.baseline);
            ours.push_back(round.ours);
            baseline.push_back(round.baseline);
        }
        if (ratios.empty()) continue;
        printf(
            "%s: ours/baseline %.3f (median of %zu paired rounds, range %.3f to %.3f); "
            "per figure ours %.3f ms, baseline %.3f ms (medians, thread CPU time)\n",
            workloads[index].name, median(ratios), ratios.size(), *std::min_element(ratios.begin(), ratios.end()),
            *std::max_element(ratios.begin(), ratios.end()), 1e3 * median(ours), 1e3 * median(baseline));
    }
}

}  // namespace

int main(int argc, char** argv) {
    size_t rounds = 10;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (strncmp(argv[i], "--rounds=", 9) == 0) {
            rounds = static_cast<size_t>(atoi(argv[i] + 9));
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    printf("processor: %s; load average at start: %s\n", processor_brand().c_str(), load_average().c_str());
    fflush(stdout);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    rounds_of.assign(workload_count, std::vector<Round>(rounds));
    for (size_t index = 0; index < workload_count; ++index) {
        const Workload& workload = workloads[index];
        // Allocation, and the first touch of every page, stay out of the rounds.
        workload.prepare();
        workload.draw();
        workload.draw_baseline();
        for (size_t round = 0; round < rounds; ++round) {
            for (int turn = 0; turn < 2; ++turn) {
                const bool baseline = (turn == 0) == (round % 2 == 0);
                const std::string name = std::string(workload.name) + (baseline ? "/baseline/" : "/ours/") +
                                         std::to_string(round);
                benchmark::RegisterBenchmark(name.c_str(), run_figure, index, round, baseline)
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    report_ratios();
    printf("load average at end: %s\n", load_average().c_str());
    benchmark::Shutdown();
    return 0;
}
