/*
 * Pixels reach a bitmap from a BMP reader through BitmapSink, which sizes the target and then
 * fills it row by row as B,G,R,A. Loads decode into a temporary bitmap and hand its buffer over
 * with Take only once reading has succeeded. The picture holder shares finished bitmaps and
 * reports each replacement through OnChange, which the picture area forwards to its virtual
 * PictureChanged.
 */
#include "Graphics.h"

#include "BmpDecoder.h"
#include "Exceptions.h"
#include "FileBytes.h"
#include "ReadFailures.h"

#include <cstring>
#include <string>
#include <utility>

// ---- TCanvas ----

TColor TCanvas::Pixels(int x, int y) const
{
    // Tested before ScanLine, which would throw for a bad row instead of yielding clInvalid.
    if (x < 0 || y < 0 || x >= FTarget.Width() || y >= FTarget.Height())
        return clInvalid;
    const std::uint8_t* p = FTarget.ScanLine(y) + std::size_t(x) * 4;
    // Stored bytes 10, 20, 30, 255 give RGB(30, 20, 10); alpha is dropped.
    return RGB(p[2], p[1], p[0]);
}

// ---- TBitmap ----

TBitmap::TBitmap() : FCanvas(*this) {}
TBitmap::~TBitmap() = default;

void TBitmap::SetSize(int width, int height)
{
    Reset(width, height, pf32bit);
    // An empty bitmap has no memory to clear (memset may not take null).
    if (FPixels.SizeInBytes() > 0)
        std::memset(FPixels.Data(), 0xFF, FPixels.SizeInBytes());
}

void TBitmap::Reset(int width, int height, TPixelFormat format)
{
    FPixels = PixelBuffer(width, height);
    FPixelFormat = format;
}

std::uint8_t* TBitmap::ScanLine(int row)
{
    return const_cast<std::uint8_t*>(std::as_const(*this).ScanLine(row));
}

const std::uint8_t* TBitmap::ScanLine(int row) const
{
    if (row < 0 || row >= Height())
        throw Exception("Scan line index out of range (" + std::to_string(row) + ")");
    return FPixels.Row(row);
}

void TBitmap::Take(TBitmap& decoded)
{
    // FCanvas is not moved: it refers to its own bitmap and sees the new pixels there.
    FPixels = std::move(decoded.FPixels);
    FPixelFormat = decoded.FPixelFormat;
}

void TBitmap::Assign(const TBitmap& source)
{
    if (&source == this)
        return;
    // Filled before FPixels is replaced, so a failed allocation leaves this bitmap unchanged.
    PixelBuffer copy(source.Width(), source.Height());
    if (copy.SizeInBytes() > 0)
        std::memcpy(copy.Data(), source.FPixels.Data(), copy.SizeInBytes());
    FPixels = std::move(copy);
    FPixelFormat = source.FPixelFormat;
}

namespace {

// The BMP reader's pixels in `out`, labelled with the file's own format.
void ReadBmp(ByteSource& source, const std::string& name, TBitmap& out, const ReadLimits& limits)
{
    BmpDecoder bmp = BmpDecoder::OpenFile(source, name, limits);
    BitmapSink sink(out);
    sink.Begin(bmp.Width(), bmp.Height());
    bmp.ReadRows(sink);
    // Must follow Begin, which resets the label to pf32bit.
    out.SetPixelFormat(bmp.PixelFormat());
}

} // namespace

void TBitmap::LoadFromFile(const std::string& path, const ReadLimits& limits)
{
    PictureFile file(path);
    TBitmap decoded;
    ReadNamed(path, [&] { ReadBmp(file, path, decoded, limits); });
    // Not reached when reading throws, so the old pixels survive.
    Take(decoded);
}

void TBitmap::LoadFromBytes(std::span<const std::uint8_t> bytes, const std::string& name, const ReadLimits& limits)
{
    MemorySource source(bytes);
    TBitmap decoded;
    ReadNamed(name, [&] { ReadBmp(source, name, decoded, limits); });
    Take(decoded);
}

// ---- BitmapSink ----

void BitmapSink::Begin(int width, int height)
{
    FTarget.Reset(width, height, pf32bit);
}

void BitmapSink::Put(int y, int x, std::uint8_t* pixels, int count)
{
    // ScanLine checks only y; the caller keeps x + count within the width.
    std::uint8_t* dst = FTarget.ScanLine(y) + std::size_t(x) * 4;
    // The pointers are equal when the reader decoded straight into RowMemory, leaving nothing to
    // copy.
    if (dst != pixels)
        std::memcpy(dst, pixels, std::size_t(count) * 4);
}

std::uint8_t* BitmapSink::RowMemory(int y)
{
    return FTarget.ScanLine(y);
}

// ---- TPicture ----

void TPicture::Assign(std::nullptr_t)
{
    FBitmap.reset();
    Changed();
}

void TPicture::Assign(std::shared_ptr<const TBitmap> bitmap)
{
    FBitmap = std::move(bitmap);
    Changed();
}

// ---- TPictureArea ----

TPictureArea::TPictureArea()
{
    // Capturing this is sound because areas cannot be copied; later calls reach a derived class's
    // override.
    FPicture.OnChange = [this] { PictureChanged(); };
}
