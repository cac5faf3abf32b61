#include "winservices/message_box.h"

#include "winservices/ansi.h"

#include <windows.h>

#include <utility>

namespace tarquel {

namespace {

message_box_answerer& installed_answerer() {
    static message_box_answerer answerer;
    return answerer;
}

} // namespace

int message_box(const std::wstring& text, unsigned flags, const std::wstring& title) {
    if (const message_box_answerer& answerer = installed_answerer())
        return answerer({text, flags, title});
    return ::MessageBoxA(::GetActiveWindow(), to_ansi(text).c_str(), to_ansi(title).c_str(), flags);
}

message_box_answerer set_message_box_answerer(message_box_answerer answerer) {
    return std::exchange(installed_answerer(), std::move(answerer));
}

} // namespace tarquel
