#pragma once
// The two functions of symbol_host's chain that lie in a source file of their own. No inlining,
// cloning or tail calls: each is a frame of its own, with GCC (noipa) and with clang, which
// knows no noipa.
#if defined(__clang__)
#define SYMBOL_HOST_FRAME __attribute__((noinline, disable_tail_calls))
#else
#define SYMBOL_HOST_FRAME __attribute__((noipa))
#endif

extern "C" {
extern volatile int symbol_chain_zero;
SYMBOL_HOST_FRAME int symbol_chain_second();
SYMBOL_HOST_FRAME int symbol_chain_third();
}
