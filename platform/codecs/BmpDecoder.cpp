#include "BmpDecoder.h"

#include "Exceptions.h"
#include "ReadFailures.h"
#include "ReadLimits.h"
#include "SysUtils.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

// A BMP file is a 14-byte file header, an info header of one of several
// versions (told apart by its size), optional colour masks, a palette, and the
// pixel rows at the offset the file header gives. An icon entry is the same
// without the file header, with a 1-bit AND mask after the colour rows.

namespace {

constexpr const char* Format = "BMP";

[[noreturn]] void FailUnsupported(const std::string& name, const std::string& what)
{
    throw EInvalidGraphic(name + ": unsupported BMP: " + what);
}

// Reads that would run past the end of the bytes fail with what they read.
void FailPastEnd(const std::string& name, const char* what)
{
    FailRead(name, Format, std::string(what) + " runs past the end of the file");
}

using ByteReader = SourceReader;

std::int32_t I32(ByteReader& in, const char* what) { return std::int32_t(in.U32(what)); }

// ---- The on-disk records ----

struct FileHeader {
    std::uint32_t pixelOffset = 0; // from the start of the file
};

enum Compression : std::uint32_t {
    BI_RGB = 0,
    BI_RLE8 = 1,
    BI_RLE4 = 2,
    BI_BITFIELDS = 3,
    BI_JPEG = 4,
    BI_PNG = 5,
    BI_ALPHABITFIELDS = 6,
};

// The info header of any version, widened to the fields this reader uses.
struct InfoHeader {
    std::uint32_t size = 0;
    std::int64_t width = 0;
    std::int64_t height = 0; // as stored: negative means top-down
    int bitCount = 0;
    std::uint32_t compression = BI_RGB;
    std::uint32_t colorsUsed = 0;
    // Red, green, blue, alpha, for the bit-field compressions.
    std::array<std::uint32_t, 4> masks{};
    // OS/2 1.x palettes hold 3-byte entries, all others 4-byte ones.
    bool os2Core = false;
};

// ---- Stages, in file order ----

FileHeader ReadFileHeader(ByteReader& in, const std::string& name)
{
    if (in.Remaining() < 2 || in.U8("file header") != 'B' || in.U8("file header") != 'M')
        FailRead(name, Format, "not a BMP file (no \"BM\" signature)");
    in.Skip(8, "file header"); // file size and two reserved words, which writers fill carelessly
    return FileHeader{in.U32("file header")};
}

InfoHeader ReadInfoHeader(ByteReader& in, const std::string& name)
{
    InfoHeader h;
    const std::uint64_t start = in.Position();
    h.size = in.U32("info header");
    switch (h.size) {
    case 12: // OS/2 1.x BITMAPCOREHEADER: unsigned 16-bit sizes, always bottom-up
        h.width = in.U16("info header");
        h.height = in.U16("info header");
        in.Skip(2, "info header"); // planes
        h.bitCount = in.U16("info header");
        h.os2Core = true;
        return h;
    case 16: case 40: case 52: case 56: case 64: case 108: case 124:
        break;
    default:
        FailUnsupported(name, "info header of " + std::to_string(h.size) + " bytes");
    }
    h.width = I32(in, "info header");
    h.height = I32(in, "info header");
    in.Skip(2, "info header"); // planes
    h.bitCount = in.U16("info header");
    if (h.size == 16) // OS/2 2.x, cut short after the bit count
        return h;
    h.compression = in.U32("info header");
    in.Skip(12, "info header"); // image size, resolution
    h.colorsUsed = in.U32("info header");
    in.Skip(4, "info header"); // important colours

    if (h.size == 64) {
        // OS/2 2.x reuses compression 3 and 4 for its own Huffman and RLE24
        // codings; nothing else here is worth reading.
        in.Skip(24, "info header");
        if (h.compression == 3)
            FailUnsupported(name, "OS/2 Huffman compression");
        if (h.compression == 4)
            FailUnsupported(name, "OS/2 RLE24 compression");
        return h;
    }
    // From 52 bytes on the masks are part of the header; a 40-byte header is
    // followed by them when the compression asks for bit fields.
    const int masksInHeader = h.size == 40 ? 0 : h.size == 52 ? 3 : 4;
    const int masksAfter = h.size != 40                        ? 0
                           : h.compression == BI_BITFIELDS      ? 3
                           : h.compression == BI_ALPHABITFIELDS ? 4
                                                                : 0;
    for (int i = 0; i < masksInHeader + masksAfter; ++i)
        h.masks[std::size_t(i)] = in.U32(i < masksInHeader ? "info header" : "colour masks");
    // The rest of a V4 or V5 header (colour space, intent, profile) is not used.
    in.Skip(h.size - (in.Position() - start - std::uint64_t(4 * masksAfter)), "info header");
    return h;
}

// The alpha mask of a bit-field bitmap, as the pixel loops use it.
//
// Headers of 56 bytes and more, and BI_ALPHABITFIELDS, have a field for an
// alpha mask: a mask that is not 0 is the alpha channel, and a mask of 0 says
// the picture has none. The 40- and 52-byte headers with BI_BITFIELDS carry
// three colour masks and no alpha mask at all. Such 32-bit files mostly hold
// the ordinary masks, which lay the pixel out byte for byte as in a BI_RGB
// file, and some writers keep alpha in the fourth byte all the same. So when
// no colour mask reaches into the fourth byte, that byte is the file's own and
// is read as in a BI_RGB file (whether it means alpha is decided later, by the
// bitmap transparency rules); colour masks that use it leave no alpha.
std::uint32_t AlphaMask(const InfoHeader& h)
{
    const bool alphaField = h.compression == BI_ALPHABITFIELDS || h.size >= 56;
    if (alphaField)
        return h.masks[3];
    const bool fourthByteFree = ((h.masks[0] | h.masks[1] | h.masks[2]) & 0xFF000000) == 0;
    return h.compression == BI_BITFIELDS && h.bitCount == 32 && fourthByteFree ? 0xFF000000 : 0;
}

// What the pixel loops need to know, checked once.
struct Layout {
    int width = 0;
    int height = 0;
    bool topDown = false;
    int bitCount = 0;
    std::uint32_t compression = BI_RGB;
    TPixelFormat format = pf32bit;
    std::size_t stride = 0; // bytes per stored row, padded to 4
};

struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint32_t max = 0; // the largest value of the field

