// The kept request's file and the names in the folder of kept requests: the input is a file found
// in that folder, and its bytes taken as a name. A file that is read must be exactly what the
// writer makes of what was read (so no two files read as one request, and nothing the writer
// would refuse is sent), within the size limits; a name that is not foreign must name the kept
// request it belongs to, and a kept name must come back from the writer of names.
#include "core/unsent_request.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarquel;
    using fuzz::check;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    if (const std::optional<unsent_request> request = read_unsent_request(bytes)) {
        check(why_not_kept(*request) == nullptr, "a request read is one that can be kept");
        check(write_unsent_request(*request) == bytes, "a request read is written as it was");
        check(request->body.size() <= largest_kept_request, "the body is within the limit");
        check(request->address.size() <= longest_kept_field &&
                  request->signature.size() <= longest_kept_field,
              "the fields are within the limit");
    }

    const std::wstring name = fuzz::utf16_text(bytes);
    const unsent_file_name file = classify_unsent_file(name);
    if (file.kind != unsent_file_kind::foreign) {
        const unsent_file_name kept = classify_unsent_file(file.kept_name);
        check(kept.kind == unsent_file_kind::kept, "the kept name is a kept request's");
        if (file.kind == unsent_file_kind::kept)
            check(file.kept_name == name, "a kept name is its own");
        if (file.kind == unsent_file_kind::writing)
            check(writing_file_name(file.kept_name) == name, "a written name comes back");
        if (file.kind == unsent_file_kind::claimed)
            check(name.compare(0, file.kept_name.size(), file.kept_name) == 0,
                  "a claim begins with the kept name");
    }
    return 0;
}
