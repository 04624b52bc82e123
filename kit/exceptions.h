#pragma once
// Errors raised by handlers. They are never caught by the handlers themselves:
// the dispatch of the message that ran the handler shows them (Application).

#include <stdexcept>
#include <string>

namespace kit {

class Exception : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// A text that is not an integer.
class EConvertError : public Exception {
public:
  using Exception::Exception;
};

// The system could not give a resource, such as a timer.
class EOutOfResources : public Exception {
public:
  using Exception::Exception;
};

} // namespace kit
