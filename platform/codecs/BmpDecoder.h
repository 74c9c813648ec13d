#pragma once
// The Windows bitmap reader (BMP files and the DIBs inside icon files).

#include "FileBytes.h"
#include "PictureDecoder.h"
#include "PixelSink.h"
#include "PixelTypes.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

// A bitmap whose headers and palette have been read and checked; its rows
// are read from the source when asked for. The source must outlive it.
class BmpDecoder : public PictureDecoder {
public:
    // A BMP file (file header "BM" first) at the start of `source`.
    static BmpDecoder OpenFile(ByteSource& source, const std::string& name, const ReadLimits& limits = {});
    // A DIB as stored in an icon entry: info header, palette, colour rows,
    // then the 1-bit AND mask, which may be cut short or missing; the
    // header's height counts both. `source` holds the entry's bytes.
    static BmpDecoder OpenIconImage(ByteSource& source, const std::string& name, const ReadLimits& limits = {});

    int Width() const override;
    int Height() const override;
    int BitCount() const;
    // The file's own format (the pixels are always delivered as 32-bit).
    TPixelFormat PixelFormat() const;
    // Raw for a 32-bit file, Unused for every other depth.
    FourthByteKind FourthByte() const override;

    // True when some pixel's fourth byte is not 0 (only 32-bit files have one
    // of their own). Reads the rows up to the first such pixel.
    bool HasNonZeroFourthByte() override;
    // Delivers every pixel, B,G,R and the fourth byte (0 for all depths but 32).
    void ReadRows(PixelSink& sink) override;
    // "24-bit bitmap".
    std::string Described() const override;
    // An icon image's pixels with the AND mask applied unless `ownAlpha`: a
    // set mask bit makes the pixel 0 in all four bytes, a clear one gives it
    // alpha 255, and so does a bit the icon image is too short to hold.
    // With `ownAlpha` the mask is not read.
    void ReadIconRows(PixelSink& sink, bool ownAlpha);
    // The stored values: palette indices, or each pixel's stored bytes.
    void ReadFileValues(FileValueSink& sink) override;
    // An icon image's stored values, and where its mask decides (not
    // `ownAlpha`) each pixel's AND bit besides, which then says how the
    // pixel was drawn.
    void ReadIconFileValues(FileValueSink& sink, bool ownAlpha);

    BmpDecoder(BmpDecoder&&) noexcept;
    ~BmpDecoder() override;

private:
    struct State;
    explicit BmpDecoder(std::unique_ptr<State> state);
    static std::unique_ptr<State> OpenDib(ByteSource& source, SourceReader& in,
                                          std::optional<std::uint32_t> pixelOffset, const std::string& name,
                                          bool inIcon, const ReadLimits& limits);
    std::unique_ptr<State> FState;
};

// The bit depth a DIB's info header states (for choosing an icon entry).
int DibBitCount(ByteSource& dib, const std::string& name);
