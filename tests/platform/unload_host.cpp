// A host that loads a module built on the platform layer, has it handle a fault in a region and
// unloads it, three times, throwing and catching a C++ exception and writing debug output after
// each unload; it prints how many rounds it finished. It does not link the layer, so that the
// layer goes with the module. Exceptions dispatched to what an unloaded module left behind would
// end it early (under Wine with the exit code 0, hence the count).
#include <windows.h>

#include <cstdio>

int main() {
    int rounds = 0;
    for (; rounds < 3; ++rounds) {
        const HMODULE module = LoadLibraryA(VELTRA_GUARDED_MODULE);
        if (module == nullptr || GetModuleHandleA(VELTRA_PLATFORM_MODULE) == nullptr)
            break;
        const auto fault = reinterpret_cast<int (*)()>(
            reinterpret_cast<void*>(GetProcAddress(module, "veltra_guarded_module_fault")));
        const bool handled = fault != nullptr && fault() == 1;
        if (!FreeLibrary(module) || !handled || GetModuleHandleA(VELTRA_PLATFORM_MODULE) != nullptr)
            break;
        try {
            throw rounds;
        } catch (int) {
        }
        OutputDebugStringA("veltra: debug output after the module unloaded\n");
    }
    std::printf("%d rounds", rounds);
    return 0;
}
