#include "PngDecoder.h"

#include "PngPipeline.h"
#include "ReadFailures.h"
#include "ReadLimits.h"
#include "ZlibStreamInflater.h"

#include <spng.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

struct SpngFree {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using SpngDecoder = std::unique_ptr<spng_ctx, SpngFree>;

// No chunk that this reader uses (IHDR, PLTE, tRNS) comes near these; image
// data (IDAT) is not subject to them. They bound what libspng keeps of the
// ancillary chunks it reads on the way (text, profiles).
constexpr std::size_t kMaxChunkBytes = std::size_t(16) << 20;
constexpr std::size_t kMaxChunkCacheBytes = std::size_t(64) << 20;

// Memory running out is no fault of the file: it is said so, as the other
// readers say it.
[[noreturn]] void FailOutOfMemory(const std::string& name)
{
    throw Exception(name + ": out of memory while reading the picture");
}

void Check(int error, const std::string& name)
{
    if (error == SPNG_EMEM)
        FailOutOfMemory(name);
    if (error != 0)
        FailRead(name, "PNG", spng_strerror(error));
}

// ---- the stream ----

void FailPastEnd(const std::string& name, const char*)
{
    FailRead(name, "PNG", spng_strerror(SPNG_IO_EOF));
}

// What libspng reads from: the source, front to back, through a small
// buffer.
class PngStream {
public:
    PngStream(ByteSource& source, const std::string& name) : FReader(source, 0, name, FailPastEnd) {}

    static int Read(spng_ctx*, void* user, void* dst, std::size_t length)
    {
        auto& stream = *static_cast<PngStream*>(user);
        try {
            const std::size_t n = stream.FReader.ReadSome(static_cast<std::uint8_t*>(dst), length);
            return n == length ? 0 : SPNG_IO_EOF;
        } catch (...) {
            // A read error of the file cannot pass through libspng's C frames:
            // it is kept and thrown once libspng has returned.
            stream.FFailure = std::current_exception();
            return SPNG_IO_ERROR;
        }
    }

    void Rethrow() const
    {
        if (FFailure)
            std::rethrow_exception(FFailure);
    }

private:
    SourceReader FReader;
    std::exception_ptr FFailure;
};

// Bytes made of parts, each from memory or from a range of another source.
class SplicedSource : public ByteSource {
public:
    void Add(std::vector<std::uint8_t> bytes)
    {
        FParts.push_back({FSize, bytes.size(), nullptr, 0, std::move(bytes)});
        FSize += FParts.back().length;
    }
    void Add(ByteSource& source, std::uint64_t offset, std::uint64_t length)
    {
        FParts.push_back({FSize, length, &source, offset, {}});
        FSize += length;
    }

    std::uint64_t Size() const override { return FSize; }
    std::size_t ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t count) override
    {
        std::size_t done = 0;
        for (const Part& part : FParts) {
            if (done == count)
                break;
            const std::uint64_t at = offset + done;
            if (at < part.start || at >= part.start + part.length)
                continue;
            const std::size_t n = std::size_t(std::min<std::uint64_t>(count - done, part.start + part.length - at));
            std::size_t got = n;
            if (part.source)
                got = part.source->ReadAt(part.offset + (at - part.start), out + done, n);
            else
                std::memcpy(out + done, part.bytes.data() + (at - part.start), n);
            done += got;
            if (got < n)
                break;
        }
        return done;
    }

private:
    struct Part {
        std::uint64_t start;
        std::uint64_t length;
        ByteSource* source;
        std::uint64_t offset;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Part> FParts;
    std::uint64_t FSize = 0;
};

void AppendBigEndian32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(std::uint8_t(v >> shift));
}

// ---- the palette ----

// A palette holds no more entries than the bit depth can index (2 for a
// 1-bit picture). libspng refuses a longer one; libpng keeps its first
// 2^depth entries and drops the rest, silently, and browsers show such
// files. So does this reader: libspng and the two-thread decoder read a copy
// of the stream whose PLTE chunk is cut to 2^depth entries, its CRC made
// anew, the rest of the file left as it is. (A tRNS chunk longer than the
// palette as cut is then dropped by libspng, as libpng drops it.) What
// libpng refuses in a palette picture stays refused: a PLTE chunk of more
// than 256 entries or of a length not a multiple of 3, a second one, or one
// that fails its CRC, each left as it is for libspng to refuse.
struct LongPalette {
    PngChunkHeader chunk;
    std::vector<std::uint8_t> kept; // the first 2^depth entries, R,G,B each
};

// The PLTE chunk of a palette picture when it is to be cut, read from the
// chunks before the image data.
std::optional<LongPalette> PaletteToCut(ByteSource& source)
{
    // The signature and IHDR, read alone: most files end the search there.
    constexpr std::size_t headerEnd = 8 + 12 + 13;
    std::uint8_t header[headerEnd];
    if (source.ReadAt(0, header, headerEnd) != headerEnd || BigEndian32(header + 8) != 13 ||
        std::memcmp(header + 12, "IHDR", 4) != 0 || header[25] != 3)
        return std::nullopt;
    const int depth = header[24];
    if (depth != 1 && depth != 2 && depth != 4)
        return std::nullopt;
    const std::size_t entries = std::size_t(1) << depth;
    PngChunkReader in(source, headerEnd, true);
    while (const auto chunk = in.Next()) {
        if (chunk->Is("IDAT") || chunk->Is("IEND"))
            break;
        if (!chunk->Is("PLTE"))
            continue;
        if (chunk->length <= 3 * entries || chunk->length % 3 != 0 || chunk->length > 3 * 256)
            return std::nullopt;
        const auto data = in.Data(chunk->length);
        if (!data || in.ReadCrc() != PngChunkReader::Crc::Right)
            return std::nullopt;
        return LongPalette{*chunk, {data->begin(), data->begin() + std::ptrdiff_t(3 * entries)}};
    }
    return std::nullopt;
}

