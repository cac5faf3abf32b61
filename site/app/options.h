#pragma once
// The command line and the configuration file of tarquel-site. The file holds the same settings
// as the options, one "name = value" a line ("#" starts a comment), each once but the repeatable
// ones; options given on the command line win over the file (a repeatable option given there
// replaces all of the file's lines of it).
#include "site/http/site_server.h"
#include "site/store/postgres_database.h"

#include <map>
#include <string>
#include <vector>

namespace tarquel::site {

struct site_options {
    std::string command;                // serve, add-user, diagnose, show, migrate, copy
    std::vector<std::string> arguments; // what follows the command that is no option
    std::map<std::string, std::string> values;
    std::map<std::string, std::vector<std::string>> repeated; // the repeatable options' values
    bool help = false;    // --help (or -h): the usage of the command, or of all
    bool version = false; // --version

    // The value of `name`, or `fallback` when it was not given.
    std::string get(const std::string& name, const std::string& fallback = "") const;
    // Every value of the repeatable option `name`, in the order given.
    std::vector<std::string> all(const std::string& name) const;
};

// Raises std::invalid_argument with a one-line reason for an unknown option, an option without
// its value, or a configuration file that cannot be read, has a line of another form or names a
// setting twice that is not repeatable. With --help or --version the rest is not looked at.
site_options read_options(int argc, char** argv);

// The address of "--database" (sqlite:PATH or postgresql://...). Raises std::invalid_argument
// when none is given.
std::string database_address(const site_options& options, const std::string& name = "database");

// The PostgreSQL pool's settings ("--pool-size", default the workers; "--pool-wait-ms").
pool_settings pool_settings_of(const site_options& options);

// "--listen HOST:PORT" split; raises std::invalid_argument.
std::pair<std::string, int> listen_address(const site_options& options);

// The option `name` as a whole number from `least` to `most`, `fallback` when not given; raises
// std::invalid_argument.
long whole_number(const site_options& options, const std::string& name, long fallback, long least,
                  long most);

// The server's settings from the options; raises std::invalid_argument for a value out of range.
server_settings server_settings_of(const site_options& options);

} // namespace tarquel::site
