#include "site/app/commands.h"

#include "site/app/symbol_commands.h"
#include "site/console/console.h"
#include "site/console/passwords.h"
#include "site/http/line_log.h"
#include "site/http/site_server.h"
#include "site/logic/account_rules.h"
#include "site/mail/notification_mail.h"
#include "site/logic/utc_time.h"
#include "site/store/open_database.h"
#include "site/store/stored_rate_limit.h"

#include <charconv>
#include <csignal>
#include <curl/curl.h>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace tarquel::site {

namespace {

store open_store(const site_options& options, const std::string& name = "database",
                 store_use use = store_use::work) {
    const std::string address = database_address(options, name);
    try {
        return store(open_database(address, pool_settings_of(options), use), use);
    } catch (const std::invalid_argument& e) {
        throw std::invalid_argument("--" + name + " " + address + ": " + e.what());
    } catch (const database_error& e) {
        throw database_error("--" + name + " " + address + ": " + e.what());
    }
}

// Incidents listed under each signature when show lists them all.
constexpr std::int64_t incidents_per_signature = 100;

void print_signature(store& db, const signature_summary& s, std::int64_t most_incidents) {
    std::printf("signature %s: %lld incidents, first %s, last %s, status %s%s%s\n",
                s.signature.c_str(), static_cast<long long>(s.incidents),
                readable_utc(s.first_seen).c_str(), readable_utc(s.last_seen).c_str(),
                s.answer.status.c_str(), s.answer.fix_url.empty() ? "" : ", fix ",
                s.answer.fix_url.c_str());
    const auto incidents =
        db.lists().incidents_of(s.id, most_incidents == every_row ? every_row : most_incidents + 1);
    for (std::size_t n = 0; n < incidents.size(); ++n) {
        if (static_cast<std::int64_t>(n) == most_incidents) {
            std::printf("  (older incidents not shown: tarquel-site show %s lists them all)\n",
                        s.signature.c_str());
            break;
        }
        const stored_incident& i = incidents[n];
        std::printf("  incident %lld at %s from %s%s: %s (user %s <%s>, %zu bytes of report)\n",
                    static_cast<long long>(i.number), readable_utc(i.received_at).c_str(),
                    i.address.c_str(), i.report.is_refresh ? ", a refresh" : "",
                    i.report.description.c_str(), i.report.user_full_name.c_str(),
                    i.report.user_email.c_str(), i.report.report.size());
    }
}

// What opening the store did to its schema: "2 -> 4", "made at version 4" or "at version 4".
std::string migration_text(const schema_migration& m) {
    if (m.from == m.to)
        return "the schema is at version " + std::to_string(m.to) + ", nothing to migrate";
    if (m.from == 0)
        return "the schema is made at version " + std::to_string(m.to);
    return "the schema is migrated " + std::to_string(m.from) + " -> " + std::to_string(m.to);
}

// Deletes the incidents older than the retention, when one is set.
void apply_retention(store& db, long days, line_log& log) {
    if (days <= 0)
        return;
    const std::string cutoff = utc_text(clock::now() - std::chrono::hours(24) * days);
    try {
        const std::int64_t deleted =
            db.incidents().delete_incidents_before(cutoff, utc_text(clock::now())).incidents;
        if (deleted)
            log.write("time=" + utc_text(clock::now()) +
                      " retention_deleted=" + std::to_string(deleted));
    } catch (const database_error& e) {
        log.write(std::string("time=") + utc_text(clock::now()) + " retention_failed=\"" +
                  e.what() + "\"");
    }
}

// Merges what the minute's posts added to the search's index into what it held. A step of
// SQLite's holds the writer for about 5 ms (up to 15) and 600 of them merge what about 120,000
// reports added: at most a few seconds a minute of the writer's time go to it, and the posts of a
// busier minute are merged as their commits merge them.
void tidy_search_index(store& db, line_log& log) {
    constexpr std::int64_t steps_a_minute = 600;
    try {
        db.incidents().tidy_search_index(steps_a_minute);
    } catch (const database_error& e) {
        log.write(std::string("time=") + utc_text(clock::now()) + " search_index_failed=\"" +
                  e.what() + "\"");
    }
}

// Lets the process hold as many descriptors as its hard limit allows: each connection is one, and
// the soft limit of a service is often 1,024.
void allow_connections(std::size_t connections) {
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur >= connections + 64)
        return;
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, connections + 64);
    ::setrlimit(RLIMIT_NOFILE, &files);
}

} // namespace

