// tarquel-site: the producer's diagnosis site.
//
//   tarquel-site serve [--config FILE] [--listen HOST:PORT] --database sqlite:PATH [...]
//   tarquel-site add-user NAME --database sqlite:PATH        (the password on standard input)
//   tarquel-site diagnose SIGNATURE --database ... [--status S] [--article-file F] [--fix-url U]
//                         [--action A]
//   tarquel-site show --database sqlite:PATH
//   tarquel-site migrate --database postgresql://...
//   tarquel-site copy --from sqlite:PATH --to postgresql://...
//
// A database is sqlite:PATH or a PostgreSQL address (postgresql://...).
#include "site/app/commands.h"
#include "site/app/options.h"

#include <cstdio>
#include <stdexcept>

int main(int argc, char** argv) {
    using namespace tarquel::site;
    try {
        const site_options options = read_options(argc, argv);
        if (options.command == "serve")
            return serve(options);
        if (options.command == "add-user")
            return add_user(options);
        if (options.command == "diagnose")
            return diagnose(options);
        if (options.command == "show")
            return show(options);
        if (options.command == "migrate")
            return migrate(options);
        if (options.command == "copy")
            return copy(options);
        std::fprintf(stderr,
                     "usage: tarquel-site serve|add-user|diagnose|show|migrate|copy [options]\n");
        return 2;
    } catch (const std::invalid_argument& e) {
        std::fprintf(stderr, "tarquel-site: %s\n", e.what());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tarquel-site: %s\n", e.what());
        return 1;
    }
}
