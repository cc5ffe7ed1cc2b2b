// A stand-in for the system's debugger: started with a mode, the process id and the event
// handle, it checks that the id is its parent's and, in the mode "signal", signals the event
// by writing a count to the inherited descriptor.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc != 4 || std::strtol(argv[2], nullptr, 10) != getppid())
        return 2;
    if (std::strcmp(argv[1], "signal") != 0)
        return 0;
    const std::uint64_t count = 1;
    const int event = static_cast<int>(std::strtol(argv[3], nullptr, 10));
    return write(event, &count, sizeof count) == sizeof count ? 0 : 3;
}
