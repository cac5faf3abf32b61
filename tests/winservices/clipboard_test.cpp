#include "winservices/clipboard.h"

#include "tests/support/clipboard_text.h"

#include <gtest/gtest.h>

namespace tarquel {
namespace {

using test::clipboard_text;

TEST(Clipboard, ReplacesItsContentWithPlainText) {
    ASSERT_TRUE(put_clipboard_text(L"first"));
    ASSERT_TRUE(put_clipboard_text(L"<Error>\r\n  caf\xE9\r\n</Error>"));
    EXPECT_EQ("<Error>\r\n  caf\xE9\r\n</Error>", clipboard_text());
    ASSERT_TRUE(put_clipboard_text(L""));
    EXPECT_EQ("", clipboard_text());
}

} // namespace
} // namespace tarquel
