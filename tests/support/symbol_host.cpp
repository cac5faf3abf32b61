// A host program built with DWARF debug information and a CodeView record (-g, --build-id),
// run stripped: it loads the library through COM and faults at the end of a chain of three
// functions in two source files, so that the report's stack can be named from its symbol file.
// The lines the site must name are marked "frame 1" to "frame 3".
#include "TarquelErrorLibrary_h.h"
#include "tests/support/symbol_host_chain.h"

#include <windows.h>
#include <objbase.h>

#include <cstdio>

extern "C" SYMBOL_HOST_FRAME int symbol_chain_first() {
    return symbol_chain_second() + symbol_chain_zero; // frame 3
}

int main() {
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IUnknown* error = nullptr;
    if (FAILED(::CoCreateInstance(CLSID_Error, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                  reinterpret_cast<void**>(&error)))) {
        std::printf("library not created\n");
        return 3;
    }
    error->Release();
    // Each build prints its own name, so that the two builds' code differs.
    std::printf("%s %d\n", SYMBOL_HOST_BUILD, symbol_chain_first());
    return 2;
}
