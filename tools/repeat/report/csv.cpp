// The repeat tool's samples as CSV; see tools/repeat/report/csv.h.

#include "tools/repeat/report/csv.h"

bool write_csv(FILE* file, const Report& report) {
    // No field needs quoting: modes and units are plain words, the rest numbers.
    fputs("mode,run,process,time,unit\n", file);
    for (const ModeResult& m : report.results) {
        for (size_t i = 0; i < m.samples.size(); ++i) {
            fprintf(file, "%s,%zu,%lu,%.17g,%s\n", m.mode.c_str(), i + 1, i < m.processes.size() ? m.processes[i] : 0UL,
                    m.samples[i], report.unit.c_str());
        }
    }
    return ferror(file) == 0;
}
