// branchbench_figure: draws a benchmark figure outside any timing, checks its
// totals against the known ones and can save it as a picture or as raw cells.
// It links the editions' own renderer libraries.

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "editions/gui/renderer.h"
#include "figure/figure.h"
#include "figure/known_totals.h"
#include "tools/common/build_identity.h"
#include "tools/common/cell_tally.h"
#include "tools/common/output_file.h"
#include "tools/common/text_escape.h"

#ifdef BRANCHBENCH_HAVE_PNG
#include <png.h>
#endif

namespace {

// The known totals number the kinds of segment as both renderers do.
static_assert(segment_x_forward == 0 && segment_x_reverse == 1 && segment_y_forward == 2 && segment_y_reverse == 3 &&
                  gui::grid_x_forward == 0 && gui::grid_x_reverse == 1 && gui::grid_y_forward == 2 &&
                  gui::grid_y_reverse == 3,
              "kinds in the order of known_totals.h");

// The cast is spelled out because the Total entries are built in braces, where C++ rejects an
// implicit uint64_t to int64_t conversion as narrowing.
int64_t number(uint64_t count) { return static_cast<int64_t>(count); }

// Every non-zero cell of a tally.
int64_t total_of_cells(const CellTally& tally) {
    // A cell with an unknown value counts here as well, through other, so it raises "distinct
    // cells written" in draw_gui besides showing under "another value".
    return tally.held[0] + tally.held[1] + tally.held[2] + tally.held[3] + tally.other;
}

// One line of the printed report. main compares the two numbers for equality, and a single
// mismatch makes the exit status 1. name is not copied, so it has to outlive the drawing; the
// string literals used here do.
struct Total {
    const char* name;
    int64_t measured;
    int64_t expected;
};

// Where a drawing wrote, from the counts of either renderer: both records
// have the same fields.
template <class Counts>
void add_placement(const Counts& c, const KnownFigureTotals& k, std::vector<Total>* totals) {
    // Appends at the end, so the place of this call among the other insertions decides where these
    // six lines are printed. A template serves because FigureCounts and gui::GridFigureCounts are
    // separate types that share field names.
    totals->insert(totals->end(), {
                                      {"first column written", c.min_column, k.first_column},
                                      {"last column written", c.max_column, k.last_column},
                                      {"first row written", c.min_row, k.first_row},
                                      {"last row written", c.max_row, k.last_row},
                                      {"smallest index written", c.min_index, k.min_index},
                                      {"largest index written", c.max_index, k.max_index},
                                  });
}

// One drawn figure: its totals, and its cells as 0xRRGGBB colours for the
// picture plus the bytes exactly as they lie in memory for --raw.
struct Drawing {
    Vec2f start_point, start_vector;  // the edition's start pose
    // In printing order.
    std::vector<Total> totals;
    std::vector<uint32_t> colours;  // index x * 768 + y
    // Borrowed, not owned: it points into figure_surface or the windowed edition's grid, which
    // must stay unchanged until main has saved the raw file. Unset until a draw function has run
    // to its end.
    const void* raw;
    size_t raw_bytes;
};

// Draws the figure twice on the same surface, first with the plain renderer and then with the
// counting one. The totals come from the second drawing, and the cell by cell comparison shows
// that they hold for the first too.
void draw_console(Drawing* drawing) {
    drawing->start_point = figure_start_point;
    drawing->start_vector = figure_start_vector;
    // The surface must be zero before each drawing: the renderer writes just the figure's cells,
    // so anything left over would be tallied as drawn. Before the second drawing, leftovers of the
    // first would also hide a cell that the counted code failed to write.
    memset(figure_surface.cell, 0, sizeof figure_surface.cell);
    grow_branch(figure_start_point, figure_start_vector);
    // A copy, since the counted drawing reuses the surface.
    std::vector<uint32_t> plain(figure_surface.cell, figure_surface.cell + surface_cells);

    // The counted drawing runs the same code; it must leave the same cells.
    memset(figure_surface.cell, 0, sizeof figure_surface.cell);
    FigureCounts c;
    grow_branch_counted(figure_start_point, figure_start_vector, &c);
    int64_t differing = 0;
    for (int32_t i = 0; i < surface_cells; ++i) {
        if (figure_surface.cell[i] != plain[i]) ++differing;
    }
    // Tallies the cells as the counted drawing left them. Overdrawn cells make these numbers
    // smaller than the write counts: two writes to one cell are two writes but one held cell.
    const CellTally tally = tally_surface(figure_surface.cell, surface_cells);
    const int64_t* held = tally.held;
    const int64_t unknown = tally.other;

    const KnownFigureTotals& k = console_figure_totals;
    // Measured and known arrays are indexed by the same segment kind, which the static_assert
    // above ties to the order of the known totals. The colour in each label is plain text, so a
    // changed colour has to be changed here by hand.
    drawing->totals = {
        {"invocations of grow_branch", number(c.invocations), number(k.invocations)},
        {"segments x-major forward (0xA0AF20)", number(c.segments[segment_x_forward]),
         number(k.segments[segment_x_forward])},
        {"segments x-major reverse (0x609F30)", number(c.segments[segment_x_reverse]),
         number(k.segments[segment_x_reverse])},
        {"segments y-major forward (0x50BB50)", number(c.segments[segment_y_forward]),
         number(k.segments[segment_y_forward])},
        {"segments y-major reverse (0x40FF30)", number(c.segments[segment_y_reverse]),
         number(k.segments[segment_y_reverse])},
        {"segments that write no cell", number(c.silent_segments), number(k.silent_segments)},
        {"cell writes 0xA0AF20", number(c.writes[segment_x_forward]), number(k.writes[segment_x_forward])},
        {"cell writes 0x609F30", number(c.writes[segment_x_reverse]), number(k.writes[segment_x_reverse])},
        {"cell writes 0x50BB50", number(c.writes[segment_y_forward]), number(k.writes[segment_y_forward])},
        {"cell writes 0x40FF30", number(c.writes[segment_y_reverse]), number(k.writes[segment_y_reverse])},
        {"cells holding 0xA0AF20", held[segment_x_forward], number(k.held[segment_x_forward])},
        {"cells holding 0x609F30", held[segment_x_reverse], number(k.held[segment_x_reverse])},
        {"cells holding 0x50BB50", held[segment_y_forward], number(k.held[segment_y_forward])},
        {"cells holding 0x40FF30", held[segment_y_reverse], number(k.held[segment_y_reverse])},
        {"cells holding another value", unknown, 0},
    };
    add_placement(c, k, &drawing->totals);
    drawing->totals.insert(
        drawing->totals.end(),
        {
            {"deepest drawing invocation (levels below the first)", c.deepest_drawing, k.deepest_drawing},
            {"deepest invocation (levels below the first)", c.deepest, k.deepest},
            {"cells differing between plain and counted drawing", differing, 0},
        });
    // The picture comes from the plain drawing and the raw bytes from the counted one; they agree
    // whenever the "cells differing" total is 0.
    drawing->colours = plain;
    drawing->raw = figure_surface.cell;
    drawing->raw_bytes = sizeof figure_surface.cell;
}

// The windowed edition's figure in its own grid, in the program heap as the
// edition makes it; its cells hold colour numbers as floats.
bool draw_gui(Drawing* drawing) {
    drawing->start_point = gui::grid_start_point;
    drawing->start_vector = gui::grid_start_vector;
    // Has to come before the first grid is made. A maximum size of 0 makes the heap growable,
    // which the grid needs: 1024 x 768 floats take 3145728 bytes, far more than the 4096 first
    // committed.
    gui::memory_state.program_heap = HeapCreate(0, 4096, 0);
    const float* cells = gui::figure_grid_create();
    if (cells == nullptr) {
        fprintf(stderr, "branchbench_figure: no memory for the grid\n");
        return false;
    }
    // The renderer is handed no grid; the result is read back through cells, so the grid must be
    // created before this call.
    gui::grow_branch(gui::grid_start_point, gui::grid_start_vector);
    std::vector<float> plain(cells, cells + gui::grid_cells);

    // The counted drawing gets a newly created grid where draw_console clears its surface. From
    // here on cells means this second grid, and the first drawing lives on in plain.
    cells = gui::figure_grid_create();
    if (cells == nullptr) {
        fprintf(stderr, "branchbench_figure: no memory for the grid\n");
        return false;
    }
    gui::GridFigureCounts c;
    gui::grow_branch_counted(gui::grid_start_point, gui::grid_start_vector, &c);
    int64_t differing = 0;
    // Starts all black, so a cell that holds no known colour number stays black in the picture,
    // though the tally still reports it.
    drawing->colours.assign(gui::grid_cells, 0);
    for (int32_t i = 0; i < gui::grid_cells; ++i) {
        const float cell = cells[i];
        // Bit for bit: -0 and NaN payloads count.
        // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison)
        if (memcmp(&cell, &plain[i], sizeof cell) != 0) ++differing;
        // The kind test comes first because converting a NaN, a negative or a too large float to
        // uint32_t is undefined. A known number converts exactly: 5290832.0 becomes 0x50BB50.
        if (grid_cell_kind(cell) >= 0) drawing->colours[i] = static_cast<uint32_t>(cell);
    }
    const CellTally tally = tally_grid(cells, gui::grid_cells);
    const int64_t* held = tally.held;
    const int64_t unknown = tally.other;
    const int64_t distinct = total_of_cells(tally);
    uint32_t past_last;
    // Reads one float beyond the cells, so the grid must have room for grid_cells + 1 elements.
    // Copying the bits into an integer makes even -0.0 count as non-zero, which a float comparison
    // with 0 would miss.
    memcpy(&past_last, cells + gui::grid_cells, sizeof past_last);
    // Counts repeated writes to a cell each time, unlike distinct, which counts the cell once.
    const int64_t writes = static_cast<int64_t>(c.writes[0] + c.writes[1] + c.writes[2] + c.writes[3]);

    // Its lines keep the windowed figure's own order and words; its depths
    // are printed as nesting, the first invocation being 1.
    const KnownFigureTotals& k = gui_figure_totals;
    drawing->totals = {
        {"invocations of grow_branch", number(c.invocations), number(k.invocations)},
        {"segments y-major forward (5290832.0)", number(c.segments[gui::grid_y_forward]),
         number(k.segments[gui::grid_y_forward])},
        {"segments y-major reverse (4259632.0)", number(c.segments[gui::grid_y_reverse]),
         number(k.segments[gui::grid_y_reverse])},
        {"segments x-major forward (10530592.0)", number(c.segments[gui::grid_x_forward]),
         number(k.segments[gui::grid_x_forward])},
        {"segments x-major reverse (6332208.0)", number(c.segments[gui::grid_x_reverse]),
         number(k.segments[gui::grid_x_reverse])},
        {"segments that write no cell", number(c.silent_segments), number(k.silent_segments)},
        {"cell writes", writes, number(total_of(k.writes))},
        {"cell writes 10530592.0", number(c.writes[gui::grid_x_forward]), number(k.writes[gui::grid_x_forward])},
        {"cell writes 5290832.0", number(c.writes[gui::grid_y_forward]), number(k.writes[gui::grid_y_forward])},
        {"cell writes 6332208.0", number(c.writes[gui::grid_x_reverse]), number(k.writes[gui::grid_x_reverse])},
        {"cell writes 4259632.0", number(c.writes[gui::grid_y_reverse]), number(k.writes[gui::grid_y_reverse])},
        {"distinct cells written", distinct, number(total_of(k.held))},
        {"cells holding 10530592.0", held[gui::grid_x_forward], number(k.held[gui::grid_x_forward])},
        {"cells holding 5290832.0", held[gui::grid_y_forward], number(k.held[gui::grid_y_forward])},
        {"cells holding 6332208.0", held[gui::grid_x_reverse], number(k.held[gui::grid_x_reverse])},
        {"cells holding 4259632.0", held[gui::grid_y_reverse], number(k.held[gui::grid_y_reverse])},
        {"cells holding another value", unknown, 0},
    };
    add_placement(c, k, &drawing->totals);
    // Both sides get the same + 1, so the shift from levels below the first to nesting changes the
    // printed numbers but not whether they match: a depth of 0 prints as 1.
    drawing->totals.insert(drawing->totals.end(),
                           {
                               {"deepest nesting of grow_branch (invocations)", c.deepest + 1, k.deepest + 1},
                               {"deepest nesting that draws", c.deepest_drawing + 1, k.deepest_drawing + 1},
                               {"element past the last cell, non-zero", past_last != 0, 0},
                               {"cells differing between plain and counted drawing", differing, 0},
                           });
    // Nothing here frees the grid, because main still reads it through raw after this function
    // returns.
    drawing->raw = cells;
    // Leaves out the element past the last cell.
    drawing->raw_bytes = static_cast<size_t>(gui::grid_cells) * sizeof(float);
    return true;
}

bool write_raw(FILE* file, const Drawing& drawing) {
    // With an element size of 1, fwrite returns bytes, so a partial write gives a smaller number
    // and false.
    return fwrite(drawing.raw, 1, drawing.raw_bytes, file) == drawing.raw_bytes;
}

#ifdef BRANCHBENCH_HAVE_PNG
// The libpng calls alone: its error handler returns here with longjmp, so
// nothing in this function may need a destructor; the row buffer is a plain
// block, freed on both ways out. x to the right, y down, black where nothing
// was drawn. Returns whether the encoding went through.
bool encode_png(FILE* file, const uint32_t* colours) {
    // One row at three bytes a pixel, reused for each row.
    png_byte* line = static_cast<png_byte*>(malloc(static_cast<size_t>(surface_columns) * 3));
    // Each step runs only if the one before gave a pointer, so a null info below stands for a
    // failure of any of the three. The null handlers select libpng's own, whose error handler
    // jumps to png_jmpbuf.
    png_structp png = line ? png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr) : nullptr;
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Nothing above is changed after setjmp, so all of it is still valid
    // when an error comes back here.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        // Serves both a failed allocation and a jump back from a later libpng call. png, info and
        // line may be null here, which png_destroy_write_struct and free accept.
        png_destroy_write_struct(&png, &info);
        free(line);
        return false;
    }
    png_init_io(png, file);
    // Both editions' pictures take their size from the console surface, so the windowed grid must
    // have the same columns and rows.
    png_set_IHDR(png, info, surface_columns, surface_rows, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int32_t y = 0; y < surface_rows; ++y) {
        for (int32_t x = 0; x < surface_columns; ++x) {
            // PNG wants rows while the cells are stored column by column, so neighbours in a row
            // lie surface_rows apart: pixel (2, 1) is at 2 * 768 + 1 = 1537.
            const uint32_t colour = colours[static_cast<size_t>(x) * surface_rows + y];
            const size_t at = static_cast<size_t>(x) * 3;
            // Red, green, blue, each cast keeping the low eight bits: 0xA0AF20 gives A0, AF, 20.
            line[at] = static_cast<png_byte>(colour >> 16);
            line[at + 1] = static_cast<png_byte>(colour >> 8);
            line[at + 2] = static_cast<png_byte>(colour);
        }
        png_write_row(png, line);
    }
    // Must follow the last row; an error here still jumps back to the setjmp above, so true means
    // the end of the picture was written too.
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    free(line);
    return true;
}