    std::uint8_t Scale(std::uint32_t pixel) const
    {
        if (max == 0)
            return 0;
        const std::uint64_t value = (pixel & mask) >> shift;
        return std::uint8_t((value * 255 + max / 2) / max);
    }
};

std::array<Channel, 4> MakeChannels(const InfoHeader& h, const std::string& name)
{
    std::array<Channel, 4> channels{};
    static const char* const Names[] = {"red", "green", "blue", "alpha"};
    for (std::size_t i = 0; i < 4; ++i) {
        const std::uint32_t mask = h.masks[i];
        if (mask == 0)
            continue;
        const int shift = std::countr_zero(mask);
        const std::uint32_t field = mask >> shift;
        if ((field & (field + 1)) != 0)
            FailRead(name, Format, std::string(Names[i]) + " mask is not one run of bits");
        if (h.bitCount == 16 && (mask >> 16) != 0)
            FailRead(name, Format, std::string(Names[i]) + " mask lies outside the 16-bit pixel");
        channels[i] = Channel{mask, shift, field};
    }
    return channels;
}

Layout CheckLayout(const InfoHeader& h, const std::string& name, bool inIcon, const ReadLimits& limits)
{
    switch (h.compression) {
    case BI_RGB: case BI_RLE8: case BI_RLE4: case BI_BITFIELDS: case BI_ALPHABITFIELDS:
        break;
    case BI_JPEG:
        FailUnsupported(name, "embedded JPEG data");
    case BI_PNG:
        FailUnsupported(name, "embedded PNG data");
    default:
        FailUnsupported(name, "compression " + std::to_string(h.compression));
    }
    switch (h.bitCount) {
    case 1: case 2: case 4: case 8: case 16: case 24: case 32:
        break;
    default:
        FailRead(name, Format, std::to_string(h.bitCount) + " bits per pixel");
    }
    if (h.compression == BI_RLE8 && h.bitCount != 8)
        FailRead(name, Format, "RLE8 compression with " + std::to_string(h.bitCount) + " bits per pixel");
    if (h.compression == BI_RLE4 && h.bitCount != 4)
        FailRead(name, Format, "RLE4 compression with " + std::to_string(h.bitCount) + " bits per pixel");
    const bool bitFields = h.compression == BI_BITFIELDS || h.compression == BI_ALPHABITFIELDS;
    if (bitFields && h.bitCount != 16 && h.bitCount != 32)
        FailUnsupported(name, "bit fields with " + std::to_string(h.bitCount) + " bits per pixel");
    if (inIcon && (h.compression == BI_RLE8 || h.compression == BI_RLE4))
        FailUnsupported(name, "RLE compression in an icon image");

    if (h.width <= 0)
        FailRead(name, Format, "width of " + std::to_string(h.width) + " pixels");
    if (h.height == 0)
        FailRead(name, Format, "height of 0 pixels");
    std::int64_t height = h.height < 0 ? -h.height : h.height;
    if (inIcon) {
        // An icon image's height counts the colour rows and the mask rows.
        if (h.height < 0 || height % 2 != 0)
            FailRead(name, Format, "icon image height " + std::to_string(h.height) + " is not twice a picture's");
        height /= 2;
    }
    CheckPictureSize(name, Format, std::uint64_t(h.width), std::uint64_t(height), limits);

    Layout l;
    l.width = int(h.width);
    l.height = int(height);
    l.topDown = h.height < 0;
    l.bitCount = h.bitCount;
    l.compression = h.compression;
    l.stride = (std::size_t(l.width) * std::size_t(l.bitCount) + 31) / 32 * 4;
    switch (h.bitCount) {
    case 1: l.format = pf1bit; break;
    case 2: l.format = pf2bit; break;
    case 4: l.format = pf4bit; break;
    case 8: l.format = pf8bit; break;
    case 16:
        l.format = !bitFields || (h.masks[0] == 0x7C00 && h.masks[1] == 0x03E0 && h.masks[2] == 0x001F) ? pf15bit
                                                                                                      : pf16bit;
        break;
    case 24: l.format = pf24bit; break;
    default: // a 32-bit bit-field pixel without alpha has no fourth byte of the file's own
        l.format = bitFields && h.masks[3] == 0 ? pfCustom : pf32bit;
        break;
    }
    return l;
}

