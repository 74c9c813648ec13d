/*
 * Checks every index before it touches the vector, so a refused call throws and leaves the list as
 * it was.
 */
#include "StringList.h"

#include "Exceptions.h"

#include <string>

namespace {
[[noreturn]] void IndexError(int index, int count)
{
    throw Exception("List index out of bounds (" + std::to_string(index) + "); the list holds " +
                    std::to_string(count) + " entries");
}
} // namespace

const std::string& TStringList::operator[](int index) const
{
    if (index < 0 || index >= Count())
        IndexError(index, Count());
    return FItems[static_cast<std::size_t>(index)];
}

void TStringList::Delete(int index)
{
    if (index < 0 || index >= Count())
        IndexError(index, Count());
    FItems.erase(FItems.begin() + index);
}

void TStringList::Delete(int index, int count)
{
    // Comparing with Count() - count keeps index + count from overflowing. With 5 entries, index 3
    // and count 3 give 3 > 2, and the message names index 5.
    if (count < 0 || index < 0 || index > Count() - count)
        IndexError(count < 0 || index < 0 ? index : index + count - 1, Count());
    FItems.erase(FItems.begin() + index, FItems.begin() + index + count);
}
