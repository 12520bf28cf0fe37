// pe_run: runs the renderer of a 32-bit Windows edition, as it was shipped,
// on 32-bit Linux (under qemu-i386 on a 64-bit machine).
//
//   pe_run IMAGE console|gui OUTPUT
//
// The executable is mapped at its image base, where it needs no relocation:
// headers and sections copied, uninitialised data zero. The addresses of the
// renderer's procedures and data come from the image's own COFF symbol
// table. Every import slot gets a stand-in: the few the windowed edition's
// grid creation calls do their work here, any other one reports its name and
// ends the run. Then the image's own grow_branch draws the figure from the
// start pose (40, 500), (87, -54), and the 1024 x 768 cells of the surface or
// grid are written to OUTPUT exactly as they lie in memory.
//
// An image that cannot be mapped (not a PE image, another machine, sections
// that overlap or lie outside the image or the file, a symbol missing, the
// image base taken) is refused with a message and status 2; an unexpected
// import called ends the run with status 3.

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

const char* image_path = "";

[[noreturn]] void refuse(const char* what, const std::string& detail = "") {
    fprintf(stderr, "pe_run: %s: %s%s%s\n", image_path, what, detail.empty() ? "" : ": ", detail.c_str());
    exit(2);
}

struct Section {
    char name[9];
    uint32_t virtual_size, virtual_address, raw_size, raw_offset;
};

struct Image {
    std::vector<uint8_t> file;
    uint32_t base = 0, size = 0, headers_size = 0;
    uint32_t import_rva = 0, import_size = 0;
    uint32_t symbols_offset = 0, symbol_count = 0;
    std::vector<Section> sections;
    uint8_t* memory = nullptr;

    // Little-endian fields of the file, refused when they lie past its end.
    uint32_t file_u32(uint64_t at) const {
        if (at + 4 > file.size()) refuse("truncated image");
        return file[at] | file[at + 1] << 8 | file[at + 2] << 16 | static_cast<uint32_t>(file[at + 3]) << 24;
    }
    uint16_t file_u16(uint64_t at) const {
        if (at + 2 > file.size()) refuse("truncated image");
        return static_cast<uint16_t>(file[at] | file[at + 1] << 8);
    }
    // Fields of the mapped image, by relative address, refused outside it.
    uint8_t* at_rva(uint64_t rva, uint64_t bytes) const {
        if (rva + bytes > size) refuse("an address outside the image", std::to_string(rva));
        return memory + rva;
    }
    uint32_t u32_at_rva(uint64_t rva) const {
        uint32_t value;
        memcpy(&value, at_rva(rva, 4), 4);
        return value;
    }
    std::string string_at_rva(uint64_t rva) const {
        std::string text;
        for (;;) {
            const char c = static_cast<char>(*at_rva(rva++, 1));
            if (c == 0) return text;
            text += c;
        }
    }
};

void read_file(Image* image) {
    FILE* file = fopen(image_path, "rb");
    if (file == nullptr) refuse("cannot open", strerror(errno));
    uint8_t buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, file)) > 0)
        image->file.insert(image->file.end(), buffer, buffer + got);
    fclose(file);
}

void read_headers(Image* image) {
    const Image& im = *image;
    if (im.file.size() < 64 || im.file[0] != 'M' || im.file[1] != 'Z') refuse("not a PE image (no MZ header)");
    const uint32_t pe = im.file_u32(0x3c);
    if (im.file_u32(pe) != 0x00004550) refuse("not a PE image (no PE signature)");
    const uint32_t coff = pe + 4;
    const uint16_t machine = im.file_u16(coff);
    if (machine != 0x014c) {
        char text[16];
        snprintf(text, sizeof text, "0x%04x", machine);
        refuse("not an image for 32-bit x86 (machine 0x014c)", text);
    }
    const uint16_t section_count = im.file_u16(coff + 2);
    image->symbols_offset = im.file_u32(coff + 8);
    image->symbol_count = im.file_u32(coff + 12);
    const uint16_t optional_size = im.file_u16(coff + 16);
    const uint32_t optional = coff + 20;
    if (im.file_u16(optional) != 0x010b) refuse("not a PE32 optional header");
    if (optional_size < 96) refuse("optional header too short");
    image->base = im.file_u32(optional + 28);
    image->size = im.file_u32(optional + 56);
    image->headers_size = im.file_u32(optional + 60);
    const uint32_t directories = im.file_u32(optional + 92);
    if (directories >= 2 && optional_size >= 96 + 16) {
        image->import_rva = im.file_u32(optional + 96 + 8);
        image->import_size = im.file_u32(optional + 96 + 12);
    }
    if (image->size == 0 || image->size > 0x40000000) refuse("implausible image size");
    if (image->headers_size > im.file.size()) refuse("truncated image", "headers past the end of the file");
    if (image->headers_size > image->size) refuse("headers outside the image");
    if (image->base % 0x10000 != 0) refuse("image base not on a 64 KiB boundary");

    const uint32_t table = optional + optional_size;
    for (uint32_t i = 0; i < section_count; ++i) {
        const uint32_t at = table + 40 * i;
        Section s;
        if (at + 40 > im.file.size()) refuse("truncated section table");
        memcpy(s.name, &im.file[at], 8);
        s.name[8] = 0;
        s.virtual_size = im.file_u32(at + 8);
        s.virtual_address = im.file_u32(at + 12);
        s.raw_size = im.file_u32(at + 16);
        s.raw_offset = im.file_u32(at + 20);
        image->sections.push_back(s);
    }
}

