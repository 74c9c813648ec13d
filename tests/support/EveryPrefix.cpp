/*
 * Turns a step's outcome into an optional message, and counts the shortened copies of a file that
 * a reader accepts by passing each through FailureOf.
 */
#include "EveryPrefix.h"

#include "Exceptions.h"

#include <gtest/gtest.h>

#include <exception>

std::optional<std::string> FailureOf(const std::function<void()>& step, const std::string& label)
{
    try {
        step();
    } catch (const Exception& e) {
        return e.Message();
    } catch (const std::exception& e) {
        ADD_FAILURE() << label << ": not an Exception: " << e.what();
        // Empty text rather than nullopt: the step did fail, so ReadEveryPrefix must not count it
        // as a picture.
        return std::string();
    }
    return std::nullopt;
}

int ReadEveryPrefix(const Bytes& file, const std::string& label, const std::function<void(const Bytes&)>& read)
{
    int pictures = 0;
    for (std::size_t length = 0; length < file.size(); ++length) {
        const Bytes prefix(file.begin(), file.begin() + std::ptrdiff_t(length));
        if (!FailureOf([&] { read(prefix); }, label + " cut to " + std::to_string(length) + " bytes"))
            ++pictures;
    }
    return pictures;
}
