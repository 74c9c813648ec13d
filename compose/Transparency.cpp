#include "Transparency.h"

#include "PixelOps.h"

namespace {
// Holds a canvas locked for as long as it lives.
class CanvasLock {
public:
    explicit CanvasLock(TCanvas& canvas) : FCanvas(canvas) { FCanvas.Lock(); }
    ~CanvasLock() { FCanvas.Unlock(); }
    CanvasLock(const CanvasLock&) = delete;
    CanvasLock& operator=(const CanvasLock&) = delete;

private:
    TCanvas& FCanvas;
};
} // namespace

bool DetectAlpha(PictureDecoder& picture)
{
    // A 32-bit file's fourth byte is alpha only if some pixel uses it: files
    // written with all of them 0 are common and mean an opaque picture. One
    // non-zero byte anywhere is taken as a real alpha channel for the whole
    // bitmap.
    return picture.FourthByte() == TFourthByte::Raw && picture.HasNonZeroFourthByte();
}

bool DetectAlpha(TBitmap& bitmap)
{
    if (bitmap.PixelFormat() != pf32bit)
        return false;

    const CanvasLock lock(bitmap.Canvas());
    bitmap.SetAlphaFormat(afIgnored);
    std::size_t zeros = 0;
    const std::size_t width = std::size_t(bitmap.Width());
    for (int row = 0; row < bitmap.Height(); ++row)
        zeros += CountZeroAlpha(bitmap.ScanLine(row), width);
    const bool hasAlpha = zeros != width * std::size_t(bitmap.Height());
    bitmap.SetAlphaFormat(hasAlpha ? afDefined : afIgnored);
    return hasAlpha;
}

void ApplyColourKey(TBitmap& bitmap)
{
    bitmap.SetTransparentColor(bitmap.Canvas().Pixels(0, bitmap.Height() - 1));
    bitmap.SetTransparent(true);
}
