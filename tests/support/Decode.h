#pragma once
// Decoding a picture whole in tests, through the readers' one interface:
// the pixels as the reader delivers them, kept in a bitmap.

#include "Graphics.h"
#include "PictureDecoder.h"
#include "PngDecoder.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

// Every pixel `picture` delivers, in a pf32bit bitmap of its size.
std::unique_ptr<TBitmap> DecodeToBitmap(PictureDecoder& picture);

// A PNG stream held in memory decoded into `out` (straight B,G,R,A, as
// PngDecoder delivers it); returns how the file is drawn. `out` is left as
// it was when the stream is refused.
PngTransparency DecodePng(std::span<const std::uint8_t> data, const std::string& name, TBitmap& out,
                           const ReadLimits& limits = {});
