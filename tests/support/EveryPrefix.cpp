#include "EveryPrefix.h"

#include "Exceptions.h"

#include <gtest/gtest.h>

#include <exception>

int ReadEveryPrefix(const Bytes& file, const std::string& label, const std::function<void(const Bytes&)>& read)
{
    int pictures = 0;
    for (std::size_t length = 0; length < file.size(); ++length) {
        const Bytes prefix(file.begin(), file.begin() + std::ptrdiff_t(length));
        try {
            read(prefix);
            ++pictures;
        } catch (const Exception&) {
        } catch (const std::exception& e) {
            ADD_FAILURE() << label << " cut to " << length << " bytes: not an Exception: " << e.what();
        }
    }
    return pictures;
}
