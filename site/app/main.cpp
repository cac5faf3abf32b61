// tarquel-site: the producer's diagnosis site. `tarquel-site --help` lists the commands,
// `tarquel-site COMMAND --help` one command's options.
//
// A database is sqlite:PATH or a PostgreSQL address (postgresql://...).
#include "site/app/commands.h"
#include "site/app/options.h"
#include "site/app/symbol_commands.h"

#include <cstdio>
#include <stdexcept>

namespace {

using namespace tarquel::site;

// One row of the table that main searches. The name is compared whole with the command word, so
// "show" doesn't match "shows", and the number that run returns becomes the program's exit status
// without further mapping. A new command needs only a row here to be both runnable and listed in
// the usage.
struct command {
    const char* name;
    int (*run)(const site_options&);
    const char* usage; // the arguments and options, then what it does
};

// One table for running a command and for its usage.
const command commands[] = {
    {"serve", serve,
     "[--config FILE] --database DB [--listen HOST:PORT] [--port-file FILE]\n"
     "        [--certificate FILE --key FILE] [--exchange-path PATH] [--notification-path PATH]\n"
     "        [--smtp-host HOST] [--smtp-port N] [--smtp-sender ADDRESS]\n"
     "        [--smtp-user NAME --smtp-password PASSWORD] [--retention-days N]\n"
     "        [--body-limit BYTES] [--reports-per-minute N] [--workers N] [--pool-size N]\n"
     "        [--pool-wait-ms MS] [--symbols DIR] [--symbolizer PROGRAM] [--symbolizer-ms MS]\n"
     "    Serves the exchange, the notification address and the console until SIGTERM or\n"
     "    SIGINT."},
    {"add-user", add_user,
     "NAME --database DB [--role staff|administrator]\n"
     "    Makes a console account; its password (at least 8 characters) is the first line of\n"
     "    standard input. Administrators manage the accounts and symbol files in the console;\n"
     "    the first account of a site (while no administrator is enabled) is always one."},
    {"token", token,
     "add USER | revoke NUMBER | list --database DB\n"
     "    Makes a token of the read-only API for a console user (shown once, kept as its hash),\n"
     "    revokes one, or lists them with their last use."},
    {"diagnose", diagnose,
     "SIGNATURE --database DB [--status new|investigating|resolved|fixed]\n"
     "        [--fix-url http(s)://...] [--action Retry|Restart] [--article-file FILE\n"
     "        [--language TAG]]\n"
     "    Writes staff's diagnosis of the signature (the library's Id), checked as the\n"
     "    console checks it, the article in language TAG (by default the signature's default\n"
     "    language); resolved or fixed queues the notification mails."},
    {"show", show,
     "[SIGNATURE] --database DB\n"
     "    Prints every signature with its newest incidents, or one signature with all of its\n"
     "    incidents."},
    {"migrate", migrate,
     "--database DB\n"
     "    Makes the schema or brings it to this version's, and returns."},
    {"symbols", symbols,
     "add FILE... | list | remove KEY... [--database sqlite:PATH | --symbols DIR]\n"
     "        [--symbol-file-limit BYTES]\n"
     "    Keeps the symbol files of builds (PE files linked with -g, before stripping) by the\n"
     "    identity of their module, so that the console names the frames of their faults; lists\n"
     "    them by key; removes them. The folder is DIR, else PATH.symbols beside the store."},
    {"copy", copy,
     "--from DB --to DB\n"
     "    Copies every table but the rate counts from an existing store into an empty one and\n"
     "    checks each table's count."},
};

// The usage text goes in as an argument of the format, not as the format itself, so a percent sign
// in it would print as it stands. It begins on the line of the command's name, which is why each
// text starts with arguments and indents its later lines itself.
void print_usage(const command& c) { std::printf("usage: tarquel-site %s %s\n", c.name, c.usage); }

} // namespace

// Reads the options once, then settles what was asked in a fixed order: the version, a known
// command (its usage or its run), the usage of all commands, and last the error for a missing or
// unknown command. Everything happens inside the try, so that an exception from reading options
// and one from a running command are turned into an exit status in the same way.
int main(int argc, char** argv) {
    try {
        const site_options options = read_options(argc, argv);
        if (options.version) {
            std::printf("tarquel-site %s\n", TARQUEL_SITE_VERSION);
            return 0;
        }
        for (const command& c : commands) {
            if (options.command != c.name)
                continue;
            // Must come before the run: when help is asked for, read_options skips its checks and
            // the configuration file, so the options are not fit to run a command with.
            if (options.help) {
                print_usage(c);
                return 0;
            }
            return c.run(options);
        }
        // Only without a command word. An unknown one, as in "tarquel-site nosuch --help", falls
        // through to the error below and exits with 2.
        if (options.help && options.command.empty()) {
            std::printf("tarquel-site, the producer's diagnosis site. DB is sqlite:PATH or "
                        "postgresql://...\n\n");
            for (const command& c : commands)
                print_usage(c);
            return 0;
        }
        // The joined string is a temporary that lives until the end of this whole statement, so
        // the pointer from c_str() stays valid while fprintf reads it.
        std::fprintf(stderr, "tarquel-site: %s; tarquel-site --help lists the commands\n",
                     options.command.empty() ? "no command given"
                                             : ("no command " + options.command).c_str());
        // This handler has to stand before the one for std::exception, which is a base of
        // std::invalid_argument: the first match wins, and wrong options would otherwise exit with
        // 1.
        return 2;
    } catch (const std::invalid_argument& e) {
        std::fprintf(stderr, "tarquel-site: %s\n", e.what());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tarquel-site: %s\n", e.what());
        return 1;
    }
}
