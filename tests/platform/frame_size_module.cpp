// A module built twice with frames of different sizes (VELTRA_FRAME_SIZE) and otherwise the
// same code, so that both copies put the same return address at the same offset: loaded one
// after the other at one address, a walk that kept the first copy's rule for that return
// address would read the second's frame wrongly. The frame is zeroed, so such a walk reads a
// null return address where the first copy had its own.
//
// veltra_frame_size_call(callback, argument) calls callback(argument) from that frame.
#define VELTRA_TEXT(x) #x
#define VELTRA_STRING(x) VELTRA_TEXT(x)

#if defined(__x86_64__)
asm(R"(
    .text
    .globl veltra_frame_size_call
    .type veltra_frame_size_call, @function
veltra_frame_size_call:
    .cfi_startproc
    subq $)" VELTRA_STRING(VELTRA_FRAME_SIZE) R"(, %rsp
    .cfi_adjust_cfa_offset )" VELTRA_STRING(VELTRA_FRAME_SIZE) R"(
    movq $()" VELTRA_STRING(VELTRA_FRAME_SIZE) R"( / 8), %rcx
    xorl %eax, %eax
1:  movq %rax, -8(%rsp,%rcx,8)
    decq %rcx
    jnz 1b
    movq %rdi, %rax
    movq %rsi, %rdi
    call *%rax
    addq $)" VELTRA_STRING(VELTRA_FRAME_SIZE) R"(, %rsp
    .cfi_adjust_cfa_offset -)" VELTRA_STRING(VELTRA_FRAME_SIZE) R"(
    ret
    .cfi_endproc
    .size veltra_frame_size_call, . - veltra_frame_size_call
)");
#elif defined(__i386__)
asm(R"(
    .text
    .globl veltra_frame_size_call
    .type veltra_frame_size_call, @function
veltra_frame_size_call:
    .cfi_startproc
    subl $)" VELTRA_STRING(VELTRA_FRAME_SIZE) R"(, %esp
    .cfi_adjust_cfa_offset )" VELTRA_STRING(VELTRA_FRAME_SIZE) R"(
    movl $()" VELTRA_STRING(VELTRA_FRAME_SIZE) R"( / 4), %ecx
    xorl %eax, %eax
1:  movl %eax, -4(%esp,%ecx,4)
    decl %ecx
    jnz 1b
    movl )" VELTRA_STRING(VELTRA_FRAME_SIZE) R"( + 4(%esp), %edx
    movl )" VELTRA_STRING(VELTRA_FRAME_SIZE) R"( + 8(%esp), %eax
    movl %eax, (%esp)
    call *%edx
    addl $)" VELTRA_STRING(VELTRA_FRAME_SIZE) R"(, %esp
    .cfi_adjust_cfa_offset -)" VELTRA_STRING(VELTRA_FRAME_SIZE) R"(
    ret
    .cfi_endproc
    .size veltra_frame_size_call, . - veltra_frame_size_call
)");
#endif
