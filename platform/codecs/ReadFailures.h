#pragma once
// The form of every picture reader's messages: the file, the format, the fault.

#include "Exceptions.h"

#include <new>
#include <string>
#include <type_traits>

// What a reader refuses in a file's bytes: a bad or unsupported header, data
// that ends too early or does not decode, a picture larger than the limits
// it was read within. The bytes alone make it, so the same bytes read again
// fail the same way. Every other failure of a reading (memory, a thread, the
// file system, a stop) may pass, and is no answer for a later reading.
class EInvalidGraphic : public Exception {
public:
    using Exception::Exception;
};

// Throws EInvalidGraphic "<name>: bad <format>: <what>".
[[noreturn]] void FailRead(const std::string& name, const char* format, const std::string& what);

// Runs `read` and returns what it returns, turning a failed allocation into
// a message that names the file, since the message of the allocation itself
// cannot.
template <class Read>
std::invoke_result_t<Read&> ReadNamed(const std::string& name, Read&& read)
{
    try {
        return read();
    } catch (const EOutOfMemory& e) {
        throw Exception(name + ": " + e.what());
    } catch (const std::bad_alloc&) {
        throw Exception(name + ": out of memory while reading the picture");
    }
}
