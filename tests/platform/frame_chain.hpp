// A call chain through three shared libraries of the tests, each built another way (without
// frame pointers, with them, with a variable-size frame), for comparing stack walks across
// modules. Each library exports one hop; a hop calls the next hop the chain names, or, at
// depth 0, the chain's bottom.
#ifndef VELTRA_TESTS_PLATFORM_FRAME_CHAIN_HPP
#define VELTRA_TESTS_PLATFORM_FRAME_CHAIN_HPP

struct frame_chain {
    using hop = void (*)(unsigned depth, frame_chain& chain);
    hop hops[3];  // depth d goes on through hops[d % 3]
    void (*bottom)(void* argument);
    void* argument;
};

extern "C" {
void veltra_frame_chain_a(unsigned depth, frame_chain& chain);
void veltra_frame_chain_b(unsigned depth, frame_chain& chain);
void veltra_frame_chain_c(unsigned depth, frame_chain& chain);
}

#endif  // VELTRA_TESTS_PLATFORM_FRAME_CHAIN_HPP
