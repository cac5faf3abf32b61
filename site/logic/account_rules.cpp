#include "site/logic/account_rules.h"

namespace tarquel::site {

std::string account_name_refusal(std::string_view name) {
    if (name.empty() || name.size() > 64 ||
        name.find_first_not_of(
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-") !=
            std::string_view::npos)
        return "a user name is 1 to 64 letters, digits and . _ -";
    return {};
}

std::string password_refusal(std::string_view password) {
    if (password.size() < shortest_password)
        return "a password has at least " + std::to_string(shortest_password) + " characters";
    if (password.size() > longest_password)
        return "a password has at most " + std::to_string(longest_password) + " bytes";
    return {};
}

} // namespace tarquel::site
