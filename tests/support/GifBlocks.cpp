#include "GifBlocks.h"

#include <algorithm>
#include <stdexcept>

namespace {

// The bytes of a colour table that a packed field announces.
std::size_t TableBytes(std::uint8_t packed)
{
    return packed & 0x80 ? 3 * (std::size_t(2) << (packed & 7)) : 0;
}

// Where the sub-blocks starting at `at` end, after their terminator.
std::size_t PastSubBlocks(const Bytes& gif, std::size_t at)
{
    while (gif.at(at) != 0)
        at += 1 + gif[at];
    return at + 1;
}

} // namespace

Bytes GifInSubBlocks(const Bytes& gif, std::size_t size)
{
    if (size < 1 || size > 255)
        throw std::invalid_argument("a sub-block holds 1 to 255 bytes");
    std::size_t at = 13 + TableBytes(gif.at(10));
    while (gif.at(at) == 0x21)
        at = PastSubBlocks(gif, at + 2);
    if (gif.at(at) != 0x2C)
        throw std::invalid_argument("no image descriptor");
    // The descriptor, its local table and the LZW code size.
    const std::size_t dataStart = at + 10 + TableBytes(gif.at(at + 9)) + 1;
    Bytes data;
    for (at = dataStart; at < gif.size() && gif[at] != 0; at += 1 + gif[at]) {
        const std::size_t end = std::min(gif.size(), at + 1 + gif[at]);
        data.insert(data.end(), gif.begin() + std::ptrdiff_t(at + 1), gif.begin() + std::ptrdiff_t(end));
    }
    at = std::min(at, gif.size());
    Bytes out(gif.begin(), gif.begin() + std::ptrdiff_t(dataStart));
    for (std::size_t from = 0; from < data.size(); from += size) {
        const std::size_t n = std::min(size, data.size() - from);
        out.push_back(std::uint8_t(n));
        out.insert(out.end(), data.begin() + std::ptrdiff_t(from), data.begin() + std::ptrdiff_t(from + n));
    }
    out.insert(out.end(), gif.begin() + std::ptrdiff_t(at), gif.end());
    return out;
}
