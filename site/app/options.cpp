/*
 * Turns the command line and an optional configuration file into one site_options, and derives
 * typed, range-checked settings from it. The command line is read first and the file only fills in
 * names still absent, which is what gives the command line precedence. Values stay plain text
 * until a function such as server_settings_of or pool_settings_of asks for them, mostly through
 * whole_number, so a number out of range is noticed only by a command that uses it. Wrong input is
 * reported as std::invalid_argument throughout.
 */
#include "site/app/options.h"

#include <charconv>
#include <fstream>
#include <set>
#include <stdexcept>

namespace tarquel::site {

namespace {

// The names accepted both after "--" and in the file, for every command alike: which command uses
// an option is not checked here. A repeatable option must be listed here too, since both readers
// consult this set first.
const std::set<std::string> known = {"config",
                                     "listen",
                                     "database",
                                     "exchange-path",
                                     "notification-path",
                                     "certificate",
                                     "key",
                                     "smtp-host",
                                     "smtp-port",
                                     "smtp-sender",
                                     "smtp-user",
                                     "smtp-password",
                                     "retention-days",
                                     "body-limit",
                                     "reports-per-minute",
                                     "workers",
                                     "port-file",
                                     "status",
                                     "article-file",
                                     "fix-url",
                                     "action",
                                     "pool-size",
                                     "pool-wait-ms",
                                     "from",
                                     "to",
                                     "trusted-proxy",
                                     "max-connections",
                                     "connections-per-address",
                                     "symbols",
                                     "symbol-file-limit",
                                     "symbolizer",
                                     "symbolizer-ms",
                                     "language",
                                     "role"};
// Options that may be given more than once, each adding a value.
const std::set<std::string> repeatable = {"trusted-proxy"};

// Cuts blanks at both ends and keeps inner ones: in "  a b \r" the first kept character is at 2
// and the last at 4, so 3 characters remain, "a b". The "\r" is there because getline leaves it on
// lines that end in CR LF. Text of blanks only gives an empty string; without that test substr
// would throw.
std::string trimmed(const std::string& text) {
    const std::size_t start = text.find_first_not_of(" \t\r");
    if (start == std::string::npos)
        return {};
    return text.substr(start, text.find_last_not_of(" \t\r") - start + 1);
}

// Adds the file's settings to options that already hold those of the command line. It relies on
// being called after them, as try_emplace leaves an existing entry alone.
void read_file(const std::string& path, site_options& options) {
    std::set<std::string> seen;
    std::map<std::string, std::vector<std::string>> lists;
    std::ifstream file(path);
    if (!file)
        throw std::invalid_argument("cannot read the configuration file " + path);
    std::string line;
    for (int number = 1; std::getline(file, line); ++number) {
        // The cut is made at the first "#" wherever it stands, so a value cannot contain one.
        // Without a "#", find gives npos and the whole line is kept.
        line = trimmed(line.substr(0, line.find('#')));
        if (line.empty())
            continue;
        const std::size_t equals = line.find('=');
        const std::string name = trimmed(line.substr(0, equals));
        const std::string where = path + ":" + std::to_string(number) + ": ";
        // The missing "=" must be refused before the value is taken, because equals + 1 would wrap
        // round to 0 there. "config" is refused so that one file cannot name another.
        if (equals == std::string::npos || !known.contains(name) || name == "config")
            throw std::invalid_argument(where + "not a setting (name = value)");
        const std::string value = trimmed(line.substr(equals + 1));
        if (value.empty())
            throw std::invalid_argument(where + name + " has no value");
        if (repeatable.contains(name)) {
            lists[name].push_back(value);
            continue;
        }
        // Duplicates are tracked apart from options.values, where the name may already stand from
        // the command line; that is an override, not a second setting.
        if (!seen.insert(name).second)
            throw std::invalid_argument(where + name + " is set twice");
        options.values.try_emplace(name, value);
    }
    // Whole lists are merged at the end, so that a list from the command line displaces the file's
    // list instead of being mixed with it.
    for (auto& [name, values] : lists)
        options.repeated.try_emplace(name, std::move(values));
}

} // namespace

// Empty text counts as not given, and the fallback is returned without a range check. Otherwise
// the entire text must be the number: "80x" stops the conversion before the end and is refused, as
// are "+80", " 80" and a number too large for a long.
long whole_number(const site_options& options, const std::string& name, long fallback, long least,
                  long most) {
    const std::string text = options.get(name);
    if (text.empty())
        return fallback;
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < least || value > most)
        throw std::invalid_argument("--" + name + " must be a whole number from " +
                                    std::to_string(least) + " to " + std::to_string(most));
    return value;
}

std::string site_options::get(const std::string& name, const std::string& fallback) const {
    const auto found = values.find(name);
    return found == values.end() ? fallback : found->second;
}

std::vector<std::string> site_options::all(const std::string& name) const {
    const auto found = repeated.find(name);
    return found == repeated.end() ? std::vector<std::string>() : found->second;
}

