#pragma once
// The GIF reader, on giflib: the logical screen and its first image.

#include "FileBytes.h"
#include "Graphics.h"
#include "PictureDecoder.h"
#include "PictureSink.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

// A GIF file read up to its first image's descriptor; ReadFrame or
// ReadRows reads that image. The source must outlive it.
class GifDecoder : public PictureDecoder {
public:
    // `transparent`: the transparent index of the image's graphic control
    // block is honoured. Throws Exception "<name>: bad GIF: <fault>".
    GifDecoder(ByteSource& source, const std::string& name, bool transparent, const TReadLimits& limits = {});
    ~GifDecoder() override;
    GifDecoder(const GifDecoder&) = delete;
    GifDecoder& operator=(const GifDecoder&) = delete;

    // The logical screen size.
    int Width() const override;
    int Height() const override;
    // Premultiplied: alpha 0 or 255, and all four bytes 0 where it is 0.
    TFourthByte FourthByte() const override { return TFourthByte::Premultiplied; }
    // The first image's place on the screen, clipped to the screen.
    TRect FrameRect() const;
    // The transparent index in force for the first image, if any.
    std::optional<int> TransparentIndex() const;

    // The pixels of FrameRect, premultiplied: 0 in all four bytes at the
    // transparent index, alpha 255 elsewhere; rows counted from its top.
    void ReadFrame(PixelSink& sink);
    // The same placed on the whole screen, which is 0 in all four bytes
    // around it.
    void ReadRows(PixelSink& sink) override;
    // "GIF: transparent colour index N" or "GIF: no transparent colour", and
    // whether the screen around the first image is transparent.
    std::string Described() const override;

private:
    struct State;
    std::unique_ptr<State> FState;
};

class TGIFImage : public TGraphic {
public:
    // The logical screen size.
    int Width() const override { return FWidth; }
    int Height() const override { return FHeight; }
    void LoadFromFile(const std::string& path) override { LoadFromFile(path, TReadLimits{}); }
    void LoadFromFile(const std::string& path, const TReadLimits& limits);
    void LoadFromBytes(std::span<const std::uint8_t> data, const std::string& name, const TReadLimits& limits = {});

    // Reader settings, as the viewer creates it: transparency on, animation off.
    // They take effect at the next load. Only the first image is ever read.
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool on) { FTransparent = on; }
    bool Animate() const { return FAnimate; }
    void SetAnimate(bool on) { FAnimate = on; }

    // The first image's place on the screen, clipped to the screen.
    TRect FrameRect() const { return FFrameRect; }
    // The first image: premultiplied, afDefined, alpha 0 at the transparent
    // index (when Transparent is on) and 255 elsewhere.
    const TBitmap& Frame() const { return FFrame; }

protected:
    void DrawOn(TCanvas& canvas, int x, int y) const override;

private:
    void Load(ByteSource& source, const std::string& name, const TReadLimits& limits);

    int FWidth = 0;
    int FHeight = 0;
    TRect FFrameRect;
    TBitmap FFrame;
    bool FTransparent = true;
    bool FAnimate = false;
};
