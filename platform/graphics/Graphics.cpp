#include "Graphics.h"

#include "Exceptions.h"
#include "PictureSink.h"
#include "PixelOps.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

// ---- TBrush ----

void TBrush::SetBitmap(const TBitmap* pattern)
{
    if (!pattern) {
        FPattern.reset();
        return;
    }
    auto copy = std::make_shared<TBitmap>();
    copy->Assign(*pattern);
    FPattern = std::move(copy);
}

// ---- patterns ----

void TilePattern(const TBitmap& pattern, std::uint8_t* dst, int y, int x, int count)
{
    // The pixel at (x, y) takes the pattern's pixel (x mod w, y mod h): the
    // pattern's row copied across in whole-tile runs.
    const int pw = pattern.Width();
    const std::uint8_t* src = pattern.ScanLine(y % pattern.Height());
    const int end = x + count;
    while (x < end) {
        const int px = x % pw;
        const int run = std::min(pw - px, end - x);
        std::memcpy(dst, src + std::size_t(px) * 4, std::size_t(run) * 4);
        dst += std::size_t(run) * 4;
        x += run;
    }
}

// ---- TCanvas ----

TRect TCanvas::ClipRect() const
{
    return TRect{0, 0, FTarget.Width(), FTarget.Height()};
}

void TCanvas::FillRect(const TRect& rect)
{
    if (FBrush.Style() == bsClear)
        return;
    const int left = std::max(rect.Left, 0);
    const int top = std::max(rect.Top, 0);
    const int right = std::min(rect.Right, FTarget.Width());
    const int bottom = std::min(rect.Bottom, FTarget.Height());
    if (left >= right || top >= bottom)
        return;
    // Every pixel is written below, so the white SetSize left pending need
    // not be.
    if (left == 0 && top == 0 && right == FTarget.Width() && bottom == FTarget.Height())
        FTarget.FWhitePending = false;
    const std::size_t width = std::size_t(right - left);

    const TBitmap* pattern = FBrush.Bitmap();
    if (pattern && pattern->Width() > 0 && pattern->Height() > 0) {
        for (int y = top; y < bottom; ++y)
            TilePattern(*pattern, FTarget.ScanLine(y) + std::size_t(left) * 4, y, left, right - left);
    } else {
        const TColor c = FBrush.Color();
        const std::uint8_t px[4] = {GetBValue(c), GetGValue(c), GetRValue(c), 0};
        for (int y = top; y < bottom; ++y) {
            std::uint8_t* dst = FTarget.ScanLine(y) + std::size_t(left) * 4;
            for (std::size_t i = 0; i < width; ++i)
                std::memcpy(dst + i * 4, px, 4);
        }
    }
    Changed();
}

void TCanvas::Draw(int x, int y, const TGraphic& graphic)
{
    graphic.DrawOn(*this, x, y);
}

void TCanvas::DrawBitmap(int x, int y, const TBitmap& source)
{
    const int left = std::max(x, 0);
    const int top = std::max(y, 0);
    const int right = std::min(x + source.Width(), FTarget.Width());
    const int bottom = std::min(y + source.Height(), FTarget.Height());
    if (left < right && top < bottom) {
        const std::size_t count = std::size_t(right - left);
        const bool blend = source.AlphaFormat() == afDefined && source.PixelFormat() == pf32bit;
        const bool keyed = !blend && source.Transparent();
        for (int row = top; row < bottom; ++row) {
            const std::uint8_t* src = source.ScanLine(row - y) + std::size_t(left - x) * 4;
            std::uint8_t* dst = FTarget.ScanLine(row) + std::size_t(left) * 4;
            if (blend)
                BlendRow(dst, src, count);
            else if (keyed)
                KeyedCopyRow(dst, src, count, source.TransparentColor());
            else
                std::memcpy(dst, src, count * 4);
        }
    }
    Changed();
}

TColor TCanvas::Pixels(int x, int y) const
{
    if (x < 0 || y < 0 || x >= FTarget.Width() || y >= FTarget.Height())
        return clInvalid;
    const std::uint8_t* p = FTarget.ScanLine(y) + std::size_t(x) * 4;
    return RGB(p[2], p[1], p[0]);
}