// The stream as libspng is to read it: the source itself, or a copy with its
// palette cut (see PaletteToCut).
std::unique_ptr<ByteSource> WithPaletteCut(ByteSource& source)
{
    const std::optional<LongPalette> palette = PaletteToCut(source);
    if (!palette)
        return nullptr;
    auto cut = std::make_unique<SplicedSource>();
    cut->Add(source, 0, palette->chunk.at);
    std::vector<std::uint8_t> plte;
    AppendBigEndian32(plte, std::uint32_t(palette->kept.size()));
    for (const char c : {'P', 'L', 'T', 'E'})
        plte.push_back(std::uint8_t(c));
    plte.insert(plte.end(), palette->kept.begin(), palette->kept.end());
    AppendBigEndian32(plte, std::uint32_t(crc32(0, plte.data() + 4, uInt(plte.size() - 4))));
    cut->Add(std::move(plte));
    cut->Add(source, palette->chunk.End(), source.Size() - palette->chunk.End());
    return cut;
}

// ---- signature and header ----

SpngDecoder OpenStream(PngStream& stream, const std::string& name)
{
    SpngDecoder ctx(spng_ctx_new(0));
    if (!ctx)
        FailOutOfMemory(name);
    // A critical chunk that fails its CRC is refused; an ancillary one is
    // dropped, before the image data or after it, as libpng drops it by
    // default (with a warning) and browsers show such files. tRNS is
    // ancillary too: a tRNS that fails its CRC is dropped with the rest, and
    // the picture is drawn as though it had none, as libpng draws it.
    Check(spng_set_crc_action(ctx.get(), SPNG_CRC_ERROR, SPNG_CRC_DISCARD), name);
    Check(spng_set_chunk_limits(ctx.get(), kMaxChunkBytes, kMaxChunkCacheBytes), name);
    Check(spng_set_png_stream(ctx.get(), PngStream::Read, &stream), name);
    return ctx;
}

spng_ihdr ReadHeader(spng_ctx* ctx, const std::string& name, const ReadLimits& limits)
{
    spng_ihdr ihdr{};
    Check(spng_get_ihdr(ctx, &ihdr), name);
    CheckPictureSize(name, "PNG", ihdr.width, ihdr.height, limits);
    return ihdr;
}

// ---- transparency ----

// The picture's tRNS chunk, when it has one. Asking libspng for it makes it
// read and check every chunk before the image data.
std::optional<spng_trns> TrnsOf(spng_ctx* ctx, const std::string& name)
{
    spng_trns trns{};
    const int error = spng_get_trns(ctx, &trns);
    if (error == SPNG_ECHUNKAVAIL)
        return std::nullopt;
    Check(error, name);
    return trns;
}

// A grey or RGB picture's transparent colour as its tRNS chunk stores it
// (grey in the first place).
std::optional<std::array<std::uint16_t, 3>> KeyOf(const spng_ihdr& ihdr, const std::optional<spng_trns>& trns)
{
    if (trns && ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE)
        return std::array<std::uint16_t, 3>{trns->gray, 0, 0};
    if (trns && ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR)
        return std::array<std::uint16_t, 3>{trns->red, trns->green, trns->blue};
    return std::nullopt;
}

// The alpha tRNS gives palette entry `i` (255 past its entries).
std::uint8_t PaletteAlpha(const std::optional<spng_trns>& trns, std::uint32_t i)
{
    return trns && i < trns->n_type3_entries ? trns->type3_alpha[i] : 255;
}

// A grey or RGB picture's tRNS colour is stored in 16 bits whatever the
// picture's depth, and files are found whose value lies beyond the depth (255
// for white in a 1-bit picture, say). libpng, and so the browsers, compare
// only the low bit-depth bits of the value, which makes such a colour
// transparent; libspng compares a grey value whole (so that it never
// matches) and an 8-bit RGB one by its low 8 bits. The value is cut to the
// depth's bits here, and handed back to libspng, so that libspng and the
// two-thread path both match it as libpng does.
void CutTransparentColourToDepth(spng_ctx* ctx, const spng_ihdr& ihdr, const std::string& name)
{
    if (ihdr.bit_depth >= 16 ||
        (ihdr.color_type != SPNG_COLOR_TYPE_GRAYSCALE && ihdr.color_type != SPNG_COLOR_TYPE_TRUECOLOR))
        return;
    const std::optional<spng_trns> trns = TrnsOf(ctx, name);
    if (!trns)
        return;
    const auto bits = std::uint16_t((1u << ihdr.bit_depth) - 1);
    spng_trns cut = *trns;
    cut.gray &= bits;
    cut.red &= bits;
    cut.green &= bits;
    cut.blue &= bits;
    if (cut.gray != trns->gray || cut.red != trns->red || cut.green != trns->green || cut.blue != trns->blue)
        Check(spng_set_trns(ctx, &cut), name);
}

