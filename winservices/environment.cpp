#include "winservices/environment.h"

#include "winservices/ansi.h"

#include <windows.h>

namespace tarquel {

std::optional<std::wstring> expand_environment_strings(const std::wstring& text) {
    // The system's text ends at a NUL; what follows it could not be expanded.
    if (text.find(L'\0') != std::wstring::npos)
        return std::nullopt;
    const std::string source = to_ansi(text);
    // The system expands at most this much; a longer result is a failure, not a cut.
    constexpr DWORD limit = 32767;
    std::string expanded(MAX_PATH, '\0');
    for (int attempt = 0; attempt < 3; ++attempt) {
        const DWORD needed = ::ExpandEnvironmentStringsA(source.c_str(), expanded.data(),
                                                         static_cast<DWORD>(expanded.size()));
        if (needed == 0 || needed > limit + 1)
            return std::nullopt;
        if (needed <= expanded.size()) {
            const std::size_t end = expanded.find('\0');
            if (end == std::string::npos)
                return std::nullopt;
            expanded.resize(end);
            return from_ansi(expanded);
        }
        // One more than asked, as the ANSI entry may need; a variable may also change between
        // the calls, hence the next attempt.
        expanded.assign(needed + 1, '\0');
    }
    return std::nullopt;
}

} // namespace tarquel
