/*
 * Lays incidents and signatures out as flat lists of named fields and writes them as text. The
 * incident's JSON object, CSV heading and CSV row all walk the list that fields_of builds, so its
 * order fixes the columns and a field added there reaches all three. signature_json makes its own
 * list and shares only json_object.
 */
#include "site/console/incident_fields.h"

#include "site/logic/export_text.h"

#include <utility>
#include <vector>

namespace tarquel::site {

namespace {

// A field's value: a JSON number or literal as written, or a text.
struct field {
    // Written into JSON without escaping, so a name must hold no quotes, backslashes or control
    // characters.
    const char* name;
    std::string value;
    // When false, json_object writes the value bare, so it must already be valid JSON, such as a
    // number or true; the CSV functions ignore it.
    bool text = true;
};

// Numbers and the refresh flag are marked as not text, so JSON readers get 42 and true, not "42"
// and "true".
std::vector<field> fields_of(const stored_incident& i) {
    const incident_report& r = i.report;
    return {{"number", std::to_string(i.number), false},
            {"signature", i.signature},
            {"received_at", i.received_at},
            {"address", i.address},
            {"project", r.signature.project},
            {"version", r.signature.version},
            {"module", r.signature.module},
            {"routine", r.signature.routine},
            {"line", std::to_string(r.signature.line), false},
            {"error_number", std::to_string(r.signature.error_number), false},
            {"description", r.description},
            {"windows", r.os_name},
            {"windows_version", r.os_version},
            {"windows_build", r.os_build},
            {"login", r.user_login},
            {"user_name", r.user_full_name},
            {"email", r.user_email},
            {"notes", r.user_notes},
            {"variables", r.context},
            {"dll_versions", r.dll_versions},
            {"report", r.report},
            {"refresh", r.is_refresh ? "true" : "false", false}};
}

// The list must hold at least one field, because the opening brace is written together with the
// first one.
std::string json_object(const std::vector<field>& fields) {
    std::string object;
    for (const field& f : fields) {
        object += object.empty() ? '{' : ',';
        object += '"';
        object += f.name;
        object += "\":";
        object += f.text ? json_string(f.value) : f.value;
    }
    return object + "}";
}

} // namespace

std::string incident_json(const stored_incident& incident) {
    return json_object(fields_of(incident));
}

std::string incident_csv_head() {
    std::string head;
    // An empty incident is enough here, since only the names are used.
    for (const field& f : fields_of({})) {
        if (!head.empty())
            head += ',';
        head += f.name;
    }
    // CSV rows end in CR LF, the line end RFC 4180 gives; the heading and the rows must agree on
    // it.
    return head + "\r\n";
}

std::string incident_csv(const stored_incident& incident) {
    std::string row;
    for (const field& f : fields_of(incident)) {
        // An empty row marks the first field. This holds because the first field is the incident's
        // number, which is never an empty text; were a field that can be written as nothing put
        // first, its comma would be lost and the columns would shift.
        if (!row.empty())
            row += ',';
        row += csv_field(f.value);
    }
    return row + "\r\n";
}

// Gathers the fields from three places: the summary itself, the parts of its signature and its
// diagnosis. The value named in_window is the summary's recent count, beside the total in
// incidents.
std::string signature_json(const signature_summary& s) {
    const diagnosis& d = s.answer;
    return json_object({{"id", std::to_string(s.id), false},
                        {"signature", s.signature},
                        {"project", s.parts.project},
                        {"version", s.parts.version},
                        {"module", s.parts.module},
                        {"routine", s.parts.routine},
                        {"line", std::to_string(s.parts.line), false},
                        {"error_number", std::to_string(s.parts.error_number), false},
                        {"first_seen", s.first_seen},
                        {"last_seen", s.last_seen},
                        {"incidents", std::to_string(s.incidents), false},
                        {"in_window", std::to_string(s.recent), false},
                        {"status", d.status},
                        {"fix_url", d.fix_url},
                        {"action", d.action},
                        {"diagnosed_at", d.diagnosed_at},
                        {"diagnosed_by", d.diagnosed_by},
                        {"family_fixed_in", s.fixed_in},
                        {"family_regressed_in", s.regressed_in},
                        {"assignee", s.assignee},
                        {"bug_url", s.bug_url}});
}

} // namespace tarquel::site
