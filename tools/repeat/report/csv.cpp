// The repeat tool's rows as CSV; see tools/repeat/report/csv.h.

#include "tools/repeat/report/csv.h"

#include <stdlib.h>

#include <vector>

#include "tools/common/text_escape.h"

namespace {

bool is_number(const std::string& text) {
    char* end;
    if (text.empty()) return false;
    (void)strtod(text.c_str(), &end);
    return *end == '\0';
}

void write_line(FILE* file, const std::vector<std::string>& cells) {
    for (size_t i = 0; i < cells.size(); ++i) fprintf(file, "%s%s", i == 0 ? "" : ",", csv_cell(cells[i]).c_str());
    fputs("\n", file);
}

}  // namespace

std::string csv_cell(const std::string& text) {
    // Control characters shown, as on a terminal: a file written to the
    // standard output reaches one.
    std::string cell = terminal_text(text);
    if (!cell.empty() && std::string("=+-@").find(cell[0]) != std::string::npos && !is_number(cell)) {
        cell.insert(0, "'");
    }
    if (cell.find_first_of(",\"") == std::string::npos) return cell;
    std::string quoted = "\"";
    for (char c : cell) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

bool write_csv(FILE* file, const ReportRows& rows) {
    write_line(file, rows.csv.columns);
    for_each_csv_row(rows, [&](const std::vector<std::string>& row) { write_line(file, row); });
    return ferror(file) == 0;
}
