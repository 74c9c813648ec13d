#include "GifDecoder.h"

#include "ReadFailures.h"
#include "ReadLimits.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The data of the image's sub-blocks may run to this much more than 2 bytes
// for each pixel decoded so far (see DecodeImage): enough for a piece of
// pixels at 1.5 bytes each and the sub-block being read.
constexpr std::uint64_t kImageDataSlack = 1024;
// Pixels decoded at once, so that the count of pixels decoded keeps up with
// the data read.
constexpr int kGifPiecePixels = 256;

// What giflib reads the records before the first image's data from, and
// the first image's data itself is read from: the source, front to back, so
// that no more of a file is read than the header, the records before the
// first image and that image take (a long animation costs one frame to read,
// not the whole file).
class GifSource {
public:
    GifSource(ByteSource& source, const std::string& name)
        : FSource(source), FName(name), FReader(source, 0, name, FailPastEnd)
    {
    }

    std::uint64_t Position() const { return FReader.Position(); }
    // The file's first 6 bytes, its signature and version (fewer in a
    // shorter file).
    std::string Signature() const
    {
        std::string signature(6, '\0');
        signature.resize(FSource.ReadAt(0, reinterpret_cast<std::uint8_t*>(signature.data()), 6));
        return signature;
    }
    // The byte at `offset`, read before.
    std::uint8_t ByteAt(std::uint64_t offset) const
    {
        std::uint8_t byte = 0;
        if (FSource.ReadAt(offset, &byte, 1) != 1)
            FailPastEnd(FName, "");
        return byte;
    }

    // The reads from here on are image data: its sub-blocks may hold 2
    // bytes for each pixel decoded and kImageDataSlack bytes besides.
    void StartImageData()
    {
        FDataStart = FReader.Position();
        FDataRead = 0;
    }
    void Decoded(std::uint64_t pixels) { FDecoded = pixels; }

    // The next sub-block of the image data; empty at the block terminator.
    // Only the data counts against the budget, not the length bytes: an
    // encoder may write sub-blocks of any size, down to a byte each, and
    // data that runs on without end is refused all the same, since every
    // sub-block but the terminator holds a byte at least. A file too short
    // to hold more data than the budget is never refused for it.
    std::span<const std::uint8_t> SubBlock()
    {
        const std::uint64_t budget = 2 * FDecoded + kImageDataSlack;
        const std::uint64_t at = FReader.Position();
        const std::size_t length = at < FSource.Size() ? std::size_t(FReader.U8("")) : 0;
        if (FDataRead + length > budget && budget < FSource.Size() - FDataStart)
            FailRead(FName, "GIF", "the first image's data runs on far beyond what its pixels need");
        if (at >= FSource.Size())
            FailPastEnd(FName, "");
        FDataRead += length;
        return FReader.Take(length, "");
    }

