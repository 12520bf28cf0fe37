// Output files on Windows; see tools/common/output_file.h.

#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include <string>

#include "tools/common/output_file.h"
#include "tools/common/text_escape.h"
#include "tools/common/windows_error_text.h"

namespace {

// The colon counts as a separator too, so that C:a.png splits into a drive and a name.
size_t last_separator(const std::string& path) { return path.find_last_of("/\\:"); }

std::string folder_of(const std::string& path) {
    const size_t at = last_separator(path);
    if (at == std::string::npos) return ".";
    // C:a.png gives C:. here, the current folder of drive C. Without the dot, the backslash that
    // save_replacing adds would turn it into the root of the drive.
    if (path[at] == ':') return path.substr(0, at + 1) + ".";
    return at == 0 ? path.substr(0, 1) : path.substr(0, at);
}

std::string base_of(const std::string& path) {
    const size_t at = last_separator(path);
    return at == std::string::npos ? path : path.substr(at + 1);
}

// NUL, CON, PRN, AUX, COM1-9 and LPT1-9, in any case and with any
// extension, are devices wherever they are named.
bool is_device_name(const std::string& path) {
    // For C:\out\nul.txt the base is nul.txt, the stem nul, and in capitals NUL, so the path
    // counts as a device although it seems to name a file in a folder.
    std::string stem = base_of(path);
    stem = stem.substr(0, stem.find('.'));
    while (!stem.empty() && (stem.back() == ' ')) stem.pop_back();
    for (char& c : stem) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    if (stem == "NUL" || stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "CONOUT$") return true;
    // Exactly four characters with a last digit from 1 to 9: COM1 is a device, COM0 and COM10 are
    // ordinary names.
    return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) && stem[3] >= '1' &&
           stem[3] <= '9';
}

// Makes a text key by which two spellings of one path compare equal: made absolute, ASCII letters
// in capitals, slashes as backslashes. Other letters keep their case. It serves for identities,
// not for opening files.
std::string full_path(const std::string& path) {
    char full[MAX_PATH * 4];
    const DWORD n = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    // When the buffer is too small, the call returns the size it needs and full holds no usable
    // path, so the path is returned as it was given.
    if (n == 0 || n >= sizeof full) return path;
    std::string text(full, n);
    for (char& c : text) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c == '/' ? '\\' : c);
    return text;
}

// The file's volume and index, and its count of names.
bool file_information(const std::string& path, BY_HANDLE_FILE_INFORMATION* info) {
    // Access 0 asks for the file's attributes alone, which needs neither read nor write permission
    // to the data, and full sharing keeps the open from disturbing other users of the file.
    // FILE_FLAG_BACKUP_SEMANTICS lets a folder be opened as well.
    HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool ok = GetFileInformationByHandle(h, info) != 0;
    CloseHandle(h);
    return ok;
}

