#pragma once
// GIF streams in tests: the first image's data laid out again in sub-blocks
// of another size, as other encoders write it.

#include "Encode.h"

#include <cstddef>

// The file with its first image's data in sub-blocks of `size` bytes (1 to
// 255; the last one shorter), the rest byte for byte as it was. Data that
// runs on to the end of the file stays without a terminator.
Bytes GifInSubBlocks(const Bytes& gif, std::size_t size);
