#pragma once
// The GIF reader, on giflib: the logical screen and its first image.

#include "FileBytes.h"
#include "PictureDecoder.h"
#include "PixelSink.h"
#include "PixelTypes.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

// A GIF file read up to its first image's descriptor; ReadRows reads that
// image. The source must outlive it.
class GifDecoder : public PictureDecoder {
public:
    // `transparent`: the transparent index of the image's graphic control
    // block is honoured. Throws Exception "<name>: bad GIF: <fault>".
    GifDecoder(ByteSource& source, const std::string& name, bool transparent, const ReadLimits& limits = {});
    ~GifDecoder() override;
    GifDecoder(const GifDecoder&) = delete;
    GifDecoder& operator=(const GifDecoder&) = delete;

    // The logical screen size.
    int Width() const override;
    int Height() const override;
    // Premultiplied: alpha 0 or 255, and all four bytes 0 where it is 0.
    FourthByteKind FourthByte() const override { return FourthByteKind::Premultiplied; }
    // The transparent index in force for the first image, if any.
    std::optional<int> TransparentIndex() const;

    // The whole screen, premultiplied: the first image's pixels in
    // its place, 0 in all four bytes at the transparent index and alpha 255
    // elsewhere; 0 in all four bytes around the image.
    void ReadRows(PixelSink& sink) override;
    // "GIF: transparent colour index N" or "GIF: no transparent colour", and
    // whether the screen around the first image is transparent.
    std::string Described() const override;
    // The colour indices of the first image, within its place.
    void ReadFileValues(FileValueSink& sink) override;

private:
    friend TRect FrameRectOf(const GifDecoder& gif);
    // The first image's place on the screen, clipped to the screen.
    TRect FrameRect() const;

    struct State;
    std::unique_ptr<State> FState;
};