FileIdentity identity_of(const BY_HANDLE_FILE_INFORMATION& info) {
    FileIdentity id;
    id.exists = true;
    id.device = info.dwVolumeSerialNumber;
    // The two halves make one 64-bit index: high 2 and low 5 give 0x200000005. Together with the
    // volume's serial number it is the same for every hard link of a file, which a comparison of
    // paths would miss.
    id.inode = (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return id;
}

// The temporary being written: a console control event that ends the
// process deletes it (it is opened to allow that), under the lock that its
// creation and its rename hold. A file rewritten in place holds the same
// lock from its reservation to its last byte: an event then waits for the
// rewrite's end, and one that came before its first byte takes the
// reservation back.
CRITICAL_SECTION temporary_lock;
bool lock_made = false;
std::string pending_temporary;
volatile LONG ending_asked = 0;

BOOL WINAPI remove_pending_temporary(DWORD) {
    InterlockedExchange(&ending_asked, 1);
    EnterCriticalSection(&temporary_lock);
    if (!pending_temporary.empty()) DeleteFileA(pending_temporary.c_str());
    pending_temporary.clear();
    LeaveCriticalSection(&temporary_lock);
    return FALSE;  // the next handler, or the end of the process
}

void make_lock() {
    if (lock_made) return;
    InitializeCriticalSection(&temporary_lock);
    SetConsoleCtrlHandler(remove_pending_temporary, TRUE);
    lock_made = true;
}

// The flush comes before the verdict because a full disk may show only when buffered bytes go out,
// and ferror catches a failed write that the callback ignored. The close has its own statement so
// that it happens after a failure too.
bool write_and_close(FILE* file, const std::function<bool(FILE*)>& write, std::string* error) {
    const bool written = write(file) && fflush(file) == 0 && ferror(file) == 0;
    const bool closed = fclose(file) == 0;
    if (written && closed) return true;
    *error = "writing the file failed";
    return false;
}

// Takes over h whatever happens. Once _open_osfhandle succeeds the descriptor owns the handle, and
// once _fdopen succeeds the stream owns the descriptor, so each failure closes just the outermost
// owner. Callers must not close h themselves.
FILE* stream_of(HANDLE h) {
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        return nullptr;
    }
    FILE* file = _fdopen(fd, "wb");
    if (file == nullptr) _close(fd);
    return file;
}

bool save_replacing(const OutputFile& output, const std::function<bool(FILE*)>& write, std::string* error) {
    make_lock();
    const std::string folder = folder_of(output.target);
    const std::string prefix = last_separator(output.target) == std::string::npos ? "" : folder + "\\";
    std::string temporary;
    HANDLE h = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && h == INVALID_HANDLE_VALUE; ++attempt) {
        temporary = prefix + temporary_name(base_of(output.target), GetCurrentProcessId(), attempt, 255);
        EnterCriticalSection(&temporary_lock);
        h = CreateFileA(temporary.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
        const DWORD create_error = GetLastError();
        if (h != INVALID_HANDLE_VALUE) pending_temporary = temporary;
        LeaveCriticalSection(&temporary_lock);
        if (h == INVALID_HANDLE_VALUE && create_error != ERROR_FILE_EXISTS) {
            *error = error_text(create_error);
            return false;
        }
    }
    if (h == INVALID_HANDLE_VALUE) {
        *error = error_text(ERROR_FILE_EXISTS);
        return false;
    }
    FILE* file = stream_of(h);
    bool ok = file != nullptr && write_and_close(file, write, error);
    if (file == nullptr) *error = "cannot open the temporary file";
    EnterCriticalSection(&temporary_lock);
    if (ok && !MoveFileExA(temporary.c_str(), output.target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        *error = last_error_text();
        ok = false;
    }
    if (!ok) DeleteFileA(temporary.c_str());
    pending_temporary.clear();
    LeaveCriticalSection(&temporary_lock);
    return ok;
}

// The whole content, written through a scratch file that the system
// deletes when it is closed (there is no stream into memory).
bool content_of(const std::function<bool(FILE*)>& write, std::string* content, std::string* error) {
    char folder[MAX_PATH + 1], name[MAX_PATH + 1];
    const DWORD n = GetTempPathA(sizeof folder, folder);
    // With 0 as its number, GetTempFileNameA also creates the empty file. That is why
    // CREATE_ALWAYS below finds it there, and why a failed open has to delete it by name.
    if (n == 0 || n > sizeof folder || GetTempFileNameA(folder, "bb", 0, name) == 0) {
        *error = "no scratch file for its content: " + last_error_text();
        return false;
    }
    HANDLE h = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        *error = "no scratch file for its content: " + last_error_text();
        DeleteFileA(name);
        return false;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR | _O_BINARY);
    // Ownership passes on as in stream_of: the descriptor, once made, closes the handle, so just
    // one of the two is closed on failure.
    FILE* file = fd >= 0 ? _fdopen(fd, "w+b") : nullptr;
    if (file == nullptr) {
        if (fd >= 0) _close(fd);
        else CloseHandle(h);
        *error = "cannot open a scratch file for its content";
        return false;
    }
    // C requires a flush or a seek between writing and reading the same stream; the seek also goes
    // back to the first byte.
    bool ok = write(file) && fflush(file) == 0 && ferror(file) == 0 && fseek(file, 0, SEEK_SET) == 0;
    char buffer[65536];
    size_t got;
    while (ok && (got = fread(buffer, 1, sizeof buffer, file)) > 0) content->append(buffer, got);
    // fread returns 0 at the end and on an error alike, and ferror tells them apart.
    ok = ok && ferror(file) == 0;
    fclose(file);
    if (!ok) *error = "writing its content failed";
    return ok;
}

