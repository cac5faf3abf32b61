// tarquel-console-data: fills a site's store with incidents for the console's benchmark, as a
// support team's site holds them after a year: about 500 signatures (150 errors over up to six
// versions each, a few of them most of the incidents), 20,000 users (most with an e-mail
// address, the others known by their login), a dozen Windows builds, notes on a third of them
// and a report of about 1 KB, received over the last 365 days.
//
//   tarquel-console-data DATABASE INCIDENTS    adds incidents until the store holds INCIDENTS
//
// The schema is the site's own (made and migrated by its store); each signature is made by
// recording its first incident through the store, and the others are added a few hundred rows
// a statement, so that the schema's triggers and indexes keep them as they keep a posted report,
// and each statement's rows go into the search's index as a batch of posts does. The signatures'
// counts are set from the incidents at the end.
#include "site/store/open_database.h"
#include "site/store/store.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace tarquel::site {
namespace {

constexpr int errors = 150;
constexpr int users = 20000;
// The incidents of the store's smallest size, of which one customer's are searched for.
constexpr std::int64_t first_incidents = 10000;
constexpr int rows_per_statement = 200;
constexpr int days = 365;

const char* const versions[] = {"1.8", "1.9", "1.10", "2.0", "2.1", "2.2"};
const char* const projects[] = {"Orders", "Billing", "Stock"};
const char* const modules[] = {"modPrint", "modImport", "frmMain", "clsInvoice", "modSync"};
const char* const routines[] = {"PrintAll", "LoadFile",   "SaveRecord",   "Recalculate",
                                "SendMail", "OpenReport", "ReadSettings", "PostLedger"};
const std::pair<int, const char*> error_texts[] = {
    {9, "Subscript out of range"},
    {13, "Type mismatch"},
    {91, "Object variable or With block variable not set"},
    {5, "Invalid procedure call or argument"},
    {53, "File not found"},
    {11, "Division by zero"},
    {3021, "Either BOF or EOF is True, or the current record has been deleted"},
    {-2147467259, "[Microsoft][ODBC Driver Manager] Data source name not found"}};
const char* const platforms[][3] = {{"Windows 10", "10.0", "19045"},
                                    {"Windows 10", "10.0", "19044"},
                                    {"Windows 10", "10.0", "19043"},
                                    {"Windows 11", "10.0", "22631"},
                                    {"Windows 11", "10.0", "22621"},
                                    {"Windows 11", "10.0", "26100"},
                                    {"Windows 7", "6.1", "7601"},
                                    {"Windows 8.1", "6.3", "9600"},
                                    {"Windows Server 2019", "10.0", "17763"},
                                    {"Windows Server 2022", "10.0", "20348"},
                                    {"Windows Server 2016", "10.0", "14393"},
                                    {"Windows XP", "5.1", "2600"}};
const char* const notes[] = {"It happened when I printed the monthly invoices.",
                             "Again after the update, the second time today.",
                             "I only clicked Save; the customer list was open in another window.",
                             "The import file came from the new supplier, in their own format.",
                             "Our network drive was slow this morning."};

std::string utc(std::chrono::system_clock::time_point t) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

struct error_kind {
    error_signature parts;
    std::string description;
    int first_version;
    int version_count;
};

std::vector<error_kind> error_kinds() {
    std::vector<error_kind> kinds;
    std::mt19937 random(7);
    for (int e = 0; e < errors; ++e) {
        const auto& [number, text] = error_texts[e % std::size(error_texts)];
        error_kind kind{{projects[e % 3], "", modules[e % 5], routines[(e / 5) % 8],
                         static_cast<std::int32_t>(100 + 10 * e), number},
                        text,
                        static_cast<int>(random() % 4),
                        0};
        kind.version_count =
            1 + static_cast<int>(random() % (std::size(versions) - kind.first_version));
        kinds.push_back(kind);
    }
    return kinds;
}

incident_report report_of(const error_kind& kind, int version, std::mt19937_64& random) {
    incident_report r;
    r.signature = kind.parts;
    r.signature.version = versions[kind.first_version + version];
    r.description = kind.description;
    const auto& platform = platforms[random() % std::size(platforms)];
    r.os_name = platform[0];
    r.os_version = platform[1];
    r.os_build = platform[2];
    const int user = static_cast<int>(random() % users);
    r.user_login = "user" + std::to_string(user);
    r.user_full_name = "User " + std::to_string(user);
    if (user % 7 != 0)
        r.user_email = "user" + std::to_string(user) + "@example.com";
    if (random() % 3 == 0)
        r.user_notes = notes[random() % std::size(notes)];
    const std::string count = std::to_string(random() % 1000);
    r.context = "<Count>" + count + "</Count>\r\n<Customer>C" + std::to_string(random() % 5000) +
                "</Customer>\r\n<File>\\\\server\\share\\import" + count + ".csv</File>\r\n";
    r.dll_versions = "msvbvm60.dll 6.0.98.15\r\nmsado15.dll 6.3.9600.16384\r\n";
    r.report = "<ErrorReport>\r\n<Error><Number>" + std::to_string(kind.parts.error_number) +
               "</Number><Description>" + kind.description + "</Description><Source>" +
               kind.parts.project + "</Source><Module>" + kind.parts.module + "</Module><Routine>" +
               kind.parts.routine + "</Routine><Line>" + std::to_string(kind.parts.line) +
               "</Line></Error>\r\n<Platform><Name>" + r.os_name + "</Name><Version>" +
               r.os_version + "</Version><Build>" + r.os_build +
               "</Build></Platform>\r\n<Memory><Load>" + std::to_string(random() % 100) +
               "</Load><TotalPhys>8589934592</TotalPhys><AvailPhys>" +
               std::to_string(random() % 8589934592) +
               "</AvailPhys></Memory>\r\n<Drives><Drive><Path>C:\\</Path><Free>" +
               std::to_string(random() % 500000000000) +
               "</Free></Drive></Drives>\r\n<Processes><Process>explorer.exe</Process><Process>" +
               kind.parts.project +
               ".exe</Process><Process>outlook.exe</Process></Processes>\r\n"
               "<System><CommandLine>\"C:\\Program Files\\" +
               kind.parts.project + "\\" + kind.parts.project + ".exe\" /profile " + r.user_login +
               "</CommandLine></System>\r\n</ErrorReport>\r\n";
    r.proxy_port = "0";
    return r;
}

// Each error's share of the incidents falls with its rank, as the top crashers of a product do.
std::discrete_distribution<int> error_shares() {
    std::vector<double> weights;
    for (int e = 0; e < errors; ++e)
        weights.push_back(1.0 / (1 + e));
    return {weights.begin(), weights.end()};
}

int fill(const std::string& address, std::int64_t wanted) {
    pool_settings pool;
    pool.statement_timeout = std::chrono::minutes(30);
    store site(open_database(address, pool));
    const auto db = open_database(address, pool);
    const auto kinds = error_kinds();
    const auto now = std::chrono::system_clock::now();
    std::int64_t held = db->query("SELECT COUNT(*) FROM incidents").at(0).integer(0);
    std::mt19937_64 random(static_cast<std::uint64_t>(held) + 1);

    // The signatures, each made by its first incident as the exchange makes it.
    if (held == 0)
        for (const error_kind& kind : kinds)
            for (int v = 0; v < kind.version_count; ++v, ++held)
                site.incidents().record_incident(report_of(kind, v, random), "192.0.2.1", utc(now));
    std::map<std::string, std::int64_t> ids;
    for (const sql_row& row : db->query("SELECT signature, id FROM signatures"))
        ids[row.text(0)] = row.integer(1);

    auto shares = error_shares();
    std::string insert = "INSERT INTO incidents (signature_id, received_at, address, is_refresh, "
                         "description, context, dll_versions, os_name, os_version, os_build, "
                         "user_login, report, user_full_name, user_email, user_notes, "
                         "proxy_server, proxy_port, use_proxy, custom_proxy) VALUES ";
    constexpr int columns = 19;
    for (int row = 0; row < rows_per_statement; ++row) {
        insert += row == 0 ? "(" : ", (";
        for (int c = 1; c <= columns; ++c)
            insert += (c == 1 ? "$" : ", $") + std::to_string(row * columns + c);
        insert += ")";
    }
    const text_index search = db->incident_index();
    const auto started = std::chrono::steady_clock::now();
    while (held < wanted) {
        const std::int64_t statements = std::min<std::int64_t>(
            50, (wanted - held + rows_per_statement - 1) / rows_per_statement);
        db->transact([&] {
            for (std::int64_t s = 0; s < statements; ++s) {
                std::vector<sql_value> values;
                values.reserve(rows_per_statement * columns);
                for (int row = 0; row < rows_per_statement; ++row) {
                    const error_kind& kind = kinds[shares(random)];
                    // Newer versions bring more of an error's incidents.
                    const int version = static_cast<int>(
                        std::floor(std::sqrt(static_cast<double>(random() % 10000) / 10000.0) *
                                   kind.version_count));
                    incident_report r = report_of(kind, version, random);
                    // One customer of the first incidents only, whom the benchmark searches
                    // for: the same incidents are found at every size of the store.
                    if (const std::int64_t ordinal = held + s * rows_per_statement + row;
                        ordinal < first_incidents && ordinal % 250 == 0) {
                        r.user_login = "regular.customer";
                        r.user_email = "regular.customer@example.org";
                    }
                    const auto at = now - std::chrono::seconds(random() % (days * 86400));
                    for (sql_value v : std::initializer_list<sql_value>{
                             ids.at(signature_id(r.signature)), utc(at), "192.0.2.1",
                             std::int64_t{0}, r.description, r.context, r.dll_versions, r.os_name,
                             r.os_version, r.os_build, r.user_login, r.report, r.user_full_name,
                             r.user_email, r.user_notes, r.proxy_server, r.proxy_port,
                             std::int64_t{0}, std::int64_t{0}})
                        values.push_back(std::move(v));
                }
                db->query(insert, values);
                // The engine's search index, where the store keeps it itself, gets the
                // statement's rows as a post's batch goes in: after them, in their transaction.
                // (The statement indexes the incidents it reads as `i`.)
                if (!search.index_all.empty())
                    db->query(std::string(search.index_all) +
                                  " WHERE i.number > (SELECT MAX(number) FROM incidents) - $1",
                              {std::int64_t{rows_per_statement}});
            }
        });
        held += statements * rows_per_statement;
        std::fprintf(
            stderr, "\r%lld incidents (%.0f s)", static_cast<long long>(held),
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    }
    std::fprintf(stderr, "\n");
    // The counts the exchange keeps per signature, as the incidents now give them.
    db->transact([&] {
        db->query("DELETE FROM signature_counts");
        db->query("INSERT INTO signature_counts (signature_id, shard, count, last_seen) SELECT "
                  "signature_id, 0, COUNT(*), MAX(received_at) FROM incidents GROUP BY "
                  "signature_id");
        db->query("UPDATE signatures SET first_seen = (SELECT MIN(received_at) FROM incidents i "
                  "WHERE i.signature_id = signatures.id)");
    });
    // The search's index as the site keeps it, tidied every minute.
    while (site.incidents().tidy_search_index(600)) {
    }
    // PostgreSQL's autovacuum would analyze the tables soon after such a load; SQLite keeps no
    // statistics unless told, and the site never tells it.
    if (!address.starts_with("sqlite:"))
        db->query("ANALYZE");
    return 0;
}

} // namespace
} // namespace tarquel::site

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: tarquel-console-data DATABASE INCIDENTS\n");
        return 2;
    }
    try {
        return tarquel::site::fill(argv[1], std::strtoll(argv[2], nullptr, 10));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tarquel-console-data: %s\n", e.what());
        return 1;
    }
}
