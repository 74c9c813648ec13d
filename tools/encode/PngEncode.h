#pragma once
// Writes PNG files through libspng.

#include "Encode.h"

#include <array>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>

struct PngOptions {
    enum ColourType { Grey = 0, Rgb = 2, Palette = 3, GreyAlpha = 4, RgbAlpha = 6 };
    ColourType colourType = RgbAlpha;
    int bitDepth = 8;
    bool interlaced = false;
    // Grey and Rgb: the tRNS colour, R, G, B at the file's bit depth (grey uses
    // the first). Palette images take their tRNS from the pixels' alpha.
    std::optional<std::array<std::uint16_t, 3>> transparentColour;
};

// Palette images get a palette of the picture's distinct R,G,B,A values, in
// order of first appearance, with a tRNS chunk up to the last entry that is
// not fully opaque (none when all are). Samples at depths other than 8 are
// taken from the 8-bit values: the top bits below 8, v × 257 at 16.
Bytes EncodePng(const Rgba& picture, const PngOptions& options = {});

// A picture given as the file's own samples, for files that 8-bit R,G,B,A
// cannot describe (16-bit samples, grey at low depths, chosen palettes).
struct PngSamples {
    int width = 0;
    int height = 0;
    // Per pixel, rows top first: the colour type's channels (grey 1, grey+alpha
    // 2, RGB 3, RGBA 4) at the file's bit depth, or one palette index.
    std::vector<std::uint16_t> samples;
    // Palette images: the PLTE entries, R, G, B.
    std::vector<std::array<std::uint8_t, 3>> palette;
    // Palette images: the tRNS chunk's alpha values as written (may be shorter
    // than the palette); empty: no tRNS chunk.
    std::vector<std::uint8_t> paletteAlpha;
};

// Uses options' colour type, depth, interlace and transparentColour.
Bytes EncodePngSamples(const PngSamples& picture, const PngOptions& options);

// Writes a PNG file of 8-bit samples a row at a time (libspng's progressive
// encoding), handing the file's bytes to `write` as they are made, so that
// the encoder holds a few rows and never the whole picture. Not interlaced.
// `write` may throw; the exception comes out of the call that wrote.
class PngRowWriter {
public:
    using Write = std::function<void(const std::uint8_t* data, std::size_t size)>;

    // Writes the signature and the chunks before the image data. Throws
    // EOutOfMemory when libspng cannot have its memory, Exception for the rest.
    PngRowWriter(int width, int height, PngOptions::ColourType type, Write write);
    ~PngRowWriter();
    PngRowWriter(const PngRowWriter&) = delete;
    PngRowWriter& operator=(const PngRowWriter&) = delete;

    // The bytes of one row (width × the colour type's channels), rows top
    // first. The last row also writes the end of the file.
    void WriteRow(std::span<const std::uint8_t> row);
    // Whether every row has been written, and so the whole file.
    bool Finished() const { return FRow == FHeight; }

private:
    static int WriteBytes(struct spng_ctx* ctx, void* user, void* data, std::size_t length);
    void Check(int error, const char* step);

    struct Free {
        void operator()(struct spng_ctx* ctx) const;
    };
    std::unique_ptr<struct spng_ctx, Free> FCtx;
    Write FWrite;
    std::exception_ptr FWriteFailure;
    int FHeight = 0;
    int FRow = 0;
};
