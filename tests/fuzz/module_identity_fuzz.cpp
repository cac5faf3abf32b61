// A module's headers in memory: the input is the image from its base. Reading never goes beyond
// the input, and what is read is written as a Modules item with every quote of the name doubled.
#include "core/module_identity.h"
#include "tests/fuzz/fuzz_input.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using tarquel::fuzz::check;
    const auto identity = tarquel::read_module_identity({data, size});
    if (!identity)
        return 0;
    check(size >= 64, "an identity only from whole headers");
    if (identity->codeview)
        check(identity->codeview->symbol_file.size() <= 260, "a bounded symbol file name");
    const std::wstring text = tarquel::module_identity_text(L"a\"b.dll", identity, L"1.0");
    check(text.rfind(L"Name=\"a\"\"b.dll\" TimeStamp=&H", 0) == 0, "the name first, quoted");
    return 0;
}