// Which of the three ways of drawing the file takes. A grey or colour image
// with a tRNS chunk has one transparent colour. A palette image's tRNS gives
// alpha to the first entries (those beyond it are opaque): when exactly one
// entry is below full opacity, that entry is the transparent colour whatever
// its alpha; with none or several, the image is drawn by alpha.
PngTransparency ClassifyTransparency(spng_ctx* ctx, const spng_ihdr& ihdr, const std::string& name,
                                      int& colourEntry)
{
    colourEntry = -1;
    if (ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA || ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA)
        return PngTransparency::Alpha;
    const std::optional<spng_trns> trns = TrnsOf(ctx, name);
    if (!trns)
        return PngTransparency::None;
    if (ihdr.color_type != SPNG_COLOR_TYPE_INDEXED)
        return PngTransparency::Colour;

    spng_plte plte{};
    Check(spng_get_plte(ctx, &plte), name);
    const std::uint32_t entries = std::min(trns->n_type3_entries, plte.n_entries);
    int below = 0;
    for (std::uint32_t i = 0; i < entries; ++i)
        if (trns->type3_alpha[i] < 255) {
            ++below;
            colourEntry = int(i);
        }
    if (below == 1)
        return PngTransparency::Colour;
    colourEntry = -1;
    return PngTransparency::Alpha;
}

// What the two-thread decoder needs to know of the picture, from the chunks
// before the image data. Asking libspng for tRNS makes it read and check all
// of those chunks, for every colour type.
PngFormat FormatOf(spng_ctx* ctx, const spng_ihdr& ihdr, bool entryTransparent, const std::string& name)
{
    PngFormat f;
    f.width = int(ihdr.width);
    f.height = int(ihdr.height);
    f.colourType = ihdr.color_type;
    f.bitDepth = ihdr.bit_depth;
    f.interlaced = ihdr.interlace_method != SPNG_INTERLACE_NONE;
    const std::optional<spng_trns> trns = TrnsOf(ctx, name);
    if (const auto key = KeyOf(ihdr, trns)) {
        f.hasKey = true;
        f.key = *key;
    } else if (ihdr.color_type == SPNG_COLOR_TYPE_INDEXED) {
        spng_plte plte{};
        Check(spng_get_plte(ctx, &plte), name);
        f.paletteSize = int(std::min<std::uint32_t>(plte.n_entries, 256));
        for (int i = 0; i < f.paletteSize; ++i) {
            std::uint8_t alpha = PaletteAlpha(trns, std::uint32_t(i));
            if (entryTransparent)
                alpha = TransparentEntryAlpha(alpha);
            const spng_plte_entry& e = plte.entries[i];
            f.palette[std::size_t(i)] = {e.blue, e.green, e.red, alpha};
        }
    }
    return f;
}

// ---- the image data ----

// Up to 8 bits per sample libspng expands every colour type to R,G,B,A (tRNS
// applied, which it compares at the file's own depth); the pixels are then
// put in B,G,R,A order in place. For a palette image with one transparent
// entry, that entry's pixels (the only ones decoded with alpha below 255)
// become fully transparent.
void FinishEightBit(std::uint8_t* p, std::size_t count, bool entryTransparent)
{
    for (std::size_t i = 0; i < count * 4; i += 4) {
        std::swap(p[i], p[i + 2]);
        if (entryTransparent)
            p[i + 3] = TransparentEntryAlpha(p[i + 3]);
    }
}

// 16-bit samples are reduced to 8 bits by rounding (decoded as 16-bit R,G,B,A
// so that a tRNS colour is matched against the full 16-bit samples).
void ReduceSixteenBit(const std::uint16_t* s, std::uint8_t* d, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i, s += 4, d += 4) {
        d[0] = EightBitOf(s[2]);
        d[1] = EightBitOf(s[1]);
        d[2] = EightBitOf(s[0]);
        d[3] = EightBitOf(s[3]);
    }
}

// Walks the rows libspng decodes one at a time: `each(info, error)` after
// each row has been decoded by `decode(info)`.
template <class Decode, class Each>
void ForEachRow(spng_ctx* ctx, const PngStream& stream, const std::string& name, int height, Decode&& decode,
                Each&& each)
{
    for (;;) {
        spng_row_info info{};
        int error = spng_get_row_info(ctx, &info);
        if (error == SPNG_EOI)
            return;
        if (error != 0)
            stream.Rethrow();
        Check(error, name);
        if (info.row_num >= std::uint32_t(height) || info.pass < 0 || info.pass > 6)
            FailRead(name, "PNG", "row outside the picture");
        error = decode(info);
        if (error != 0 && error != SPNG_EOI) {
            stream.Rethrow();
            Check(error, name);
        }
        each(info);
        if (error == SPNG_EOI)
            return;
    }
}

// ---- the end of the file ----

// True when the file holds its image data whole: IDAT chunks, each whole and
// with its right CRC, whose zlib stream ends with its right Adler-32 (and
// nothing but IDAT chunks between the first of them and the one holding the
// stream's end). Reads the file anew, for the rare file that ends before its
// IEND chunk does.
bool ImageDataWhole(ByteSource& source)
{
    PngChunkReader in(source, 8, true);
    ZlibStreamInflater inflater;
    std::vector<std::uint8_t> scratch(std::size_t(64) << 10);
    bool seenData = false;
    while (const auto chunk = in.Next()) {
        if (!chunk->Is("IDAT")) {
            if (seenData)
                return false;
            continue;
        }
        seenData = true;
        bool ended = false;
        while (in.DataLeft() > 0) {
            const auto data = in.Data(scratch.size());
            if (!data)
                return false;
            std::span<const std::uint8_t> rest = *data;
            // Until the piece is taken and the inflater holds nothing more.
            for (bool filled = true; !ended && (!rest.empty() || filled);) {
                const ZlibStreamInflater::Step step = inflater.Inflate(rest, scratch);
                rest = rest.subspan(step.read);
                if (step.status == ZlibStreamInflater::Status::Refused)
                    return false;
                ended = step.status == ZlibStreamInflater::Status::Ended;
                filled = step.written == scratch.size();
            }
        }
        if (in.ReadCrc() != PngChunkReader::Crc::Right)
            return false;
        if (ended)
            return true;
    }
    return false;
}

