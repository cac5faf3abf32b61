/*
 * Turns the rows of incident and signature queries into structs, and search texts and families
 * into statement parameters. The readers go by column position alone, so each is tied to a column
 * list: incident_of() to incident_columns(), signature_of() to signature_columns. A column added
 * to or moved in one must be followed in the other. The two readers of an error's parts take the
 * position to start at, so that other queries can use them too.
 */
#include "site/store/store_rows.h"

#include "site/logic/shortened_text.h"

#include <iterator>

namespace tarquel::site {

namespace {

// The texts of a report as incident_of reads them, in its order.
constexpr const char* report_texts[] = {
    "i.description", "i.context",      "i.dll_versions", "i.os_name",        "i.os_version",
    "i.os_build",    "i.user_login",   "i.report",       "i.user_full_name", "i.user_email",
    "i.user_notes",  "i.proxy_server", "i.proxy_port"};

} // namespace

// The statement must call incidents `i` and signatures `s`. Columns 0 to 11 are fixed, the 13
// texts follow at 12 to 24 and the two proxy flags at 25 and 26. With 200 characters a text is
// read as substr(i.description, 1, 201); with 0 it is read whole.
std::string incident_columns(std::size_t characters) {
    std::string columns = "i.number, i.signature_id, s.signature, i.received_at, i.address, "
                          "s.project, s.version, s.module, s.routine, s.line, s.error_number, "
                          "i.is_refresh";
    for (const char* text : report_texts)
        columns += characters == 0 ? std::string(", ") + text
                                   : std::string(", substr(") + text + ", 1, " +
                                         std::to_string(characters + 1) + ")";
    return columns + ", i.use_proxy, i.custom_proxy";
}

// Must be given the same `characters` as the column list was: with 0 here and a cut in the query,
// the texts would come out cut, one character too long and without shortened() having seen them.
stored_incident incident_of(const sql_row& row, std::size_t characters) {
    stored_incident incident;
    incident.number = row.integer(0);
    incident.signature_id = row.integer(1);
    incident.signature = row.text(2);
    incident.received_at = row.text(3);
    incident.address = row.text(4);
    incident_report& r = incident.report;
    r.signature = signature_parts_at(row, 5);
    r.is_refresh = row.integer(11) != 0;
    // The order must match report_texts. The assertion below compares only how many there are, so
    // two swapped entries would compile and mix up the fields.
    std::string* texts[] = {&r.description,    &r.context,    &r.dll_versions, &r.os_name,
                            &r.os_version,     &r.os_build,   &r.user_login,   &r.report,
                            &r.user_full_name, &r.user_email, &r.user_notes,   &r.proxy_server,
                            &r.proxy_port};
    static_assert(std::size(texts) == std::size(report_texts));
    for (std::size_t i = 0; i < std::size(texts); ++i)
        *texts[i] = characters == 0 ? row.text(12 + i) : shortened(row.text(12 + i), characters);
    r.use_proxy = row.integer(25) != 0;
    r.custom_proxy = row.integer(26) != 0;
    return incident;
}

// Reads six columns in a row. The braces fill the struct in the order of its members, and the
// 64-bit integers of the row are narrowed to 32 bits.
error_signature signature_parts_at(const sql_row& row, std::size_t first) {
    return {row.text(first),
            row.text(first + 1),
            row.text(first + 2),
            row.text(first + 3),
            static_cast<std::int32_t>(row.integer(first + 4)),
            static_cast<std::int32_t>(row.integer(first + 5))};
}

// Reads five columns: the version stays empty, so all after the project stand one place earlier
// than in signature_parts_at(), the module at first + 1 and not first + 2.
error_signature family_parts_at(const sql_row& row, std::size_t first) {
    return {row.text(first),
            "",
            row.text(first + 1),
            row.text(first + 2),
            static_cast<std::int32_t>(row.integer(first + 3)),
            static_cast<std::int32_t>(row.integer(first + 4))};
}

// The parts take columns 2 to 7 and the answer's six texts 11 to 16, so the counts and dates
// between and after them depend on those lengths.
signature_summary signature_of(const sql_row& row) {
    signature_summary s;
    s.id = row.integer(0);
    s.signature = row.text(1);
    s.parts = signature_parts_at(row, 2);
    s.first_seen = row.text(8);
    s.last_seen = row.text(9);
    s.incidents = row.integer(10);
    s.answer = {row.text(11), row.text(12), row.text(13), row.text(14), row.text(15), row.text(16)};
    s.notifications = row.integer(17);
    s.fixed_in = row.text(18);
    s.regressed_in = row.text(19);
    s.assignee = row.text(20);
    s.bug_url = row.text(21);
    return s;
}

// "50%_a" becomes "%50!%!_a%". An empty text gives "%%", which matches every text. The statement
// has to name "!" in its ESCAPE clause.
std::string like_pattern(std::string_view text) {
    std::string pattern = "%";
    for (const char c : text) {
        // The escape character is escaped as well, or a "!" in the text would swallow the
        // character after it.
        if (c == '%' || c == '_' || c == '!')
            pattern += '!';
        pattern += c;
    }
    return pattern + "%";
}

// The order is that of the comparisons in family_of_s, and the statement's placeholders must
// follow it. The version is left out: a family spans the versions of an error.
std::vector<sql_value> family_parameters(const error_signature& s) {
    return {s.project, s.module, s.routine, std::int64_t{s.line}, std::int64_t{s.error_number}};
}

} // namespace tarquel::site