    // giflib's input function. A read error of the file cannot pass through
    // giflib's C frames: it is kept and thrown by Rethrow once giflib has
    // returned.
    static int Read(GifFileType* gif, GifByteType* out, int length)
    {
        auto& source = *static_cast<GifSource*>(gif->UserData);
        try {
            return int(source.FReader.ReadSome(out, length > 0 ? std::size_t(length) : 0));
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

    ByteSource& FSource;
    const std::string& FName;
    SourceReader FReader;
    std::uint64_t FDataStart = 0;
    std::uint64_t FDataRead = 0; // the image data's bytes, without the sub-blocks' lengths
    std::uint64_t FDecoded = 0;
    std::exception_ptr FFailure;
};

// ---- the image data ----

// Why the image data is decoded here and not by giflib: giflib's decoder
// empties its whole 4096-entry table at every clear code, so that image
// data made of little but clear codes (1 bit each at the minimum code sizes
// 0 and 1, which giflib accepts) costs thousands of operations a bit: a
// megabyte of it took seconds, 30 MB minutes. Refusing such files is no answer
// either: encoders that do not compress clear every few codes, and what
// they write must show. So giflib still reads the records (header, screen,
// extensions, the image descriptor and its table), in which no such cost
// hides, and the codes are decoded here: a clear code costs only resetting
// the next free code and the width, since a table entry is never read
// before it has been written anew. The codes are read as giflib reads them:
// the width grows by a bit once the next free code no longer fits in it
// (checked after every code, the first after a clear included), up to 12
// bits, after which the table stays as it is until the next clear code. A
// code past the next free one is refused, as giflib refuses the codes it
// cannot trace.
class LzwDecoder {
public:
    LzwDecoder(GifSource& source, const std::string& name, int minCodeSize)
        : FSource(source), FName(name), FMinCodeSize(minCodeSize), FClear(1 << minCodeSize)
    {
        for (int i = 0; i < FClear; ++i)
            FTable[std::size_t(i)] = {0, std::uint8_t(i), std::uint8_t(i), 1};
        Restart();
    }

    // The next `count` pixels' indices.
    void Decode(std::uint8_t* out, std::size_t count)
    {
        std::size_t done = 0;
        while (FHeld < FHeldEnd && done < count)
            out[done++] = FStack[FHeld++];
        while (done < count) {
            const int code = ReadCode();
            if (code == FClear) {
                Restart();
                continue;
            }
            if (code == FClear + 1)
                FailRead(FName, "GIF", "the image data ends before the image is whole");
            if (code > FNext || (code == FNext && FPrevious < 0))
                FailRead(FName, "GIF", "LZW code " + std::to_string(code) + " is past the next free code " +
                                           std::to_string(FNext));
            if (FPrevious >= 0 && FNext < kTableSize) {
                const Entry& previous = FTable[std::size_t(FPrevious)];
                const std::uint8_t first = code < FNext ? FTable[std::size_t(code)].first : previous.first;
                FTable[std::size_t(FNext)] = {std::uint16_t(FPrevious), first, previous.first,
                                              std::uint16_t(previous.length + 1)};
                ++FNext;
            }
            if (FNext >= 1 << FWidth && FWidth < 12)
                ++FWidth;
            FPrevious = code;
            const std::size_t length = FTable[std::size_t(code)].length;
            if (length <= count - done) {
                Spell(code, out + done + length);
                done += length;
            } else {
                Spell(code, FStack.data() + length);
                FHeld = 0;
                FHeldEnd = length;
                while (done < count)
                    out[done++] = FStack[FHeld++];
            }
        }
    }

    // Reads past what is left of the image data, up to its block terminator.
    void Finish()
    {
        while (!FSource.SubBlock().empty()) {
        }
    }

private:
    static constexpr int kTableSize = 4096;
    struct Entry {
        std::uint16_t prefix;
        std::uint8_t suffix;
        std::uint8_t first;  // the first index of the string
        std::uint16_t length;
    };

    void Restart()
    {
        FWidth = FMinCodeSize + 1;
        FNext = FClear + 2;
        FPrevious = -1;
    }

    int ReadCode()
    {
        while (FBits < FWidth) {
            if (FAt == FBlock.size()) {
                FBlock = FSource.SubBlock();
                FAt = 0;
                if (FBlock.empty())
                    FailRead(FName, "GIF", "the image data ends before the image is whole");
            }
            FBuffer |= std::uint32_t(FBlock[FAt++]) << FBits;
            FBits += 8;
        }
        const int code = int(FBuffer & ((1u << FWidth) - 1));
        FBuffer >>= FWidth;
        FBits -= FWidth;
        return code;
    }

    // Writes the string of `code` backwards, ending just before `end`.
    void Spell(int code, std::uint8_t* end) const
    {
        while (code > FClear) {
            const Entry& e = FTable[std::size_t(code)];
            *--end = e.suffix;
            code = e.prefix;
        }
        *--end = std::uint8_t(code);
    }

    GifSource& FSource;
    const std::string& FName;
    const int FMinCodeSize;
    const int FClear;
    int FWidth = 0;
    int FNext = 0;
    int FPrevious = -1;
    std::array<Entry, kTableSize> FTable{};
    std::array<std::uint8_t, kTableSize> FStack{};
    std::size_t FHeld = 0, FHeldEnd = 0; // of a string that did not fit
    std::span<const std::uint8_t> FBlock;
    std::size_t FAt = 0;
    std::uint32_t FBuffer = 0;
    int FBits = 0;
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
    // giflib's own allocations failing are no fault of the file.
    if (error == D_GIF_ERR_NOT_ENOUGH_MEM)
        throw Exception(name + ": out of memory while reading the picture");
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

// giflib takes any signature that starts with "GIF" and never looks at the
// version after it. There are two versions, 87a and 89a, and browsers read
// nothing else as a GIF: a file signed "GIF90a" or "GIF87b" is refused here
// too. A file too short for its signature is left to giflib to refuse.
void CheckVersion(const GifSource& source, const std::string& name)
{
    const std::string signature = source.Signature();
    if (signature.size() == 6 && signature.starts_with("GIF") && signature != "GIF87a" && signature != "GIF89a")
        FailRead(name, "GIF", "the version is neither 87a nor 89a");
}

GifFile OpenStream(GifSource& source, const std::string& name)
{
    CheckVersion(source, name);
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
    auto& source = *static_cast<GifSource*>(gif->UserData);
    const std::uint64_t start = source.Position();
    if (DGifGetImageDesc(gif) == GIF_ERROR)
        FailGif(gif, name);
    const GifImageDesc& desc = gif->Image;
    // giflib has read the descriptor, the local table and the LZW minimum
    // code size, and nothing more: the image data follows.
    const std::uint64_t table = desc.ColorMap ? 3 * std::uint64_t(std::max(desc.ColorMap->ColorCount, 0)) : 0;
    if (source.Position() != start + 9 + table + 1)
        FailRead(name, "GIF", "image descriptor not read as expected");
    if (desc.Width < 0 || desc.Height < 0 || desc.Left < 0 || desc.Top < 0)
        FailRead(name, "GIF", "image descriptor out of range");
    CheckPictureSize(name, "GIF", std::uint64_t(desc.Width), std::uint64_t(desc.Height), limits);
    source.StartImageData();
    return desc;
}

// Decodes the image whose top-left corner is at `origin` on the screen,
// handing the part within `clip` to `put(y, x, pixels, count, indices)` in
// pieces, each row's from left to right (y and x counted on the screen; the
// pixels and their colour indices those of columns x to x + count). Every row is
// decoded, also those outside the screen: the image must be whole, and a
// file that ends inside it is refused, not shown in part.
template <class Put>
void DecodeImage(GifFileType* gif, const GifImageDesc& desc, const std::string& name, int originX, int originY,
                 const TRect& clip, int transparentIndex, Put&& put)
{
    if (desc.Width == 0 || desc.Height == 0)
        return;
    const Colours colours(desc.ColorMap ? desc.ColorMap : gif->SColorMap, transparentIndex);
    // Image data that yields no pixels (a run of clear codes) could keep the
    // decoder reading for as long as the file goes on, and a header may
    // declare pixels it never delivers: a budget in proportion to the
    // declared size let 32 MiB of clear codes after a 16384 x 16384 header
    // be read whole. So the budget follows the pixels actually decoded.
    // Every code but a clear code yields a pixel at least, and a code is at
    // most 12 bits: what an encoder that does not compress writes (random
    // noise, or literal codes only, with the clear codes that keep them
    // short) takes at most 1.5 bytes a pixel. The data read may run to 2
    // bytes a pixel decoded so far and kImageDataSlack besides, which covers
    // the piece being decoded and the sub-block being read; data that runs
    // on past that is refused. The sub-blocks' length bytes are not counted:
    // in sub-blocks of a byte each they double what the file holds.
    auto& source = *static_cast<GifSource*>(gif->UserData);
    const int minCodeSize = source.ByteAt(source.Position() - 1);
    if (minCodeSize > 8)
        FailRead(name, "GIF", "LZW minimum code size " + std::to_string(minCodeSize) + " is out of range");
    LzwDecoder lzw(source, name, minCodeSize);
    // A row is decoded a piece at a time, so that however wide the image,
    // the reader holds a piece of it.
    std::array<GifPixelType, kGifPiecePixels> indices{};
    std::array<std::uint8_t, std::size_t(kGifPiecePixels) * 4> out{};
    RowOrder order(desc.Height, desc.Interlace);
    std::uint64_t decoded = 0;
    for (int n = 0; n < desc.Height; ++n) {
        const int y = originY + order.Next();
        const bool shown = y >= clip.Top && y < clip.Bottom;
        for (int x = 0; x < desc.Width; x += kGifPiecePixels) {
            const int count = std::min(kGifPiecePixels, desc.Width - x);
            lzw.Decode(indices.data(), std::size_t(count));
            decoded += std::uint64_t(count);
            source.Decoded(decoded);
            // The part of the piece within the clip, in screen columns.
            const int from = std::max(originX + x, clip.Left), to = std::min(originX + x + count, clip.Right);
            if (!shown || from >= to)
                continue;
            for (int i = from; i < to; ++i)
                std::memcpy(out.data() + std::size_t(i - from) * 4, colours.bgra[indices[std::size_t(i - originX - x)]], 4);
            put(y, from, out.data(), to - from, indices.data() + (from - originX - x));
        }
    }
    lzw.Finish();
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
                [&](int y, int x, std::uint8_t* pixels, int count, const GifPixelType*) {
                    if (x == clip.Left)
                        putClear(y, 0, clip.Left);
                    sink.Put(y, x, pixels, count);
                    if (x + count == clip.Right)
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

namespace {

// A GIF's values: the first image's colour indices, within its place on the
// screen (pixels around it have none).
struct GifValues final : FileValueExplainer {
    // The colour table in force, R, G, B.
    std::vector<std::array<std::uint8_t, 3>> colours;
    TRect frame;
    int transparentIndex = -1;

    bool Outside(int x, int y) const { return x < frame.Left || x >= frame.Right || y < frame.Top || y >= frame.Bottom; }

    std::string ValueWords(int x, int y, const std::uint8_t* v) const override
    {
        if (Outside(x, y))
            return "outside the first image";
        std::string words = "colour index " + std::to_string(v[0]);
        if (v[0] < colours.size())
            words.append(" ").append(ColourWords(colours[v[0]][0], colours[v[0]][1], colours[v[0]][2]));
        else
            words += ", past the colour table";
        if (v[0] == transparentIndex)
            words += ", the transparent index";
        return words;
    }

    // A GIF's pixels are opaque or wholly transparent: by the transparent
    // index within the image, and around it.
    std::optional<std::string> DrawnWords(int x, int y, const std::uint8_t*, std::uint8_t alpha) const override
    {
        if (Outside(x, y))
            return "transparent around the first image";
        return alpha == 0 ? "transparent colour" : "opaque";
    }
};

} // namespace

void GifDecoder::ReadFileValues(FileValueSink& sink)
{
    State& s = *FState;
    auto values = std::make_unique<GifValues>();
    values->frame = s.clip;
    values->transparentIndex = s.transparentIndex;
    const ColorMapObject* map = s.gif->Image.ColorMap ? s.gif->Image.ColorMap : s.gif->SColorMap;
    const int known = map ? std::clamp(map->ColorCount, 0, 256) : 0;
    for (int i = 0; i < known; ++i)
        values->colours.push_back({map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue});
    sink.Start(1, std::move(values));
    const TRect& clip = s.clip;
    DecodeImage(s.gif.get(), s.gif->Image, s.name, s.originX, s.originY, clip, s.transparentIndex,
                [&](int y, int x, std::uint8_t*, int count, const GifPixelType* indices) {
                    sink.PutValues(y, x, indices, count);
                });
}