// The bytes a section occupies in memory.
uint64_t extent(const Section& s) { return s.virtual_size != 0 ? s.virtual_size : s.raw_size; }

void check_sections(const Image& image) {
    for (size_t i = 0; i < image.sections.size(); ++i) {
        const Section& s = image.sections[i];
        if (s.virtual_address < image.headers_size ||
            static_cast<uint64_t>(s.virtual_address) + extent(s) > image.size) {
            refuse("section outside the image", s.name);
        }
        if (static_cast<uint64_t>(s.raw_offset) + s.raw_size > image.file.size()) {
            refuse("section data outside the file", s.name);
        }
        for (size_t j = 0; j < i; ++j) {
            const Section& t = image.sections[j];
            if (s.virtual_address < t.virtual_address + extent(t) &&
                t.virtual_address < s.virtual_address + extent(s)) {
                refuse("overlapping sections", std::string(t.name) + " and " + s.name);
            }
        }
    }
}

void map_image(Image* image) {
    void* wanted = reinterpret_cast<void*>(static_cast<uintptr_t>(image->base));
    void* got = mmap(wanted, image->size, PROT_READ | PROT_WRITE | PROT_EXEC,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (got == MAP_FAILED) refuse("cannot map the image at its base", strerror(errno));
    if (got != wanted) {
        munmap(got, image->size);
        refuse("the image base is taken");
    }
    image->memory = static_cast<uint8_t*>(got);
    // Anonymous memory is zero: what a section's data does not fill stays so.
    memcpy(image->memory, image->file.data(), image->headers_size);
    for (const Section& s : image->sections) {
        const uint32_t bytes = s.raw_size < extent(s) ? s.raw_size : static_cast<uint32_t>(extent(s));
        memcpy(image->memory + s.virtual_address, image->file.data() + s.raw_offset, bytes);
    }
}

// The address of a symbol of the image's COFF symbol table, by its name as
// the compiler wrote it; null when the image has no such symbol.
void* find_symbol(const Image& image, const char* wanted) {
    const uint64_t table = image.symbols_offset;
    const uint64_t strings = table + 18ull * image.symbol_count;
    if (image.symbol_count == 0 || strings + 4 > image.file.size()) return nullptr;
    for (uint32_t i = 0; i < image.symbol_count; ++i) {
        const uint64_t at = table + 18ull * i;
        std::string name;
        if (image.file_u32(at) == 0) {
            const uint64_t offset = strings + image.file_u32(at + 4);
            for (uint64_t c = offset; c < image.file.size() && image.file[c] != 0; ++c)
                name += static_cast<char>(image.file[c]);
        } else {
            for (int c = 0; c < 8 && image.file[at + c] != 0; ++c) name += static_cast<char>(image.file[at + c]);
        }
        const uint32_t value = image.file_u32(at + 8);
        const int16_t section = static_cast<int16_t>(image.file_u16(at + 12));
        const uint8_t aux = image.file[at + 17];
        if (name == wanted && section >= 1 && section <= static_cast<int16_t>(image.sections.size())) {
            const Section& s = image.sections[section - 1];
            if (value >= extent(s)) refuse("symbol outside its section", wanted);
            return image.memory + s.virtual_address + value;
        }
        i += aux;
    }
    return nullptr;
}

void* need_symbol(const Image& image, const char* name) {
    void* address = find_symbol(image, name);
    if (address == nullptr) refuse("symbol missing from the image's symbol table", name);
    return address;
}

// Stand-ins for the imports. Windows services use the stdcall convention.
typedef void* Handle;
Handle const stand_in_heap = reinterpret_cast<Handle>(0x4eab0000);
Handle* image_program_heap = nullptr;

__attribute__((stdcall)) void* stand_in_HeapAlloc(Handle heap, uint32_t flags, uint32_t bytes) {
    if (heap != stand_in_heap) {
        fprintf(stderr, "pe_run: HeapAlloc on a heap that is not the program heap\n");
        _exit(3);
    }
    return (flags & 0x8) != 0 ? calloc(1, bytes) : malloc(bytes);
}

__attribute__((stdcall)) int stand_in_HeapFree(Handle heap, uint32_t, void* block) {
    if (heap != stand_in_heap) return 0;
    free(block);
    return 1;
}

void* stand_in_memset(void* to, int value, size_t bytes) { return memset(to, value, bytes); }
void* stand_in_memcpy(void* to, const void* from, size_t bytes) { return memcpy(to, from, bytes); }

struct StandIn {
    const char* name;
    void* address;
};
const StandIn stand_ins[] = {
    {"HeapAlloc", reinterpret_cast<void*>(stand_in_HeapAlloc)},
    {"HeapFree", reinterpret_cast<void*>(stand_in_HeapFree)},
    {"memset", reinterpret_cast<void*>(stand_in_memset)},
    {"memcpy", reinterpret_cast<void*>(stand_in_memcpy)},
};

// Called by the stub of an import that has no stand-in, with its name.
extern "C" __attribute__((used, cdecl)) void unexpected_import(const char* name) {
    fprintf(stderr, "pe_run: the image called %s, which the loader does not supply\n", name);
    _exit(3);
}

// One stub per import without a stand-in: push the name, call the reporter.
uint8_t* make_stub(const char* name) {
    static uint8_t* area = nullptr;
    static size_t used = 0;
    const size_t area_size = 65536;
    if (area == nullptr || used + 16 > area_size) {
        void* got = mmap(nullptr, area_size, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (got == MAP_FAILED) refuse("cannot map the import stubs");
        area = static_cast<uint8_t*>(got);
        used = 0;
    }
    uint8_t* stub = area + used;
    const uint32_t text = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(name));
    stub[0] = 0x68;  // push imm32
    memcpy(stub + 1, &text, 4);
    stub[5] = 0xe8;  // call rel32
    const int32_t relative = static_cast<int32_t>(reinterpret_cast<uintptr_t>(&unexpected_import) -
                                                  reinterpret_cast<uintptr_t>(stub + 10));
    memcpy(stub + 6, &relative, 4);
    used += 16;
    return stub;
}

void bind_imports(const Image& image) {
    if (image.import_rva == 0) return;
    for (uint64_t descriptor = image.import_rva;; descriptor += 20) {
        const uint32_t lookup = image.u32_at_rva(descriptor);
        const uint32_t dll_name = image.u32_at_rva(descriptor + 12);
        const uint32_t slots = image.u32_at_rva(descriptor + 16);
        if (dll_name == 0 && slots == 0) break;
        const std::string dll = image.string_at_rva(dll_name);
        for (uint64_t k = 0;; ++k) {
            const uint32_t entry = image.u32_at_rva((lookup != 0 ? lookup : slots) + 4 * k);
            if (entry == 0) break;
            std::string name = entry & 0x80000000u ? dll + " ordinal " + std::to_string(entry & 0xffff)
                                                   : image.string_at_rva(entry + 2);
            void* address = nullptr;
            for (const StandIn& s : stand_ins) {
                if (name == s.name) address = s.address;
            }
            if (address == nullptr) {
                // The name lives as long as the process.
                const std::string* kept = new std::string(dll + "!" + name);
                address = make_stub(kept->c_str());
            }
            const uint32_t value = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address));
            memcpy(image.at_rva(slots + 4 * k, 4), &value, 4);
        }
    }
}

