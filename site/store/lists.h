#pragma once
// The lists and counts that the console and the API read: signatures and families by the counts
// of a window, a signature's incidents, the search across every incident, the incidents per day
// and where a signature's incidents came from. Each is one read; database_error when the engine
// fails. Times are UTC texts of the form 2024-05-01T12:00:00Z.
#include "site/store/incidents.h"
#include "site/store/keyset.h"
#include "site/store/signatures.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tarquel::site {

// What narrows a signature's incidents; an empty field narrows nothing.
struct incident_filter {
    std::string version;  // the Windows version or build, whole ("10.0", "19045")
    std::string platform; // in the Windows name ("Windows 10"), any case
    std::string from, to; // received on these UTC days (YYYY-MM-DD) or between them
    std::string text;     // in the user's notes, the error's description or the variables
};

// The orders of the signatures' list, each descending: by incidents in the chosen window, by
// every incident, by the first or the last one's time.
enum class signature_order { window, total, first_seen, last_seen };
// Whether a page_key of `order` holds a count (else a time).
constexpr bool counted(signature_order order) {
    return order == signature_order::window || order == signature_order::total;
}

// The fewest characters a search takes: the engines' indexes hold pieces of three.
inline constexpr std::size_t shortest_search = 3;

// A signature's incidents in a window by Windows name, version and build (the most frequent
// first, at most spread_rows of each), and the users they came from, each told by the e-mail
// address it gave, else by its login (in any case).
inline constexpr std::int64_t spread_rows = 10;
struct signature_spread {
    std::int64_t incidents = 0;
    std::int64_t users = 0;
    std::vector<std::pair<std::string, std::int64_t>> by_name, by_version, by_build;
};

// The console's read models, each method one read.
class list_reads {
  public:
    // Over the store's engine, which outlives this.
    explicit list_reads(database& db) : db_(&db) {}

    // Signatures seen since `since` first, by incidents in the window, each with the count in the
    // window before it (`before_since` to `since`); at most `limit`. `text` (may be empty) keeps
    // the signatures whose `Id` holds it.
    std::vector<signature_summary> signatures(const std::string& since,
                                              const std::string& before_since,
                                              const std::string& text, std::int64_t limit);
    // One page of them: those whose `Id` holds `text` (may be empty), in `order`; keys as
    // page_key holds them (see `counted`). signature_count counts all that `text` keeps.
    list_page<signature_summary> signature_page(const std::string& since,
                                                const std::string& before_since,
                                                const std::string& text, signature_order order,
                                                const page_key& at, std::int64_t size);
    std::int64_t signature_count(const std::string& text);
    // The same by family: the families of those signatures, each with all its versions.
    list_page<family_summary> family_page(const std::string& since, const std::string& before_since,
                                          const std::string& text, signature_order order,
                                          const page_key& at, std::int64_t size);
    std::int64_t family_count(const std::string& text);
    // The families regressed, the latest regression first, at most `limit`.
    std::vector<family_summary> regressed_families(std::int64_t limit);

    // Incidents of a signature that `filter` lets through, newest first; at most `limit`. With
    // `characters`, each text of a report is read shortened to that many characters (and "…"),
    // as a list shows it, in the engine: a list does not read every report whole.
    std::vector<stored_incident> incidents_of(std::int64_t signature_id, std::int64_t limit,
                                              const incident_filter& filter = {},
                                              std::size_t characters = 0);
    // One page of them (keyed by the incident's number), and how many `filter` lets through.
    list_page<stored_incident> incident_page(std::int64_t signature_id,
                                             const incident_filter& filter, const page_key& at,
                                             std::int64_t size, std::size_t characters = 0);
    std::int64_t incident_count(std::int64_t signature_id, const incident_filter& filter);
    // Incidents of every signature, newest first, whose contact (e-mail address, name, login),
    // description, notes, variables, report or signature holds `text`, in any case, read from
    // the engine's index of that text: one page of them, and how many there are. Raises
    // std::invalid_argument for a text shorter than shortest_search characters.
    list_page<stored_incident> search(const std::string& text, const page_key& at,
                                      std::int64_t size, std::size_t characters = 0);
    std::int64_t search_count(const std::string& text);
    std::vector<stored_incident> newest_incidents(std::int64_t limit, std::size_t characters = 0);
    // Per day (YYYY-MM-DD) from the day `since` (YYYY-MM-DD) on, of every signature or of one,
    // days without incidents left out.
    std::vector<std::pair<std::string, std::int64_t>>
    incidents_per_day(const std::string& since, std::int64_t signature_id = 0);
    // Where a signature's incidents since `since` came from.
    signature_spread spread_of(std::int64_t signature_id, const std::string& since);

  private:
    database* db_;
};

} // namespace tarquel::site
