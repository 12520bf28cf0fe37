// Runs a fuzz target's inputs once each, without libFuzzer: every file of
// the folders (or the files) named on the command line, in name order, so
// that a plain build's tests replay each corpus. A target reports a fault by
// aborting (or crashing); the input it was given is named first.

#include <dirent.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

char current_input[4096];

// Names the input that was running, then lets the signal end the process.
void name_the_input(int signal_number) {
    const char* lead = "fault on the input ";
    ssize_t ignored = write(2, lead, strlen(lead));
    ignored = write(2, current_input, strlen(current_input));
    ignored = write(2, "\n", 1);
    (void)ignored;
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

// The files named, a folder standing for the files in it.
std::vector<std::string> inputs_of(const char* path) {
    std::vector<std::string> files;
    DIR* folder = opendir(path);
    if (folder == nullptr) {
        files.push_back(path);
        return files;
    }
    while (dirent* entry = readdir(folder)) {
        std::string file = std::string(path) + "/" + entry->d_name;
        struct stat info;
        if (entry->d_name[0] != '.' && stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode)) files.push_back(file);
    }
    closedir(folder);
    std::sort(files.begin(), files.end());
    return files;
}

bool read_file(const std::string& file, std::vector<uint8_t>& bytes) {
    FILE* in = fopen(file.c_str(), "rb");
    if (in == nullptr) return false;
    bytes.clear();
    uint8_t block[65536];
    size_t got;
    while ((got = fread(block, 1, sizeof block, in)) > 0) bytes.insert(bytes.end(), block, block + got);
    bool ok = !ferror(in);
    fclose(in);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    for (int number : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) signal(number, name_the_input);
    size_t replayed = 0;
    for (int i = 1; i < argc; ++i) {
        for (const std::string& file : inputs_of(argv[i])) {
            std::vector<uint8_t> bytes;
            if (!read_file(file, bytes)) {
                fprintf(stderr, "cannot read %s\n", file.c_str());
                return 1;
            }
            snprintf(current_input, sizeof current_input, "%s", file.c_str());
            // In a block of exactly the input's size, as libFuzzer gives it:
            // a read past the end is then past the block, where a sanitized
            // build sees it.
            std::vector<uint8_t> exact(bytes.begin(), bytes.end());
            exact.shrink_to_fit();
            LLVMFuzzerTestOneInput(exact.data(), exact.size());
            ++replayed;
        }
    }
    if (replayed == 0) {
        fprintf(stderr, "no inputs\n");
        return 1;
    }
    printf("%zu inputs replayed\n", replayed);
    return 0;
}
