#include "prg_exec_monitor/faults.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

namespace veltra::test {
namespace {

// Keeps the compiler from knowing the values, so that every operation happens at run time.
volatile std::uintptr_t low_address = 0x10;
volatile std::uintptr_t null_address = 0;
volatile int one = 1;
volatile int zero = 0;
volatile double one_float = 1.0;
volatile double zero_float = 0.0;
volatile double three_float = 3.0;
volatile double huge_float = 1e308;
volatile double tiny_float = 1e-300;
volatile double denormal = 1e-310;

// A trapped x87 exception is delivered at the next floating-point instruction: using the
// stored result is that instruction.
int use(volatile double& result) {
    volatile double used = result + 1.0;
    return used == 0.0 ? 0 : 1;
}

}  // namespace

int write_address_0x10() {
    *reinterpret_cast<volatile int*>(low_address) = 1;
    return 1;
}

int read_address_0() {
    return *reinterpret_cast<volatile int*>(null_address) + 1;
}

int divide_integer_by_zero() {
    return one / zero + 1;
}

int divide_float_by_zero() {
    volatile double result = one_float / zero_float;
    return use(result);
}

int overflow_float() {
    volatile double result = huge_float * 10.0;
    return use(result);
}

int underflow_float() {
    volatile double result = tiny_float * tiny_float;
    return use(result);
}

int inexact_float() {
    volatile double result = one_float / three_float;
    return use(result);
}

int invalid_float() {
    volatile double result = zero_float / zero_float;
    return use(result);
}

int denormal_float() {
#if defined(__i386__)
    // Arithmetic is SSE2 in both builds, but the 32-bit signal record tells a denormal operand
    // from an underflow only for the x87 unit: the operand is loaded there.
    volatile double result;
    __asm__ volatile("fldl %1\n fadd %%st(0), %%st(0)\n fstpl %0" : "=m"(result) : "m"(denormal));
#else
    volatile double result = denormal * 2.0;
#endif
    return use(result);
}

int overflow_x87_stack() {
    // Nine pushes on an eight-register stack; fninit cleans up if nothing trapped.
    __asm__ volatile(
        "fld1\n fld1\n fld1\n fld1\n fld1\n fld1\n fld1\n fld1\n fld1\n fwait\n fninit" ::
            : "memory");
    return 1;
}

int illegal_instruction() {
    __asm__ volatile("ud2");
    return 1;
}

int privileged_instruction() {
    __asm__ volatile("hlt");
    return 1;
}

int breakpoint() {
    __asm__ volatile("int3");
    return 1;
}

// The flag-changing sequences step over the red zone below the stack pointer first.
int single_step() {
#if defined(__x86_64__)
    __asm__ volatile(
        "sub $128, %%rsp\n pushfq\n orq $0x100, (%%rsp)\n popfq\n nop\n"
        "add $128, %%rsp" ::
            : "memory", "cc");
#else
    __asm__ volatile("pushfl\n orl $0x100, (%%esp)\n popfl\n nop" ::: "memory", "cc");
#endif
    return 1;
}

int misaligned_load() {
    alignas(8) static volatile char bytes[16] = {};
    int loaded = 0;
#if defined(__x86_64__)
    __asm__ volatile(
        "sub $128, %%rsp\n pushfq\n orq $0x40000, (%%rsp)\n popfq\n movl (%1), %0\n"
        "pushfq\n andq $~0x40000, (%%rsp)\n popfq\n add $128, %%rsp"
        : "=r"(loaded)
        : "r"(bytes + 1)
        : "memory", "cc");
#else
    __asm__ volatile(
        "pushfl\n orl $0x40000, (%%esp)\n popfl\n movl (%1), %0\n"
        "pushfl\n andl $~0x40000, (%%esp)\n popfl"
        : "=r"(loaded)
        : "r"(bytes + 1)
        : "memory", "cc");
#endif
    return loaded + 1;
}

namespace {
volatile int never = -1;

int recurse(int depth) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (depth == never)
        return 0;
    return recurse(depth + 1) + frame[0];
}
}  // namespace

int overflow_stack() {
    return recurse(0);
}

int read_past_end_of_mapped_file() {
    std::FILE* file = std::tmpfile();
    const long page = sysconf(_SC_PAGESIZE);
    void* mapping =
        mmap(nullptr, static_cast<std::size_t>(page), PROT_READ, MAP_SHARED, fileno(file), 0);
    std::fclose(file);
    if (mapping == MAP_FAILED)
        return 1;
    // The monitor leaves by siglongjmp on the fault: the mapping stays (one page, in a test).
    return *static_cast<volatile char*>(mapping) + 1;
}

}  // namespace veltra::test