// Keeps the vector on this side of the call, so that encode_png deals with plain pointers alone.
bool write_png(FILE* file, const Drawing& drawing) { return encode_png(file, drawing.colours.data()); }
#endif

// Goes to standard output for --help and to standard error after a bad argument.
void usage(FILE* out) {
    fprintf(out,
            "usage: branchbench_figure [--edition console|gui] [--png FILE] [--raw FILE]\n"
            "\n"
            "Draws the benchmark figure once, outside any timing, and prints its totals\n"
            "beside the known ones. Exits 0 when every total matches, 1 when one differs,\n"
            "2 on a usage or file error.\n"
            "\n"
            "  --edition console  the console editions' figure (the default)\n"
            "  --edition gui      the windowed edition's figure\n"
            "  --png FILE         write the figure as a 1024 x 768 PNG: black background,\n"
            "                     x to the right, y down; - for the standard output, the\n"
            "                     totals then going to standard error\n"
            "  --raw FILE         write the 1024 x 768 cells exactly as they lie in memory:\n"
            "                     32-bit little-endian, cell (x, y) at index x * 768 + y;\n"
            "                     for gui, IEEE single-precision values, without the\n"
            "                     element past the last cell; - as for --png\n"
            "  --version          show the release, commit and build date\n"
            "  --help             show this text\n");
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything is opened, so that no file takes a standard descriptor's number.
    open_missing_standard_descriptors();
    const char* edition = "console";
    const char* png_path = nullptr;
    const char* raw_path = nullptr;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // An option that needs a value but stands last falls through to the final else and is
        // reported as an unexpected argument. When an option is repeated, the last value wins.
        bool has_value = i + 1 < argc;
        if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
            usage(stdout);
            return 0;
        } else if (strcmp(arg, "--version") == 0) {
            fputs(version_text("branchbench_figure", BRANCHBENCH_VERSION).c_str(), stdout);
            return 0;
        } else if (strcmp(arg, "--edition") == 0 && has_value) {
            edition = argv[++i];
        } else if (strcmp(arg, "--png") == 0 && has_value) {
            png_path = argv[++i];
        } else if (strcmp(arg, "--raw") == 0 && has_value) {
            raw_path = argv[++i];
        } else {
            // The argument may hold control characters, which terminal_text shows as \xHH.
            fprintf(stderr, "branchbench_figure: unexpected argument '%s'\n", terminal_text(arg).c_str());
            usage(stderr);
            return 2;
        }
    }

    // The files are checked before the drawing and written after it
    // (tools/common/output_file.h); a picture on the standard output sends the
    // totals to standard error.
    std::vector<OutputFile> files;
    // The order raw, then PNG matters: the saving code at the end takes entries from files in that
    // same order.
    if (!check_files("branchbench_figure", {raw_path, png_path}, {}, &files)) return 2;