// The palette as B,G,R,0 pixels, ready to copy.
using Palette = std::vector<std::array<std::uint8_t, 4>>;

// Palette entries the info header declares: its colour count, or for want of
// one the full table of the bit depth; more than the depth can index is cut
// to what it can. Depths above 8 have no palette to read.
std::size_t DeclaredPaletteSize(const InfoHeader& h)
{
    if (h.bitCount > 8)
        return 0;
    const std::size_t full = std::size_t(1) << h.bitCount;
    return h.colorsUsed == 0 ? full : std::min<std::size_t>(h.colorsUsed, full);
}

Palette ReadPalette(ByteReader& in, std::size_t count, bool os2Core)
{
    const std::size_t entrySize = os2Core ? 3 : 4; // count is at most 256
    const auto bytes = in.Take(count * entrySize, "palette");
    Palette palette(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* b = bytes.data() + i * entrySize;
        palette[i] = {b[0], b[1], b[2], 0};
    }
    return palette;
}

// ---- Pixel rows ----

// The display row (0 = top) of the n-th stored row.
int DisplayRow(const Layout& l, int stored) { return l.topDown ? stored : l.height - 1 - stored; }

void PutIndex(std::uint8_t* px, const Palette& palette, std::size_t index)
{
    // An index past the palette is black.
    static constexpr std::array<std::uint8_t, 4> Black{0, 0, 0, 0};
    const auto& c = index < palette.size() ? palette[index] : Black;
    std::memcpy(px, c.data(), 4);
}

// The stored bytes of `count` pixels of a row. Pieces start at multiples of
// kPiecePixels (a multiple of 8), so a piece of small indices starts on a byte.
std::size_t PieceBytes(const Layout& l, int count) { return (std::size_t(count) * std::size_t(l.bitCount) + 7) / 8; }

