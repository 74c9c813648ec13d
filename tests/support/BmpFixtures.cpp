/*
 * Flattens bitmaps into comparable numbers and runs a reader over each shortened copy of a file.
 */
#include "BmpFixtures.h"

#include "Exceptions.h"
#include "Graphics.h"

#include <gtest/gtest.h>

#include <exception>

std::vector<std::uint32_t> PixelsOf(const TBitmap& bitmap)
{
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < bitmap.Height(); ++y) {
        // Rows are read at four bytes per pixel, so the bitmap must be 32-bit; bytes 10 20 30 FF
        // become 0xFF302010.
        const std::uint8_t* p = bitmap.ScanLine(y);
        for (int x = 0; x < bitmap.Width(); ++x, p += 4)
            pixels.push_back(std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
                             (std::uint32_t(p[3]) << 24));
    }
    return pixels;
}

int ReadEveryPrefix(const Bytes& file, const std::string& label, const std::function<void(const Bytes&)>& read)
{
    int pictures = 0;
    for (std::size_t length = 0; length < file.size(); ++length) {
        // A copy of exactly this length, not a view of the file, so that reading past the cut also
        // leaves the allocation.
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
