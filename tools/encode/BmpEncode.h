#pragma once
// Writes Windows bitmap files.

#include "Encode.h"

struct BmpOptions {
    // 24 or 32 (BI_RGB, the fourth byte taken from A), or 1, 4 or 8 with a
    // palette made of the picture's colours (alpha ignored; at most 2^bits).
    int bitsPerPixel = 24;
    bool topDown = false;
};

Bytes EncodeBmp(const Rgba& picture, const BmpOptions& options = {});
