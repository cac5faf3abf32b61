// Paths that reach a device: the input is a log file path as a setting gives it. Besides running
// clean, the answer must not depend on what the system ignores: the case of ASCII letters, the
// kind of slash after the prefix, what follows a NUL; and a part's extension never makes or
// unmakes a device.
#include "tests/fuzz/fuzz_input.h"
#include "winservices/device_paths.h"

namespace {

using tarquel::fuzz::check;

wchar_t flip_case(wchar_t c) {
    if (c >= L'a' && c <= L'z')
        return static_cast<wchar_t>(c - 32);
    if (c >= L'A' && c <= L'Z')
        return static_cast<wchar_t>(c + 32);
    return c;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using tarquel::is_device_path;
    using tarquel::names_device;
    const std::wstring path =
        tarquel::fuzz::utf16_text({reinterpret_cast<const char*>(data), size});
    const bool device = is_device_path(path);

    std::wstring flipped = path;
    for (wchar_t& c : flipped)
        c = flip_case(c);
    check(is_device_path(flipped) == device, "the case of ASCII letters does not count");

    // The device-namespace prefixes take up the first eight characters at most ("\\?\UNC\").
    std::wstring slashes = path;
    for (std::size_t i = 8; i < slashes.size(); ++i)
        if (slashes[i] == L'\\')
            slashes[i] = L'/';
        else if (slashes[i] == L'/')
            slashes[i] = L'\\';
    check(is_device_path(slashes) == device, "either slash separates after the prefix");

    check(is_device_path(path.substr(0, path.find(L'\0'))) == device,
          "the path ends at its first NUL");

    if (path.find_first_of(L".:") == std::wstring::npos)
        check(names_device(path + L".log") == names_device(path),
              "an extension neither makes nor unmakes a device");
    return 0;
}
