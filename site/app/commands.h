#pragma once
// The commands of tarquel-site; each returns the program's exit status and raises
// std::invalid_argument for wrong options (exit 2) and other exceptions for failures (exit 1).
#include "site/app/options.h"

namespace tarquel::site {

// Serves until SIGTERM or SIGINT, then answers the requests in flight and returns 0.
int serve(const site_options& options);
// Makes the account NAME with the password read from standard input (its first line).
int add_user(const site_options& options);
// token add USER | token revoke ID | token list: the read-only API's tokens.
int token(const site_options& options);
// Writes staff's diagnosis of a signature (the library's `Id`), as the console does.
int diagnose(const site_options& options);
// Makes or brings the schema to its last version (what serve does on start), and returns.
int migrate(const site_options& options);
// Copies the store of "--from" into the empty one of "--to" and checks every table's count.
int copy(const site_options& options);
// Prints the signatures and incidents stored.
int show(const site_options& options);

} // namespace tarquel::site
