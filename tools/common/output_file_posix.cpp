// Output files on POSIX systems; see tools/common/output_file.h.

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/vfs.h>
#endif
#include <unistd.h>

#include <string>

#include "tools/common/ending_signals.h"
#include "tools/common/output_file.h"
#include "tools/common/text_escape.h"

namespace {

std::string folder_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

FileIdentity identity_of(const struct stat& st) {
    FileIdentity id;
    id.exists = true;
    id.device = static_cast<unsigned long long>(st.st_dev);
    id.inode = static_cast<unsigned long long>(st.st_ino);
    return id;
}

// The full path of a file that does not exist yet, its folder's links followed.
std::string resolved_missing(const std::string& path) {
    char* folder = realpath(folder_of(path).c_str(), nullptr);
    if (folder == nullptr) return std::string();
    std::string full = folder;
    free(folder);
    return (full == "/" ? "" : full) + "/" + base_of(path);
}

// The name a chain of symlinks ends at, where that name does not exist
// (a dangling link, which a write creates).
bool end_of_links(const std::string& path, std::string* end) {
    std::string name = path;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st;
        if (lstat(name.c_str(), &st) != 0) {
            *end = name;
            return errno == ENOENT;
        }
        if (!S_ISLNK(st.st_mode)) return false;
        char link[PATH_MAX];
        const ssize_t n = readlink(name.c_str(), link, sizeof link - 1);
        if (n <= 0) return false;
        const std::string to(link, static_cast<size_t>(n));
        if (to[0] == '/') {
            name = to;
        } else {
            name = folder_of(name);
            name += "/";
            name += to;
        }
    }
    errno = ELOOP;
    return false;
}

