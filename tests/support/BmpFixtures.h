#pragma once
// Reading decoded bitmaps back in tests, and the truncation check every
// reader's fixtures go through.

#include "Encode.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TBitmap;

// Every pixel, top row first, as 0xAARRGGBB (the fourth byte as A).
std::vector<std::uint32_t> PixelsOf(const TBitmap& bitmap);

// Runs `read` on every proper prefix of `file` (the empty one included):
// each must either return or throw Exception; anything else fails the test,
// and the sanitizer builds catch reads out of bounds. Returns how many
// prefixes were read without an error.
int ReadEveryPrefix(const Bytes& file, const std::string& label, const std::function<void(const Bytes&)>& read);