// What libspng made of the chunks after the image data (`error`, from
// spng_decode_chunks), judged with the file's end. A file that ends before
// its IEND chunk is whole, or lacks it, still holds the whole picture when
// its image data is whole, and browsers show it: icon entries in particular
// are found whose directory size stops short of IEND. Such a file is read
// when every row has been decoded and its zlib stream ends with the right
// checksum in IDAT chunks with the right CRCs; one cut anywhere before that
// is refused. Returns the fault, or nothing when the file is accepted;
// `endWhole` and `imageDataWhole` are asked only when needed.
template <class EndWhole, class ImageWhole>
std::optional<std::string> EndFault(int error, EndWhole&& endWhole, ImageWhole&& imageDataWhole)
{
    const bool endMissing = error == SPNG_IO_EOF || (error == 0 && !endWhole());
    if (endMissing && imageDataWhole())
        return std::nullopt;
    if (endMissing)
        return error == 0 ? "file ends inside a chunk" : spng_strerror(error);
    if (error != 0)
        return spng_strerror(error);
    return std::nullopt;
}

// A whole IDAT chunk holding the image data of one row of one pixel, all
// zeros, unfiltered, in one stored deflate block.
std::vector<std::uint8_t> OnePixelImageData(const spng_ihdr& ihdr)
{
    static constexpr int Channels[7] = {1, 0, 3, 1, 2, 0, 4};
    const std::size_t rowBytes = 1 + std::size_t(std::max(1, Channels[ihdr.color_type] * ihdr.bit_depth / 8));
    const std::vector<std::uint8_t> row(rowBytes, 0);
    // The zlib header, then a final stored block of the row.
    const std::uint8_t head[] = {0x78, 0x01, 0x01, std::uint8_t(rowBytes), 0, std::uint8_t(~rowBytes), 0xFF};
    std::vector<std::uint8_t> chunk;
    AppendBigEndian32(chunk, std::uint32_t(sizeof head + rowBytes + 4));
    for (const char c : {'I', 'D', 'A', 'T'})
        chunk.push_back(std::uint8_t(c));
    chunk.insert(chunk.end(), std::begin(head), std::end(head));
    chunk.insert(chunk.end(), row.begin(), row.end());
    AppendBigEndian32(chunk, std::uint32_t(adler32(1, row.data(), uInt(row.size()))));
    AppendBigEndian32(chunk, std::uint32_t(crc32(0, chunk.data() + 4, uInt(chunk.size() - 4))));
    return chunk;
}

} // namespace

struct PngDecoder::State {
    // The file with its palette cut, when it needs cutting (see
    // PaletteToCut): what every part of the reader reads then.
    std::unique_ptr<ByteSource> cut;
    ByteSource& source;
    std::string name;
    PngStream stream;
    SpngDecoder ctx;
    spng_ihdr ihdr{};
    PngTransparency transparency = PngTransparency::None;
    int colourEntry = -1;
    PngFormat format;

    State(ByteSource& s, const std::string& n)
        : cut(WithPaletteCut(s)), source(cut ? *cut : s), name(n), stream(source, name)
    {
    }

    void Checked(int error) const
    {
        if (error != 0)
            stream.Rethrow();
        Check(error, name);
    }
    void RowsInOrder(PixelSink& sink);
    void RowsInterlaced(PixelSink& sink);
    template <class AfterRow>
    std::vector<std::uint8_t> InterlacedSamples(int format, std::size_t& rowBytes, AfterRow&& afterRow);
    bool ChunksAfterAccepted(const PngImageData& data);
    void ValuesThroughLibspng(int valueBytes, FileValueSink& sink);
};

PngDecoder::PngDecoder(ByteSource& source, const std::string& name, const ReadLimits& limits)
    : FState(std::make_unique<State>(source, name))
{
    State& s = *FState;
    try {
        s.ctx = OpenStream(s.stream, s.name);
        s.ihdr = ReadHeader(s.ctx.get(), s.name, limits);
        CutTransparentColourToDepth(s.ctx.get(), s.ihdr, s.name);
        s.transparency = ClassifyTransparency(s.ctx.get(), s.ihdr, s.name, s.colourEntry);
        s.format = FormatOf(s.ctx.get(), s.ihdr, s.colourEntry >= 0, s.name);
    } catch (const Exception&) {
        s.stream.Rethrow();
        throw;
    }
}

PngDecoder::~PngDecoder() = default;

int PngDecoder::Width() const { return int(FState->ihdr.width); }
int PngDecoder::Height() const { return int(FState->ihdr.height); }
PngTransparency PngDecoder::Transparency() const { return FState->transparency; }

FourthByteKind PngDecoder::FourthByte() const
{
    return Transparency() == PngTransparency::None ? FourthByteKind::Opaque : FourthByteKind::Straight;
}

std::string PngTransparencyWords(PngTransparency transparency)
{
    switch (transparency) {
    case PngTransparency::None:
        return "opaque";
    case PngTransparency::Colour:
        return "one transparent colour";
    case PngTransparency::Alpha:
        break;
    }
    return "alpha channel";
}

std::uint64_t PngDecoder::ReadingMemory(SinkRows rows) const
{
    return rows == SinkRows::Kept ? 0 : InterlacedSampleBytes(FState->format);
}

std::string PngDecoder::Described() const { return "PNG: " + PngTransparencyWords(Transparency()); }

void PngDecoder::ReadRows(PixelSink& sink)
{
    State& s = *FState;
    // Every file goes the faster way where it can; libspng reads any file
    // that way fails. What follows the image data decides as it does on
    // libspng's way: a file that libspng refuses there is read again that
    // way, for its message.
    try {
        const std::optional<PngImageData> data = DecodePngPipelined(s.source, s.format, sink);
        if (data && s.ChunksAfterAccepted(*data))
            return;
    } catch (const std::bad_alloc&) {
        FailOutOfMemory(s.name);
    }
    ReadRowsThroughLibspng(sink);
}