#ifndef BRANCHBENCH_HAVE_PNG
    // Refusing here lets the PNG saving below be compiled out without a request for a picture
    // being silently dropped.
    if (png_path != nullptr) {
        fprintf(stderr, "branchbench_figure: this build has no PNG support\n");
        return 2;
    }
#endif
    // Has to come before the first printf, or the report would be mixed into the picture or raw
    // cells.
    if (writes_standard_output(files)) keep_standard_output_for_content();

    Drawing drawing;
    if (strcmp(edition, "console") == 0) {
        draw_console(&drawing);
    } else if (strcmp(edition, "gui") == 0) {
        if (!draw_gui(&drawing)) return 2;
    } else {
        fprintf(stderr, "branchbench_figure: unknown edition '%s'\n", terminal_text(edition).c_str());
        usage(stderr);
        return 2;
    }

    int differences = 0;
    // edition is one of the two known words by now, so it is printed without terminal_text.
    printf("%s figure from (%g, %g) along (%g, %g)\n", edition, static_cast<double>(drawing.start_point.x),
           static_cast<double>(drawing.start_point.y), static_cast<double>(drawing.start_vector.x),
           static_cast<double>(drawing.start_vector.y));
    for (const Total& total : drawing.totals) {
        bool same = total.measured == total.expected;
        if (!same) ++differences;
        // The cast to long long matches %lld whatever type int64_t is on the platform. A differing
        // total gets a second line with the expected number.
        printf("  %-52s %10lld%s\n", total.name, static_cast<long long>(total.measured), same ? "" : "  DIFFERS");
        if (!same) printf("  %-52s %10lld\n", "    expected", static_cast<long long>(total.expected));
    }
    printf("%s\n", differences == 0 ? "all totals match" : "totals differ");

    // Differing totals do not stop the files from being written. A failed output below overwrites
    // the 1, so status 2 takes precedence over a mismatch.
    int status = differences == 0 ? 0 : 1;
    if (!finish_standard_output("branchbench_figure")) status = 2;
    // Counts the entries of files used so far, moving on just for a path that was given: with
    // --png alone the picture is files[0], with both options it is files[1].
    size_t checked = 0;
    if (raw_path != nullptr &&
        !save_file("branchbench_figure", files[checked++], [&](FILE* f) { return write_raw(f, drawing); })) {
        status = 2;
    }
#ifdef BRANCHBENCH_HAVE_PNG
    if (png_path != nullptr &&
        !save_file("branchbench_figure", files[checked++], [&](FILE* f) { return write_png(f, drawing); })) {
        status = 2;
    }
#endif
    return status;
}
