// The system's reasons (errno values) in the words of our messages, which are
// French whatever the machine's locale.
#pragma once

#include <string>
#include <system_error>

namespace platform {

// What `error` (an errno value) means, in French for the common ones (a full
// disk, a missing file, a refused connection...); for the others, the system's
// own text (strerror, in the locale's language when it has one).
std::string system_error_text(int error);

// The same for a std::system_error: its code's text, in French when it is an
// errno value.
std::string system_error_text(const std::system_error& e);

}  // namespace platform
