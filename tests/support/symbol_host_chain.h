#pragma once
// The two functions of symbol_host's chain that lie in a source file of their own. No inlining,
// cloning or tail calls: each is a frame of its own.
extern "C" {
extern volatile int symbol_chain_zero;
__attribute__((noipa)) int symbol_chain_second();
__attribute__((noipa)) int symbol_chain_third();
}
