#pragma once
// One report as the library posts it to the exchange: request items 1 to 22, text as UTF-8.
#include <cstdint>
#include <string>
#include <string_view>

namespace tarquel::site {

// Where an error happened; the library's `Id` of the error is these joined by "_".
struct error_signature {
    std::string project;
    std::string version;
    std::string module;
    std::string routine;
    std::int32_t line = 0;
    std::int32_t error_number = 0;

    bool operator==(const error_signature&) const = default;
};

// The library's `Id`: project, version, module, routine, line and error number joined by "_",
// numbers in decimal with their minus sign.
std::string signature_id(const error_signature& signature);

struct incident_report {
    error_signature signature;
    std::string description;
    std::string context; // the variable dump
    std::string dll_versions;
    std::string os_name;
    std::string os_version;
    std::string os_build;
    std::string user_login;
    std::string report; // the report document ("XML")
    std::string user_full_name;
    std::string user_email;
    std::string user_notes;
    std::string proxy_server;
    std::string proxy_port;
    bool use_proxy = false;
    bool custom_proxy = false;
    bool is_refresh = false;

    bool operator==(const incident_report&) const = default;
};

// The longest signature field taken (project, version, module, routine), in bytes as sent.
inline constexpr std::size_t longest_signature_field = 1024;

// The report in a form body of the library. Raises bad_input for a body the form decoder refuses,
// a field given twice, a missing signature field, a signature field longer than
// longest_signature_field, or a line or error number that is not a 32-bit decimal number.
// Fields the library does not send are ignored; the other fields may be missing (empty). Values
// are taken as Windows-1252 text.
incident_report read_incident_report(std::string_view body);

} // namespace tarquel::site
