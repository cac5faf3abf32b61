#pragma once
// A reported stack with the functions and source lines of the frames whose module has its symbol
// file in the store. Looked up when a page shows the stack, so a symbol file added later applies
// to incidents stored before it.
#include "site/logic/reported_stack.h"
#include "site/symbols/symbol_store.h"
#include "site/symbols/symbolizer.h"

#include <string>
#include <vector>

namespace tarquel::site {

struct symbolized_frame {
    reported_frame frame;
    std::vector<source_place> places; // empty: module and offset only
};

struct module_symbols {
    reported_module module;
    std::string key; // empty when the module was reported without its identity
    bool stored = false;
};

class stack_symbols {
  public:
    stack_symbols(symbol_store store, symbolizer_settings settings);

    // Each frame of `stack` with its places, the first `most` of them. After a question the
    // symbolizer left unanswered the remaining frames are not asked about, so that one page
    // waits for one time limit at most. Never throws but for std::bad_alloc.
    std::vector<symbolized_frame> frames(const reported_stack& stack,
                                         std::size_t most = most_reported_frames);
    // Each reported module with its key and whether its symbol file is stored.
    std::vector<module_symbols> modules(const reported_stack& stack) const;
    // The files the frames are named by, for adding and removing them.
    symbol_store& store() noexcept { return store_; }

  private:
    symbol_store store_;
    symbolizer symbolizer_;
};

// The key of a reported module's symbol file: by its CodeView record where it has one, else by
// its name and time stamp; empty when it was reported without an identity.
std::string symbol_key_of(const reported_module& module);

} // namespace tarquel::site