// Room for size bytes, taken before a byte of the file changes: its
// allocation set and its end moved there, or, where the system cannot set
// an allocation (wine), the part beyond the old end written as zeros, since
// an end moved alone may leave a hole that later writes fail to fill. On
// failure the old size is put back, and GetLastError tells why.
bool reserve_size(HANDLE h, LARGE_INTEGER old_size, LARGE_INTEGER size) {
    // A file that shrinks or keeps its size needs no new room; save_in_place cuts it at the end.
    if (size.QuadPart <= old_size.QuadPart) return true;
    FILE_ALLOCATION_INFO room;
    room.AllocationSize = size;
    bool ok;
    if (SetFileInformationByHandle(h, FileAllocationInfo, &room, sizeof room)) {
        ok = SetFilePointerEx(h, size, nullptr, FILE_BEGIN) && SetEndOfFile(h);
    } else {
        const DWORD why = GetLastError();
        // Only these errors mean that the request is not supported. Another one, such as a full
        // disk, skips the zeros and goes to the restoring below.
        ok = why == ERROR_CALL_NOT_IMPLEMENTED || why == ERROR_NOT_SUPPORTED || why == ERROR_INVALID_PARAMETER ||
             why == ERROR_INVALID_FUNCTION;
        ok = ok && SetFilePointerEx(h, old_size, nullptr, FILE_BEGIN);
        static const char zeros[65536] = {};
        // Growth by 100000 bytes is written as 65536 and then 34464, starting at the old end, so
        // existing content is not touched. A write of 0 bytes counts as failure, or the loop would
        // not end.
        for (LONGLONG left = size.QuadPart - old_size.QuadPart; ok && left > 0;) {
            DWORD written = 0;
            const DWORD chunk = left < static_cast<LONGLONG>(sizeof zeros) ? static_cast<DWORD>(left) : sizeof zeros;
            ok = WriteFile(h, zeros, chunk, &written, nullptr) != 0 && written > 0;
            left -= written;
        }
    }
    if (!ok) {
        // Kept aside because the two restoring calls may set an error of their own, while the
        // caller reports the first one.
        const DWORD why = GetLastError();
        SetFilePointerEx(h, old_size, nullptr, FILE_BEGIN);
        SetEndOfFile(h);
        SetLastError(why);
    }
    return ok;
}

