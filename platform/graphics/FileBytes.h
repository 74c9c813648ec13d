#pragma once
// Opening and reading picture files.

#include "Readers.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// No picture within the pixel limit needs a file of more than 16 bytes a
// pixel (an uncompressed 16-bit RGBA PNG needs a little over 8); a larger
// file is refused before anything its size is allocated.
inline constexpr std::uint64_t MaxPictureFileBytes = 16 * MaxPicturePixels;

// A picture file open for reading, for readers that take only as much of the
// file as they need. Closed when it goes.
class PictureFile {
public:
    // Opens and checks the file. Throws Exception naming the path when it
    // cannot be opened, when it is larger than MaxPictureFileBytes, or when it
    // is not a regular file (a folder, a FIFO or a device is refused at once,
    // without blocking on it).
    explicit PictureFile(const std::string& path);
    ~PictureFile();
    PictureFile(const PictureFile&) = delete;
    PictureFile& operator=(const PictureFile&) = delete;

    // The file's size when it was opened; no more than this is ever read.
    std::uint64_t Size() const { return FSize; }
    // Reads up to `count` bytes from where the last read ended. Returns how
    // many were read: fewer only at Size() or where the file has shrunk since
    // it was opened. Throws Exception naming the path on a read error.
    std::size_t Read(std::uint8_t* out, std::size_t count);

private:
    std::string FPath;
    int FFd = -1;
    std::uint64_t FSize = 0;
    std::uint64_t FDone = 0;
};

// The file's bytes, checked as PictureFile checks them.
std::vector<std::uint8_t> ReadPictureFile(const std::string& path);
