#pragma once
// PNG files too large to hold as pixels: the image data is deflated as it is
// made, a piece of a row at a time.

#include "Encode.h"

#include <cstddef>
#include <cstdint>
#include <functional>

// Writes `count` bytes of row `y`, from byte `offset` of the row (its
// samples, without the filter byte) into `out`.
using RowFill = std::function<void(std::uint32_t y, std::uint64_t offset, std::uint8_t* out, std::size_t count)>;

// A non-interlaced PNG of colour type 6 (RGBA) at `bitDepth` 8 or 16, every
// row with filter 0. Throws Exception on failure.
Bytes EncodeRgbaPngRows(std::uint32_t width, std::uint32_t height, int bitDepth, const RowFill& fill);
