/*
 * Defines the file form, the file names and the retention rule of kept requests as text and
 * arithmetic, without touching a file. write_unsent_request and read_unsent_request mirror each
 * other: a form line, four labelled lines, an empty line and the body. The reader refuses what the
 * writer could not have written, so a change to one needs the same change to the other. The name
 * builders and classify_unsent_file are paired in the same way. plan_kept_requests only decides
 * what goes; deleting is left to its caller.
 */
#include "core/unsent_request.h"

#include <algorithm>

namespace tarquel {

namespace {

// The line end is part of the comparison, so a first line ending in "10" is not taken for this
// form.
constexpr std::string_view form_line = "Tarquel unsent diagnosis request 1\r\n";
constexpr std::string_view address_label = "Address: ";
constexpr std::string_view signature_label = "Signature: ";
constexpr std::string_view kept_label = "Kept: ";
constexpr std::string_view length_label = "Length: ";
constexpr std::string_view line_end = "\r\n";

// The suffix makes the product 64 bits wide; at the file time's 10,000,000 ticks a second a day is
// 864,000,000,000 ticks.
constexpr std::uint64_t ticks_per_day = 24ull * 60 * 60 * ticks_per_second;
// Days from 1601-01-01, where file times begin, to 1970-01-01, where the civil count below does.
constexpr std::int64_t days_1601_to_1970 = 134774;

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
constexpr std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
    // Years are counted from March, which puts the leap day at the very end of a year. January and
    // February therefore belong to the year before.
    year -= month <= 2;
    // An era is 400 years, after which the calendar repeats. Taking off 399 first makes the
    // division round down for negative years as well.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto year_of_era = static_cast<unsigned>(year - era * 400);
    // With March as month 0, (153 * m + 2) / 5 is the number of days before month m: 31 for April
    // (m = 1), 61 for May (m = 2).
    const unsigned day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned day_of_era =
        year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    // An era has 146097 days, and 719468 is the count from 0000-03-01 to 1970-01-01. For
    // 1970-01-01 the year is 1969, the era 4, the year of the era 369 and the day of the year 306,
    // which makes day 135080 of the era; 584388 + 135080 - 719468 is 0.
    return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
}

struct civil_date {
    std::int64_t year;
    unsigned month, day;
};

// The inverse of days_from_civil, with the same eras and years from March.
constexpr civil_date civil_from_days(std::int64_t days) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto day_of_era = static_cast<unsigned>(days - era * 146097);
    // The three terms take out the leap days before dividing by 365. On the last day of an era,
    // 146096, they give 146096 - 100 + 4 - 1 = 145999 and so year 399; without them the result
    // would be 400, one year too far.
    const unsigned year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const unsigned day_of_year =
        day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    // Turns the month formula of days_from_civil round: day 306 gives month 10, which is January,
    // and 306 - 306 + 1 gives day 1.
    const unsigned shifted_month = (5 * day_of_year + 2) / 153;
    const unsigned day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
    const unsigned month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
    // January and February go back to the calendar year that began after the March they were
    // counted from.
    return {static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2), month, day};
}

// The first time the four-digit year of the file can no longer write.
constexpr std::uint64_t end_of_written_times =
    static_cast<std::uint64_t>(days_from_civil(10000, 1, 1) + days_1601_to_1970) * ticks_per_day;

