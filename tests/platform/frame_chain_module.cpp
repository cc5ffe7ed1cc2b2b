// One hop of the frame chain (frame_chain.hpp), built once per library under the name
// VELTRA_FRAME_CHAIN_HOP; its compile options give each library its kind of frame.
#include <alloca.h>

#include "frame_chain.hpp"

extern "C" __attribute__((visibility("default"))) void VELTRA_FRAME_CHAIN_HOP(unsigned depth,
                                                                              frame_chain& chain) {
#ifdef VELTRA_FRAME_CHAIN_VARIABLE_FRAME
    // A frame whose size is known only at run time: its caller is found from the frame pointer.
    volatile char* scratch = static_cast<volatile char*>(alloca(16 + depth % 48));
    scratch[0] = static_cast<char>(depth);
#endif
    if (depth == 0)
        chain.bottom(chain.argument);
    else
        chain.hops[depth % 3](depth - 1, chain);
    asm volatile("" ::: "memory");  // no tail call: every hop keeps its frame
}
