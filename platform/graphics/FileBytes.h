#pragma once
// Reading a picture file whole.

#include "Readers.h"

#include <cstdint>
#include <string>
#include <vector>

// No picture within the pixel limit needs a file of more than 16 bytes a
// pixel (an uncompressed 16-bit RGBA PNG needs a little over 8); a larger
// file is refused before anything its size is allocated.
inline constexpr std::uint64_t MaxPictureFileBytes = 16 * MaxPicturePixels;

// The file's bytes. Throws Exception naming the path when it cannot be
// opened or read, when it is larger than MaxPictureFileBytes, or when it is
// not a regular file (a folder, a FIFO or a device is refused at once,
// without blocking on it).
std::vector<std::uint8_t> ReadPictureFile(const std::string& path);
