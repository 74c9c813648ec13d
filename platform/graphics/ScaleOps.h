#pragma once
// The pixel loops of the picture area's view: a part of a composed picture
// (4-byte pixels B, G, R and a byte that is not alpha) drawn magnified or
// shrunk into rows of 4-byte pixels whose fourth byte is 0xFF, as a window
// surface without alpha wants it. Built with full optimisation.

#include "PixelBuffer.h"
#include "PixelTypes.h"

#include <cstddef>
#include <cstdint>

// `part` of `picture` magnified `zoom` times, each pixel a zoom × zoom block
// (zoom 1: copied as it is). `part` is in the magnified picture's
// coordinates and lies within it; row r of the part goes to out + r * stride.
void DrawMagnified(const PixelBuffer& picture, int zoom, TRect part, std::uint8_t* out, std::ptrdiff_t stride);

// `part` of `picture` shrunk to shownWidth × shownHeight (neither larger
// than the picture's), by area averaging: each pixel is the mean of the
// picture's pixels under it, each weighted by how much of it lies under it,
// rounded. `part` is in the shrunk picture's coordinates and lies within it.
void DrawShrunk(const PixelBuffer& picture, int shownWidth, int shownHeight, TRect part, std::uint8_t* out,
                std::ptrdiff_t stride);
