/*
 * Decides whether a text is a plain mail address by splitting it at the first "@" and checking
 * each side label by label. is_mail_address passes local_label or domain_label to dotted, which
 * applies it to the pieces between dots. The first label refused settles the answer.
 */
#include "site/logic/email_address.h"

namespace tarquel::site {

namespace {

bool alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool local_character(char c) {
    return alnum(c) || std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos;
}

bool dotted(std::string_view text, bool (*allowed)(std::string_view label)) {
    if (text.empty())
        return false;
    while (true) {
        const std::size_t dot = text.find('.');
        if (!allowed(text.substr(0, dot)))
            return false;
        if (dot == std::string_view::npos)
            return true;
        // After a trailing dot the remaining text is empty, and the next round hands an empty
        // label to the check, which refuses it; "a..b" fails the same way.
        text.remove_prefix(dot + 1);
    }
}

bool local_label(std::string_view label) {
    if (label.empty())
        return false;
    for (const char c : label)
        if (!local_character(c))
            return false;
    return true;
}

bool domain_label(std::string_view label) {
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
        return false;
    for (const char c : label)
        if (!alnum(c) && c != '-')
            return false;
    return true;
}

} // namespace

bool is_mail_address(std::string_view address) {
    const std::size_t at = address.find('@');
    if (address.size() > 254 || at == std::string_view::npos)
        return false;
    // A second "@" lands in the domain, where domain_label refuses it.
    const std::string_view domain = address.substr(at + 1);
    return dotted(address.substr(0, at), local_label) &&
           domain.find('.') != std::string_view::npos && dotted(domain, domain_label);
}

} // namespace tarquel::site
