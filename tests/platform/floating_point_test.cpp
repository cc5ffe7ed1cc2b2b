// The floating-point control of both units, and its check of the masks it is given.
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <cstdint>

#include "platform/platform.hpp"
#include "sanitizers.hpp"
#if !defined(_WIN32)
#include "support/support.hpp"
#endif

namespace veltra::platform {
namespace {

// Reads the register itself, so that the tests need not rely on what controlfp_s reports.
std::uint16_t x87_control() {
    std::uint16_t control;
    __asm__ volatile("fnstcw %0" : "=m"(control));
    return control;
}

std::uint32_t mxcsr() {
    std::uint32_t value;
    __asm__ volatile("stmxcsr %0" : "=m"(value));
    return value;
}

class PlatformFloatingPoint : public ::testing::Test {
  protected:
    // A mask of 0 selects no bits, so this only reads the current setting for TearDown to put
    // back.
    void SetUp() override { controlfp_s(&initial_, 0, 0); }
    void TearDown() override { controlfp_s(nullptr, initial_, mcw_em); }

  private:
    std::uint32_t initial_ = 0;
};

TEST_F(PlatformFloatingPoint, WritesTheMasksOfBothUnits) {
    // x87 and MXCSR bits of each mask: IM DM ZM OM UM PM are bits 0-5, and 7-12 of MXCSR.
    const struct {
        std::uint32_t mask;
        unsigned hardware;
    } cases[] = {{em_invalid, 0x01},  {em_denormal, 0x02},  {em_zerodivide, 0x04},
                 {em_overflow, 0x08}, {em_underflow, 0x10}, {em_inexact, 0x20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mask);
        std::uint32_t current = 0;
        // Unmasks one exception and leaves the other five masked. For em_zerodivide the hardware
        // bit is 0x04, so both units must read 0x3F & ~0x04 = 0x3B.
        ASSERT_EQ(controlfp_s(&current, mcw_em & ~c.mask, mcw_em), 0);
        EXPECT_EQ(current, mcw_em & ~c.mask);
        EXPECT_EQ(x87_control() & 0x3F, 0x3F & ~c.hardware);
        // The shift brings MXCSR's bits 7-12 down to 0-5, where they compare with the x87 bits.
        EXPECT_EQ((mxcsr() >> 7) & 0x3F, 0x3F & ~c.hardware);
        // Masks everything again, so that the next row starts from the same state.
        ASSERT_EQ(controlfp_s(&current, mcw_em, mcw_em), 0);
        EXPECT_EQ(current, mcw_em);
    }
}

TEST_F(PlatformFloatingPoint, ClearfpReturnsAndClearsTheFlags) {
    // Drops flags left by earlier code, which could otherwise satisfy the check below.
    clearfp();
    // Volatile keeps the division at run time; folded by the compiler, it would raise no flag. One
    // third has no exact binary value, so the result is inexact.
    volatile double one = 1.0, three = 3.0;
    volatile double third = one / three;
    (void)third;
    EXPECT_NE(clearfp() & em_inexact, 0u);
    EXPECT_EQ(clearfp(), 0u);
}

TEST_F(PlatformFloatingPoint, AnInvalidMaskCallsTheHandlerAndChangesNothing) {
    // Static, because the handler is passed as a plain function pointer and its lambda can capture
    // nothing.
    static int calls = 0;
    const auto previous =
        set_invalid_parameter_handler([](const wchar_t* expression, const wchar_t*, const wchar_t*,
                                         unsigned line, std::uintptr_t reserved) {
            EXPECT_EQ(expression, nullptr);
            EXPECT_EQ(line, 0u);
            EXPECT_EQ(reserved, 0u);
            ++calls;
        });
    const std::uint16_t control = x87_control();
    std::uint32_t current = 0x12345;
    // Cleared first, so that EINVAL below can only come from this call.
    errno = 0;
    // The extra 0x300 makes the mask invalid although it also holds valid bits; the whole request
    // must be refused, not applied in part.
    EXPECT_EQ(controlfp_s(&current, 0, mcw_em | 0x300), EINVAL);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(x87_control(), control);
    set_invalid_parameter_handler(previous);
}

TEST(PlatformFloatingPointDeath, AnInvalidParameterWithoutAHandlerEndsTheProcess) {
    VELTRA_SKIP_UNDER_SANITIZERS("death by abort");
#if defined(_WIN32)
    // abort ends a process with exit code 3 there.
    EXPECT_EXIT(
        {
            set_invalid_parameter_handler(nullptr);
            controlfp_s(nullptr, 0, 0x40000000);
        },
        ::testing::ExitedWithCode(3), "");
#else
    // The statement runs in a child process, so clearing the handler and aborting do not affect
    // the other tests.
    EXPECT_EXIT(
        {
            test::disable_core_dumps();
            set_invalid_parameter_handler(nullptr);
            controlfp_s(nullptr, 0, 0x40000000);
        },
        ::testing::KilledBySignal(SIGABRT), "");
#endif
}

}  // namespace
}  // namespace veltra::platform