int serve(const site_options& options) {
    // The signals are taken by one thread of our own; every thread made after this inherits the
    // mask, so none of them is interrupted.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    const auto [host, port] = listen_address(options);
    server_settings settings = server_settings_of(options);
    const long retention_days = whole_number(options, "retention-days", 0, 0, 100000);
    smtp_settings smtp;
    smtp.host = options.get("smtp-host");
    smtp.port = static_cast<int>(whole_number(options, "smtp-port", 25, 1, 65535));
    smtp.sender = options.get("smtp-sender", "tarquel-site@localhost");
    smtp.user = options.get("smtp-user");
    smtp.password = options.get("smtp-password");
    if (smtp.user.empty() != smtp.password.empty())
        throw std::invalid_argument("--smtp-user and --smtp-password go together");
    // Before any thread: curl's global start is not safe beside others.
    curl_global_init(CURL_GLOBAL_DEFAULT);

    allow_connections(settings.max_connections);
    // Standard output may be a pipe nobody reads: requests never wait for their lines.
    line_log log(STDOUT_FILENO);
    store db = open_store(options);
    log.write("time=" + utc_text(clock::now()) + " schema=\"" + migration_text(db.migration()) +
              "\"");
    mail_queue mail(db, smtp);
    console_settings console_options;
    console_options.secure_cookies = !settings.certificate.empty();
    console_options.upload_limit = settings.body_limit;
    if (db.shared()) {
        // Instances behind one address: a client's count holds whichever of them it meets.
        // Reports are counted in batches of a second: a limit per minute does not need every
        // post to write, and a proxy's address would make one row that every post waits for.
        settings.report_limit =
            std::make_shared<stored_rate_limit>(db, "reports", settings.reports_per_minute,
                                                std::chrono::seconds(60), std::chrono::seconds(1));
    }
    std::optional<stack_symbols> symbols;
    if (auto symbol_files = symbol_store_of(options))
        console_options.symbols =
            &symbols.emplace(std::move(*symbol_files), symbolizer_settings_of(options));
    console pages(db, console_options, [&mail] { mail.wake(); });
    site_server server(db, &pages, settings, [&log](const std::string& line) { log.write(line); });
    const int bound = server.bind(host, port);
    if (const std::string port_file = options.get("port-file"); !port_file.empty()) {
        const std::string written = port_file + ".tmp";
        std::ofstream(written) << bound << "\n";
        std::rename(written.c_str(), port_file.c_str());
    }
    log.write("time=" + utc_text(clock::now()) + " listening=" + host + ":" +
              std::to_string(bound));

    std::thread waiter([&] {
        const timespec minute{60, 0};
        do {
            apply_retention(db, retention_days, log);
            tidy_search_index(db, log);
        } while (sigtimedwait(&stop_signals, nullptr, &minute) < 0);
        server.stop();
    });
    server.run();
    // run() returns only after stop (or when listening failed); either way the waiter must end.
    pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
    log.write("time=" + utc_text(clock::now()) +
              " stopped log_lines_dropped=" + std::to_string(log.dropped()));
    return 0; // the mail queue ends its attempt under way as it goes
}

int add_user(const site_options& options) {
    if (options.arguments.size() != 1)
        throw std::invalid_argument("add-user takes one NAME");
    const std::string& name = options.arguments[0];
    if (const std::string refusal = account_name_refusal(name); !refusal.empty())
        throw std::invalid_argument(refusal);
    const std::string role = options.get("role", "staff");
    if (role != "staff" && role != "administrator")
        throw std::invalid_argument("--role is staff or administrator");
    std::string password;
    std::getline(std::cin, password);
    if (!password.empty() && password.back() == '\r')
        password.pop_back();
    if (const std::string refusal = password_refusal(password); !refusal.empty())
        throw std::invalid_argument("the password (standard input): " + refusal);
    store db = open_store(options);
    if (!db.accounts().add(name, hash_password(password), utc_text(clock::now()),
                           role == "administrator"))
        throw std::invalid_argument("there is already a user " + name);
    const auto made = db.accounts().named(name);
    std::printf("user %s added%s\n", name.c_str(),
                made && made->administrator ? " as an administrator" : "");
    return 0;
}