// Decodes `count` stored pixels from `src` into B,G,R,A at `dst`.
void DecodePiece(const Layout& l, const std::uint8_t* src, std::uint8_t* dst, int count, const Palette& palette,
                 const std::array<Channel, 4>& channels)
{
    const bool bitFields = l.compression == BI_BITFIELDS || l.compression == BI_ALPHABITFIELDS;
    switch (l.bitCount) {
    case 1: case 2: case 4: case 8: {
        const int bits = l.bitCount;
        const int perByte = 8 / bits;
        const unsigned valueMask = (1u << bits) - 1;
        for (int x = 0; x < count; ++x, dst += 4) {
            const int shift = 8 - bits * (x % perByte + 1);
            PutIndex(dst, palette, (src[x / perByte] >> shift) & valueMask);
        }
        break;
    }
    case 16:
        for (int x = 0; x < count; ++x, src += 2, dst += 4) {
            const std::uint32_t v = std::uint32_t(src[0] | (src[1] << 8));
            if (bitFields) {
                dst[0] = channels[2].Scale(v), dst[1] = channels[1].Scale(v), dst[2] = channels[0].Scale(v);
            } else { // 5-5-5, the top bit unused
                dst[0] = Channel{0x001F, 0, 31}.Scale(v);
                dst[1] = Channel{0x03E0, 5, 31}.Scale(v);
                dst[2] = Channel{0x7C00, 10, 31}.Scale(v);
            }
            dst[3] = 0;
        }
        break;
    case 24:
        for (int x = 0; x < count; ++x, src += 3, dst += 4)
            dst[0] = src[0], dst[1] = src[1], dst[2] = src[2], dst[3] = 0;
        break;
    default: // 32
        if (!bitFields) {
            std::memcpy(dst, src, std::size_t(count) * 4);
            break;
        }
        for (int x = 0; x < count; ++x, src += 4, dst += 4) {
            const std::uint32_t v = std::uint32_t(src[0]) | (std::uint32_t(src[1]) << 8) |
                                    (std::uint32_t(src[2]) << 16) | (std::uint32_t(src[3]) << 24);
            dst[0] = channels[2].Scale(v), dst[1] = channels[1].Scale(v), dst[2] = channels[0].Scale(v);
            dst[3] = channels[3].Scale(v);
        }
        break;
    }
}

} // namespace

// ---- The decoder ----

struct BmpDecoder::State {
    ByteSource& source;
    std::string name;
    Layout layout;
    Palette palette;
    std::array<Channel, 4> channels{};
    std::uint64_t pixelStart = 0; // where the colour rows start in the source
    std::uint64_t maskStart = 0;  // icon images: where the AND mask starts
    std::vector<std::uint8_t> piece = std::vector<std::uint8_t>(std::size_t(kPiecePixels) * 4);

    // Walks the next stored row of uncompressed colour data piece by piece:
    // `each(x, src, count)` gets the stored bytes of each piece.
    template <class Each>
    void ForEachPiece(SourceReader& in, Each&& each)
    {
        const Layout& l = layout;
        for (int x = 0; x < l.width; x += kPiecePixels) {
            const int count = std::min(kPiecePixels, l.width - x);
            each(x, in.Take(PieceBytes(l, count), "pixel data").data(), count);
        }
        in.Skip(l.stride - PieceBytes(l, l.width), "pixel data");
    }

    // Walks an icon image's colour rows piece by piece with its AND mask:
    // `each(y, x, src, count, mask)` gets the display row, the stored bytes
    // of each piece and the bits of that row's mask (none where the image's
    // own alpha is used, which leaves the mask unread; see ReadIconRows).
    template <class Each>
    void ForEachIconPiece(bool ownAlpha, Each&& each)
    {
        const Layout& l = layout;
        const std::size_t maskStride = (std::size_t(l.width) + 31) / 32 * 4;
        SourceReader colours(source, pixelStart, name, FailPastEnd);
        SourceReader mask(source, maskStart, name, FailPastEnd);
        std::vector<std::uint8_t> maskRow(ownAlpha ? 0 : maskStride);
        for (int stored = 0; stored < l.height; ++stored) {
            const int y = DisplayRow(l, stored);
            if (!ownAlpha) {
                const std::size_t held = mask.ReadSome(maskRow.data(), maskStride);
                std::fill(maskRow.begin() + std::ptrdiff_t(held), maskRow.end(), 0);
            }
            ForEachPiece(colours, [&](int x, const std::uint8_t* src, int count) { each(y, x, src, count, maskRow); });
        }
    }

    // Walks RLE8 or RLE4 data, handing each run of palette indices within
    // a row to `put(y, x, indices, count)` (y the display row).
    template <class Put>
    void ReadRle(Put&& put);
};

BmpDecoder::BmpDecoder(std::unique_ptr<State> state) : FState(std::move(state)) {}
BmpDecoder::BmpDecoder(BmpDecoder&&) noexcept = default;
BmpDecoder::~BmpDecoder() = default;

BmpDecoder BmpDecoder::OpenFile(ByteSource& source, const std::string& name, const ReadLimits& limits)
{
    SourceReader in(source, 0, name, FailPastEnd);
    const FileHeader fileHeader = ReadFileHeader(in, name);
    return BmpDecoder(OpenDib(source, in, fileHeader.pixelOffset, name, false, limits));
}

BmpDecoder BmpDecoder::OpenIconImage(ByteSource& source, const std::string& name, const ReadLimits& limits)
{
    SourceReader in(source, 0, name, FailPastEnd);
    return BmpDecoder(OpenDib(source, in, std::nullopt, name, true, limits));
}

