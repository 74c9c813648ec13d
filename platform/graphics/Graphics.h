#pragma once
// The bitmap model: bitmaps held in plain memory as 32-bit B,G,R,A rows, and
// the picture holder that the picture area shows. Nothing here depends on a
// GUI library, so all of it runs headless (tests, the render tool, fuzzers).

#include "PixelBuffer.h"
#include "PixelSink.h"
#include "PixelTypes.h"
#include "ReadLimits.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

class TBitmap;

// Reading a bitmap's pixels by colour.
class TCanvas {
public:
    explicit TCanvas(const TBitmap& target) : FTarget(target) {}
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    // The colour of one pixel; clInvalid outside the bitmap.
    TColor Pixels(int x, int y) const;

private:
    const TBitmap& FTarget;
};

class TBitmap {
public:
    TBitmap();
    ~TBitmap();
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    int Width() const { return FPixels.Width(); }
    int Height() const { return FPixels.Height(); }
    // Resizes to width × height of white pixels; the pixel format becomes pf32bit.
    void SetSize(int width, int height);

    TPixelFormat PixelFormat() const { return FPixelFormat; }
    // Relabels the bitmap (storage stays 32-bit).
    void SetPixelFormat(TPixelFormat format) { FPixelFormat = format; }

    // Row `row` (0 = top) as 4-byte pixels B, G, R, A. Throws outside the bitmap.
    std::uint8_t* ScanLine(int row);
    const std::uint8_t* ScanLine(int row) const;

    const TCanvas& Canvas() const { return FCanvas; }

    // Reads a BMP file: pf32bit storage, PixelFormat the file's own. A read
    // that fails leaves the bitmap as it was.
    void LoadFromFile(const std::string& path, const ReadLimits& limits = {});
    // Reads a BMP file held in memory; `name` is used in messages.
    void LoadFromBytes(std::span<const std::uint8_t> bytes, const std::string& name, const ReadLimits& limits = {});

    // Copies another bitmap (pixels and pixel format).
    void Assign(const TBitmap& source);

    // Sizes the bitmap without clearing it, for a writer of every pixel.
    void Reset(int width, int height, TPixelFormat format);
    // Takes over the pixels and pixel format of a bitmap just decoded;
    // `decoded` is left empty.
    void Take(TBitmap& decoded);
    PixelBuffer& Pixels() { return FPixels; }
    const PixelBuffer& Pixels() const { return FPixels; }

private:
    PixelBuffer FPixels;
    TPixelFormat FPixelFormat = pf32bit;
    TCanvas FCanvas;
};

// A sink that keeps the pixels in a bitmap, sized by the reader's header.
class BitmapSink : public PixelSink {
public:
    explicit BitmapSink(TBitmap& target) : FTarget(target) {}
    // Gives the bitmap the picture's size (content unspecified until Put).
    void Begin(int width, int height);
    void Put(int y, int x, std::uint8_t* pixels, int count) override;
    std::uint8_t* RowMemory(int y) override;

private:
    TBitmap& FTarget;
};

// The picture a picture area holds: at most one bitmap.
class TPicture {
public:
    bool HasBitmap() const { return FBitmap != nullptr; }
    const TBitmap* BitmapOrNull() const { return FBitmap.get(); }
    // Assign(nullptr) drops the held bitmap.
    void Assign(std::nullptr_t);
    // Holds `bitmap` from now on, dropping the one held before. The picture
    // only ever reads it, so that it may be held elsewhere too.
    void Assign(std::shared_ptr<const TBitmap> bitmap);
    int Width() const { return FBitmap ? FBitmap->Width() : 0; }
    int Height() const { return FBitmap ? FBitmap->Height() : 0; }

    // Called whenever the held bitmap is replaced or dropped.
    std::function<void()> OnChange;

private:
    void Changed() { if (OnChange) OnChange(); }
    std::shared_ptr<const TBitmap> FBitmap;
};

// What a picture area is without its window: a picture and the Center
// switch. The window's TImage is one; the render tool uses one on its own.
class TPictureArea {
public:
    virtual ~TPictureArea() = default;
    TPictureArea(const TPictureArea&) = delete;
    TPictureArea& operator=(const TPictureArea&) = delete;
    TPicture& Picture() { return FPicture; }
    const TPicture& Picture() const { return FPicture; }
    bool Center() const { return FCenter; }
    void SetCenter(bool on) { FCenter = on; PictureChanged(); }

protected:
    TPictureArea();
    // Called whenever what the area shows may have changed.
    virtual void PictureChanged() {}

private:
    TPicture FPicture;
    bool FCenter = false;
};

// A picture area of its own, for use without a window.
class THeadlessPictureArea : public TPictureArea {
public:
    THeadlessPictureArea() = default;
};

// Where a picture of `pictureSize` starts in an area of `areaSize` when
// centred: half the difference, rounded toward zero (negative when the
// picture is larger, so that half the excess is cut on each side).
constexpr int CenteredOrigin(int areaSize, int pictureSize)
{
    return (areaSize - pictureSize) / 2;
}
