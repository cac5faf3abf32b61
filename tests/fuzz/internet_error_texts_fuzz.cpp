// The internet error texts: the first four bytes are the error number, the rest its description.
#include "tests/fuzz/fuzz_input.h"
#include "transport/internet_error_texts.h"

#include <cstring>

// The number is taken as raw bytes, so the fuzzer reaches negative and very large codes as easily
// as the known ones.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarquel::fuzz;
    // Starting from zero covers inputs shorter than four bytes: the single byte 0x05 gives 5 on a
    // little-endian machine, and the description is then empty.
    std::int32_t number = 0;
    std::memcpy(&number, data, size < sizeof number ? size : sizeof number);
    const std::size_t skipped = size < sizeof number ? size : sizeof number;
    const std::wstring description =
        utf16_text({reinterpret_cast<const char*>(data) + skipped, size - skipped});

    check(!tarquel::internet_error_text(number).empty(), "every code has a text");
    const std::wstring text = tarquel::fetch_failure_text(number, description);
    const std::wstring head =
        L"Error " + std::to_wstring(number) + L" " + description + L" occured.";
    // This has to hold before the tail is cut: a text shorter than the head stops the run here, so
    // substr below cannot throw.
    check(text.compare(0, head.size(), head) == 0, "the text names the number and description");
    const std::wstring_view tail = std::wstring_view(text).substr(head.size());
    // Both ends belong to the range: 12036 needs its message in parentheses, 12037 nothing.
    if (number >= 12001 && number <= 12036)
        check(tail == L"  (" + tarquel::internet_error_text(number) + L")",
              "the code's message follows");
    else
        check(tail.empty(), "nothing follows for other numbers");
    return 0;
}
