/*
 * Turns WinINet error numbers into readable text by looking them up in a fixed table.
 * fetch_failure_text builds the sentence a failed fetch reports and adds the looked-up message for
 * a range of codes. A code without an entry gets a general text instead of an error, so neither
 * function needs its caller to check the number first.
 */
#include "transport/internet_error_texts.h"

namespace tarquel {

namespace {

// One row of the table. The text points at a string literal, which lives as long as the program,
// so nothing has to be freed.
struct error_text {
    std::int32_t code;
    const wchar_t* text;
};

// Searched from the top, so the order of rows has no effect on the result unless a code stands
// twice; then the first row wins. Texts are returned exactly as written, including the blank that
// ends some of them.
constexpr error_text texts[] = {
    {12001, L"No more handles could be generated at this time"},
    {12002, L"The request has timed out."},
    {12003, L"An extended error was returned from the server."},
    {12004, L"An internal error has occurred."},
    {12005, L"The URL is invalid."},
    {12006, L"The URL scheme could not be recognized, or is not supported."},
    {12007, L"The server name could not be resolved."},
    {12008, L"The requested protocol could not be located."},
    {12009, L"A request to InternetQueryOption or InternetSetOption specified an invalid option "
            L"value."},
    {12010, L"The length of an option supplied to InternetQueryOption or InternetSetOption is "
            L"incorrect for the type of option specified."},
    {12011, L"The request option can not be set, only queried. "},
    {12012, L"The Win32 Internet support is being shutdown or unloaded."},
    {12013, L"The request to connect and login to an FTP server could not be completed because "
            L"the supplied user name is incorrect."},
    {12014, L"The request to connect and login to an FTP server could not be completed because "
            L"the supplied password is incorrect. "},
    {12015, L"The request to connect to and login to an FTP server failed."},
    {12016, L"The requested operation is invalid. "},
    {12017, L"The operation was canceled, usually because the handle on which the request was "
            L"operating was closed before the operation completed."},
    {12018, L"The type of handle supplied is incorrect for this operation."},
    {12019, L"The requested operation can not be carried out because the handle supplied is not "
            L"in the correct state."},
    {12020, L"The request can not be made via a proxy."},
    {12021, L"A required registry value could not be located. "},
    {12022, L"A required registry value was located but is an incorrect type or has an invalid "
            L"value."},
    {12023, L"Direct network access cannot be made at this time. "},
    {12024, L"An asynchronous request could not be made because a zero context value was "
            L"supplied."},
    {12025, L"An asynchronous request could not be made because a callback function has not "
            L"been set."},
    {12026, L"The required operation could not be completed because one or more requests are "
            L"pending."},
    {12027, L"The format of the request is invalid."},
    {12028, L"The requested item could not be located."},
    {12029, L"The attempt to connect to the server failed."},
    {12030, L"The connection with the server has been terminated."},
    {12031, L"The connection with the server has been reset."},
    {12036, L"The request failed because the handle already exists."},
    // A secure connection that fails on the server's certificate must say so: the user (or the
    // administrator reading the report) has to know that the site, not the network, was refused.
    {12037, L"The server's certificate has expired or is not yet valid."},
    {12038, L"The server's certificate was issued for another host name."},
    {12045, L"The server's certificate was issued by an authority that is not trusted."},
    {12057, L"The revocation of the server's certificate could not be checked."},
    // An answer that is not HTTP at all, rather than an empty success.
    {12152, L"The server response could not be parsed."},
    {12157, L"A secure connection to the server could not be established."},
    {12169, L"The server's certificate is invalid."},
    {12170, L"The server's certificate has been revoked."},
};

} // namespace

// Compares the code with one row after another and copies the matching literal into a new string
// that the caller owns.
std::wstring internet_error_text(std::int32_t code) {
    for (const error_text& entry : texts) {
        if (entry.code == code)
            return entry.text;
    }
    // Reached for numbers in a gap of the table, such as 12032 to 12035, as well as for numbers
    // that are not WinINet codes.
    return L"Error details not available.";
}

// For 12007 and the description "X" the result is "Error 12007 X occured.  (The server name could
// not be resolved.)"; for 75 it ends after "occured.".
std::wstring fetch_failure_text(std::int32_t number, std::wstring_view description) {
    std::wstring text = L"Error " + std::to_wstring(number) + L" ";
    text.append(description).append(L" occured.");
    // A code in this range but without a row, such as 12033, still gets parentheses, holding the
    // general text.
    if (number >= 12001 && number <= 12036)
        text.append(L"  (").append(internet_error_text(number)).append(L")");
    return text;
}

} // namespace tarquel