// For the tests, which cannot time a console control event: with
// BRANCHBENCH_TEST_HOLD_REWRITE naming a file, a rewrite in place makes that
// file once its room is reserved, and waits there for an event (or the
// file's removal, a minute at most).
void hold_for_test() {
    const char* mark = getenv("BRANCHBENCH_TEST_HOLD_REWRITE");
    if (mark == nullptr || *mark == '\0') return;
    HANDLE h = CreateFileA(mark, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    CloseHandle(h);
    for (int i = 0; i < 6000 && GetFileAttributesA(mark) != INVALID_FILE_ATTRIBUTES &&
                    InterlockedCompareExchange(&ending_asked, 0, 0) == 0;
         ++i) {
        Sleep(10);
    }
}

// Overwrites the file with content and cuts it there, once its room is
// reserved; false with GetLastError telling why.
bool overwrite(HANDLE h, const std::string& content) {
    LARGE_INTEGER size, start;
    size.QuadPart = static_cast<LONGLONG>(content.size());
    start.QuadPart = 0;
    bool ok = SetFilePointerEx(h, start, nullptr, FILE_BEGIN) != 0;
    for (size_t at = 0; ok && at < content.size();) {
        const DWORD chunk = static_cast<DWORD>(content.size() - at < (1U << 20) ? content.size() - at : (1U << 20));
        DWORD written = 0;
        ok = WriteFile(h, content.data() + at, chunk, &written, nullptr) != 0 && written > 0;
        at += written;
    }
    return ok && SetFilePointerEx(h, size, nullptr, FILE_BEGIN) && SetEndOfFile(h);
}

// A file with several names, rewritten in place once its content is known:
// its new size is taken first (the file extended where it grows), so that
// a full disk leaves it as it was; then it is overwritten and cut, under
// the lock a console control event waits for.
bool save_in_place(const OutputFile& output, const std::function<bool(FILE*)>& write, std::string* error) {
    std::string content;
    if (!content_of(write, &content, error)) return false;
    make_lock();
    HANDLE h = CreateFileA(output.target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        *error = last_error_text();
        return false;
    }
    LARGE_INTEGER old_size, size;
    size.QuadPart = static_cast<LONGLONG>(content.size());
    EnterCriticalSection(&temporary_lock);
    bool ok = GetFileSizeEx(h, &old_size) != 0;
    if (!ok) *error = last_error_text();
    if (ok && !reserve_size(h, old_size, size)) {
        *error = last_error_text() + "; the file was left as it was";
        ok = false;
    }
    if (ok) hold_for_test();
    if (ok && InterlockedCompareExchange(&ending_asked, 0, 0) != 0) {
        ok = SetFilePointerEx(h, old_size, nullptr, FILE_BEGIN) && SetEndOfFile(h);
        *error = ok ? "interrupted; the file was left as it was" : last_error_text();
        ok = false;
    } else if (ok && !overwrite(h, content)) {
        *error = last_error_text();
        ok = false;
    }
    if (!CloseHandle(h) && ok) {
        *error = last_error_text();
        ok = false;
    }
    LeaveCriticalSection(&temporary_lock);
    return ok;
}

HANDLE open_device(const std::string& name) {
    return CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Devices: opened again only now, never created.
bool save_to_device(const OutputFile& output, const std::function<bool(FILE*)>& write, std::string* error) {
    HANDLE h = open_device(output.target);
    if (h == INVALID_HANDLE_VALUE) {
        *error = last_error_text();
        return false;
    }
    FILE* file = stream_of(h);
    if (file == nullptr) {
        *error = "cannot open it";
        return false;
    }
    return write_and_close(file, write, error);
}

// The standard output kept for an output's content.
FILE* content_output = nullptr;

}  // namespace

void keep_standard_output_for_content() {
    // A second call would otherwise duplicate standard error, to which stdout points by then.
    if (content_output != nullptr) return;
    // Text already buffered must reach the old destination before the descriptor is redirected.
    fflush(stdout);
    const int kept = _dup(_fileno(stdout));
    content_output = kept >= 0 ? _fdopen(kept, "wb") : nullptr;
    // From now on printf goes to standard error, and save_file writes the content through
    // content_output.
    if (content_output != nullptr) _dup2(_fileno(stderr), _fileno(stdout));
}

// Decides how save_file will write and fills the identity, without creating or changing a file.
// The path is kept as typed for messages, while target is what gets opened.
bool check_output(const char* path, OutputFile* output, std::string* error) {
    output->path = path;
    output->target = path;
    if (strcmp(path, "-") == 0) {
        output->kind = OutputKind::standard_output;
        output->identity.resolved = "-";
        return true;
    }
    std::string name = path;
    // NUL: and the like, as the command prompt writes them.
    if (name.size() > 1 && name.back() == ':' && is_device_name(name.substr(0, name.size() - 1))) name.pop_back();
    if (is_device_name(name)) {
        // Opened now, so that a device that cannot be written (CON without
        // a console, a device name in a missing folder) is refused before
        // any work rather than after it.
        HANDLE h = open_device(name);
        if (h == INVALID_HANDLE_VALUE) {
            *error = last_error_text();
            return false;
        }
        CloseHandle(h);
        output->target = name;
        output->kind = OutputKind::device;
        // Folder and extension are dropped, so that nul.txt and out\NUL, which reach one device,
        // get the same identity.
        output->identity.resolved = "\\\\.\\" + full_path(base_of(name).substr(0, base_of(name).find('.')));
        return true;
    }
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD why = GetLastError();
        const DWORD folder = GetFileAttributesA(folder_of(path).c_str());
        // A missing file is fine as long as its folder exists and is a folder. If that is what
        // fails, the message speaks of a missing path instead of a missing file.
        if (why != ERROR_FILE_NOT_FOUND || folder == INVALID_FILE_ATTRIBUTES ||
            (folder & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            *error = "its folder: " + error_text(why == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : why);
            return false;
        }
        output->kind = OutputKind::replaced;
        output->identity.resolved = full_path(path);
        return true;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        *error = "it is a folder";
        return false;
    }
    // MoveFileExA cannot replace a read-only file, so it is refused before the work.
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        *error = error_text(ERROR_ACCESS_DENIED);
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!file_information(path, &info)) {
        *error = last_error_text();
        return false;
    }
    output->identity = identity_of(info);
    // A rename over one of several hard links would leave the other names with the old content, so
    // such a file is rewritten in place.
    output->kind = info.nNumberOfLinks > 1 ? OutputKind::rewritten_in_place : OutputKind::replaced;
    return true;
}

