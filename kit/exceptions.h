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

// Raised by a tick of a timer on its own thread when its run cannot go on
// (the input it needs is gone): shown like any error, and the run ends.
class ERunEnded : public Exception {
public:
  using Exception::Exception;
};

} // namespace kit