constexpr bool leap(std::int64_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// `month` must be 1 to 12, as it indexes the table.
constexpr unsigned days_in_month(std::int64_t year, unsigned month) {
    constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leap(year) ? 29 : days[month - 1];
}

// Fills from the right, so 7 in width 3 becomes "007". Digits beyond the width are lost without a
// sign, so callers must pass values that fit.
void append_digits(std::string& out, std::uint64_t value, int width) {
    std::string digits(static_cast<std::size_t>(width), '0');
    for (int i = width - 1; i >= 0; --i, value /= 10)
        digits[static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
    out += digits;
}

std::string written_time(std::uint64_t ticks) {
    // Ticks 0 are day -134774 of the civil count and are written as 1601-01-01.
    const civil_date date =
        civil_from_days(static_cast<std::int64_t>(ticks / ticks_per_day) - days_1601_to_1970);
    // What is smaller than a millisecond is dropped, so a time read back can be slightly earlier
    // than the one kept.
    const std::uint64_t milliseconds = ticks % ticks_per_day / (ticks_per_second / 1000);
    std::string text;
    append_digits(text, static_cast<std::uint64_t>(date.year), 4);
    text += '-';
    append_digits(text, date.month, 2);
    text += '-';
    append_digits(text, date.day, 2);
    text += 'T';
    // 45,296,789 milliseconds come out as 12:34:56.789: 12 full hours, 754 minutes of which 34 are
    // left over, and so on.
    append_digits(text, milliseconds / 3'600'000, 2);
    text += ':';
    append_digits(text, milliseconds / 60'000 % 60, 2);
    text += ':';
    append_digits(text, milliseconds / 1000 % 60, 2);
    text += '.';
    append_digits(text, milliseconds % 1000, 3);
    text += 'Z';
    return text;
}

// Reads `width` decimal digits at `at`; none when any is not a digit.
std::optional<std::uint64_t> digits_at(std::string_view text, std::size_t at, std::size_t width) {
    // This must precede the loop, which indexes without checking. The callers ask for nine digits
    // at most, so the value cannot overflow.
    if (at + width > text.size())
        return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t i = at; i < at + width; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
    }
    return value;
}

std::optional<std::uint64_t> read_time(std::string_view text) {
    // YYYY-MM-DDTHH:MM:SS.mmmZ
    if (text.size() != 24 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
        text[13] != ':' || text[16] != ':' || text[19] != '.' || text[23] != 'Z')
        return std::nullopt;
    const auto year = digits_at(text, 0, 4), month = digits_at(text, 5, 2),
               day = digits_at(text, 8, 2), hour = digits_at(text, 11, 2),
               minute = digits_at(text, 14, 2), second = digits_at(text, 17, 2),
               millisecond = digits_at(text, 20, 3);
    if (!year || !month || !day || !hour || !minute || !second || !millisecond)
        return std::nullopt;
    const auto y = static_cast<std::int64_t>(*year);
    // The month is checked before days_in_month uses it as an index. A year from 1601 on keeps the
    // day count below from being negative, which its cast to unsigned relies on.
    if (y < 1601 || *month < 1 || *month > 12 || *day < 1 ||
        *day > days_in_month(y, static_cast<unsigned>(*month)) || *hour > 23 || *minute > 59 ||
        *second > 59)
        return std::nullopt;
    const std::int64_t days =
        days_from_civil(y, static_cast<unsigned>(*month), static_cast<unsigned>(*day)) +
        days_1601_to_1970;
    const std::uint64_t milliseconds =
        ((*hour * 60 + *minute) * 60 + *second) * 1000 + *millisecond;
    return static_cast<std::uint64_t>(days) * ticks_per_day +
           milliseconds * (ticks_per_second / 1000);
}

// Characters a field keeps as they are; every other one is written as "%uXXXX".
bool plain_field_character(wchar_t c) { return c > L' ' && c < 0x7F && c != L'%'; }

// "a b" is written as "a%u0020b", and "%" itself as "%u0025". Line ends are escaped too, so a
// field cannot break the line structure of the file.
std::string written_field(std::wstring_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const wchar_t c : text) {
        if (plain_field_character(c)) {
            out += static_cast<char>(c);
            continue;
        }
        // Windows wide characters have 16 bits, so four hex digits hold one; a character beyond
        // that range arrives as two halves and is written as two escapes.
        const auto code = static_cast<std::uint16_t>(c);
        out += "%u";
        for (int shift = 12; shift >= 0; shift -= 4)
            out += hex[(code >> shift) & 0xF];
    }
    return out;
}

int upper_hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The field as written_field writes it, and only so: an escape of a plain character is no
// field of this form either.
std::optional<std::wstring> read_field(std::string_view text) {
    std::wstring out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '%') {
            if (!plain_field_character(static_cast<unsigned char>(c)))
                return std::nullopt;
            out += static_cast<wchar_t>(c);
            continue;
        }
        // An escape takes six characters, "%uXXXX"; the length is tested first so that the digits
        // can be read without running off the end.
        if (i + 6 > text.size() || text[i + 1] != 'u')
            return std::nullopt;
        unsigned code = 0;
        for (std::size_t k = i + 2; k < i + 6; ++k) {
            const int digit = upper_hex_value(text[k]);
            if (digit < 0)
                return std::nullopt;
            code = code * 16 + static_cast<unsigned>(digit);
        }
        // "%u0041" is refused because "A" is written plainly; a text thus has just one written
        // form.
        if (plain_field_character(static_cast<wchar_t>(code)))
            return std::nullopt;
        out += static_cast<wchar_t>(code);
        // With the loop's own step this passes all six characters of the escape.
        i += 5;
    }
    // The limit counts the decoded characters, as why_not_kept does, and not the longer written
    // form.
    if (out.size() > longest_kept_field)
        return std::nullopt;
    return out;
}