int BmpDecoder::Width() const { return FState->layout.width; }
int BmpDecoder::Height() const { return FState->layout.height; }
int BmpDecoder::BitCount() const { return FState->layout.bitCount; }
TPixelFormat BmpDecoder::PixelFormat() const { return FState->layout.format; }
// The fourth byte of a 32-bit pixel: for BI_RGB files it is kept as the file
// holds it, for bit-field files it is the alpha mask's channel (see
// AlphaMask; 0 without one), and every other depth gives 0. Whether it means anything is
// decided later, by the bitmap transparency rules, not here.
FourthByteKind BmpDecoder::FourthByte() const { return PixelFormat() == pf32bit ? FourthByteKind::Raw : FourthByteKind::Unused; }
std::string BmpDecoder::Described() const { return std::to_string(BitCount()) + "-bit bitmap"; }

bool BmpDecoder::HasNonZeroFourthByte()
{
    State& s = *FState;
    const Layout& l = s.layout;
    if (l.bitCount != 32)
        return false;
    const bool bitFields = l.compression == BI_BITFIELDS || l.compression == BI_ALPHABITFIELDS;
    SourceReader in(s.source, s.pixelStart, s.name, FailPastEnd);
    for (int stored = 0; stored < l.height; ++stored) {
        bool found = false;
        s.ForEachPiece(in, [&](int, const std::uint8_t* src, int count) {
            if (found)
                return;
            const std::uint8_t* p = src;
            if (bitFields) {
                DecodePiece(l, src, s.piece.data(), count, s.palette, s.channels);
                p = s.piece.data();
            }
            for (int i = 0; i < count && !found; ++i)
                found = p[std::size_t(i) * 4 + 3] != 0;
        });
        if (found)
            return true;
    }
    return false;
}

void BmpDecoder::ReadRows(PixelSink& sink)
{
    State& s = *FState;
    const Layout& l = s.layout;
    if (l.compression == BI_RLE8 || l.compression == BI_RLE4) {
        s.ReadRle([&](int y, int x, const std::uint8_t* indices, int count) {
            for (int i = 0; i < count; ++i)
                PutIndex(s.piece.data() + std::size_t(i) * 4, s.palette, indices[i]);
            sink.Put(y, x, s.piece.data(), count);
        });
        return;
    }
    SourceReader in(s.source, s.pixelStart, s.name, FailPastEnd);
    for (int stored = 0; stored < l.height; ++stored) {
        const int y = DisplayRow(l, stored);
        std::uint8_t* row = sink.RowMemory(y);
        s.ForEachPiece(in, [&](int x, const std::uint8_t* src, int count) {
            std::uint8_t* dst = row ? row + std::size_t(x) * 4 : s.piece.data();
            DecodePiece(l, src, dst, count, s.palette, s.channels);
            sink.Put(y, x, dst, count);
        });
    }
}

// An icon image's AND mask follows its colour rows, and many icons in the
// wild end early inside it or before it: writers of 32-bit icons with alpha
// leave it out, or give the entry a size that counts only part of it, since
// nothing draws those icons by their mask. Browsers show such icons, and so
// does this reader: where the image's own alpha is used the mask is not read
// at all, and where the mask decides, the bits that the image is too short
// to hold count as 0 (opaque). Only the colour rows must be there whole.
void BmpDecoder::ReadIconRows(PixelSink& sink, bool ownAlpha)
{
    State& s = *FState;
    s.ForEachIconPiece(ownAlpha, [&](int y, int x, const std::uint8_t* src, int count,
                                     const std::vector<std::uint8_t>& maskRow) {
        std::uint8_t* dst = s.piece.data();
        DecodePiece(s.layout, src, dst, count, s.palette, s.channels);
        if (!ownAlpha) {
            for (int i = 0; i < count; ++i) {
                const int column = x + i;
                std::uint8_t* p = dst + std::size_t(i) * 4;
                if ((maskRow[column / 8] >> (7 - column % 8)) & 1)
                    std::memset(p, 0, 4);
                else
                    p[3] = 255;
            }
        }
        sink.Put(y, x, dst, count);
    });
}