// Gives an existing file its volume and index, and anything else the same kind of path key that
// check_output uses for a new file, so the two results can be compared.
FileIdentity identify_file(const char* path) {
    BY_HANDLE_FILE_INFORMATION info;
    if (file_information(path, &info)) return identity_of(info);
    FileIdentity id;
    id.resolved = full_path(path);
    return id;
}

bool save_file(const char* tool, const OutputFile& output, const std::function<bool(FILE*)>& write) {
    std::string error;
    bool ok = false;
    switch (output.kind) {
    case OutputKind::standard_output: {
        FILE* out = content_output != nullptr ? content_output : stdout;
        // Sends out earlier text before the content, and before the mode changes for what is still
        // buffered.
        fflush(stdout);
        // In text mode each byte 0x0a would gain a 0x0d before it, which would spoil a picture or
        // raw cells.
        _setmode(_fileno(out), _O_BINARY);
        ok = write(out) && fflush(out) == 0 && ferror(out) == 0;
        if (!ok) error = "writing it failed";
        break;
    }
    case OutputKind::replaced: ok = save_replacing(output, write, &error); break;
    case OutputKind::rewritten_in_place: ok = save_in_place(output, write, &error); break;
    case OutputKind::device: ok = save_to_device(output, write, &error); break;
    }
    if (!ok) fprintf(stderr, "%s: cannot write %s: %s\n", tool, terminal_text(output.path).c_str(), error.c_str());
    return ok;
}

void open_missing_standard_descriptors() {
    // A descriptor with no handle is tied to NUL, input for reading and the other two for writing.
    // If _open hands out a different number, it is copied to fd and the extra one closed.
    for (int fd = 0; fd <= 2; ++fd) {
        if (_get_osfhandle(fd) != -1) continue;
        const int opened = _open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
        if (opened >= 0 && opened != fd) {
            _dup2(opened, fd);
            _close(opened);
        }
    }
}
