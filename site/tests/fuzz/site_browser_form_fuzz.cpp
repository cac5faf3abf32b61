// The console's form reader: any input decodes, never to more bytes than it has; and a form whose
// names and values are written as a browser writes them (every byte escaped, a blank as "+")
// from the input's parts (cut at zero bytes) decodes to those parts exactly.
#include "site/logic/browser_form.h"
#include "tests/fuzz/fuzz_input.h"

#include <cstdio>

namespace {

using tarquel::fuzz::check;

std::string escaped(std::string_view bytes) {
    std::string text;
    for (const char c : bytes) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
        text += c == ' ' ? std::string("+") : std::string(hex);
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarquel::site;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::size_t decoded = 0;
    for (const form_field& field : decode_browser_form(input))
        decoded += field.name.size() + field.value.size();
    check(decoded <= size, "a form decodes to no more bytes than it has");

    const std::vector<std::string_view> parts = tarquel::fuzz::parts(data, size, 32);
    std::string form;
    for (std::size_t i = 0; i < parts.size(); ++i)
        form += (i ? "&" : "") + escaped(i % 2 ? "name" : "n a") + "=" + escaped(parts[i]);
    const std::vector<form_field> fields = decode_browser_form(form);
    check(fields.size() == parts.size(), "one field per written pair");
    for (std::size_t i = 0; i < fields.size(); ++i)
        check(fields[i].value == parts[i] && fields[i].name == (i % 2 ? "name" : "n a"),
              "a pair decodes to the bytes it was written from");
    return 0;
}