// RLE8 and RLE4. Pixels the codes skip over (by a delta, an early end of
// line or an early end of bitmap) take palette index 0, as they do when
// Windows draws such a file onto a fresh bitmap; a delta that moves past the
// picture, and data that ends before the end-of-bitmap code, are refused.
// The codes only ever move on (right, or down to later rows), so the pixels
// come out in stored order, each once, and go to the sink a piece at a time.
//
// Runs longer than what is left of their row are common in the wild: some
// writers (ImageMagick among them) encode each row with its padding to 4
// bytes, so that the last run or literal of a row reaches a few pixels past
// its end, and an end-of-line code follows. Browsers show these files, drawing
// each run up to the end of its row. So does this reader: the pixels past the
// row's end are dropped, the row does not wrap into the next one, and codes
// until the end of line draw nothing more. A literal's bytes are still
// consumed whole, pad byte included, so the codes after it stay in step.
template <class Put>
void BmpDecoder::State::ReadRle(Put&& put)
{
    const Layout& l = layout;
    const bool four = l.compression == BI_RLE4;
    SourceReader in(source, pixelStart, name, FailPastEnd);
    std::vector<std::uint8_t> indices(kPiecePixels);
    int x = 0, y = 0; // y counts stored rows
    int pieceStart = 0, pieceCount = 0;
    const auto flush = [&] {
        if (pieceCount > 0)
            put(DisplayRow(l, y), pieceStart, indices.data(), pieceCount);
        pieceStart = x;
        pieceCount = 0;
    };
    const auto emit = [&](std::size_t index) {
        indices[std::size_t(pieceCount)] = std::uint8_t(index);
        ++pieceCount;
        ++x;
        if (pieceCount == kPiecePixels)
            flush();
    };
    const auto skipTo = [&](int end) {
        while (x < end)
            emit(0);
    };
    const auto nextRow = [&] {
        skipTo(l.width);
        flush();
        ++y;
        x = 0;
        pieceStart = 0;
    };
    const auto run = [&](int count, auto indexAt) {
        const int drawn = std::min(count, l.width - x); // x never passes the row's end
        for (int i = 0; i < drawn; ++i)
            emit(std::size_t(indexAt(i)));
    };
    while (y < l.height) {
        if (in.Remaining() < 2)
            FailRead(name, Format, "RLE data ends before the end-of-bitmap code");
        const int count = in.U8("RLE data");
        const int value = in.U8("RLE data");
        if (count > 0) { // a run of one index (RLE8) or two alternating ones (RLE4)
            run(count, [&](int i) { return four ? (i % 2 == 0 ? value >> 4 : value & 15) : value; });
        } else if (value == 0) { // end of line
            nextRow();
        } else if (value == 1) { // end of bitmap
            while (y < l.height)
                nextRow();
            return;
        } else if (value == 2) { // delta
            const int dx = in.U8("RLE delta");
            const int dy = in.U8("RLE delta");
            if (dx > l.width - x || dy > l.height - y || (dy == l.height - y && dx > 0))
                FailRead(name, Format, "RLE delta moves past the end of the picture");
            const int target = x + dx;
            for (int i = 0; i < dy; ++i)
                nextRow();
            if (y < l.height)
                skipTo(target);
        } else { // literal run of `value` indices, padded to a 16-bit boundary
            const std::size_t bytes = four ? (std::size_t(value) + 1) / 2 : std::size_t(value);
            const auto literal = in.Take(bytes, "RLE literal run");
            run(value, [&](int i) {
                return four ? (i % 2 == 0 ? literal[std::size_t(i / 2)] >> 4 : literal[std::size_t(i / 2)] & 15)
                            : literal[std::size_t(i)];
            });
            if (bytes % 2 != 0)
                in.Skip(1, "RLE literal run");
        }
    }
}

// ---- The file's own values ----

namespace {

// The stored values of `count` pixels: a byte per palette index, or the
// pixel's stored bytes as they are.
void UnpackValues(const Layout& l, const std::uint8_t* src, std::uint8_t* dst, int count)
{
    if (l.bitCount > 8) {
        std::memcpy(dst, src, std::size_t(count) * std::size_t(l.bitCount / 8));
        return;
    }
    const int bits = l.bitCount;
    const int perByte = 8 / bits;
    const unsigned valueMask = (1u << bits) - 1;
    for (int x = 0; x < count; ++x)
        dst[x] = std::uint8_t((src[x / perByte] >> (8 - bits * (x % perByte + 1))) & valueMask);
}

std::string Hex(std::uint32_t value, int bytes)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", bytes * 2, value);
    return text;
}

