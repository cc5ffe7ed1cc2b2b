// The frame that carries a region's exception handler, in each address model.
#include "platform/windows/region_frame.hpp"

namespace veltra::platform::detail {

#if defined(__x86_64__)

// The region's frame is a function of its own, since only a function's unwind data can name a
// handler: it keeps `frame` at 32 bytes above its stack pointer after the prologue (the
// establisher frame the system gives the handler), above the callee's home space. The nop keeps
// the return address out of the epilogue, where the system would not call the handler. The
// handler is called while the system searches (except) and while it unwinds the frame (unwind).
__asm__(R"(
    .text
    .p2align 4
    .def veltra_platform_region_call; .scl 3; .type 32; .endef
    .seh_proc veltra_platform_region_call
veltra_platform_region_call:
    subq $40, %rsp
    .seh_stackalloc 40
    .seh_endprologue
    movq %r8, 32(%rsp)
    movq %rcx, %rax
    movq %rdx, %rcx
    callq *%rax
    nop
    addq $40, %rsp
    ret
    .seh_handler veltra_platform_region_handler, @except, @unwind
    .seh_endproc
)");

extern "C" {
void region_call(void (*body)(void*), void* body_context,
                 guard_frame* frame) __asm__("veltra_platform_region_call");

[[gnu::used]] EXCEPTION_DISPOSITION region_handler(EXCEPTION_RECORD* system, void* establisher,
                                                   CONTEXT* context, void*) noexcept
    __asm__("veltra_platform_region_handler");
EXCEPTION_DISPOSITION region_handler(EXCEPTION_RECORD* system, void* establisher, CONTEXT* context,
                                     void*) noexcept {
    guard_frame* const frame =
        *reinterpret_cast<guard_frame**>(static_cast<char*>(establisher) + 32);
    return offer_to_region(*system, *context, *frame);
}
}

void run_in_region_frame(void (*body)(void*), void* body_context, guard_frame& frame) {
    region_call(body, body_context, &frame);
}

void restore_handler_list(const guard_frame&) noexcept {}

#else

namespace {

// The system's EXCEPTION_REGISTRATION_RECORD, and the region it stands for.
struct registration {
    registration* next;
    EXCEPTION_DISPOSITION(__cdecl* handler)(EXCEPTION_RECORD*, void*, CONTEXT*, void*);
    guard_frame* frame;
};

void* handler_list() noexcept {
    void* head;
    __asm__ volatile("movl %%fs:0, %0" : "=r"(head));
    return head;
}
void set_handler_list(void* head) noexcept {
    __asm__ volatile("movl %0, %%fs:0" : : "r"(head) : "memory");
}

EXCEPTION_DISPOSITION __cdecl region_handler(EXCEPTION_RECORD* system, void* establisher,
                                             CONTEXT* context, void*) {
    return offer_to_region(*system, *context, *static_cast<registration*>(establisher)->frame);
}

// Registers the region on the thread's handler list for as long as it lives. A C++ exception
// passes by its destructor (DWARF unwinding, not the system's); a handler further out that
// unwinds the frame takes the record off the list itself.
class registration_scope {
  public:
    explicit registration_scope(guard_frame& frame) noexcept
        : record_{static_cast<registration*>(handler_list()), &region_handler, &frame} {
        frame.handler_list = record_.next;
        set_handler_list(&record_);
    }
    ~registration_scope() { set_handler_list(record_.next); }
    registration_scope(const registration_scope&) = delete;
    registration_scope& operator=(const registration_scope&) = delete;

  private:
    registration record_;
};

}  // namespace

void run_in_region_frame(void (*body)(void*), void* body_context, guard_frame& frame) {
    registration_scope scope(frame);
    body(body_context);
}

void restore_handler_list(const guard_frame& frame) noexcept {
    set_handler_list(frame.handler_list);
}

#endif

}  // namespace veltra::platform::detail
