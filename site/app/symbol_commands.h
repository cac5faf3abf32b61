#pragma once
// The symbol files of the site, from the command line: where they are kept and the symbols
// command. Wrong options raise std::invalid_argument (exit 2).
#include "site/app/options.h"
#include "site/symbols/symbol_store.h"
#include "site/symbols/symbolizer.h"

#include <optional>

namespace tarquel::site {

// The store of symbol files: "--symbols DIR", else the folder beside a SQLite store
// (PATH.symbols), nothing for a PostgreSQL store without "--symbols"; files up to
// "--symbol-file-limit" bytes.
std::optional<symbol_store> symbol_store_of(const site_options& options);

// "--symbolizer PROGRAM" and "--symbolizer-ms" (the time limit of one question).
symbolizer_settings symbolizer_settings_of(const site_options& options);

// symbols add FILE..., symbols list, symbols remove KEY...: 0 when every file or key was taken,
// 1 when one was refused (each refusal says why on standard error).
int symbols(const site_options& options);

} // namespace tarquel::site
