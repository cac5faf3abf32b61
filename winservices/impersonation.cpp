#include "winservices/impersonation.h"

#include "winservices/unique_handle.h"

#include <windows.h>

namespace tarquel {

bool thread_impersonates() noexcept {
    HANDLE token = nullptr;
    // As the process itself: the token is the thread's whoever it acts for.
    if (::OpenThreadToken(::GetCurrentThread(), TOKEN_QUERY, TRUE, &token)) {
        const unique_handle owned(token);
        return true;
    }
    return ::GetLastError() != ERROR_NO_TOKEN;
}

} // namespace tarquel