int token(const site_options& options) {
    const auto& words = options.arguments;
    const std::string action = words.empty() ? "" : words[0];
    store db = open_store(options);
    const std::string now = utc_text(clock::now());
    if (action == "add" && words.size() == 2) {
        // Shown this once: only its hash is kept.
        const std::string secret = random_token(32);
        const std::int64_t id = db.accounts().add_api_token(words[1], token_hash(secret), now);
        std::printf("token %lld for %s: %s\n", static_cast<long long>(id), words[1].c_str(),
                    secret.c_str());
        return 0;
    }
    if (action == "revoke" && words.size() == 2) {
        std::int64_t id = 0;
        const std::string& text = words[1];
        const auto read = std::from_chars(text.data(), text.data() + text.size(), id);
        if (read.ec != std::errc() || read.ptr != text.data() + text.size())
            throw std::invalid_argument("token revoke takes a token's number");
        if (!db.accounts().revoke_api_token(id, now))
            throw std::invalid_argument("no token " + text + " is in use");
        std::printf("token %lld revoked\n", static_cast<long long>(id));
        return 0;
    }
    if (action == "list" && words.size() == 1) {
        for (const api_token& t : db.accounts().api_tokens())
            std::printf("token %lld of %s, made %s, last used %s%s\n", static_cast<long long>(t.id),
                        t.user_name.c_str(), readable_utc(t.created_at).c_str(),
                        t.last_used_at.empty() ? "never" : readable_utc(t.last_used_at).c_str(),
                        t.revoked_at.empty() ? ""
                                             : (", revoked " + readable_utc(t.revoked_at)).c_str());
        return 0;
    }
    throw std::invalid_argument("token add USER, token revoke NUMBER or token list");
}

int diagnose(const site_options& options) {
    if (options.arguments.size() != 1)
        throw std::invalid_argument("diagnose takes one SIGNATURE (the error's Id)");
    store db = open_store(options);
    const auto s = db.signatures().signature_named(options.arguments[0]);
    if (!s)
        throw std::invalid_argument("no signature " + options.arguments[0] + " is stored");
    diagnosis answer = s->answer;
    answer.status = options.get("status", answer.status);
    std::vector<article> written;
    if (const std::string file = options.get("article-file"); !file.empty()) {
        std::ifstream in(file, std::ios::binary);
        if (!in)
            throw std::invalid_argument("cannot read " + file);
        article& a = written.emplace_back();
        a.language = options.get("language", answer.default_language);
        // One byte more than an article may have, so that a longer one is refused as such.
        a.page.resize(longest_article + 1);
        in.read(a.page.data(), static_cast<std::streamsize>(a.page.size()));
        a.page.resize(static_cast<std::size_t>(in.gcount()));
        if (in.bad())
            throw std::invalid_argument("cannot read " + file);
    } else if (!options.get("language").empty()) {
        throw std::invalid_argument("--language names the language of --article-file");
    }
    answer.fix_url = options.get("fix-url", answer.fix_url);
    answer.action = options.get("action", answer.action);
    answer.diagnosed_by = "command line";
    // Checked as the console's are; a refusal is std::invalid_argument, nothing saved.
    const std::int64_t queued = db.diagnoses().save(s->id, answer, utc_text(clock::now()), written);
    std::printf("diagnosis of %s saved: %s", s->signature.c_str(), answer.status.c_str());
    if (queued)
        std::printf(", %lld notification mails queued", static_cast<long long>(queued));
    std::printf("\n");
    return 0;
}

int migrate(const site_options& options) {
    store db = open_store(options); // brings the schema to its last version, under the lock
    std::printf("%s\n", migration_text(db.migration()).c_str());
    return 0;
}

int copy(const site_options& options) {
    // The source is only read: a file that is not there is not made, one without the site's
    // schema is refused.
    store from = open_store(options, "from", store_use::read_only);
    store to = open_store(options, "to");
    for (const auto& [table, rows] : to.copy_from(from))
        std::printf("%s: %lld copied, the same in both\n", table.c_str(),
                    static_cast<long long>(rows));
    return 0;
}

int show(const site_options& options) {
    if (options.arguments.size() > 1)
        throw std::invalid_argument("show takes at most one SIGNATURE (the error's Id)");
    store db = open_store(options);
    if (options.arguments.size() == 1) {
        const auto s = db.signatures().signature_named(options.arguments[0]);
        if (!s)
            throw std::invalid_argument("no signature " + options.arguments[0] + " is stored");
        print_signature(db, *s, every_row);
        return 0;
    }
    for (const signature_summary& s : db.lists().signatures("", "", "", every_row))
        print_signature(db, s, incidents_per_signature);
    return 0;
}

} // namespace tarquel::site
