// The console's reading of uploads: multipart/form-data as browsers write it, and everything
// else refused with a reason.
#include "site/logic/multipart_form.h"

#include <gtest/gtest.h>

namespace tarquel::site {
namespace {

// A comparable copy of what the parser returns, with strings of its own; the defaulted operator==
// lets the tests compare whole vectors of parts.
struct part_read {
    std::string name, file_name;
    bool is_file;
    std::string content;
    bool operator==(const part_read&) const = default;
};

// Allows three parts at most. The refusal test sends four to go over this limit.
std::vector<part_read> read(std::string_view body, std::string_view boundary = "XyZ") {
    std::vector<part_read> parts;
    for (const form_part& p : read_multipart_form(body, boundary, 3))
        parts.push_back({p.name, p.file_name, p.is_file, std::string(p.content)});
    return parts;
}

using namespace std::string_literals;

// What Chromium sends for a form with a CSRF field and one file.
const std::string upload = "--XyZ\r\n"
                           "Content-Disposition: form-data; name=\"csrf\"\r\n\r\n"
                           "abc\r\n"
                           "--XyZ\r\n"
                           "Content-Disposition: form-data; name=\"file\"; filename=\"a b.dll\"\r\n"
                           "Content-Type: application/x-msdownload\r\n\r\n"
                           "MZ\r\n-XyZ\r\nx--XyZ\r\n\0\r\n"
                           "\r\n--XyZ--\r\n"s;

TEST(MultipartForm, ReadsWhatBrowsersWrite) {
    // The upload ends in two line breaks: the one directly before the boundary belongs to the
    // boundary, the other is content and must be kept. Lines such as -XyZ and x--XyZ are content
    // too, as a boundary needs both dashes at the start of a line. Whether a part is a file
    // depends on filename being present, not on its being filled in. In a file name a backslash
    // escapes a quote but is otherwise kept, so a whole path comes through unchanged.
    const struct {
        const char* what;
        std::string body;
        std::vector<part_read> parts;
    } cases[] = {
        {"a field and a file, the file holding lines like the boundary's",
         upload,
         {{"csrf", "", false, "abc"},
          {"file", "a b.dll", true, "MZ\r\n-XyZ\r\nx--XyZ\r\n\0\r\n"s}}},
        {"no parts", "--XyZ--", {}},
        {"a preamble and an epilogue, padding after a boundary",
         "ignored\r\n--XyZ \t\r\ncontent-disposition: FORM-DATA;name=x\r\n\r\n1\r\n--XyZ--"
         "\r\nignored too",
         {{"x", "", false, "1"}}},
        {"an empty file field (no file chosen), an escaped quote",
         "--XyZ\r\nContent-Disposition: form-data; name=\"f\\\"\"; filename=\"\"\r\n\r\n"
         "\r\n--XyZ--",
         {{"f\"", "", true, ""}}},
        {"a whole path as the file name",
         "--XyZ\r\nContent-Disposition: form-data; name=f; filename=\"C:\\dir\\a.dll\"\r\n\r\n"
         "x\r\n--XyZ--",
         {{"f", "C:\\dir\\a.dll", true, "x"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.parts, read(c.body));
    }
}

TEST(MultipartForm, RefusesWhatIsMalformed) {
    // A complete, valid part up to the line break before the next boundary. The cases build on it
    // so that each body has one thing wrong with it.
    const std::string part = "Content-Disposition: form-data; name=a\r\n\r\n1\r\n";
    // Where header text is put directly before part, it joins that part's own header: that makes
    // two dispositions in one case and a line without a colon in another. Cutting three characters
    // from the end of part removes its content and the break after it. The long header has 9000
    // characters against a limit of 8192 bytes.
    const struct {
        const char* what;
        std::string body;
    } cases[] = {
        {"empty", ""},
        {"no boundary at all", "Content-Disposition: form-data; name=a\r\n\r\n1"},
        {"never closed", "--XyZ\r\n" + part},
        {"cut in the content", "--XyZ\r\n" + part.substr(0, part.size() - 3)},
        {"cut in the header", "--XyZ\r\nContent-Disposition: form-da"},
        {"a boundary line that goes on", "--XyZ\r\n" + part + "--XyZx\r\n" + part + "--XyZ--"},
        {"no Content-Disposition", "--XyZ\r\nContent-Type: text/plain\r\n\r\n1\r\n--XyZ--"},
        {"no header lines", "--XyZ\r\n\r\n1\r\n--XyZ--"},
        {"not form-data", "--XyZ\r\nContent-Disposition: attachment; name=a\r\n\r\n1\r\n--XyZ--"},
        {"no name", "--XyZ\r\nContent-Disposition: form-data; filename=a\r\n\r\n1\r\n--XyZ--"},
        {"named twice",
         "--XyZ\r\nContent-Disposition: form-data; name=a; name=b\r\n\r\n1\r\n--XyZ--"},
        {"two dispositions",
         "--XyZ\r\nContent-Disposition: form-data; name=b\r\n" + part + "--XyZ--"},
        {"an open quote", "--XyZ\r\nContent-Disposition: form-data; name=\"a\r\n\r\n1\r\n--XyZ--"},
        {"a header line without a colon", "--XyZ\r\nfolded\r\n" + part + "--XyZ--"},
        {"a bare line feed in the header",
         "--XyZ\r\nContent-Disposition: form-data;\n name=a\r\n\r\n1\r\n--XyZ--"},
        {"a header over 8 KiB",
         "--XyZ\r\nX-Long: " + std::string(9000, 'x') + "\r\n" + part + "--XyZ--"},
        {"more parts than allowed", "--XyZ\r\n" + part + "--XyZ\r\n" + part + "--XyZ\r\n" + part +
                                        "--XyZ\r\n" + part + "--XyZ--"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The type matters: malformed input has to surface as bad_input, so a range error thrown
        // by a string operation would fail the case.
        EXPECT_THROW(read(c.body), bad_input);
    }
}

TEST(MultipartForm, BoundaryOfTheContentType) {
    // The media type is matched in any case, other parameters may come before the boundary, and
    // quotes around the value are taken off, which allows a blank inside it.
    EXPECT_EQ("XyZ", multipart_boundary("multipart/form-data; boundary=XyZ"));
    EXPECT_EQ("----WebKitFormBoundaryA1b2",
              multipart_boundary("Multipart/Form-Data;boundary=\"----WebKitFormBoundaryA1b2\""));
    EXPECT_EQ("a b", multipart_boundary("multipart/form-data; charset=utf-8; boundary=\"a b\""));
    // A blank is refused at the end of a boundary though allowed within it, and so is a line
    // break. Two boundary parameters are refused instead of one being picked, since another reader
    // might pick the other and split the body differently.
    for (const char* wrong :
         {"application/x-www-form-urlencoded", "multipart/form-data", "multipart/mixed; boundary=a",
          "multipart/form-data; boundary=", "multipart/form-data; boundary=\"a \"",
          "multipart/form-data; boundary=\"a\rb\"", "multipart/form-data; boundary=a; boundary=b",
          "multipart/form-data; boundary", "multipart/form-data boundary=a"}) {
        SCOPED_TRACE(wrong);
        EXPECT_THROW(multipart_boundary(wrong), bad_input);
    }
    // 70 characters is the longest boundary that MIME allows; the two checks sit on either side of
    // that limit.
    EXPECT_THROW(multipart_boundary("multipart/form-data; boundary=" + std::string(71, 'a')),
                 bad_input);
    EXPECT_EQ(std::string(70, 'a'),
              multipart_boundary("multipart/form-data; boundary=" + std::string(70, 'a')));
}

} // namespace
} // namespace tarquel::site
