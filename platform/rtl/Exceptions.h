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
