#pragma once
// The bitmap model: bitmaps held in plain memory as 32-bit B,G,R,A rows, a
// canvas to fill and draw on, a brush, and the picture holder that the
// picture area shows. Nothing here depends on a GUI library, so all of it runs
// headless (tests, the render tool, fuzzers).

#include "PixelBuffer.h"
#include "Readers.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

// A colour as 0x00BBGGRR.
using TColor = std::uint32_t;
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
// What Pixels answers outside the bitmap; equal to no colour of a pixel.
inline constexpr TColor clInvalid = 0xFFFFFFFF;

constexpr TColor RGB(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    return TColor(r) | (TColor(g) << 8) | (TColor(b) << 16);
}
constexpr std::uint8_t GetRValue(TColor c) { return std::uint8_t(c); }
constexpr std::uint8_t GetGValue(TColor c) { return std::uint8_t(c >> 8); }
constexpr std::uint8_t GetBValue(TColor c) { return std::uint8_t(c >> 16); }

struct TRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    friend bool operator==(const TRect&, const TRect&) = default;
};

// The pixel format a bitmap file was stored in. Storage is always 32-bit
// B,G,R,A whatever the format; only pf32bit bitmaps carry a fourth byte of the
// file's own (for the others it is 0). pfCustom: 32-bit bit fields without
// an alpha mask.
enum TPixelFormat { pf1bit, pf2bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };

// afIgnored: the fourth byte is not used when drawing. afDefined: it is alpha,
// and the colour bytes are premultiplied by it.
enum TAlphaFormat { afIgnored, afDefined };

enum TBrushStyle { bsSolid, bsClear };

class TBitmap;
class TCanvas;
class TIcon;

// Anything that can be loaded from a file and drawn onto a canvas.
class TGraphic {
public:
    virtual ~TGraphic() = default;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual void LoadFromFile(const std::string& path) = 0;

protected:
    friend class TCanvas;
    virtual void DrawOn(TCanvas& canvas, int x, int y) const = 0;
};

class TBrush {
public:
    TBrushStyle Style() const { return FStyle; }
    void SetStyle(TBrushStyle style) { FStyle = style; }
    TColor Color() const { return FColor; }
    void SetColor(TColor color) { FColor = color; }
    // Setting a bitmap makes the brush a pattern of it. The brush keeps its
    // own copy of the pattern's pixels, so the bitmap may be released at once.
    const TBitmap* Bitmap() const { return FPattern.get(); }
    void SetBitmap(const TBitmap* pattern);

private:
    TBrushStyle FStyle = bsSolid;
    TColor FColor = clWhite;
    std::shared_ptr<const TBitmap> FPattern;
};

class TCanvas {
public:
    explicit TCanvas(TBitmap& target) : FTarget(target) {}
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    TBrush& Brush() { return FBrush; }
    // The whole bitmap.
    TRect ClipRect() const;
    // Fills the rectangle (clipped to the bitmap) with the brush: its colour,
    // or its pattern tiled from the bitmap's top-left corner.
    void FillRect(const TRect& rect);
    // Draws the graphic with its top-left corner at (x, y), clipped to the bitmap.
    void Draw(int x, int y, const TGraphic& graphic);

    // The colour of one pixel; clInvalid outside the bitmap.
    TColor Pixels(int x, int y) const;
    void SetPixels(int x, int y, TColor color);

    // Guards the canvas for a stretch of direct pixel access; nested locks count.
    void Lock() { ++FLockCount; }
    void Unlock() { if (FLockCount > 0) --FLockCount; }
    int LockCount() const { return FLockCount; }

    // Called after every change that FillRect, Draw or SetPixels makes.
    std::function<void()> OnChange;

    // Drawing a bitmap: blended by alpha when its AlphaFormat is afDefined,
    // its TransparentColor pixels left out when Transparent is on, an opaque
    // copy otherwise.
    void DrawBitmap(int x, int y, const TBitmap& source);

private:
    friend class TBitmap;
    void Changed() { if (OnChange) OnChange(); }

    TBitmap& FTarget;
    TBrush FBrush;
    int FLockCount = 0;
};

class TBitmap : public TGraphic {
public:
    TBitmap();
    ~TBitmap() override;
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    int Width() const override { return FPixels.Width(); }
    int Height() const override { return FPixels.Height(); }
    // Resizes to width × height of white pixels; the pixel format becomes pf32bit.
    void SetSize(int width, int height);

    TPixelFormat PixelFormat() const { return FPixelFormat; }
    // Relabels the bitmap (storage stays 32-bit).
    void SetPixelFormat(TPixelFormat format) { FPixelFormat = format; }

