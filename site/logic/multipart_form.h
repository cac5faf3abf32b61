#pragma once
// Form bodies that carry files (multipart/form-data, as browsers write them): parts apart by a
// boundary line, each with its own header lines, the Content-Disposition naming the field and,
// for a file, its file name. Read strictly and within bounds: anything else is refused.
#include "site/logic/bad_input.h"

#include <string>
#include <string_view>
#include <vector>

namespace tarquel::site {

struct form_part {
    std::string name;
    std::string file_name;    // "" for a field that is no file
    bool is_file = false;     // the part named a file name (maybe empty: no file chosen)
    std::string_view content; // within the body read
};

// The boundary of a Content-Type "multipart/form-data; boundary=..." (quoted or not, in any
// case). Raises bad_input for another type, or no boundary of 1 to 70 of the characters a
// boundary may have.
std::string multipart_boundary(std::string_view content_type);

// The parts of `body`, in order; each part's content points into `body`. Raises bad_input with a
// one-line reason for a body that does not begin with the boundary line (after an optional
// preamble) or never closes with it, a part whose header lines are malformed or longer than
// 8 KiB in all, a part without a Content-Disposition of form-data with a name, and more than
// `most_parts` parts. Text after the closing boundary is ignored.
std::vector<form_part> read_multipart_form(std::string_view body, std::string_view boundary,
                                           std::size_t most_parts = 16);

} // namespace tarquel::site
