#pragma once
// Addresses the site will send mail to: the plain form "local@domain" that SMTP takes without
// quoting, so that no address can carry a header, a second recipient or a command.
#include <string_view>

namespace tarquel::site {

// True for at most 254 bytes of the form local@domain: the local part of letters, digits and
// ! # $ % & ' * + - / = ? ^ _ ` { | } ~ and inner single dots; the domain of at least two labels of
// letters, digits and inner hyphens.
bool is_mail_address(std::string_view address);

} // namespace tarquel::site