void PngDecoder::ReadRowsThroughLibspng(PixelSink& sink)
{
    State& s = *FState;
    try {
        if (s.ihdr.interlace_method == SPNG_INTERLACE_NONE)
            s.RowsInOrder(sink);
        else
            s.RowsInterlaced(sink);
        // The chunks after the image data, up to IEND. libspng stops at
        // IEND's type without reading the rest of the chunk, so whether the
        // file holds IEND whole is read from the file.
        const int error = spng_decode_chunks(s.ctx.get());
        if (error != 0)
            s.stream.Rethrow();
        const auto fault = EndFault(
            error, [&] { return EndChunkWhole(s.source, 8); }, [&] { return ImageDataWhole(s.source); });
        if (fault)
            FailRead(s.name, "PNG", *fault);
    } catch (const Exception&) {
        s.stream.Rethrow();
        throw;
    } catch (const std::bad_alloc&) {
        FailOutOfMemory(s.name);
    }
}

// Whether libspng accepts the chunks after image data that was decoded
// whole, read once: libspng reads them, as it does after the image data, in
// a stream of its own that holds the file's chunks before the image data
// (IHDR made to say 1 x 1 pixels), one pixel's image data, and then the rest
// of the file.
bool PngDecoder::State::ChunksAfterAccepted(const PngImageData& data)
{
    // The signature and IHDR, which libspng has checked.
    constexpr std::size_t headerEnd = 8 + 12 + 13;
    std::vector<std::uint8_t> header(headerEnd);
    if (data.begin < headerEnd || data.end > source.Size() ||
        source.ReadAt(0, header.data(), headerEnd) != headerEnd)
        return false;
    for (const std::size_t field : {16, 20})
        header[field] = header[field + 1] = header[field + 2] = 0, header[field + 3] = 1;
    const std::uint32_t crc = std::uint32_t(crc32(0, header.data() + 12, 17));
    for (int i = 0; i < 4; ++i)
        header[29 + std::size_t(i)] = std::uint8_t(crc >> (24 - 8 * i));
    SplicedSource spliced;
    spliced.Add(std::move(header));
    spliced.Add(source, headerEnd, data.begin - headerEnd);
    spliced.Add(OnePixelImageData(ihdr));
    spliced.Add(source, data.end, source.Size() - data.end);

    PngStream splicedStream(spliced, name);
    const SpngDecoder check = OpenStream(splicedStream, name);
    std::uint8_t pixel[8];
    std::size_t size = 0;
    int error = spng_decoded_image_size(check.get(), SPNG_FMT_PNG, &size);
    if (error == 0 && size <= sizeof pixel)
        error = spng_decode_image(check.get(), pixel, size, SPNG_FMT_PNG, 0);
    if (error != 0 || size > sizeof pixel) {
        splicedStream.Rethrow();
        return false;
    }
    error = spng_decode_chunks(check.get());
    if (error != 0)
        splicedStream.Rethrow();
    return !EndFault(
        error, [&] { return EndChunkWhole(source, data.end); }, [] { return true; });
}

// Rows top to bottom, each decoded straight into the sink's row where it
// keeps one.
void PngDecoder::State::RowsInOrder(PixelSink& sink)
{
    const int width = int(ihdr.width);
    const int height = int(ihdr.height);
    const bool sixteen = ihdr.bit_depth == 16;
    Checked(spng_decode_image(ctx.get(), nullptr, 0, sixteen ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8,
                              SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE));
    std::vector<std::uint16_t> wide(sixteen ? std::size_t(width) * 4 : 0);
    std::vector<std::uint8_t> own;
    std::uint8_t* row = nullptr;
    ForEachRow(
        ctx.get(), stream, name, height,
        [&](const spng_row_info& info) {
            row = sink.RowMemory(int(info.row_num));
            if (!row) {
                own.resize(std::size_t(width) * 4);
                row = own.data();
            }
            return sixteen ? spng_decode_row(ctx.get(), wide.data(), wide.size() * sizeof(std::uint16_t))
                           : spng_decode_row(ctx.get(), row, std::size_t(width) * 4);
        },
        [&](const spng_row_info& info) {
            if (sixteen)
                ReduceSixteenBit(wide.data(), row, std::size_t(width));
            else
                FinishEightBit(row, std::size_t(width), colourEntry >= 0);
            sink.Put(int(info.row_num), 0, row, width);
        });
}

// Where each of Adam7's passes has its first pixel in a row, and how far
// apart its pixels lie.
constexpr int kPassFirstColumn[7] = {0, 4, 0, 2, 0, 1, 0};
constexpr int kPassColumnStep[7] = {8, 8, 4, 4, 2, 2, 1};

