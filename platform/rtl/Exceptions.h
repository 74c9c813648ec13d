#pragma once
// The one failure type of the program. Every operation that fails throws an
// Exception whose message names the file or folder and the fault; the
// application object catches it at the event boundary and shows it.

#include <stdexcept>
#include <string>

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
};

// Memory for a picture could not be had. Readers add the file's name.
class EOutOfMemory : public Exception {
public:
    using Exception::Exception;
};

// The text the error box shows for a failure's message: the message with a
// period appended unless it already ends in a mark that closes a sentence or
// a clause (ASCII or full-width) or in an ellipsis.
std::string ErrorBoxText(const std::string& message);
