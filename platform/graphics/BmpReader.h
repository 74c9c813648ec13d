#pragma once
// The Windows bitmap reader (BMP files and the DIBs inside icon files).

#include <cstdint>
#include <span>
#include <string>
#include <vector>

class TBitmap;

// Decodes a BMP file (file header "BM" first) into `out`: pf32bit storage,
// PixelFormat set to the file's own, AlphaFormat afIgnored. For 32-bit files
// the fourth byte is the file's own; for every other depth it is 0.
// Throws Exception "<name>: bad BMP: <fault>" or "<name>: unsupported BMP: <what>".
void ReadBmp(std::span<const std::uint8_t> file, const std::string& name, TBitmap& out);

// A DIB as stored in an icon entry: info header, palette, colour rows, then
// the 1-bit AND mask; the header's height counts both. `colour` receives the
// colour image as ReadBmp would; `mask` one byte per pixel, top row first,
// 1 where the AND mask is set (transparent).
void ReadIconDib(std::span<const std::uint8_t> dib, const std::string& name, TBitmap& colour,
                 std::vector<std::uint8_t>& mask);

// The bit depth a DIB's info header states (for choosing an icon entry).
int DibBitCount(std::span<const std::uint8_t> dib, const std::string& name);
