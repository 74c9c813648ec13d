/*
 * Builds the exception that refuses a file for its bytes.
 */
#include "ReadFailures.h"

void FailRead(const std::string& name, const char* format, const std::string& what)
{
    throw EInvalidGraphic(name + ": bad " + format + ": " + what);
}