// The form body's text: what form_body makes, escaped values joined by "&".
bool form_text(std::string_view body) {
    return std::all_of(body.begin(), body.end(), [](char c) { return c > ' ' && c < 0x7F; });
}

// Cuts the line that begins with `label` off the front of `rest`; its value, or none.
std::optional<std::string_view> take_line(std::string_view& rest, std::string_view label) {
    // `rest` is changed only on success. The value may be empty, as with a request that has no
    // signature.
    if (rest.substr(0, label.size()) != label)
        return std::nullopt;
    const std::size_t end = rest.find(line_end);
    if (end == std::string_view::npos)
        return std::nullopt;
    const std::string_view value = rest.substr(label.size(), end - label.size());
    rest.remove_prefix(end + line_end.size());
    return value;
}

// File names use lower-case digits, unlike the upper-case ones of the field escapes. read_hex
// looks digits up here as well and so refuses upper case.
constexpr char hex_digits[] = "0123456789abcdef";

// Pads with zeros to a fixed width, so 255 in width 4 is "00ff"; stem_time and
// classify_unsent_file depend on the fixed positions this gives.
std::wstring hex(std::uint64_t value, int width) {
    std::wstring text(static_cast<std::size_t>(width), L'0');
    for (int i = width - 1; i >= 0; --i, value >>= 4)
        text[static_cast<std::size_t>(i)] = static_cast<wchar_t>(hex_digits[value & 0xF]);
    return text;
}

std::optional<std::uint64_t> read_hex(std::wstring_view text) {
    std::uint64_t value = 0;
    for (const wchar_t c : text) {
        // The range is tested before narrowing: the character 0x0130 would otherwise be cut to
        // 0x30 and pass as "0".
        const char* digit =
            c < 0x80 ? std::char_traits<char>::find(hex_digits, 16, static_cast<char>(c)) : nullptr;
        if (!digit)
            return std::nullopt;
        // The callers pass 8 or 16 digits, so the value fits 64 bits.
        value = value * 16 + static_cast<std::uint64_t>(digit - hex_digits);
    }
    return value;
}

constexpr std::wstring_view kept_suffix = L".unsent";
constexpr std::wstring_view writing_suffix = L".writing";
constexpr std::wstring_view claim_suffix = L".claim";
// "u", 16 digits, "-", 8 digits, "-", 8 digits.
constexpr std::size_t stem_length = 1 + 16 + 1 + 8 + 1 + 8;
// ".", 16 digits, "-", 8 digits, before ".claim".
constexpr std::size_t claim_part_length = 1 + 16 + 1 + 8;