// An interlaced file delivers each row once per pass, with only that pass's
// columns filled in, libspng putting each pixel in its place in a row as
// wide as the picture. Where the sink keeps rows of its own, the passes are
// decoded into them (16-bit pixels reduced column by column), and each row
// is finished and handed over once the last pass is in: the picture costs
// no memory beyond the sink's. Elsewhere it is put together whole first as
// the file's own samples (InterlacedSamples), which are then converted as
// the two-thread decoder converts them; so is a palette picture whatever
// the sink (a byte a pixel at most), so that an index past the palette is
// refused as on the two-thread way, which libspng's colours would hide.
// Either way the sink may stop the reading after every row.
void PngDecoder::State::RowsInterlaced(PixelSink& sink)
{
    const int width = int(ihdr.width);
    const int height = int(ihdr.height);
    if (!sink.GatherMemory(0) || ihdr.color_type == SPNG_COLOR_TYPE_INDEXED) {
        std::size_t rowBytes = 0;
        const std::vector<std::uint8_t> samples =
            InterlacedSamples(SPNG_FMT_RAW, rowBytes, [&] { sink.CheckStopped(); });
        if (!DeliverPngSamples(format, samples.data(), rowBytes, sink))
            FailRead(name, "PNG", "palette index out of range");
        return;
    }
    const bool sixteen = ihdr.bit_depth == 16;
    Checked(spng_decode_image(ctx.get(), nullptr, 0, sixteen ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8,
                              SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE));
    std::vector<std::uint16_t> wide(sixteen ? std::size_t(width) * 4 : 0);
    ForEachRow(
        ctx.get(), stream, name, height,
        [&](const spng_row_info& info) {
            return sixteen ? spng_decode_row(ctx.get(), wide.data(), wide.size() * sizeof(std::uint16_t))
                           : spng_decode_row(ctx.get(), sink.GatherMemory(int(info.row_num)), std::size_t(width) * 4);
        },
        [&](const spng_row_info& info) {
            if (sixteen) {
                std::uint8_t* row = sink.GatherMemory(int(info.row_num));
                for (int x = kPassFirstColumn[info.pass]; x < width; x += kPassColumnStep[info.pass])
                    ReduceSixteenBit(wide.data() + std::size_t(x) * 4, row + std::size_t(x) * 4, 1);
            }
            sink.CheckStopped();
        });
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = sink.GatherMemory(y);
        if (!sixteen)
            FinishEightBit(row, std::size_t(width), colourEntry >= 0);
        for (int x = 0; x < width; x += kPiecePixels)
            sink.Put(y, x, row + std::size_t(x) * 4, std::min(kPiecePixels, width - x));
    }
}

// An interlaced picture put together whole as the file's own samples (a
// bit a pixel for a 1-bit file, not four bytes), rows of `rowBytes`;
// `format` says how libspng gives samples of 8 bits and more (RAW:
// big-endian; PNG: 16-bit ones in the host's order). libspng puts those in
// place itself; it misplaces smaller ones, so those are taken from rows of
// 8-bit grey (the sample scaled, which is undone) or of palette colours
// (each the first entry of that colour and alpha, which draws as the index
// the file holds does). `afterRow` is called after each row of a pass.
template <class AfterRow>
std::vector<std::uint8_t> PngDecoder::State::InterlacedSamples(int format, std::size_t& rowBytes,
                                                                AfterRow&& afterRow)
{
    const int width = int(ihdr.width);
    const int height = int(ihdr.height);
    const int bits = ihdr.bit_depth;
    if (bits >= 8) {
        std::size_t size = 0;
        Checked(spng_decoded_image_size(ctx.get(), format, &size));
        rowBytes = size / std::size_t(height);
        if (rowBytes * std::size_t(height) != size)
            FailRead(name, "PNG", "decoded size does not match the header");
        std::vector<std::uint8_t> samples(size);
        Checked(spng_decode_image(ctx.get(), nullptr, 0, format, SPNG_DECODE_PROGRESSIVE));
        ForEachRow(
            ctx.get(), stream, name, height,
            [&](const spng_row_info& info) {
                return spng_decode_row(ctx.get(), samples.data() + std::size_t(info.row_num) * rowBytes, rowBytes);
            },
            [&](const spng_row_info&) { afterRow(); });
        return samples;
    }
    const bool grey = ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE;
    rowBytes = (std::size_t(width) * std::size_t(bits) + 7) / 8;
    std::vector<std::uint8_t> samples(rowBytes * std::size_t(height), 0);
    const int pixelBytes = grey ? 1 : 4;
    std::vector<std::uint8_t> row(std::size_t(width) * std::size_t(pixelBytes));
    const unsigned scale = 255 / ((1u << bits) - 1);
    Checked(spng_decode_image(ctx.get(), nullptr, 0, grey ? SPNG_FMT_G8 : SPNG_FMT_RGBA8,
                              SPNG_DECODE_PROGRESSIVE | (grey ? 0 : SPNG_DECODE_TRNS)));
    spng_plte plte{};
    spng_trns trns{};
    if (!grey) {
        Checked(spng_get_plte(ctx.get(), &plte));
        if (spng_get_trns(ctx.get(), &trns) != 0)
            trns.n_type3_entries = 0;
    }
    // The first palette entry that libspng's colour stands for.
    const auto indexOf = [&](const std::uint8_t* rgba) {
        for (std::uint32_t i = 0; i < plte.n_entries; ++i) {
            const spng_plte_entry& e = plte.entries[i];
            const std::uint8_t alpha = i < trns.n_type3_entries ? trns.type3_alpha[i] : 255;
            if (e.red == rgba[0] && e.green == rgba[1] && e.blue == rgba[2] && alpha == rgba[3])
                return unsigned(i);
        }
        return 1u << bits;
    };
    ForEachRow(
        ctx.get(), stream, name, height,
        [&](const spng_row_info&) { return spng_decode_row(ctx.get(), row.data(), row.size()); },
        [&](const spng_row_info& info) {
            std::uint8_t* out = samples.data() + std::size_t(info.row_num) * rowBytes;
            for (int x = kPassFirstColumn[info.pass]; x < width; x += kPassColumnStep[info.pass]) {
                const std::uint8_t* in = row.data() + std::size_t(x) * std::size_t(pixelBytes);
                const unsigned v = grey ? in[0] / scale : indexOf(in);
                if (v >= (1u << bits))
                    FailRead(name, "PNG", "palette index out of range");
                const std::size_t bit = std::size_t(x) * std::size_t(bits);
                out[bit / 8] = std::uint8_t(out[bit / 8] | (v & ((1u << bits) - 1)) << (8 - bits - bit % 8));
            }
            afterRow();
        });
    return samples;
}

