#include "Composer.h"

#include "PixelOps.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>

namespace {

// Below this a bitmap's memory is had faster than a thread is started.
constexpr std::size_t kPrefaultThreshold = std::size_t(8) << 20;
constexpr std::size_t kPrefaultStep = std::size_t(2) << 20;

// The kernel clears every fresh page of a new bitmap when it is first
// written, which for a large picture costs as much as decoding a good part
// of it. A second thread asks for the pages ahead of the rows (without
// writing them, so the content is whatever the rows put there), from the
// top down; rows drawn from the bottom up meet it in the middle.
void Prefault(std::stop_token stop, std::uint8_t* data, std::size_t bytes)
{
    const std::uintptr_t page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    std::uintptr_t at = (std::uintptr_t(data) + page - 1) / page * page;
    const std::uintptr_t end = std::uintptr_t(data) + bytes;
    while (at < end && !stop.stop_requested()) {
        const std::size_t run = std::size_t(std::min<std::uintptr_t>(kPrefaultStep, end - at)) / page * page;
        if (run == 0 || ::madvise(reinterpret_cast<void*>(at), run, MADV_POPULATE_WRITE) != 0)
            return; // an older kernel: the rows fault the pages in themselves
        at += run;
    }
}

// The texture's pixel that lies under (x, y) of the composed picture: the
// texture is tiled from the picture's top-left corner.
const std::uint8_t* TexturePixel(const TBitmap& texture, int x, int y)
{
    return texture.ScanLine(y % texture.Height()) + std::size_t(x % texture.Width()) * 4;
}

} // namespace

Composer::Composer(int width, int height, const TBitmap* texture, Drawing drawing, std::stop_token stop)
    : FWidth(width), FHeight(height), FTexture(texture), FDrawing(drawing), FStop(std::move(stop))
{
    if (!FTexture)
        return;
    FBitmap = std::make_unique<TBitmap>();
    FBitmap->Reset(width, height, pf32bit);
    // The pages are asked for once the reader delivers its first pixels: a
    // file that fails before them costs no cleared memory.
    FPrefaultPending = FBitmap->Pixels().SizeInBytes() >= kPrefaultThreshold;
}

void Composer::StartPrefault()
{
    FPrefaultPending = false;
    PixelBuffer& pixels = FBitmap->Pixels();
    // Only a head start: without a thread for it, the pages are had as the
    // rows are written.
    FPrefault = BackgroundTask(
        [data = pixels.Data(), bytes = pixels.SizeInBytes()](std::stop_token stop) { Prefault(stop, data, bytes); },
        WithoutThread::Skip);
}

Composer::~Composer()
{
    StopPrefault();
}

void Composer::StopPrefault()
{
    FPrefault.RequestStop();
    FPrefault.Wait();
}

std::uint8_t* Composer::RowMemory(int y)
{
    // Pixels that are copied may be decoded where they end up; pixels that
    // are blended come from the reader's own piece, over the texture, so
    // that the bitmap is only written.
    const bool copied = FDrawing == Drawing::Copy || FDrawing == Drawing::Keyed;
    return copied ? GatherMemory(y) : nullptr;
}

std::uint8_t* Composer::GatherMemory(int y)
{
    // A row holds only what the reader put there, never the texture, so
    // composing it in place needs nothing but the texture's row again.
    if (FPrefaultPending)
        StartPrefault();
    return FBitmap ? FBitmap->ScanLine(y) : nullptr;
}

void Composer::CheckStopped()
{
    if (FStop.stop_requested())
        throw ReadingStopped();
}

void BlendOverTexture(std::uint8_t* dst, std::uint8_t* pixels, const TBitmap& texture, int y, int x, int count,
                      bool premultiplied)
{
    if (!premultiplied)
        PremultiplyRow(pixels, std::size_t(count));
    const bool inPlace = dst == pixels;
    // The texture's row is read where it lies, a tile's width at a time, so
    // that the composed bitmap is only written.
    const int tw = texture.Width();
    const std::uint8_t* tile = texture.ScanLine(y % texture.Height());
    for (int done = 0; done < count;) {
        const int px = (x + done) % tw;
        const int run = std::min(tw - px, count - done);
        if (inPlace)
            BlendRowOverInPlace(dst + std::size_t(done) * 4, tile + std::size_t(px) * 4, std::size_t(run));
        else
            BlendRowOver(dst + std::size_t(done) * 4, pixels + std::size_t(done) * 4, tile + std::size_t(px) * 4,
                         std::size_t(run));
        done += run;
    }
}

void Composer::Put(int y, int x, std::uint8_t* pixels, int count)
{
    CheckStopped();
    if (!FBitmap)
        return;
    if (FPrefaultPending)
        StartPrefault();
    std::uint8_t* dst = FBitmap->ScanLine(y) + std::size_t(x) * 4;
    if (FDrawing == Drawing::Copy || FDrawing == Drawing::Keyed) {
        if (dst != pixels)
            std::memcpy(dst, pixels, std::size_t(count) * 4);
        return;
    }
    BlendOverTexture(dst, pixels, *FTexture, y, x, count, FDrawing == Drawing::Premultiplied);
}

std::unique_ptr<TBitmap> Composer::Finish()
{
    StopPrefault();
    if (!FBitmap) {
        // The texture could not be read: a white bitmap of the picture's size.
        auto white = std::make_unique<TBitmap>();
        white->SetSize(FWidth, FHeight);
        return white;
    }
    if (FDrawing == Drawing::Keyed && FWidth > 0 && FHeight > 0) {
        // The bottom-left pixel's colour becomes transparent: its pixels show
        // the texture, compared exactly on blue, green and red.
        const std::uint8_t* corner = FBitmap->ScanLine(FHeight - 1);
        const std::array<std::uint8_t, 3> key = {corner[0], corner[1], corner[2]};
        FKey = key;
        for (int y = 0; y < FHeight; ++y) {
            std::uint8_t* row = FBitmap->ScanLine(y);
            for (int x = 0; x < FWidth; ++x) {
                std::uint8_t* p = row + std::size_t(x) * 4;
                if (p[0] == key[0] && p[1] == key[1] && p[2] == key[2])
                    std::memcpy(p, TexturePixel(*FTexture, x, y), 4);
            }
        }
    }
    return std::move(FBitmap);
}
