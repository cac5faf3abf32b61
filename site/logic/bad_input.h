#pragma once
// The one exception of the pure logic: outside input that cannot be taken. Its text is a one-line
// reason fit to send back to the client (it never holds the input's own bytes beyond a name).
#include <stdexcept>

namespace tarquel::site {

class bad_input : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

} // namespace tarquel::site
