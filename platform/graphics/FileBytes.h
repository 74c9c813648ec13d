#pragma once
// Reading a picture file whole.

#include <cstdint>
#include <string>
#include <vector>

// The file's bytes. Throws Exception naming the path when it cannot be
// opened or read, or when it is not a regular file (a folder, a FIFO or a
// device is refused at once, without blocking on it).
std::vector<std::uint8_t> ReadPictureFile(const std::string& path);