// ---- The file's own values ----

namespace {

// A PNG's values: the samples of its colour type at its depth, or a palette
// index.
struct PngValues final : FileValueExplainer {
    int colourType = 0;
    int bitDepth = 0;
    // A palette's entries as B,G,R and the alpha its tRNS chunk gives them.
    std::vector<std::array<std::uint8_t, 4>> palette;
    // A grey or RGB picture's tRNS colour, at the file's depth.
    std::optional<std::array<std::uint16_t, 3>> key;
    // The picture is drawn with one transparent colour (ClassifyTransparency).
    bool oneColour = false;

    std::string ValueWords(int, int, const std::uint8_t* v) const override
    {
        const auto sample = [&](int i) -> int {
            if (bitDepth != 16)
                return v[i];
            std::uint16_t s;
            std::memcpy(&s, v + 2 * i, 2);
            return s;
        };
        const std::string of = " of " + std::to_string((1 << bitDepth) - 1);
        switch (colourType) {
        case SPNG_COLOR_TYPE_GRAYSCALE:
            return "grey " + std::to_string(sample(0)) + of +
                   (key && sample(0) == (*key)[0] ? ", the tRNS colour" : "");
        case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA:
            return "grey " + std::to_string(sample(0)) + ", alpha " + std::to_string(sample(1)) + of;
        case SPNG_COLOR_TYPE_TRUECOLOR: {
            const bool keyed = key && sample(0) == (*key)[0] && sample(1) == (*key)[1] && sample(2) == (*key)[2];
            return "RGB " + ColourWords(sample(0), sample(1), sample(2)) + of + (keyed ? ", the tRNS colour" : "");
        }
        case SPNG_COLOR_TYPE_TRUECOLOR_ALPHA:
            return "RGBA (" + std::to_string(sample(0)) + ", " + std::to_string(sample(1)) + ", " +
                   std::to_string(sample(2)) + ", " + std::to_string(sample(3)) + ")" + of;
        default: // indexed
            break;
        }
        std::string words = "palette index " + std::to_string(v[0]);
        if (v[0] >= palette.size())
            return words + ", past the palette";
        const auto& entry = palette[v[0]];
        words.append(" ").append(ColourWords(entry[2], entry[1], entry[0]));
        if (entry[3] < 255)
            words += ", tRNS alpha " + std::to_string(entry[3]);
        return words;
    }

    // A picture with one transparent colour has it transparent and every
    // other colour opaque.
    std::optional<std::string> DrawnWords(int, int, const std::uint8_t*, std::uint8_t alpha) const override
    {
        if (!oneColour)
            return std::nullopt;
        return alpha == 0 ? "transparent colour" : "opaque";
    }
};

// The bytes of one pixel's value: a byte a sample up to 8 bits, 2 (host
// order) for 16.
int ValueBytesOf(const spng_ihdr& ihdr)
{
    static constexpr int Channels[7] = {1, 0, 3, 1, 2, 0, 4};
    const int channels = ihdr.color_type <= 6 ? Channels[ihdr.color_type] : 1;
    return channels * (ihdr.bit_depth == 16 ? 2 : 1);
}

std::unique_ptr<PngValues> ValuesOf(spng_ctx* ctx, const spng_ihdr& ihdr, PngTransparency transparency,
                                    const std::string& name)
{
    auto values = std::make_unique<PngValues>();
    values->colourType = ihdr.color_type;
    values->bitDepth = ihdr.bit_depth;
    values->oneColour = transparency == PngTransparency::Colour;
    const std::optional<spng_trns> trns = TrnsOf(ctx, name);
    values->key = KeyOf(ihdr, trns);
    if (!values->key && ihdr.color_type == SPNG_COLOR_TYPE_INDEXED) {
        spng_plte plte{};
        Check(spng_get_plte(ctx, &plte), name);
        for (std::uint32_t i = 0; i < std::min<std::uint32_t>(plte.n_entries, 256); ++i) {
            const std::uint8_t alpha = PaletteAlpha(trns, i);
            values->palette.push_back({plte.entries[i].blue, plte.entries[i].green, plte.entries[i].red, alpha});
        }
    }
    return values;
}

// One row of samples as libspng gives them in the file's format, a byte per
// sample below 8 bits (packed in the row, most significant bits first).
void UnpackSamples(const std::uint8_t* row, std::uint8_t* out, std::size_t samples, int depth)
{
    if (depth >= 8) {
        std::memcpy(out, row, samples * std::size_t(depth / 8));
        return;
    }
    const std::size_t perByte = std::size_t(8 / depth);
    const unsigned mask = (1u << depth) - 1;
    for (std::size_t i = 0; i < samples; ++i)
        out[i] = std::uint8_t((row[i / perByte] >> (8 - depth * int(i % perByte + 1))) & mask);
}

// The samples the two-thread decoder hands over as the file's own values,
// as libspng's own format gives them: a byte a sample below 8 bits, 16-bit
// samples in the host's byte order. A palette index past the palette is
// left to libspng, as it is on the way to the pixels.
class ValuePieces final : public PngSampleSink {
public:
    ValuePieces(const PngFormat& png, int valueBytes, FileValueSink& sink)
        : FPng(png), FSink(sink), FPixelBytes(std::size_t(valueBytes)),
          FSamplesPerPixel(FPixelBytes / (png.bitDepth == 16 ? 2 : 1)), FValues(kPiecePixels * FPixelBytes)
    {
    }