struct Vec2f {
    float x, y;
};
typedef void (*GrowBranch)(Vec2f origin, Vec2f v);
typedef float* (*GridCreate)();

const size_t cell_bytes = 1024 * 768 * 4;

void write_cells(const char* path, const void* cells) {
    FILE* out = fopen(path, "wb");
    if (out == nullptr || fwrite(cells, 1, cell_bytes, out) != cell_bytes || fclose(out) != 0) {
        fprintf(stderr, "pe_run: cannot write %s\n", path);
        exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 || (strcmp(argv[2], "console") != 0 && strcmp(argv[2], "gui") != 0)) {
        fprintf(stderr, "usage: pe_run IMAGE console|gui OUTPUT\n");
        return 1;
    }
    image_path = argv[1];
    const bool gui = strcmp(argv[2], "gui") == 0;

    Image image;
    read_file(&image);
    read_headers(&image);
    check_sections(image);
    map_image(&image);

    const Vec2f origin = {40.0f, 500.0f}, v = {87.0f, -54.0f};
    if (!gui) {
        GrowBranch grow_branch = reinterpret_cast<GrowBranch>(need_symbol(image, "__Z11grow_branch5Vec2fS_"));
        const void* surface = need_symbol(image, "_figure_surface");
        bind_imports(image);
        grow_branch(origin, v);
        write_cells(argv[3], surface);
        return 0;
    }
    GrowBranch grow_branch = reinterpret_cast<GrowBranch>(need_symbol(image, "__ZN3gui11grow_branchE5Vec2fS0_"));
    GridCreate grid_create = reinterpret_cast<GridCreate>(need_symbol(image, "__ZN3gui18figure_grid_createEv"));
    // The program heap's handle is the first field of the memory services' state.
    image_program_heap = static_cast<Handle*>(need_symbol(image, "__ZN3gui12memory_stateE"));
    bind_imports(image);
    // The run sequence creates the program heap first; the grid is its block.
    *image_program_heap = stand_in_heap;
    const float* cells = grid_create();
    if (cells == nullptr) {
        fprintf(stderr, "pe_run: the image's grid creation failed\n");
        return 1;
    }
    grow_branch(origin, v);
    write_cells(argv[3], cells);
    return 0;
}