bool folder_takes_files(const std::string& path) {
    return faccessat(AT_FDCWD, folder_of(path).c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

std::string temporary_at(const std::string& target, int attempt);

// Whether path is in /proc or /sys (any mount of them): the system's own
// view, whose entries take a write as a command, never a file's content.
bool in_system_view(const std::string& path) {
#ifdef __linux__
    constexpr long proc_magic = 0x9fa0, sysfs_magic = 0x62656572;
    struct statfs fs;
    if (statfs(path.c_str(), &fs) != 0) return false;
    return static_cast<long>(fs.f_type) == proc_magic || static_cast<long>(fs.f_type) == sysfs_magic;
#else
    (void)path;
    return false;
#endif
}

// Whether a file can be made beside path, tried rather than judged from
// the permission bits (root passes those in /proc and /sys): an unnamed
// file made and dropped, or where the file system has none, a named one
// made and removed at once. False with errno set when none can be made.
bool folder_makes_files(const std::string& path) {
    const int unnamed = open(folder_of(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (unnamed >= 0) {
        close(unnamed);
        return true;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = temporary_at(path, attempt);
        const sigset_t mask = block_ending_signals();
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        const int error = errno;
        if (fd >= 0) {
            close(fd);
            unlink(name.c_str());
        }
        sigprocmask(SIG_SETMASK, &mask, nullptr);
        if (fd >= 0) return true;
        errno = error;
        if (error != EEXIST) return false;
    }
    return false;
}

// The temporary being written, removed by a signal that ends the process.
// Set and cleared only with those signals blocked.
char pending_temporary[PATH_MAX + 1];
struct sigaction earlier_actions[ending_signal_count];

void remove_pending_temporary(int signal_number) {
    if (pending_temporary[0] != '\0') unlink(pending_temporary);
    // The signal's own action: it is delivered again on return.
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

// With the signals blocked: name becomes the temporary a signal removes.
void hold_temporary(const std::string& name) {
    snprintf(pending_temporary, sizeof pending_temporary, "%s", name.c_str());
    for (int i = 0; i < ending_signal_count; ++i) {
        struct sigaction action = {};
        sigaction(ending_signals[i], nullptr, &earlier_actions[i]);
        if (earlier_actions[i].sa_handler == SIG_IGN) continue;  // ignored stays ignored
        action.sa_handler = remove_pending_temporary;
        sigemptyset(&action.sa_mask);
        sigaction(ending_signals[i], &action, nullptr);
    }
}

void release_temporary() {
    pending_temporary[0] = '\0';
    for (int i = 0; i < ending_signal_count; ++i) sigaction(ending_signals[i], &earlier_actions[i], nullptr);
}

bool write_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Writes through file and closes it; the reason in *error on failure.
bool write_and_close(FILE* file, const std::function<bool(FILE*)>& write, std::string* error) {
    const bool written = write(file) && fflush(file) == 0 && ferror(file) == 0;
    const int write_error = errno;
    const bool closed = fclose(file) == 0;
    if (written && closed) return true;
    *error = strerror(written ? errno : write_error);
    return false;
}

// The name of the temporary for the file target at attempt.
std::string temporary_at(const std::string& target, int attempt) {
    const std::string folder = folder_of(target);
    long name_max = pathconf(folder.c_str(), _PC_NAME_MAX);
    if (name_max <= 0) name_max = NAME_MAX;
    return folder + "/" +
           temporary_name(base_of(target), static_cast<unsigned long>(getpid()), attempt,
                          static_cast<size_t>(name_max));
}

// A named temporary beside the file, which an ending signal removes; its
// descriptor, or -1 with the reason in *error.
int create_named_temporary(const OutputFile& output, mode_t mode, std::string* temporary, std::string* error) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        *temporary = temporary_at(output.target, attempt);
        const sigset_t mask = block_ending_signals();
        const int fd = open(temporary->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        const int open_error = errno;
        if (fd >= 0) hold_temporary(*temporary);
        sigprocmask(SIG_SETMASK, &mask, nullptr);
        if (fd >= 0) return fd;
        if (open_error != EEXIST) {
            *error = strerror(open_error);
            return -1;
        }
    }
    *error = strerror(EEXIST);
    return -1;
}

// With the ending signals blocked: the unnamed temporary open on fd gets a
// name beside the file, held as a named one is, only to be renamed over it.
bool name_temporary(const OutputFile& output, int fd, std::string* temporary, std::string* error) {
    char self[64];
    snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        *temporary = temporary_at(output.target, attempt);
        if (linkat(AT_FDCWD, self, AT_FDCWD, temporary->c_str(), AT_SYMLINK_FOLLOW) == 0) {
            hold_temporary(*temporary);
            return true;
        }
        if (errno != EEXIST) break;
    }
    *error = strerror(errno);
    temporary->clear();
    return false;
}

// Writes through fd, with the file's owner and permission bits; closes fd.
bool write_temporary(int fd, const struct stat* old, const std::function<bool(FILE*)>& write, std::string* error) {
    bool kept = true;
    if (old != nullptr) {
        // The owner first: changing it clears set-id bits.
        if (fchown(fd, old->st_uid, old->st_gid) != 0 && geteuid() == 0) kept = false;
        if (fchmod(fd, old->st_mode & 07777) != 0) kept = false;
    }
    if (!kept) *error = std::string("cannot keep its owner and permissions: ") + strerror(errno);
    FILE* file = fdopen(fd, "w");
    if (file == nullptr) {
        if (kept) *error = strerror(errno);
        close(fd);
        return false;
    }
    if (!kept) {
        fclose(file);
        return false;
    }
    return write_and_close(file, write, error);
}

// Where the system allows, the temporary is unnamed (O_TMPFILE) while it is
// written, so that even SIGKILL leaves nothing behind; it is named only to
// be renamed over the file.
bool save_replacing(const OutputFile& output, const std::function<bool(FILE*)>& write, std::string* error) {
    struct stat old;
    const bool existed = stat(output.target.c_str(), &old) == 0;
    // Private while it is written; the file's own bits come at the end.
    const mode_t mode = existed ? 0600 : 0666;
    std::string temporary;
    int fd = open(folder_of(output.target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    const int unnamed = fd >= 0 ? fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
    if (fd >= 0 && unnamed < 0) {
        close(fd);
        fd = -1;
    }
    if (fd < 0) fd = create_named_temporary(output, mode, &temporary, error);
    if (fd < 0) return false;
    bool ok = write_temporary(fd, existed ? &old : nullptr, write, error);
    const sigset_t mask = block_ending_signals();
    if (ok && unnamed >= 0) ok = name_temporary(output, unnamed, &temporary, error);
    if (ok && rename(temporary.c_str(), output.target.c_str()) != 0) {
        *error = strerror(errno);
        ok = false;
    }
    if (!temporary.empty()) {
        if (!ok) unlink(temporary.c_str());
        release_temporary();
    }
    if (unnamed >= 0) close(unnamed);
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    return ok;
}

// Room for size bytes, taken before a byte of the file changes: blocks for
// the whole new content (holes included), or, where the file system cannot
// reserve them, the part beyond the old end written as zeros first. On
// failure the file is as it was, its old size put back.
int reserve_size(int fd, off_t old_size, off_t size) {
    if (size == 0) return 0;
    int error = posix_fallocate(fd, 0, size);
    if (error == EINVAL || error == EOPNOTSUPP || error == EBADF || error == ENODEV) {
        // Only past the old end: the old content is never written.
        static const char zeros[65536] = {};
        error = 0;
        for (off_t at = old_size; at < size && error == 0;) {
            const off_t left = size - at;
            const size_t n = left < static_cast<off_t>(sizeof zeros) ? static_cast<size_t>(left) : sizeof zeros;
            const ssize_t written = pwrite(fd, zeros, n, at);
            if (written > 0) at += written;
            else if (written == 0) error = ENOSPC;
            else if (errno != EINTR) error = errno;
        }
    }
    if (error != 0) {
        struct stat st;
        if (fstat(fd, &st) == 0 && st.st_size != old_size) ftruncate(fd, old_size);
    }
    return error;
}

// Reserves the file's new room and overwrites it, with the ending signals
// blocked from the reservation to the last byte: a signal that comes
// before the overwrite starts takes the reservation back, so that the file
// is left as it was, and one that comes during it waits for its end, so
// that the file is whole. The signal then ends the tool as it would have.
bool rewrite(int fd, const char* content, size_t size, std::string* error) {
    struct stat st;
    if (fstat(fd, &st) != 0) {
        *error = strerror(errno);
        return false;
    }
    const sigset_t mask = block_ending_signals();
    const int reserved = reserve_size(fd, st.st_size, static_cast<off_t>(size));
    bool ok = reserved == 0;
    if (!ok) *error = std::string(strerror(reserved)) + "; the file was left as it was";
    if (ok && ending_signal_pending(mask)) {
        if (ftruncate(fd, st.st_size) == 0) *error = "interrupted; the file was left as it was";
        else *error = strerror(errno);
        ok = false;
    } else if (ok && (!write_all(fd, content, size) || ftruncate(fd, static_cast<off_t>(size)) != 0)) {
        *error = strerror(errno);
        ok = false;
    }
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    return ok;
}

// Into memory first, so that the file is opened only when its whole
// content is known; its room is then reserved, so that a full disk leaves
// it as it was, and only then is it overwritten and cut to its new size.
bool save_in_place(const OutputFile& output, const std::function<bool(FILE*)>& write, std::string* error) {
    char* content = nullptr;
    size_t size = 0;
    FILE* memory = open_memstream(&content, &size);
    if (memory == nullptr) {
        *error = strerror(errno);
        return false;
    }
    bool ok = write_and_close(memory, write, error);
    if (ok) {
        // Read as well where allowed: the C library's own reservation,
        // where the file system has none, reads before it writes.
        int fd = open(output.target.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd < 0 && errno == EACCES) fd = open(output.target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        ok = fd >= 0 && rewrite(fd, content, size, error);
        if (fd < 0) *error = strerror(errno);
        if (fd >= 0 && close(fd) != 0 && ok) {
            *error = strerror(errno);
            ok = false;
        }
    }
    free(content);
    return ok;
}

bool save_to_device(const OutputFile& output, const std::function<bool(FILE*)>& write, std::string* error) {
    // Never O_CREAT: a device gone since the check is not replaced by a file.
    const int fd = open(output.target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    FILE* file = fd >= 0 ? fdopen(fd, "w") : nullptr;
    if (file == nullptr) {
        *error = strerror(errno);
        if (fd >= 0) close(fd);
        return false;
    }
    return write_and_close(file, write, error);
}

// The standard output kept for an output's content.
FILE* content_output = nullptr;

}  // namespace

void keep_standard_output_for_content() {
    if (content_output != nullptr) return;
    fflush(stdout);
    const int kept = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    content_output = kept >= 0 ? fdopen(kept, "w") : nullptr;
    if (content_output != nullptr) dup2(STDERR_FILENO, STDOUT_FILENO);
}

bool check_output(const char* path, OutputFile* output, std::string* error) {
    output->path = path;
    output->target = path;
    struct stat st;
    if (strcmp(path, "-") == 0) {
        output->kind = OutputKind::standard_output;
        if (fstat(STDOUT_FILENO, &st) == 0) output->identity = identity_of(st);
        else output->identity.resolved = "-";
        return true;
    }
    if (stat(path, &st) != 0) {
        if (errno != ENOENT || !end_of_links(path, &output->target)) {
            *error = strerror(errno);
            return false;
        }
        // A new file: its folder must be there and take it.
        struct stat folder;
        const std::string folder_name = folder_of(output->target);
        if (stat(folder_name.c_str(), &folder) != 0) {
            *error = std::string("its folder: ") + strerror(errno);
            return false;
        }
        if (!S_ISDIR(folder.st_mode)) {
            *error = std::string("its folder: ") + strerror(ENOTDIR);
            return false;
        }
        if (in_system_view(folder_name)) {
            *error = "it is in /proc or /sys, which hold no files to write results to";
            return false;
        }
        if (!folder_takes_files(output->target) || !folder_makes_files(output->target)) {
            *error = strerror(errno);
            return false;
        }
        output->kind = OutputKind::replaced;
        output->identity.resolved = resolved_missing(output->target);
        return true;
    }
    if (S_ISDIR(st.st_mode)) {
        *error = strerror(EISDIR);
        return false;
    }
    // As a shell's redirection would refuse it.
    if (faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) != 0) {
        *error = strerror(errno);
        return false;
    }
    output->identity = identity_of(st);
    struct stat out;
    if (fstat(STDOUT_FILENO, &out) == 0 && out.st_dev == st.st_dev && out.st_ino == st.st_ino) {
        // /dev/stdout and the like: the same stream the tool prints on.
        output->kind = OutputKind::standard_output;
        return true;
    }
    if (!S_ISREG(st.st_mode)) {
        output->kind = OutputKind::device;
        return true;
    }
    if (in_system_view(path)) {
        *error = "it is in /proc or /sys, which hold no files to write results to";
        return false;
    }
    // Opened for writing, not changed: an append-only or immutable file is
    // refused here, which the bits do not tell root.
    const int probe = open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (probe < 0) {
        *error = strerror(errno);
        return false;
    }
    close(probe);
    char* real = realpath(path, nullptr);
    if (real != nullptr) {
        output->target = real;
        free(real);
    }
    const bool owned = geteuid() == 0 || st.st_uid == geteuid();
    const bool folder_takes = folder_takes_files(output->target) && folder_makes_files(output->target);
    output->kind = st.st_nlink > 1 || !owned || !folder_takes ? OutputKind::rewritten_in_place : OutputKind::replaced;
    return true;
}

FileIdentity identify_file(const char* path) {
    struct stat st;
    if (stat(path, &st) == 0) return identity_of(st);
    FileIdentity id;
    id.resolved = resolved_missing(path);
    return id;
}

bool save_file(const char* tool, const OutputFile& output, const std::function<bool(FILE*)>& write) {
    std::string error;
    bool ok = false;
    switch (output.kind) {
    case OutputKind::standard_output: {
        FILE* out = content_output != nullptr ? content_output : stdout;
        fflush(stdout);
        ok = write(out) && fflush(out) == 0 && ferror(out) == 0;
        if (!ok) error = strerror(errno);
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
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number: fd itself.
        const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}
