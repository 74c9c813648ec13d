#include "GifImage.h"

#include "FileBytes.h"
#include "Readers.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

// What giflib reads from: bytes in memory, or a file read in chunks as giflib
// asks for them, so that no more of a file is read than the header, the
// records before the first image and that image take (a long animation costs
// one frame to read, not the whole file). giflib asks for `length` bytes and
// gets fewer at the end of the data, or past the limit, which it reports as a
// read failure.
class GifSource {
public:
    explicit GifSource(std::span<const std::uint8_t> data)
        : FWindow(data.data()), FWindowEnd(data.size()), FSize(data.size())
    {
    }
    explicit GifSource(PictureFile& file) : FFile(&file), FBuffer(kChunkBytes), FWindow(FBuffer.data()), FSize(file.Size())
    {
    }

    // Bytes from the current position to the end of the data.
    std::uint64_t Remaining() const { return FSize - FAt; }
    // Reads stop `count` bytes past the current position.
    void LimitTo(std::uint64_t count) { FLimit = FAt + count; }
    // True once a read has stopped at the limit, not at the end.
    bool OverLimit() const { return FOverLimit; }

    // giflib's input function. A read error of the file cannot pass through
    // giflib's C frames: it is kept and thrown by Rethrow once giflib has
    // returned.
    static int Read(GifFileType* gif, GifByteType* out, int length)
    {
        auto& source = *static_cast<GifSource*>(gif->UserData);
        try {
            return int(source.Take(out, length > 0 ? std::size_t(length) : 0));
        } catch (...) {
            source.FFailure = std::current_exception();
            return 0;
        }
    }
    void Rethrow() const
    {
        if (FFailure)
            std::rethrow_exception(FFailure);
    }

private:
    static constexpr std::size_t kChunkBytes = 64 * 1024;

    std::size_t Take(std::uint8_t* out, std::size_t wanted)
    {
        const std::uint64_t end = std::min(FSize, FLimit);
        const std::size_t count = std::size_t(std::min<std::uint64_t>(wanted, end - FAt));
        std::size_t done = 0;
        while (done < count) {
            if (FAt == FWindowEnd && !Refill())
                break;
            const std::size_t run = std::size_t(std::min<std::uint64_t>(count - done, FWindowEnd - FAt));
            std::memcpy(out + done, FWindow + (FAt - FWindowStart), run);
            done += run;
            FAt += run;
        }
        if (done < wanted && FLimit < FSize)
            FOverLimit = true;
        return done;
    }

    // The next chunk of the file into the window; false at its end (the file
    // may have shrunk since it was opened).
    bool Refill()
    {
        const std::size_t n = FFile ? FFile->Read(FBuffer.data(), FBuffer.size()) : 0;
        if (n == 0) {
            FSize = FAt;
            return false;
        }
        FWindowStart = FAt;
        FWindowEnd = FAt + n;
        return true;
    }

    PictureFile* FFile = nullptr;
    std::vector<std::uint8_t> FBuffer;
    // The bytes at hand: positions [FWindowStart, FWindowEnd) of the data.
    const std::uint8_t* FWindow = nullptr;
    std::uint64_t FWindowStart = 0;
    std::uint64_t FWindowEnd = 0;
    std::uint64_t FSize = 0;
    std::uint64_t FAt = 0;
    std::uint64_t FLimit = UINT64_MAX;
    bool FOverLimit = false;
    std::exception_ptr FFailure;
};

namespace {

struct GifClose {
    void operator()(GifFileType* gif) const
    {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};
using GifDecoder = std::unique_ptr<GifFileType, GifClose>;


[[noreturn]] void FailGif(const GifSource& source, const std::string& name, int error)
{
    // A read error of the file is thrown as it is; any other failed read
    // means the data ran out.
    source.Rethrow();
    if (error == D_GIF_ERR_READ_FAILED)
        FailRead(name, "GIF", "the file ends too early");
    const char* text = GifErrorString(error);
    FailRead(name, "GIF", text ? text : "error " + std::to_string(error));
}

[[noreturn]] void FailGif(GifFileType* gif, const std::string& name)
{
    FailGif(*static_cast<const GifSource*>(gif->UserData), name, gif->Error);
}

// ---- header and logical screen descriptor (with the global table) ----

GifDecoder OpenStream(GifSource& source, const std::string& name)
{
    int error = 0;
    GifDecoder gif(DGifOpen(&source, GifSource::Read, &error));
    if (!gif)
        FailGif(source, name, error);
    return gif;
}

// ---- extensions before the first image ----

// Reads one extension and its sub-blocks. Returns the transparent index of a
// graphic control extension, -1 for one without, or `current` for any other
// extension (so that the last control block before the image counts).
int ReadExtension(GifFileType* gif, const std::string& name, int current)
{
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) == GIF_ERROR)
        FailGif(gif, name);
    int transparent = current;
    if (code == GRAPHICS_EXT_FUNC_CODE && block) {
        GraphicsControlBlock gcb{};
        // The block holds 4 bytes; writers that pad it longer are read by
        // their first 4 (giflib itself insists on exactly 4).
        if (block[0] < 4 || DGifExtensionToGCB(4, block + 1, &gcb) == GIF_ERROR)
            FailRead(name, "GIF", "graphic control extension is shorter than 4 bytes");
        transparent = gcb.TransparentColor;
    }
    while (block) {
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR)
            FailGif(gif, name);
    }
    return transparent;
}

