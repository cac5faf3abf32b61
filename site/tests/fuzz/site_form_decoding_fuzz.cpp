// The site's form decoder: any input is decoded or refused with bad_input, never anything worse;
// a body the library's encoder writes from the input's parts (cut at zero bytes) decodes to those
// parts exactly; and a report read from any body gives a signature within its limits.
#include "site/logic/bad_input.h"
#include "site/logic/form_decoding.h"
#include "site/logic/incident_report.h"
#include "tests/fuzz/fuzz_input.h"
#include "transport/form_encoding.h"

namespace {

using tarquel::fuzz::check;

std::string ascii(const std::wstring& encoded) {
    return std::string(encoded.begin(), encoded.end());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarquel::site;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    try {
        decode_form(input);
    } catch (const bad_input&) {
    }
    try {
        const incident_report report = read_incident_report(input);
        check(report.signature.project.size() <= 2 * longest_signature_field,
              "a signature field stays within its limit");
    } catch (const bad_input&) {
    }

    std::string body;
    std::vector<std::string_view> values = tarquel::fuzz::parts(data, size, 32);
    for (std::size_t i = 0; i < values.size(); ++i)
        body += (i ? "&F" : "F") + std::to_string(i) + "=" +
                ascii(tarquel::encode_form_value(values[i]));
    const std::vector<form_field> fields = decode_form(body);
    check(fields.size() == values.size(), "one field per encoded value");
    for (std::size_t i = 0; i < fields.size(); ++i)
        check(fields[i].value == values[i], "a value decodes to the bytes it was encoded from");
    return 0;
}