// What a bitmap's values are: a palette index, a pixel split by bit fields,
// or the stored bytes; in an icon image whose mask decides, the pixel's AND
// bit follows in a byte of its own.
struct BitmapValues final : FileValueExplainer {
    enum class Kind {
        Index,  // 1 byte: a palette index (1-, 2-, 4- and 8-bit bitmaps)
        Fields, // 2 or 4 bytes, little-endian: a pixel split by `masks` (16-bit, 32-bit bit fields)
        Bgr,    // 3 bytes: blue, green, red as stored (24-bit)
        Bgra,   // 4 bytes: blue, green, red and the fourth byte as stored (32-bit)
    };
    Kind kind = Kind::Bgr;
    // The bytes of the stored pixel, or 1 for a palette index.
    int colourBytes = 0;
    // B, G, R (the fourth byte unused).
    Palette palette;
    // The red, green, blue and alpha masks.
    std::array<std::uint32_t, 4> masks{};
    // What a 32-bit pixel's fourth byte is called: "alpha" only in an icon
    // image drawn by its own alpha.
    const char* fourthByte = "fourth byte";
    bool andMask = false;

    std::string ValueWords(int, int, const std::uint8_t* v) const override
    {
        std::string words;
        switch (kind) {
        case Kind::Index:
            words = "index " + std::to_string(v[0]);
            if (v[0] < palette.size())
                words.append(" ").append(ColourWords(palette[v[0]][2], palette[v[0]][1], palette[v[0]][0]));
            else
                words += ", past the palette";
            break;
        case Kind::Fields: {
            std::uint32_t value = 0;
            for (int i = colourBytes - 1; i >= 0; --i)
                value = value << 8 | v[i];
            std::string bits, fields;
            for (std::size_t i = 0; i < 4; ++i) {
                const std::uint32_t mask = masks[i];
                if (mask == 0 && i == 3)
                    continue;
                if (i > 0) {
                    bits += '-';
                    fields += ", ";
                }
                bits += std::to_string(std::popcount(mask));
                fields += std::to_string(mask ? (value & mask) >> std::countr_zero(mask) : 0);
            }
            words = "stored " + Hex(value, colourBytes) + ", fields " + bits + ": (" + fields + ")";
            break;
        }
        case Kind::Bgr:
            words = "stored " + ColourWords(v[2], v[1], v[0]);
            break;
        case Kind::Bgra:
            words = "stored " + ColourWords(v[2], v[1], v[0]) + ", " + fourthByte + " " + std::to_string(v[3]);
            break;
        }
        if (andMask)
            words += ", AND bit " + std::to_string(v[colourBytes]);
        return words;
    }

    // Where the mask decides, its bit says how the pixel was drawn.
    std::optional<std::string> DrawnWords(int, int, const std::uint8_t* v, std::uint8_t) const override
    {
        if (!andMask)
            return std::nullopt;
        return v[colourBytes] ? "masked (AND bit 1)" : "opaque";
    }
};

// What the values of a bitmap of layout `l` are.
std::unique_ptr<BitmapValues> ValuesOf(const Layout& l, const Palette& palette, const std::array<Channel, 4>& channels)
{
    using Kind = BitmapValues::Kind;
    auto values = std::make_unique<BitmapValues>();
    values->colourBytes = l.bitCount <= 8 ? 1 : l.bitCount / 8;
    const bool bitFields = l.compression == BI_BITFIELDS || l.compression == BI_ALPHABITFIELDS;
    if (l.bitCount <= 8) {
        values->kind = Kind::Index;
        values->palette = palette;
    } else if (l.bitCount == 16) {
        values->kind = Kind::Fields;
        values->masks = bitFields ? std::array<std::uint32_t, 4>{channels[0].mask, channels[1].mask, channels[2].mask, 0}
                                  : std::array<std::uint32_t, 4>{0x7C00, 0x03E0, 0x001F, 0};
    } else if (l.bitCount == 24) {
        values->kind = Kind::Bgr;
    } else if (bitFields) {
        values->kind = Kind::Fields;
        values->masks = {channels[0].mask, channels[1].mask, channels[2].mask, channels[3].mask};
    } else {
        values->kind = Kind::Bgra;
    }
    return values;
}

} // namespace

void BmpDecoder::ReadFileValues(FileValueSink& sink)
{
    State& s = *FState;
    const Layout& l = s.layout;
    std::unique_ptr<BitmapValues> values = ValuesOf(l, s.palette, s.channels);
    const int bytes = values->colourBytes;
    sink.Start(bytes, std::move(values));
    if (l.compression == BI_RLE8 || l.compression == BI_RLE4) {
        s.ReadRle([&](int y, int x, const std::uint8_t* indices, int count) { sink.PutValues(y, x, indices, count); });
        return;
    }
    SourceReader in(s.source, s.pixelStart, s.name, FailPastEnd);
    for (int stored = 0; stored < l.height; ++stored) {
        const int y = DisplayRow(l, stored);
        s.ForEachPiece(in, [&](int x, const std::uint8_t* src, int count) {
            UnpackValues(l, src, s.piece.data(), count);
            sink.PutValues(y, x, s.piece.data(), count);
        });
    }
}