// Walks the records up to the first image descriptor. Returns the
// transparent index of the last graphic control extension on the way (-1
// when there is none or it sets no transparent colour).
int ReadRecordsBeforeImage(GifFileType* gif, const std::string& name)
{
    int transparentIndex = -1;
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &record) == GIF_ERROR)
            FailGif(gif, name);
        if (record == IMAGE_DESC_RECORD_TYPE)
            return transparentIndex;
        if (record == TERMINATE_RECORD_TYPE)
            FailRead(name, "GIF", "the file holds no image");
        if (record != EXTENSION_RECORD_TYPE)
            FailRead(name, "GIF", "unknown record");
        transparentIndex = ReadExtension(gif, name, transparentIndex);
    }
}

// ---- the first image ----

// The colours of an index. Indices past the table (or every index, when the
// file has no table at all) are black: the file names no colour for them,
// and black is what a table padded out with zero bytes would give, which is
// the commonest way such files come about.
struct Colours {
    std::uint8_t bgra[256][4];

    Colours(const ColorMapObject* map, int transparentIndex)
    {
        const int count = map ? std::clamp(map->ColorCount, 0, 256) : 0;
        for (int i = 0; i < 256; ++i) {
            const bool known = i < count;
            bgra[i][0] = known ? map->Colors[i].Blue : 0;
            bgra[i][1] = known ? map->Colors[i].Green : 0;
            bgra[i][2] = known ? map->Colors[i].Red : 0;
            bgra[i][3] = 255;
        }
        // Fully transparent, premultiplied: all four bytes 0.
        if (transparentIndex >= 0 && transparentIndex < 256)
            std::memset(bgra[transparentIndex], 0, 4);
    }
};

// The row of the image that the n-th stored row is: in an interlaced image
// the rows come as every 8th from 0, every 8th from 4, every 4th from 2 and
// every 2nd from 1.
class RowOrder {
public:
    RowOrder(int height, bool interlaced) : FHeight(height), FInterlaced(interlaced) {}
    int Next()
    {
        if (!FInterlaced)
            return FRow++;
        static constexpr int Start[4] = {0, 4, 2, 1};
        static constexpr int Step[4] = {8, 8, 4, 2};
        while (FRow >= FHeight && FPass < 3) {
            ++FPass;
            FRow = Start[FPass];
        }
        const int row = FRow;
        FRow += Step[FPass];
        return row;
    }

private:
    int FHeight;
    bool FInterlaced;
    int FPass = 0;
    int FRow = 0;
};

const GifImageDesc& ReadImageDescriptor(GifFileType* gif, const std::string& name)
{
    if (DGifGetImageDesc(gif) == GIF_ERROR)
        FailGif(gif, name);
    const GifImageDesc& desc = gif->Image;
    if (desc.Width < 0 || desc.Height < 0 || desc.Left < 0 || desc.Top < 0)
        FailRead(name, "GIF", "image descriptor out of range");
    CheckPictureSize(name, "GIF", std::uint64_t(desc.Width), std::uint64_t(desc.Height));
    return desc;
}

