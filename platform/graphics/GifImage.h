#pragma once
// The GIF reader, on giflib: the logical screen and its first image.

#include "Graphics.h"

#include <cstdint>
#include <span>
#include <string>

class GifSource;

class TGIFImage : public TGraphic {
public:
    // The logical screen size.
    int Width() const override { return FWidth; }
    int Height() const override { return FHeight; }
    void LoadFromFile(const std::string& path) override;
    void LoadFromBytes(std::span<const std::uint8_t> data, const std::string& name);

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
    // Reads the screen and the first image from either kind of source.
    void Load(GifSource& source, const std::string& name);

    int FWidth = 0;
    int FHeight = 0;
    TRect FFrameRect;
    TBitmap FFrame;
    bool FTransparent = true;
    bool FAnimate = false;
};