    TAlphaFormat AlphaFormat() const { return FAlphaFormat; }
    // Switching a pf32bit bitmap from afIgnored to afDefined premultiplies its
    // colour bytes by the fourth byte; switching back leaves the bytes as they are.
    void SetAlphaFormat(TAlphaFormat format);

    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool on) { FTransparent = on; }
    TColor TransparentColor() const { return FTransparentColor; }
    void SetTransparentColor(TColor color) { FTransparentColor = color; }

    // Row `row` (0 = top) as 4-byte pixels B, G, R, A. Throws outside the bitmap.
    std::uint8_t* ScanLine(int row);
    const std::uint8_t* ScanLine(int row) const;

    TCanvas& Canvas() { return FCanvas; }

    // Reads a BMP file (defined with the BMP reader).
    void LoadFromFile(const std::string& path) override { LoadFromFile(path, TReadLimits{}); }
    void LoadFromFile(const std::string& path, const TReadLimits& limits);
    // Reads a BMP file held in memory; `name` is used in messages.
    void LoadFromBytes(std::span<const std::uint8_t> bytes, const std::string& name, const TReadLimits& limits = {});

    // Copies another bitmap (pixels, formats and transparency settings).
    void Assign(const TBitmap& source);
    // A 32-bit bitmap of the icon's size, AlphaFormat afDefined: the icon's
    // pixels premultiplied by their alpha (defined with the icon reader).
    void Assign(const TIcon& icon);

    // Sizes the bitmap without clearing it, for a writer of every pixel.
    void Reset(int width, int height, TPixelFormat format);
    // Takes over the pixels and pixel format of a bitmap just decoded, with
    // AlphaFormat afIgnored; `decoded` is left empty. Readers decode into a
    // bitmap of their own and hand it over this way, so that a failed read
    // leaves the bitmap as it was.
    void Take(TBitmap& decoded);
    PixelBuffer& Pixels() { WriteWhite(); return FPixels; }
    const PixelBuffer& Pixels() const { WriteWhite(); return FPixels; }

protected:
    void DrawOn(TCanvas& canvas, int x, int y) const override;

private:
    friend class TCanvas;
    // SetSize's white is written only when the pixels are first used: a
    // backdrop fills every pixel straight after SetSize, and writing a
    // picture-sized bitmap twice costs a pass over all its memory. Every
    // access to the pixels (ScanLine, Pixels, drawing from or onto the
    // bitmap, copying it) writes the pending white first; only a FillRect
    // over the whole bitmap skips it, since it writes every pixel itself.
    void WriteWhite() const
    {
        if (FWhitePending)
            FillWhite();
    }
    void FillWhite() const;

    PixelBuffer FPixels;
    mutable bool FWhitePending = false;
    TPixelFormat FPixelFormat = pf32bit;
    TAlphaFormat FAlphaFormat = afIgnored;
    bool FTransparent = false;
    TColor FTransparentColor = clWhite;
    TCanvas FCanvas;
};

// The picture a picture area holds: at most one bitmap.
class TPicture {
public:
    // The held bitmap, created empty when there is none.
    TBitmap& Bitmap();
    bool HasBitmap() const { return FBitmap != nullptr; }
    const TBitmap* BitmapOrNull() const { return FBitmap.get(); }
    // Assign(nullptr) drops the held bitmap.
    void Assign(std::nullptr_t);
    // Holds `bitmap` from now on, dropping the one held before.
    void Assign(std::unique_ptr<TBitmap> bitmap);
    int Width() const { return FBitmap ? FBitmap->Width() : 0; }
    int Height() const { return FBitmap ? FBitmap->Height() : 0; }

    // Called whenever the held bitmap is replaced, dropped or drawn on.
    std::function<void()> OnChange;

private:
    void Changed() { if (OnChange) OnChange(); }
    std::unique_ptr<TBitmap> FBitmap;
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
    // The held bitmap's canvas (a bitmap is created when there is none).
    TCanvas& Canvas() { return FPicture.Bitmap().Canvas(); }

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

// Writes the pixels [x, x + count) of row y of `pattern` (non-empty) tiled
// from (0, 0) to `dst`: the pixel at (x, y) is the pattern's (x mod w, y mod h).
void TilePattern(const TBitmap& pattern, std::uint8_t* dst, int y, int x, int count);

// Where a picture of `pictureSize` starts in an area of `areaSize` when
// centred: half the difference, rounded toward zero (negative when the
// picture is larger, so that half the excess is cut on each side).
constexpr int CenteredOrigin(int areaSize, int pictureSize)
{
    return (areaSize - pictureSize) / 2;
}