// Decodes the image whose top-left corner is at `origin` on the screen into
// `frame`, which covers `clip` (the part of the image within the screen).
// Every row is decoded, also those outside the screen: the image must be
// whole, and a file that ends inside it is refused, not shown in part.
void DecodeImage(GifFileType* gif, const GifImageDesc& desc, const std::string& name, int originX, int originY,
                 const TRect& clip, int transparentIndex, TBitmap& frame)
{
    frame.Reset(clip.Width(), clip.Height(), pf32bit);
    if (desc.Width == 0 || desc.Height == 0)
        return;
    const Colours colours(desc.ColorMap ? desc.ColorMap : gif->SColorMap, transparentIndex);
    // Image data that yields no pixels (a run of clear codes, each of which
    // costs giflib a table reset) could keep the decoder busy for as long as
    // the file goes on. Every code but a clear code yields a pixel at least,
    // and a code is at most 12 bits, so even an encoder that never compresses
    // needs less than 2 bytes a pixel; the data may take that and 1 KiB
    // besides, and what runs on past it is refused.
    auto& source = *static_cast<GifSource*>(gif->UserData);
    const std::uint64_t budget = 2 * std::uint64_t(desc.Width) * std::uint64_t(desc.Height) + 1024;
    if (budget < source.Remaining())
        source.LimitTo(budget);
    std::vector<GifPixelType> line(std::size_t(desc.Width));
    RowOrder order(desc.Height, desc.Interlace);
    for (int n = 0; n < desc.Height; ++n) {
        const int y = originY + order.Next();
        if (DGifGetLine(gif, line.data(), desc.Width) == GIF_ERROR) {
            source.Rethrow();
            if (source.OverLimit())
                FailRead(name, "GIF", "the first image's data runs on far beyond what its pixels need");
            FailGif(gif, name);
        }
        if (y < clip.Top || y >= clip.Bottom)
            continue;
        std::uint8_t* out = frame.ScanLine(y - clip.Top);
        const GifPixelType* in = line.data() + (clip.Left - originX);
        for (int x = 0; x < clip.Width(); ++x)
            std::memcpy(out + std::size_t(x) * 4, colours.bgra[in[x]], 4);
    }
}

// The logical screen and where on it the first image's decoded part lies.
struct Screen {
    int width = 0;
    int height = 0;
    TRect frameRect;
};

// Reads the file from its header to the end of the first image, decoding that
// image into `frame`. The rest of the file (further frames of an animation)
// is never read.
Screen ReadFirstImage(GifSource& source, const std::string& name, bool transparent, TBitmap& frame)
{
    GifDecoder gif = OpenStream(source, name);
    int screenWidth = gif->SWidth;
    int screenHeight = gif->SHeight;
    if (screenWidth < 0 || screenHeight < 0)
        FailRead(name, "GIF", "logical screen size out of range");
    CheckPictureSize(name, "GIF", std::uint64_t(screenWidth), std::uint64_t(screenHeight));

    // A logical screen of zero width or height would make an empty picture
    // of a file that holds an image. Such files come from writers that leave
    // the screen fields unset, meaning "as large as the image", and that is
    // how they are read: the screen becomes the first image's size, with the
    // image at its top-left corner.
    const bool screenUnset = screenWidth == 0 || screenHeight == 0;

    const int transparentIndex = ReadRecordsBeforeImage(gif.get(), name);
    const GifImageDesc& desc = ReadImageDescriptor(gif.get(), name);
    int originX = desc.Left;
    int originY = desc.Top;
    if (screenUnset) {
        screenWidth = desc.Width;
        screenHeight = desc.Height;
        originX = 0;
        originY = 0;
    }
    // An image reaching past the screen is cut at its edges; one wholly
    // outside it leaves an empty frame (the picture is the screen alone).
    TRect clip{std::max(originX, 0), std::max(originY, 0), std::min(originX + desc.Width, screenWidth),
               std::min(originY + desc.Height, screenHeight)};
    if (clip.Width() <= 0 || clip.Height() <= 0)
        clip = TRect{};

    DecodeImage(gif.get(), desc, name, originX, originY, clip, transparent ? transparentIndex : -1, frame);
    return {screenWidth, screenHeight, clip};
}

// Moves the decoded first image into the bitmap the image keeps.
void KeepFrame(TBitmap& decoded, TBitmap& kept)
{
    kept.Pixels() = std::move(decoded.Pixels());
    kept.SetPixelFormat(pf32bit);
    // Alpha is 0 or 255 and the colour is 0 wherever alpha is 0, so the
    // premultiplying pass that afDefined runs leaves every pixel as it is.
    kept.SetAlphaFormat(afIgnored);
    kept.SetAlphaFormat(afDefined);
}

} // namespace

void TGIFImage::LoadFromFile(const std::string& path)
{
    PictureFile file(path);
    GifSource source(file);
    Load(source, path);
}

void TGIFImage::LoadFromBytes(std::span<const std::uint8_t> data, const std::string& name)
{
    GifSource source(data);
    Load(source, name);
}

void TGIFImage::Load(GifSource& source, const std::string& name)
{
    TBitmap frame;
    Screen screen;
    ReadNamed(name, [&] { screen = ReadFirstImage(source, name, FTransparent, frame); });
    KeepFrame(frame, FFrame);
    FWidth = screen.width;
    FHeight = screen.height;
    FFrameRect = screen.frameRect;
}

void TGIFImage::DrawOn(TCanvas& canvas, int x, int y) const
{
    canvas.DrawBitmap(x + FFrameRect.Left, y + FFrameRect.Top, FFrame);
}
