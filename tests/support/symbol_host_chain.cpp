#include "tests/support/symbol_host_chain.h"

namespace {
int* volatile nowhere = nullptr;

// Called before the fault so that the faulting function is no leaf: a 32-bit leaf that needs no
// stack gets no frame pointer, and a walk by frame pointers would miss its caller.
SYMBOL_HOST_FRAME int* target() { return nowhere; }
} // namespace

extern "C" {
volatile int symbol_chain_zero = 0;

SYMBOL_HOST_FRAME int symbol_chain_third() {
    int* const place = target();
    *place = 1; // frame 1
    return symbol_chain_zero;
}

SYMBOL_HOST_FRAME int symbol_chain_second() {
    return symbol_chain_third() + symbol_chain_zero; // frame 2
}
}