// The time in a stem as kept_file_name writes it; none for any other text.
std::optional<std::uint64_t> stem_time(std::wstring_view stem) {
    // The length test comes first and makes the fixed positions valid: the time is at 1 to 16, the
    // process at 18 to 25 and the count at 27 to 34, out of 35 characters.
    if (stem.size() != stem_length || stem[0] != L'u' || stem[17] != L'-' || stem[26] != L'-' ||
        !read_hex(stem.substr(18, 8)) || !read_hex(stem.substr(27, 8)))
        return std::nullopt;
    return read_hex(stem.substr(1, 16));
}

bool ends_with(std::wstring_view text, std::wstring_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

} // namespace

// Used before writing and again after reading, so both sides hold to the same limits. An empty
// signature is allowed. The reason returned is a literal and needs no freeing.
const char* why_not_kept(const unsent_request& request) noexcept {
    if (request.body.empty())
        return "the request has no body";
    if (request.body.size() > largest_kept_request)
        return "the request is larger than the largest kept request";
    if (!form_text(request.body))
        return "the request body is not a form";
    if (request.address.empty())
        return "the request has no address";
    if (request.address.size() > longest_kept_field ||
        request.signature.size() > longest_kept_field)
        return "the address or signature is too long";
    // From the year 10000 on append_digits would cut the year to four digits and the file would
    // name a wrong time.
    if (request.kept_at >= end_of_written_times)
        return "the time is beyond the year 9999";
    return nullptr;
}

// Checks nothing itself: the caller must have had why_not_kept return null first, as keep_request
// does. The body goes last and without a line end, so the length line is what shows whether it is
// complete.
std::string write_unsent_request(const unsent_request& request) {
    std::string file(form_line);
    file.append(address_label).append(written_field(request.address)).append(line_end);
    file.append(signature_label).append(written_field(request.signature)).append(line_end);
    file.append(kept_label).append(written_time(request.kept_at)).append(line_end);
    file.append(length_label).append(std::to_string(request.body.size())).append(line_end);
    file.append(line_end).append(request.body);
    return file;
}

std::optional<unsent_request> read_unsent_request(std::string_view file) {
    if (file.size() > largest_kept_file || file.substr(0, form_line.size()) != form_line)
        return std::nullopt;
    std::string_view rest = file.substr(form_line.size());
    // A line is looked for only after the one before it was found, which fixes their order and
    // lets the test of `length` below stand for all four.
    const auto address = take_line(rest, address_label);
    const auto signature = address ? take_line(rest, signature_label) : std::nullopt;
    const auto kept = signature ? take_line(rest, kept_label) : std::nullopt;
    const auto length = kept ? take_line(rest, length_label) : std::nullopt;
    if (!length || rest.substr(0, line_end.size()) != line_end)
        return std::nullopt;
    rest.remove_prefix(line_end.size());
    // The length as written: decimal digits without a leading zero.
    if (length->empty() || length->size() > 9 || (*length)[0] == '0')
        return std::nullopt;
    // The length must match what is left exactly, so a file that was cut short or had something
    // appended is refused.
    const std::optional<std::uint64_t> size = digits_at(*length, 0, length->size());
    if (!size || *size != rest.size())
        return std::nullopt;
    unsent_request request;
    std::optional<std::wstring> address_text = read_field(*address);
    std::optional<std::wstring> signature_text = read_field(*signature);
    const std::optional<std::uint64_t> kept_at = read_time(*kept);
    if (!address_text || !signature_text || !kept_at)
        return std::nullopt;
    request.address = std::move(*address_text);
    request.signature = std::move(*signature_text);
    request.kept_at = *kept_at;
    request.body = std::string(rest);
    // A well-formed file can still break the limits, for instance with an empty address or a blank
    // in the body.
    if (why_not_kept(request))
        return std::nullopt;
    return request;
}

// Time 1, process 2 and count 3 give "u0000000000000001-00000002-00000003.unsent".
std::wstring kept_file_name(std::uint64_t kept_at, std::uint32_t process, std::uint32_t count) {
    return L"u" + hex(kept_at, 16) + L"-" + hex(process, 8) + L"-" + hex(count, 8) +
           std::wstring(kept_suffix);
}