void TCanvas::SetPixels(int x, int y, TColor color)
{
    if (x < 0 || y < 0 || x >= FTarget.Width() || y >= FTarget.Height())
        return;
    std::uint8_t* p = FTarget.ScanLine(y) + std::size_t(x) * 4;
    p[0] = GetBValue(color);
    p[1] = GetGValue(color);
    p[2] = GetRValue(color);
    Changed();
}

// ---- TBitmap ----

TBitmap::TBitmap() : FCanvas(*this) {}
TBitmap::~TBitmap() = default;

void TBitmap::SetSize(int width, int height)
{
    Reset(width, height, pf32bit);
    // An empty bitmap has no memory to clear (memset may not take null).
    FWhitePending = FPixels.SizeInBytes() > 0;
    FCanvas.Changed();
}

void TBitmap::FillWhite() const
{
    // The memory is the buffer's, not the bitmap object's: writing it from a
    // const bitmap changes nothing any reader could see differ.
    std::memset(const_cast<std::uint8_t*>(FPixels.Data()), 0xFF, FPixels.SizeInBytes());
    FWhitePending = false;
}

void TBitmap::Reset(int width, int height, TPixelFormat format)
{
    FPixels = PixelBuffer(width, height);
    FWhitePending = false;
    FPixelFormat = format;
    FAlphaFormat = afIgnored;
}

void TBitmap::SetAlphaFormat(TAlphaFormat format)
{
    if (format == afDefined && FAlphaFormat != afDefined && FPixelFormat == pf32bit) {
        WriteWhite();
        for (int y = 0; y < Height(); ++y)
            PremultiplyRow(FPixels.Row(y), std::size_t(Width()));
    }
    FAlphaFormat = format;
}

std::uint8_t* TBitmap::ScanLine(int row)
{
    return const_cast<std::uint8_t*>(std::as_const(*this).ScanLine(row));
}

const std::uint8_t* TBitmap::ScanLine(int row) const
{
    if (row < 0 || row >= Height())
        throw Exception("Scan line index out of range (" + std::to_string(row) + ")");
    WriteWhite();
    return FPixels.Row(row);
}

void TBitmap::Take(TBitmap& decoded)
{
    FPixels = std::move(decoded.FPixels);
    FWhitePending = false;
    FPixelFormat = decoded.FPixelFormat;
    FAlphaFormat = afIgnored;
    FCanvas.Changed();
}

void TBitmap::Assign(const TBitmap& source)
{
    if (&source == this)
        return;
    PixelBuffer copy(source.Width(), source.Height());
    if (copy.SizeInBytes() > 0)
        std::memcpy(copy.Data(), source.Pixels().Data(), copy.SizeInBytes());
    FPixels = std::move(copy);
    FWhitePending = false;
    FPixelFormat = source.FPixelFormat;
    FAlphaFormat = source.FAlphaFormat;
    FTransparent = source.FTransparent;
    FTransparentColor = source.FTransparentColor;
    FCanvas.Changed();
}

void TBitmap::DrawOn(TCanvas& canvas, int x, int y) const
{
    canvas.DrawBitmap(x, y, *this);
}

// ---- BitmapSink ----

void BitmapSink::Begin(int width, int height)
{
    FTarget.Reset(width, height, pf32bit);
}

void BitmapSink::Put(int y, int x, std::uint8_t* pixels, int count)
{
    std::uint8_t* dst = FTarget.ScanLine(y) + std::size_t(x) * 4;
    if (dst != pixels)
        std::memcpy(dst, pixels, std::size_t(count) * 4);
}

std::uint8_t* BitmapSink::RowMemory(int y)
{
    return FTarget.ScanLine(y);
}

// ---- TPicture ----

TBitmap& TPicture::Bitmap()
{
    if (!FBitmap) {
        FBitmap = std::make_unique<TBitmap>();
        FBitmap->Canvas().OnChange = [this] { Changed(); };
        Changed();
    }
    return *FBitmap;
}

void TPicture::Assign(std::nullptr_t)
{
    FBitmap.reset();
    Changed();
}

void TPicture::Assign(std::unique_ptr<TBitmap> bitmap)
{
    FBitmap = std::move(bitmap);
    if (FBitmap)
        FBitmap->Canvas().OnChange = [this] { Changed(); };
    Changed();
}

// ---- TPictureArea ----

TPictureArea::TPictureArea()
{
    FPicture.OnChange = [this] { PictureChanged(); };
}
