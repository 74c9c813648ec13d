/*
 * Runs a decoder into a new bitmap through BitmapSink; for PNG the bytes are wrapped in a
 * MemorySource first.
 */
#include "Decode.h"

#include "FileBytes.h"

std::unique_ptr<TBitmap> DecodeToBitmap(PictureDecoder& picture)
{
    auto bitmap = std::make_unique<TBitmap>();
    BitmapSink sink(*bitmap);
    sink.Begin(picture.Width(), picture.Height());
    picture.ReadRows(sink);
    return bitmap;
}

PngTransparency DecodePng(std::span<const std::uint8_t> data, const std::string& name, TBitmap& out,
                           const ReadLimits& limits)
{
    MemorySource source(data);
    PngDecoder png(source, name, limits);
    const std::unique_ptr<TBitmap> decoded = DecodeToBitmap(png);
    // Reached only after the whole decode succeeded, so a throw leaves `out` alone.
    out.Take(*decoded);
    return png.Transparency();
}
