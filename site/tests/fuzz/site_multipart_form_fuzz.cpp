// The console's upload reader: any body is read or refused with bad_input, each part's content
// lies within the body and holds no boundary line; and a body written as a browser writes it from
// the input's parts (cut at zero bytes) reads back to those parts exactly.
#include "site/logic/multipart_form.h"
#include "tests/fuzz/fuzz_input.h"

#include <algorithm>

namespace {

using tarquel::fuzz::check;
constexpr std::string_view boundary = "----tqFuzzBoundary";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarquel::site;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string delimiter = "\r\n--" + std::string(boundary);
    try {
        for (const form_part& part : read_multipart_form(input, boundary)) {
            check(part.content.data() >= input.data() &&
                      part.content.data() + part.content.size() <= input.data() + input.size(),
                  "a part's content lies within the body");
            check(part.content.find(delimiter) == std::string_view::npos,
                  "a part's content holds no boundary line");
        }
    } catch (const bad_input&) {
    }
    try {
        multipart_boundary(input);
    } catch (const bad_input&) {
    }

    const std::vector<std::string_view> parts = tarquel::fuzz::parts(data, size, 8);
    std::string body;
    for (std::size_t i = 0; i < parts.size(); ++i)
        body += "--" + std::string(boundary) + "\r\nContent-Disposition: form-data; name=\"f" +
                std::to_string(i) + "\"; filename=\"x.dll\"\r\n\r\n" + std::string(parts[i]) +
                "\r\n";
    body += "--" + std::string(boundary) + "--\r\n";
    if (std::ranges::any_of(
            parts, [&](std::string_view p) { return p.find(delimiter) != std::string_view::npos; }))
        return 0; // a part that holds the boundary line is no part a browser would write so
    const std::vector<form_part> read = read_multipart_form(body, boundary);
    check(read.size() == parts.size(), "one part per written part");
    for (std::size_t i = 0; i < read.size(); ++i)
        check(read[i].content == parts[i] && read[i].name == "f" + std::to_string(i) &&
                  read[i].is_file && read[i].file_name == "x.dll",
              "a part reads back to the bytes it was written from");
    return 0;
}
