/*
 * Encodes indexed frames as a GIF held in memory. EncodeGif drives giflib in file order: version,
 * screen descriptor with the global table, then for each frame an optional transparency extension,
 * the image descriptor and its rows, and last the close that ends the file. giflib hands its
 * output to WriteToBytes, which appends it to the result. A failing step throws, and the owning
 * pointers then release the encoder and the colour tables.
 */
#include "GifEncode.h"

#include "Exceptions.h"

#include <gif_lib.h>

#include <memory>
#include <string>

namespace {

struct MapFree {
    void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};
using ColourMap = std::unique_ptr<ColorMapObject, MapFree>;

struct GifClose {
    void operator()(GifFileType* gif) const
    {
        // This runs when an exception unwinds EncodeGif, so a second failure while closing is
        // dropped instead of thrown from a destructor.
        int error = 0;
        EGifCloseFile(gif, &error);
    }
};

[[noreturn]] void Fail(const char* step, int error)
{
    // giflib returns null for codes it has no text for; the number is shown then.
    const char* text = GifErrorString(error);
    throw Exception(std::string("GIF encoder: ") + step + ": " + (text ? text : "error " + std::to_string(error)));
}

int WriteToBytes(GifFileType* gif, const GifByteType* data, int length)
{
    // UserData is the Bytes pointer given to EGifOpen. Returning the full length tells giflib that
    // the write succeeded.
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

// giflib takes tables of a power of two entries (at least 2); shorter ones
// are padded with black.
ColourMap MakeMap(const GifColours& colours)
{
    if (colours.empty())
        return nullptr;
    if (colours.size() > 256)
        throw Exception("GIF encoder: more than 256 colours in a table");
    // Doubling finds the smallest table that fits: 5 colours give 8 entries, the last 3 of them
    // black.
    int count = 2;
    while (std::size_t(count) < colours.size())
        count *= 2;
    ColourMap map(GifMakeMapObject(count, nullptr));
    if (!map)
        throw Exception("GIF encoder: out of memory");
    for (int i = 0; i < count; ++i) {
        const std::array<std::uint8_t, 3> c = std::size_t(i) < colours.size() ? colours[std::size_t(i)]
                                                                              : std::array<std::uint8_t, 3>{};
        map->Colors[i] = {c[0], c[1], c[2]};
    }
    return map;
}

// The order in which an interlaced image's rows are stored: every 8th row
// from 0, every 8th from 4, every 4th from 2, every 2nd from 1.
std::vector<int> RowOrder(int height, bool interlaced)
{
    std::vector<int> order;
    if (!interlaced) {
        for (int y = 0; y < height; ++y)
            order.push_back(y);
        return order;
    }
    const int start[4] = {0, 4, 2, 1};
    const int step[4] = {8, 8, 4, 2};
    // giflib expects interlaced rows already in stored order. For height 10 the passes give 0 8,
    // then 4, then 2 6, then 1 3 5 7 9.
    for (int pass = 0; pass < 4; ++pass)
        for (int y = start[pass]; y < height; y += step[pass])
            order.push_back(y);
    return order;
}

} // namespace

Bytes EncodeGif(const GifFile& file)
{
    // Declared before gif so that it is destroyed after it: closing the encoder, even during
    // unwinding, can still write here.
    Bytes out;
    int error = 0;
    std::unique_ptr<GifFileType, GifClose> gif(EGifOpen(&out, WriteToBytes, &error));
    if (!gif)
        Fail("open", error);
    // Selects GIF89a, which the graphic control extension needs. The signature goes out with the
    // screen descriptor, so this must come first.
    EGifSetGifVersion(gif.get(), true);

    const ColourMap global = MakeMap(file.globalColours);
    if (EGifPutScreenDesc(gif.get(), file.screenWidth, file.screenHeight, 8, 0, global.get()) == GIF_ERROR)
        Fail("screen descriptor", gif->Error);

    for (const GifFrame& frame : file.frames) {
        if (frame.indices.size() != std::size_t(frame.width) * std::size_t(frame.height))
            throw Exception("GIF encoder: frame indices do not match its size");
        // The extension applies to the image that follows it, so it is written before the image
        // descriptor.
        if (frame.transparentIndex >= 0) {
            GraphicsControlBlock gcb{};
            gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
            gcb.TransparentColor = frame.transparentIndex;
            GifByteType extension[4];
            const std::size_t length = EGifGCBToExtension(&gcb, extension);
            if (EGifPutExtension(gif.get(), GRAPHICS_EXT_FUNC_CODE, int(length), extension) == GIF_ERROR)
                Fail("graphic control extension", gif->Error);
        }
        const ColourMap local = MakeMap(frame.localColours);
        if (EGifPutImageDesc(gif.get(), frame.left, frame.top, frame.width, frame.height, frame.interlaced,
                             local.get()) == GIF_ERROR)
            Fail("image descriptor", gif->Error);
        // EGifPutLine takes a writable buffer, while the frame is const, so rows pass through this
        // copy.
        std::vector<GifPixelType> line(std::size_t(frame.width));
        for (const int y : RowOrder(frame.height, frame.interlaced)) {
            const auto row = frame.indices.begin() + std::ptrdiff_t(y) * frame.width;
            std::copy(row, row + frame.width, line.begin());
            if (EGifPutLine(gif.get(), line.data(), frame.width) == GIF_ERROR)
                Fail("image data", gif->Error);
        }
    }
    // Ownership is given up before closing, or the deleter would close the same encoder again.
    // This explicit close lets a failure be reported.
    GifFileType* raw = gif.release();
    if (EGifCloseFile(raw, &error) == GIF_ERROR)
        Fail("close", error);
    return out;
}
