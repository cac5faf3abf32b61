#include "tests/support/symbol_host_chain.h"

namespace {
int* volatile nowhere = nullptr;
} // namespace

extern "C" {
volatile int symbol_chain_zero = 0;

__attribute__((noipa)) int symbol_chain_third() {
    *nowhere = 1; // frame 1
    return symbol_chain_zero;
}

__attribute__((noipa)) int symbol_chain_second() {
    return symbol_chain_third() + symbol_chain_zero; // frame 2
}
}