void BmpDecoder::ReadIconFileValues(FileValueSink& sink, bool ownAlpha)
{
    State& s = *FState;
    const Layout& l = s.layout;
    std::unique_ptr<BitmapValues> explainer = ValuesOf(l, s.palette, s.channels);
    if (ownAlpha)
        explainer->fourthByte = "alpha";
    explainer->andMask = !ownAlpha;
    const int colourBytes = explainer->colourBytes;
    const int bytes = colourBytes + (ownAlpha ? 0 : 1);
    sink.Start(bytes, std::move(explainer));
    // The mask is read as ReadIconRows reads it: bits the image is too short
    // to hold are 0.
    std::vector<std::uint8_t> values(std::size_t(kPiecePixels) * std::size_t(bytes));
    s.ForEachIconPiece(ownAlpha, [&](int y, int x, const std::uint8_t* src, int count,
                                     const std::vector<std::uint8_t>& maskRow) {
        UnpackValues(l, src, s.piece.data(), count);
        for (int i = 0; i < count; ++i) {
            std::uint8_t* v = values.data() + std::size_t(i) * std::size_t(bytes);
            std::memcpy(v, s.piece.data() + std::size_t(i) * std::size_t(colourBytes), std::size_t(colourBytes));
            if (!ownAlpha)
                v[colourBytes] = std::uint8_t((maskRow[std::size_t((x + i) / 8)] >> (7 - (x + i) % 8)) & 1);
        }
        sink.PutValues(y, x, values.data(), count);
    });
}

// Reads info header and palette; `in` stands just after the file header
// (BMP) or at the start of the DIB (icon). Checks that the colour rows lie
// within the source before anything their size is made (an icon's mask may
// be cut short: see ReadIconRows).
std::unique_ptr<BmpDecoder::State> BmpDecoder::OpenDib(ByteSource& source, SourceReader& in,
                                                       std::optional<std::uint32_t> pixelOffset,
                                                       const std::string& name, bool inIcon,
                                                       const ReadLimits& limits)
{
    InfoHeader h = ReadInfoHeader(in, name);
    h.masks[3] = AlphaMask(h);
    const Layout l = CheckLayout(h, name, inIcon, limits);
    const bool bitFields = h.compression == BI_BITFIELDS || h.compression == BI_ALPHABITFIELDS;

    auto s = std::unique_ptr<BmpDecoder::State>(new BmpDecoder::State{source, name, l, {}, {}, 0, 0});
    s->channels = bitFields ? MakeChannels(h, name) : std::array<Channel, 4>{};

    // The palette follows the headers. Writers often store fewer entries than
    // the header declares and start the pixels right after them, so a
    // palette that would overlap the pixel data is cut at the pixel offset.
    std::size_t paletteSize = DeclaredPaletteSize(h);
    if (pixelOffset) {
        if (*pixelOffset < in.Position())
            FailRead(name, Format, "pixel data offset " + std::to_string(*pixelOffset) + " lies inside the headers");
        const std::size_t room = std::size_t(*pixelOffset - in.Position()) / (h.os2Core ? 3 : 4);
        paletteSize = std::min(paletteSize, room);
    }
    s->palette = ReadPalette(in, paletteSize, h.os2Core);

    const std::uint64_t start = pixelOffset ? *pixelOffset : in.Position();
    if (start > source.Size())
        FailRead(name, Format, "pixel data offset lies past the end of the file");
    s->pixelStart = start;
    if (l.compression == BI_RLE8 || l.compression == BI_RLE4)
        return s;
    // A short file claiming a large picture fails here, before anything of
    // the picture's size is made.
    const std::uint64_t data = source.Size() - start;
    if (l.stride > data / std::uint64_t(l.height))
        FailRead(name, Format, "pixel data runs past the end of the file");
    if (inIcon)
        s->maskStart = start + l.stride * std::uint64_t(l.height);
    return s;
}

int DibBitCount(ByteSource& dib, const std::string& name)
{
    SourceReader in(dib, 0, name, FailPastEnd);
    return ReadInfoHeader(in, name).bitCount;
}
