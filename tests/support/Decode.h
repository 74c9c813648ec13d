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
#include <vector>

// Hands every piece on to another sink, offering no rows of its own.
class HandingSink : public PixelSink {
public:
    explicit HandingSink(PixelSink& sink) : FSink(sink) {}
    void Put(int y, int x, std::uint8_t* pixels, int count) override { FSink.Put(y, x, pixels, count); }
    void CheckStopped() override { FSink.CheckStopped(); }

private:
    PixelSink& FSink;
};

// Every pixel `picture` delivers, in a pf32bit bitmap of its size.
std::unique_ptr<TBitmap> DecodeToBitmap(PictureDecoder& picture, SinkRows rows = SinkRows::Kept);

// A PNG stream held in memory decoded into `out` (straight B,G,R,A, as
// PngDecoder delivers it); returns how the file is drawn. `out` is left as
// it was when the stream is refused.
PngTransparency DecodePng(std::span<const std::uint8_t> data, const std::string& name, TBitmap& out,
                           const ReadLimits& limits = {});

// What a PNG stream held in memory holds at each pixel in its own terms
// (PngDecoder::ReadFileValues, or the same all done by libspng): every
// sample of every pixel, rows top first, at the file's depth; or the
// message the stream is refused with. A reader that delivers a pixel
// outside the picture, or not every pixel, fails the test.
struct PngValues {
    std::vector<std::uint16_t> samples;
    std::string error;
    bool operator==(const PngValues&) const = default;
};
PngValues ReadPngValues(std::span<const std::uint8_t> data, bool throughLibspng = false,
                        SinkRows rows = SinkRows::Kept);