std::wstring writing_file_name(std::wstring_view kept_name) {
    // Takes the suffix off by length without looking at it, so the argument must be a kept name.
    // The minimum stops the subtraction from wrapping on a shorter text.
    std::wstring name(
        kept_name.substr(0, kept_name.size() - std::min(kept_name.size(), kept_suffix.size())));
    return name + std::wstring(writing_suffix);
}

std::wstring claimed_file_name(std::wstring_view kept_name, std::uint64_t claimed_at,
                               std::uint32_t process) {
    // The whole kept name stays in front, so the name to put back can be cut from the claimed one.
    // The time is that of the claim, from which its age is measured.
    return std::wstring(kept_name) + L"." + hex(claimed_at, 16) + L"-" + hex(process, 8) +
           std::wstring(claim_suffix);
}

unsent_file_name classify_unsent_file(std::wstring_view name) {
    unsent_file_name result;
    // The three forms have 42, 43 and 74 characters, so no name fits two of them, and the cuts
    // below stay within the text. A name that fits none leaves `result` as it was constructed.
    if (name.size() == stem_length + kept_suffix.size() && ends_with(name, kept_suffix)) {
        if (const auto time = stem_time(name.substr(0, stem_length)))
            result = {unsent_file_kind::kept, std::wstring(name), *time};
    } else if (name.size() == stem_length + writing_suffix.size() &&
               ends_with(name, writing_suffix)) {
        // For a file being written the time is the one in its stem, the request's own; a claimed
        // file below gives the time of its claim instead.
        if (const auto time = stem_time(name.substr(0, stem_length)))
            result = {unsent_file_kind::writing,
                      std::wstring(name.substr(0, stem_length)) + std::wstring(kept_suffix), *time};
    } else if (name.size() ==
                   stem_length + kept_suffix.size() + claim_part_length + claim_suffix.size() &&
               ends_with(name, claim_suffix)) {
        // Both halves are checked in full, since the kept name cut out here is what an abandoned
        // claim is renamed to.
        const std::wstring_view kept = name.substr(0, stem_length + kept_suffix.size());
        const std::wstring_view claim = name.substr(kept.size(), claim_part_length);
        if (ends_with(kept, kept_suffix) && stem_time(kept.substr(0, stem_length)) &&
            claim[0] == L'.' && claim[17] == L'-' && read_hex(claim.substr(18, 8)))
            if (const auto time = read_hex(claim.substr(1, 16)))
                result = {unsent_file_kind::claimed, std::wstring(kept), *time};
    }
    return result;
}

kept_request_plan plan_kept_requests(std::vector<kept_request_entry> entries, std::uint64_t now) {
    // Oldest first. The name settles equal times, so the outcome does not depend on the order in
    // which the folder was listed.
    std::sort(entries.begin(), entries.end(),
              [](const kept_request_entry& a, const kept_request_entry& b) {
                  return a.kept_at != b.kept_at ? a.kept_at < b.kept_at : a.name < b.name;
              });
    kept_request_plan plan;
    std::vector<kept_request_entry> current;
    for (kept_request_entry& entry : entries) {
        // The first comparison keeps the unsigned difference from wrapping; a request dated in the
        // future is not expired, nor is one exactly at the lifetime.
        if (entry.kept_at < now && now - entry.kept_at > kept_request_lifetime)
            plan.dropped.push_back({std::move(entry.name), "older than 30 days"});
        else
            current.push_back(std::move(entry));
    }
    // Expired requests are already out and do not count here. With 53 left and a limit of 50 the
    // excess is 3, and indexes 0 to 2, the oldest, are dropped.
    const std::size_t excess =
        current.size() > most_kept_requests ? current.size() - most_kept_requests : 0;
    for (std::size_t i = 0; i < current.size(); ++i) {
        if (i < excess)
            plan.dropped.push_back({std::move(current[i].name), "beyond the 50 newest"});
        else
            plan.kept.push_back(std::move(current[i]));
    }
    return plan;
}

} // namespace tarquel
