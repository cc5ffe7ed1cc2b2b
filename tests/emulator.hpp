// Whether the test program runs under a processor emulator: the x86 trees' programs do on a
// kernel built without the 32-bit system-call interface (scripts/setup registers one there).
// The emulator does not reproduce every processor trap, saved signal record or memory advice of
// a real processor and kernel, so the few tests that check those skip there with the reason.
#ifndef VELTRA_TESTS_EMULATOR_HPP
#define VELTRA_TESTS_EMULATOR_HPP

#include <cpuid.h>
#include <gtest/gtest.h>

#include <cstring>

namespace veltra::tests {

// The emulator announces itself in the processor's brand string ("QEMU TCG CPU ...").
inline bool running_under_emulator() {
    static const bool emulated = [] {
        unsigned words[12] = {};
        for (unsigned i = 0; i < 3; ++i) {
            if (__get_cpuid(0x80000002 + i, &words[i * 4], &words[i * 4 + 1], &words[i * 4 + 2],
                            &words[i * 4 + 3]) == 0)
                return false;
        }
        char brand[sizeof words + 1] = {};
        std::memcpy(brand, words, sizeof words);
        return std::strstr(brand, "QEMU TCG") != nullptr;
    }();
    return emulated;
}

}  // namespace veltra::tests

// Skips the current test under a processor emulator, stating why.
#define VELTRA_SKIP_UNDER_EMULATOR(reason)                                    \
    do {                                                                      \
        if (::veltra::tests::running_under_emulator())                        \
            GTEST_SKIP() << "not run under a processor emulator: " << reason; \
    } while (0)

#endif  // VELTRA_TESTS_EMULATOR_HPP