    bool Take(int y, int x, const std::uint8_t* samples, int count) override
    {
        if (!Convert(samples, FValues.data(), count))
            return false;
        FSink.PutValues(y, x, FValues.data(), count);
        return true;
    }
    bool Convert(const std::uint8_t* samples, std::uint8_t* out, int count) override
    {
        const std::size_t n = std::size_t(count) * FSamplesPerPixel;
        if (FPng.bitDepth == 16) {
            for (std::size_t i = 0; i < n; ++i) {
                const auto v = std::uint16_t(samples[2 * i] << 8 | samples[2 * i + 1]);
                std::memcpy(out + 2 * i, &v, 2);
            }
        } else {
            UnpackSamples(samples, out, n, FPng.bitDepth);
        }
        return FPng.colourType != SPNG_COLOR_TYPE_INDEXED ||
               std::none_of(out, out + n, [&](std::uint8_t index) { return index >= FPng.paletteSize; });
    }
    std::uint8_t* GatherMemory(int y) override { return FSink.ValueMemory(y); }
    int GatheredBytes() const override { return int(FPixelBytes); }
    void TakeGathered(int y, int x, int count) override
    {
        FSink.PutValues(y, x, FSink.ValueMemory(y) + std::size_t(x) * FPixelBytes, count);
    }
    void CheckStopped() override { FSink.CheckStopped(); }

private:
    const PngFormat& FPng;
    FileValueSink& FSink;
    std::size_t FPixelBytes;
    std::size_t FSamplesPerPixel;
    std::vector<std::uint8_t> FValues;
};

} // namespace

void PngDecoder::ReadFileValues(FileValueSink& sink)
{
    State& s = *FState;
    try {
        const int bytes = ValueBytesOf(s.ihdr);
        sink.Start(bytes, ValuesOf(s.ctx.get(), s.ihdr, s.transparency, s.name));
        try {
            ValuePieces pieces(s.format, bytes, sink);
            if (DecodePngSamplesPipelined(s.source, s.format, pieces))
                return;
        } catch (const std::bad_alloc&) {
            FailOutOfMemory(s.name);
        }
        s.ValuesThroughLibspng(bytes, sink);
    } catch (const Exception&) {
        s.stream.Rethrow();
        throw;
    }
}

void PngDecoder::ReadFileValuesThroughLibspng(FileValueSink& sink)
{
    State& s = *FState;
    try {
        const int bytes = ValueBytesOf(s.ihdr);
        sink.Start(bytes, ValuesOf(s.ctx.get(), s.ihdr, s.transparency, s.name));
        s.ValuesThroughLibspng(bytes, sink);
    } catch (const Exception&) {
        s.stream.Rethrow();
        throw;
    }
}

void PngDecoder::State::ValuesThroughLibspng(int valueBytes, FileValueSink& sink)
{
    const int width = int(ihdr.width);
    const int height = int(ihdr.height);
    const std::size_t samples = std::size_t(width) * std::size_t(valueBytes / (ihdr.bit_depth == 16 ? 2 : 1));
    std::vector<std::uint8_t> values(std::size_t(width) * std::size_t(valueBytes));
    std::size_t size = 0;
    Checked(spng_decoded_image_size(ctx.get(), SPNG_FMT_PNG, &size));
    std::size_t rowBytes = size / std::size_t(height);
    if (ihdr.interlace_method == SPNG_INTERLACE_NONE) {
        std::vector<std::uint8_t> row(rowBytes);
        Checked(spng_decode_image(ctx.get(), nullptr, 0, SPNG_FMT_PNG, SPNG_DECODE_PROGRESSIVE));
        ForEachRow(
            ctx.get(), stream, name, height,
            [&](const spng_row_info&) { return spng_decode_row(ctx.get(), row.data(), row.size()); },
            [&](const spng_row_info& info) {
                UnpackSamples(row.data(), values.data(), samples, ihdr.bit_depth);
                sink.PutValues(int(info.row_num), 0, values.data(), width);
            });
        return;
    }
    // Interlaced, samples of 8 bits and more, where the sink keeps rows of
    // values: libspng's format is the values' own, and puts each pass's
    // samples in their places, so the passes are decoded into those rows.
    if (ihdr.bit_depth >= 8 && sink.ValueMemory(0) && rowBytes == std::size_t(width) * std::size_t(valueBytes)) {
        Checked(spng_decode_image(ctx.get(), nullptr, 0, SPNG_FMT_PNG, SPNG_DECODE_PROGRESSIVE));
        ForEachRow(
            ctx.get(), stream, name, height,
            [&](const spng_row_info& info) {
                return spng_decode_row(ctx.get(), sink.ValueMemory(int(info.row_num)), rowBytes);
            },
            [&](const spng_row_info&) { sink.CheckStopped(); });
        for (int y = 0; y < height; ++y)
            sink.PutValues(y, 0, sink.ValueMemory(y), width);
        return;
    }
    // Else the passes put together first, row by row where libspng places
    // the samples itself; below 8 bits by libspng whole, since the way
    // InterlacedSamples takes there gives the first palette entry of a
    // colour, not the index the file holds.
    std::vector<std::uint8_t> image;
    if (ihdr.bit_depth >= 8) {
        image = InterlacedSamples(SPNG_FMT_PNG, rowBytes, [&] { sink.CheckStopped(); });
    } else {
        image.resize(size);
        Checked(spng_decode_image(ctx.get(), image.data(), size, SPNG_FMT_PNG, 0));
    }
    for (int y = 0; y < height; ++y) {
        UnpackSamples(image.data() + std::size_t(y) * rowBytes, values.data(), samples, ihdr.bit_depth);
        sink.PutValues(y, 0, values.data(), width);
    }
}
