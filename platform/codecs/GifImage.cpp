#include "GifImage.h"

#include "Readers.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

// Image data may take this much more than 2 bytes for each pixel decoded
// so far (see DecodeImage): enough for a piece of pixels at 1.5 bytes each
// and the sub-block read ahead. A run of clear codes that long costs giflib
// about 1.5 ms.
constexpr std::uint64_t kImageDataSlack = 1024;
// Pixels giflib is asked for at once, so that the count of pixels decoded
// keeps up with the data read.
constexpr int kGifPiecePixels = 256;

// What giflib reads from: the source, front to back, as giflib asks for it,
// so that no more of a file is read than the header, the records before the
// first image and that image take (a long animation costs one frame to read,
// not the whole file). giflib asks for `length` bytes and gets fewer at the
// end of the data, or past the image data's budget, which it reports as a
// read failure.
class GifSource {
public:
    GifSource(ByteSource& source, const std::string& name) : FSource(source), FReader(source, 0, name, FailPastEnd) {}

    // The reads from here on are image data: they may go 2 bytes past the
    // start for each pixel decoded and kImageDataSlack bytes besides.
    void StartImageData()
    {
        FDataStart = FReader.Position();
        FInImageData = true;
    }
    void Decoded(std::uint64_t pixels) { FDecoded = pixels; }
    // True once a read has stopped at the budget while the data went on.
    bool OverBudget() const { return FOverBudget; }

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
    static void FailPastEnd(const std::string& name, const char*) { FailRead(name, "GIF", "the file ends too early"); }

    std::size_t Take(std::uint8_t* out, std::size_t wanted)
    {
        const std::uint64_t at = FReader.Position();
        std::size_t count = wanted;
        if (FInImageData) {
            const std::uint64_t budget = FDataStart + 2 * FDecoded + kImageDataSlack;
            count = budget > at ? std::size_t(std::min<std::uint64_t>(wanted, budget - at)) : 0;
        }
        const std::size_t done = FReader.ReadSome(out, count);
        if (done < wanted && count < wanted && at + count < FSource.Size())
            FOverBudget = true;
        return done;
    }

    ByteSource& FSource;
    SourceReader FReader;
    bool FInImageData = false;
    std::uint64_t FDataStart = 0;
    std::uint64_t FDecoded = 0;
    bool FOverBudget = false;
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
using GifFile = std::unique_ptr<GifFileType, GifClose>;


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

GifFile OpenStream(GifSource& source, const std::string& name)
{
    int error = 0;
    GifFile gif(DGifOpen(&source, GifSource::Read, &error));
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

// Reads the descriptor, the local table and the LZW code size: what follows
// is the image data.
const GifImageDesc& ReadImageDescriptor(GifFileType* gif, const std::string& name, const ReadLimits& limits)
{
    if (DGifGetImageDesc(gif) == GIF_ERROR)
        FailGif(gif, name);
    const GifImageDesc& desc = gif->Image;
    if (desc.Width < 0 || desc.Height < 0 || desc.Left < 0 || desc.Top < 0)
        FailRead(name, "GIF", "image descriptor out of range");
    CheckPictureSize(name, "GIF", std::uint64_t(desc.Width), std::uint64_t(desc.Height), limits);
    static_cast<GifSource*>(gif->UserData)->StartImageData();
    return desc;
}

// Decodes the image whose top-left corner is at `origin` on the screen,
// handing the part within `clip` to `put(y, pixels, indices)` (y counted on
// the screen, the pixels and their colour indices those of columns
// clip.Left to clip.Right). Every row is
// decoded, also those outside the screen: the image must be whole, and a
// file that ends inside it is refused, not shown in part.
template <class Put>
void DecodeImage(GifFileType* gif, const GifImageDesc& desc, const std::string& name, int originX, int originY,
                 const TRect& clip, int transparentIndex, Put&& put)
{
    if (desc.Width == 0 || desc.Height == 0)
        return;
    const Colours colours(desc.ColorMap ? desc.ColorMap : gif->SColorMap, transparentIndex);
    // Image data that yields no pixels (a run of clear codes, each of which
    // costs giflib a table reset) could keep the decoder busy for as long as
    // the file goes on, and a header may declare pixels it never delivers: a
    // budget in proportion to the declared size let 32 MiB of clear codes
    // after a 16384 x 16384 header run for half a minute. So the budget
    // follows the pixels actually decoded. Every code but a clear code yields
    // a pixel at least, and a code is at most 12 bits: what an encoder that
    // does not compress writes (random noise, or literal codes only, with the
    // clear codes that keep them short) takes at most 1.5 bytes a pixel and
    // a byte a sub-block. The data read may run to 2 bytes a pixel decoded
    // so far and kImageDataSlack besides, which covers the piece being
    // decoded and the sub-block read ahead; data that runs on past that is
    // refused.
    auto& source = *static_cast<GifSource*>(gif->UserData);
    std::vector<GifPixelType> line(std::size_t(desc.Width));
    std::vector<std::uint8_t> out(std::size_t(std::max(clip.Width(), 0)) * 4);
    RowOrder order(desc.Height, desc.Interlace);
    std::uint64_t decoded = 0;
    for (int n = 0; n < desc.Height; ++n) {
        const int y = originY + order.Next();
        for (int x = 0; x < desc.Width; x += kGifPiecePixels) {
            const int count = std::min(kGifPiecePixels, desc.Width - x);
            if (DGifGetLine(gif, line.data() + x, count) == GIF_ERROR) {
                source.Rethrow();
                if (source.OverBudget())
                    FailRead(name, "GIF", "the first image's data runs on far beyond what its pixels need");
                FailGif(gif, name);
            }
            decoded += std::uint64_t(count);
            source.Decoded(decoded);
        }
        if (y < clip.Top || y >= clip.Bottom)
            continue;
        const GifPixelType* in = line.data() + (clip.Left - originX);
        for (int x = 0; x < clip.Width(); ++x)
            std::memcpy(out.data() + std::size_t(x) * 4, colours.bgra[in[x]], 4);
        put(y, out.data(), in);
    }
}

} // namespace

struct GifDecoder::State {
    std::string name;
    GifSource source;
    GifFile gif;
    int width = 0;
    int height = 0;
    int originX = 0;
    int originY = 0;
    TRect clip;
    int transparentIndex = -1;