// Goes over the words twice: first to learn whether help or the version is asked for anywhere,
// since that decides whether the second pass may complain, then to collect the command, arguments
// and values.
site_options read_options(int argc, char** argv) {
    site_options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        options.help = options.help || word == "--help" || word == "-h";
        options.version = options.version || word == "--version";
    }
    // Asked for the usage or the version, nothing else is wrong: only the command counts.
    const bool asking = options.help || options.version;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--help" || word == "-h" || word == "--version")
            continue;
        // The first word without "--" is the command and later ones its arguments, wherever they
        // stand among the options. A word with a single dash, other than -h, counts as such a word
        // too.
        if (!word.starts_with("--")) {
            if (options.command.empty())
                options.command = word;
            else
                options.arguments.push_back(word);
            continue;
        }
        const std::string name = word.substr(2);
        if (!known.contains(name) && !asking)
            throw std::invalid_argument("unknown option " + word);
        if (i + 1 >= argc && !asking)
            throw std::invalid_argument(word + " needs a value");
        // Reached only when help or the version is asked for; it keeps the lines below from
        // reading past the last word.
        if (i + 1 >= argc)
            continue;
        // The next word is the value whatever it looks like, even if it starts with "--". An
        // option that is not repeatable may be given again here, and the last value wins, while
        // the file refuses a second one.
        if (repeatable.contains(name))
            options.repeated[name].push_back(argv[++i]);
        else
            options.values[name] = argv[++i];
    }
    // Returning before the file is opened lets the usage be shown even when the configuration is
    // missing or wrong.
    if (asking)
        return options;
    if (const std::string config = options.get("config"); !config.empty())
        read_file(config, options);
    return options;
}

std::string database_address(const site_options& options, const std::string& name) {
    const std::string database = options.get(name);
    if (database.empty())
        throw std::invalid_argument("--" + name + " sqlite:PATH or postgresql://... is needed");
    return database;
}

// The default size follows "--workers", read with the same fallback and range as in
// server_settings_of; the two must stay in step. With "--workers 16" and no "--pool-size", the
// pool gets 16 connections.
pool_settings pool_settings_of(const site_options& options) {
    pool_settings pool;
    // As many connections as requests served at once, so that none waits for a connection.
    const long workers =
        whole_number(options, "workers", static_cast<long>(server_settings{}.workers), 1, 256);
    pool.size = static_cast<std::size_t>(whole_number(options, "pool-size", workers, 1, 1000));
    pool.wait = std::chrono::milliseconds(
        whole_number(options, "pool-wait-ms", static_cast<long>(pool.wait.count()), 1, 600000));
    return pool;
}

// Splits at the last colon, so "[::1]:8080" gives the host "[::1]", brackets included, and port
// 8080. An empty host is refused.
std::pair<std::string, int> listen_address(const site_options& options) {
    const std::string listen = options.get("listen", "127.0.0.1:8080");
    const std::size_t colon = listen.rfind(':');
    if (colon == std::string::npos || colon == 0)
        throw std::invalid_argument("--listen must be HOST:PORT");
    // A throwaway site_options lets whole_number check the port and name "--listen" in its error.
    site_options port;
    port.values["listen"] = listen.substr(colon + 1);
    return {listen.substr(0, colon), static_cast<int>(whole_number(port, "listen", -1, 0, 65535))};
}

// Each default comes from a fresh server_settings, passed as the fallback, so the defaults are
// kept in that type alone.
server_settings server_settings_of(const site_options& options) {
    server_settings settings;
    settings.exchange_path = options.get("exchange-path", settings.exchange_path);
    settings.notification_path = options.get("notification-path", settings.notification_path);
    // Checks the defaults as well as given paths. A lone "/" is too short, and "?", "%" and blanks
    // are outside the allowed characters.
    for (const std::string* path : {&settings.exchange_path, &settings.notification_path})
        if (!path->starts_with("/") || path->size() < 2 ||
            path->find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                    "0123456789/_-.") != std::string::npos)
            throw std::invalid_argument("a path must start with \"/\" and hold only letters, "
                                        "digits and / _ - .: " +
                                        *path);
    settings.body_limit = static_cast<std::size_t>(whole_number(
        options, "body-limit", static_cast<long>(settings.body_limit), 1024, 1L << 30));
    settings.reports_per_minute = static_cast<std::size_t>(whole_number(
        options, "reports-per-minute", static_cast<long>(settings.reports_per_minute), 1, 1000000));
    settings.workers = static_cast<std::size_t>(
        whole_number(options, "workers", static_cast<long>(settings.workers), 1, 256));
    for (const std::string& proxy : options.all("trusted-proxy"))
        settings.trusted_proxies.push_back(parse_address_range(proxy));
    settings.max_connections = static_cast<std::size_t>(whole_number(
        options, "max-connections", static_cast<long>(settings.max_connections), 1, 1000000));
    settings.connections_per_address = static_cast<std::size_t>(
        whole_number(options, "connections-per-address",
                     static_cast<long>(settings.connections_per_address), 1, 1000000));
    settings.certificate = options.get("certificate");
    settings.private_key = options.get("key");
    // Compares two truths: both empty or both given passes, exactly one given is refused.
    if (settings.certificate.empty() != settings.private_key.empty())
        throw std::invalid_argument("--certificate and --key go together");
    return settings;
}

} // namespace tarquel::site
