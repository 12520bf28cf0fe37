// The system's facts on Windows; see tools/repeat/system_facts.h.

#include <windows.h>

#include <string>

#include "tools/repeat/system_facts.h"

// Asks the system directly where it can, and looks up at run time the ntdll exports that may be
// absent, so a missing one gives an "unknown" version or an empty emulation text. GetConsoleMode
// succeeds only on a console handle, so error output sent to a file or pipe counts as no terminal.
bool error_output_is_terminal() {
    DWORD mode;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

namespace {

// An export of ntdll, or null.
FARPROC ntdll_export(const char* name) {
    // ntdll is loaded in every Windows process already; this handle adds no reference, so there is
    // nothing to free.
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr ? GetProcAddress(ntdll, name) : nullptr;
}

}  // namespace

void system_version(std::string* name, std::string* version) {
    // RtlGetVersion tells the truth where GetVersionEx answers as the
    // program's manifest asks.
    typedef LONG(WINAPI * GetVersionCall)(OSVERSIONINFOW*);
    const FARPROC call = ntdll_export("RtlGetVersion");
    OSVERSIONINFOW info = {};
    // The call reads this size to learn which form of the structure it is given, so it must be set
    // first.
    info.dwOSVersionInfoSize = sizeof info;
    *name = "Windows";
    // A status of 0 means success.
    if (call == nullptr || reinterpret_cast<GetVersionCall>(reinterpret_cast<void*>(call))(&info) != 0) {
        *version = "unknown";
        return;
    }
    *version = std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion) + "." +
               std::to_string(info.dwBuildNumber);
}

std::string system_emulation() {
    // Wine's ntdll exports its version, and the system it runs on.
    typedef const char*(CDECL * WineVersionCall)();
    typedef void(CDECL * WineHostCall)(const char**, const char**);
    const FARPROC version = ntdll_export("wine_get_version");
    // No such export means no Wine, told by the empty text.
    if (version == nullptr) return std::string();
    std::string text = std::string("wine ") + reinterpret_cast<WineVersionCall>(reinterpret_cast<void*>(version))();
    const FARPROC host = ntdll_export("wine_get_host_version");
    if (host != nullptr) {
        const char* system = nullptr;
        const char* release = nullptr;
        reinterpret_cast<WineHostCall>(reinterpret_cast<void*>(host))(&system, &release);
        if (system != nullptr && release != nullptr) text += std::string(" on ") + system + " " + release;
    }
    return text;
}

long logical_processors() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return static_cast<long>(info.dwNumberOfProcessors);
}