    State(ByteSource& s, const std::string& n) : name(n), source(s, name) {}
};

// Reads the file from its header to the first image's descriptor. The rest
// of the file after that image (further frames of an animation) is never read.
GifDecoder::GifDecoder(ByteSource& bytes, const std::string& name, bool transparent, const ReadLimits& limits)
    : FState(std::make_unique<State>(bytes, name))
{
    State& s = *FState;
    s.gif = OpenStream(s.source, name);
    GifFileType* gif = s.gif.get();
    int screenWidth = gif->SWidth;
    int screenHeight = gif->SHeight;
    if (screenWidth < 0 || screenHeight < 0)
        FailRead(name, "GIF", "logical screen size out of range");
    CheckPictureSize(name, "GIF", std::uint64_t(screenWidth), std::uint64_t(screenHeight), limits);

    // A logical screen of zero width or height would make an empty picture
    // of a file that holds an image. Such files come from writers that leave
    // the screen fields unset, meaning "as large as the image", and that is
    // how they are read: the screen becomes the first image's size, with the
    // image at its top-left corner.
    const bool screenUnset = screenWidth == 0 || screenHeight == 0;

    const int transparentIndex = ReadRecordsBeforeImage(gif, name);
    const GifImageDesc& desc = ReadImageDescriptor(gif, name, limits);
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
    s.width = screenWidth;
    s.height = screenHeight;
    s.originX = originX;
    s.originY = originY;
    s.clip = clip;
    s.transparentIndex = transparent ? transparentIndex : -1;
}

GifDecoder::~GifDecoder() = default;

int GifDecoder::Width() const { return FState->width; }
int GifDecoder::Height() const { return FState->height; }
TRect GifDecoder::FrameRect() const { return FState->clip; }

std::optional<int> GifDecoder::TransparentIndex() const
{
    if (FState->transparentIndex < 0)
        return std::nullopt;
    return FState->transparentIndex;
}

void GifDecoder::ReadRows(PixelSink& sink)
{
    State& s = *FState;
    const TRect& clip = s.clip;
    // Around the image the screen is clear: all four bytes 0.
    std::vector<std::uint8_t> clear(std::size_t(std::min(s.width, kPiecePixels)) * 4, 0);
    const auto putClear = [&](int y, int from, int to) {
        for (int x = from; x < to; x += kPiecePixels)
            sink.Put(y, x, clear.data(), std::min(kPiecePixels, to - x));
    };
    for (int y = 0; y < s.height; ++y)
        if (y < clip.Top || y >= clip.Bottom)
            putClear(y, 0, s.width);
    DecodeImage(s.gif.get(), s.gif->Image, s.name, s.originX, s.originY, clip, s.transparentIndex,
                [&](int y, std::uint8_t* pixels, const GifPixelType*) {
                    putClear(y, 0, clip.Left);
                    sink.Put(y, clip.Left, pixels, clip.Width());
                    putClear(y, clip.Right, s.width);
                });
}

std::string GifDecoder::Described() const
{
    const std::optional<int> index = TransparentIndex();
    std::string how = index ? "GIF: transparent colour index " + std::to_string(*index) : "GIF: no transparent colour";
    if (FrameRect() != TRect{0, 0, Width(), Height()})
        how += "; the screen around the first image is transparent";
    return how;
}

void GifDecoder::ReadFileValues(FileValueSink& sink)
{
    State& s = *FState;
    FileValueFormat format;
    format.kind = FileValueFormat::Kind::GifIndex;
    format.bytes = 1;
    format.bitDepth = 8;
    format.frame = s.clip;
    format.transparentIndex = s.transparentIndex;
    const ColorMapObject* map = s.gif->Image.ColorMap ? s.gif->Image.ColorMap : s.gif->SColorMap;
    const Colours colours(map, -1);
    const int known = map ? std::clamp(map->ColorCount, 0, 256) : 0;
    for (int i = 0; i < known; ++i)
        format.palette.push_back({colours.bgra[i][0], colours.bgra[i][1], colours.bgra[i][2], 255});
    sink.Start(format);
    const TRect& clip = s.clip;
    DecodeImage(s.gif.get(), s.gif->Image, s.name, s.originX, s.originY, clip, s.transparentIndex,
                [&](int y, std::uint8_t*, const GifPixelType* indices) {
                    sink.PutValues(y, clip.Left, indices, clip.Width());
                });
}
