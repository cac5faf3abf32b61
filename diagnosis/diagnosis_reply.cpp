#include "diagnosis/diagnosis_reply.h"

#include "resources/string_ids.h"
#include "winservices/runtime_error.h"
#include "winservices/text_helpers.h"

#include <algorithm>

namespace tarquel {

namespace {

// The string-table entries of the texts a reply brings up.
enum text_id : std::int32_t {
    reported_under_investigation = IDS_REPORTED_BY_OTHERS,
    view_article = IDS_VIEW_ARTICLE,
    under_investigation = IDS_UNDER_INVESTIGATION,
    identified_and_fixed = IDS_IDENTIFIED_AND_FIXED,
    fix_see_below = IDS_FIX_AVAILABLE_BELOW,
    obtain_fix = IDS_OBTAIN_FIX,
    resolution_identified = IDS_RESOLUTION_IDENTIFIED,
    resolution_details = IDS_RESOLUTION_DETAILS,
    fix_is_available = IDS_FIX_AVAILABLE,
    request_notification = IDS_REQUEST_NOTIFICATION,
};

constexpr std::wstring_view detail_marker = L"<!-- start detail page -->";

bool is_detail_marker(std::wstring_view line) {
    return line.size() == detail_marker.size() && text::lower_case(line) == detail_marker;
}

// The part of `body` whose lines are read: up to the start-of-detail marker or the first empty
// line. The article after the marker is never cut into lines, so it may be of any length.
std::wstring_view header_part(std::wstring_view body) {
    for (std::size_t start = 0; start < body.size();) {
        const std::size_t end = body.find(L"\r\n", start);
        const std::wstring_view line = body.substr(start, end == body.npos ? end : end - start);
        if (line.empty() || is_detail_marker(line))
            return body.substr(0, start);
        if (end == body.npos)
            break;
        start = end + 2;
    }
    return body;
}

// An incident number goes into the notification address: a site's reference of at most 64
// letters, digits and "-". Anything else is taken for none.
std::wstring usable_incident(const std::wstring& value) {
    constexpr std::size_t longest = 64;
    const bool usable =
        value.size() <= longest && std::all_of(value.begin(), value.end(), [](wchar_t c) {
            return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') ||
                   (c >= L'0' && c <= L'9') || c == L'-';
        });
    return usable ? value : std::wstring();
}

void use_slot(diagnosis_reply& reply, std::int32_t caption, std::wstring target) {
    if (reply.actions.size() < diagnosis_action_slots)
        reply.actions.push_back({caption, std::move(target)});
}

} // namespace

diagnosis_reply read_diagnosis_reply(std::wstring_view body,
                                     const diagnosis_reply_context& context) {
    diagnosis_reply reply;
    bool repeat = false, fix = false, resolution = false;
    std::vector<std::wstring> lines;
    try {
        text::split(header_part(body), L"\r\n", lines);
    } catch (const runtime_error& error) {
        if (error.number() != error_number::overflow)
            throw;
        // Beyond the limits of the line cutting the header is not in the site's form: nothing
        // of it is read, and the reply is incomplete.
        return reply;
    }
    for (const std::wstring& line : lines) {
        if (text::lower_case(line) == L"end error response -->") {
            reply.complete = true;
            continue;
        }
        const std::wstring key = text::lower_case(text::tag_class(line));
        const std::wstring value = text::tag_field(line);
        if (key == L"incidentid") {
            reply.incident = usable_incident(value);
        } else if (key == L"repeatincident") {
            if (value == L"True") {
                repeat = true;
                reply.reported_before = reported_under_investigation;
            }
        } else if (key == L"articlefound") {
            if (value != L"False") {
                use_slot(reply, view_article, context.article_file);
                reply.reported_before = repeat ? reported_under_investigation : under_investigation;
            }
        } else if (key == L"isfixavailable") {
            if (value == L"True")
                fix = true;
        } else if (key == L"fixurl") {
            if (fix) {
                reply.reported_before = identified_and_fixed;
                reply.fix_available = fix_see_below;
                use_slot(reply, obtain_fix, value);
            }
        } else if (key == L"isresolutionavailable") {
            if (value == L"True") {
                if (!fix)
                    reply.reported_before = resolution_identified;
                reply.resolution_available = resolution_details;
                resolution = true;
            }
        } else if (key == L"action") {
            reply.Action = value;
            if (value == L"Retry" && context.offer_retry)
                ++reply.retry_notes;
        }
    }
    if (fix) {
        reply.resolution_available = fix_is_available;
        reply.fix_line_hidden = true;
    } else if (resolution) {
        reply.fix_line_hidden = true;
    }
    if (!fix && !resolution && !context.notification_url.empty() &&
        !context.email_address.empty()) {
        // Escaped, so that neither value can add fields to the address or end it.
        auto encoded = [&](const std::wstring& value) {
            return context.encode ? context.encode(value) : value;
        };
        use_slot(reply, request_notification,
                 context.notification_url + L"?IncidentID=" + encoded(reply.incident) +
                     L"&emailaddress=" + encoded(context.email_address));
    }
    return reply;
}

} // namespace tarquel
