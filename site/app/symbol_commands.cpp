/*
 * Finds where symbol files are kept, reads the symbolizer's settings, and runs the add, list and
 * remove actions on the store. The action and its word count are checked before the store is made,
 * so a mistyped command ends before any file is touched.
 */
#include "site/app/symbol_commands.h"

#include <cstdio>
#include <stdexcept>

namespace tarquel::site {

std::optional<symbol_store> symbol_store_of(const site_options& options) {
    std::string folder = options.get("symbols");
    const std::string database = options.get("database");
    // "sqlite:" has 7 characters, so "sqlite:/srv/site.db" gives the folder
    // "/srv/site.db.symbols".
    if (folder.empty() && database.starts_with("sqlite:"))
        folder = database.substr(7) + ".symbols";
    if (folder.empty())
        return std::nullopt;
    const long limit = whole_number(options, "symbol-file-limit",
                                    static_cast<long>(default_symbol_file_limit), 4096, 1L << 34);
    return symbol_store(folder, static_cast<std::uintmax_t>(limit));
}

symbolizer_settings symbolizer_settings_of(const site_options& options) {
    symbolizer_settings settings;
    settings.program = options.get("symbolizer", settings.program);
    settings.time_limit = std::chrono::milliseconds(whole_number(
        options, "symbolizer-ms", static_cast<long>(settings.time_limit.count()), 10, 600000));
    return settings;
}

int symbols(const site_options& options) {
    const std::vector<std::string>& words = options.arguments;
    const std::string action = words.empty() ? std::string() : words[0];
    if (action != "add" && action != "list" && action != "remove")
        throw std::invalid_argument("symbols takes add FILE..., list or remove KEY...");
    // Refuses when the two sides differ: "list x" (true, false) and a bare "add" (false, true)
    // fail, while "list" alone and "add a.exe" pass.
    if ((action == "list") != (words.size() == 1))
        throw std::invalid_argument(action == "list"
                                        ? "symbols list takes nothing more"
                                        : "symbols " + action + " needs what to " + action);
    std::optional<symbol_store> store = symbol_store_of(options);
    if (!store)
        throw std::invalid_argument("--symbols DIR is needed with a store other than sqlite:PATH");
    int status = 0;
    if (action == "list") {
        for (const stored_symbol_file& file : store->list())
            std::printf("%s %s %ju bytes\n", file.key.c_str(), file.file_name.c_str(), file.size);
        return 0;
    }
    // Starts at 1, past the action. The try is inside the loop so that one refused file or key
    // does not stop those after it; the status stays 1 once set, even if later ones succeed.
    // Exceptions other than symbol_error leave the loop and end the command.
    for (std::size_t i = 1; i < words.size(); ++i) {
        try {
            if (action == "add") {
                const stored_symbol_file file = store->add(words[i]);
                std::printf("%s added as %s (%ju bytes)\n", words[i].c_str(), file.key.c_str(),
                            file.size);
            } else if (store->remove(words[i])) {
                std::printf("%s removed\n", words[i].c_str());
            } else {
                std::fprintf(stderr, "tarquel-site: no symbol file is stored under %s\n",
                             words[i].c_str());
                status = 1;
            }
        } catch (const symbol_error& e) {
            std::fprintf(stderr, "tarquel-site: %s\n", e.what());
            status = 1;
        }
    }
    return status;
}

} // namespace tarquel::site
