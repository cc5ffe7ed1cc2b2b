// A stand-in for the system's debugger: started with a mode, the process id and the event
// handle, it checks that the id is its parent's and, in the mode "signal", signals the event:
// on Linux by writing a count to the inherited descriptor, on Windows with SetEvent on the
// inherited handle.
#if defined(_WIN32)
#include <windows.h>
// tlhelp32.h needs windows.h first.
#include <tlhelp32.h>
#else
#include <unistd.h>
#endif

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

#if defined(_WIN32)

long parent_id() {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    long parent = -1;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry))
        if (entry.th32ProcessID == GetCurrentProcessId())
            parent = static_cast<long>(entry.th32ParentProcessID);
    CloseHandle(snapshot);
    return parent;
}

bool signal(const char* event) {
    const auto value = static_cast<std::uintptr_t>(std::strtoull(event, nullptr, 10));
    return SetEvent(reinterpret_cast<HANDLE>(value)) != 0;
}

#else

long parent_id() {
    return getppid();
}

bool signal(const char* event) {
    const std::uint64_t count = 1;
    const int descriptor = static_cast<int>(std::strtol(event, nullptr, 10));
    return write(descriptor, &count, sizeof count) == sizeof count;
}

#endif

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 || std::strtol(argv[2], nullptr, 10) != parent_id())
        return 2;
    if (std::strcmp(argv[1], "signal") != 0)
        return 0;
    return signal(argv[3]) ? 0 : 3;
}
