#include "PngImage.h"

#include "FileBytes.h"
#include "Readers.h"

#include <spng.h>

#include <algorithm>
#include <cstring>
#include <memory>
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
constexpr std::size_t MaxChunkBytes = std::size_t(16) << 20;
constexpr std::size_t MaxChunkCacheBytes = std::size_t(64) << 20;

void Check(int error, const std::string& name)
{
    if (error != 0)
        FailRead(name, "PNG", spng_strerror(error));
}

// ---- the stream: signature and header ----

SpngDecoder OpenStream(std::span<const std::uint8_t> data, const std::string& name)
{
    SpngDecoder ctx(spng_ctx_new(0));
    if (!ctx)
        FailRead(name, "PNG", "out of memory");
    // A damaged chunk is refused, ancillary ones included: tRNS is ancillary
    // and decides how the picture is drawn, so a file whose tRNS fails its CRC
    // is not shown with a guessed transparency.
    Check(spng_set_crc_action(ctx.get(), SPNG_CRC_ERROR, SPNG_CRC_ERROR), name);
    Check(spng_set_chunk_limits(ctx.get(), MaxChunkBytes, MaxChunkCacheBytes), name);
    Check(spng_set_png_buffer(ctx.get(), data.data(), data.size()), name);
    return ctx;
}

spng_ihdr ReadHeader(spng_ctx* ctx, const std::string& name)
{
    spng_ihdr ihdr{};
    Check(spng_get_ihdr(ctx, &ihdr), name);
    CheckPictureSize(name, "PNG", ihdr.width, ihdr.height);
    return ihdr;
}

// ---- the image data ----

// Up to 8 bits per sample libspng expands every colour type straight into
// the bitmap's rows as R,G,B,A (tRNS applied, which it compares at the file's
// own depth); the rows are then put in B,G,R,A order in place.
void DecodeEightBit(spng_ctx* ctx, const std::string& name, TBitmap& out)
{
    PixelBuffer& pixels = out.Pixels();
    std::size_t size = 0;
    Check(spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size), name);
    if (size != pixels.SizeInBytes())
        FailRead(name, "PNG", "decoded size does not match the header");
    Check(spng_decode_image(ctx, pixels.Data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS), name);
    std::uint8_t* p = pixels.Data();
    for (std::size_t i = 0; i < size; i += 4)
        std::swap(p[i], p[i + 2]);
}

// 16-bit samples: decoded a row at a time as 16-bit R,G,B,A (so that a tRNS
// colour is matched against the full 16-bit samples), then each sample is
// reduced to 8 bits by rounding. An interlaced file delivers each row once per
// pass, with only that pass's columns filled in; only those are converted.
void DecodeSixteenBit(spng_ctx* ctx, const spng_ihdr& ihdr, const std::string& name, TBitmap& out)
{
    Check(spng_decode_image(ctx, nullptr, 0, SPNG_FMT_RGBA16, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE), name);
    static constexpr int FirstColumn[7] = {0, 4, 0, 2, 0, 1, 0};
    static constexpr int ColumnStep[7] = {8, 8, 4, 4, 2, 2, 1};
    const int width = out.Width();
    std::vector<std::uint16_t> row(std::size_t(width) * 4);
    for (;;) {
        spng_row_info info{};
        int error = spng_get_row_info(ctx, &info);
        if (error == SPNG_EOI)
            break;
        Check(error, name);
        error = spng_decode_row(ctx, row.data(), row.size() * sizeof(std::uint16_t));
        if (error != 0 && error != SPNG_EOI)
            Check(error, name);
        if (info.row_num >= std::uint32_t(out.Height()) || info.pass < 0 || info.pass > 6)
            FailRead(name, "PNG", "row outside the picture");
        const bool interlaced = ihdr.interlace_method != SPNG_INTERLACE_NONE;
        const int first = interlaced ? FirstColumn[info.pass] : 0;
        const int step = interlaced ? ColumnStep[info.pass] : 1;
        std::uint8_t* dst = out.ScanLine(int(info.row_num));
        for (int x = first; x < width; x += step) {
            const std::uint16_t* s = row.data() + std::size_t(x) * 4;
            std::uint8_t* d = dst + std::size_t(x) * 4;
            const auto reduce = [](std::uint16_t v) { return std::uint8_t((std::uint32_t(v) * 255 + 32767) / 65535); };
            d[0] = reduce(s[2]);
            d[1] = reduce(s[1]);
            d[2] = reduce(s[0]);
            d[3] = reduce(s[3]);
        }
        if (error == SPNG_EOI)
            break;
    }
}

// ---- the end of the file ----

// libspng stops at the IEND chunk's type without reading its CRC, so a file
// cut inside its last four bytes would still decode. Walking the chunk
// lengths (libspng has checked everything before IEND) makes sure the file
// holds its IEND chunk whole, so that every truncated file is refused.
void CheckEndChunk(std::span<const std::uint8_t> data, const std::string& name)
{
    std::size_t at = 8;
    for (;;) {
        if (data.size() < at || data.size() - at < 12)
            FailRead(name, "PNG", "file ends inside a chunk");
        const std::uint32_t length = std::uint32_t(data[at]) << 24 | std::uint32_t(data[at + 1]) << 16 |
                                     std::uint32_t(data[at + 2]) << 8 | std::uint32_t(data[at + 3]);
        if (length > data.size() - at - 12)
            FailRead(name, "PNG", "file ends inside a chunk");
        if (std::memcmp(data.data() + at + 4, "IEND", 4) == 0)
            return;
        at += 12 + std::size_t(length);
    }
}

// ---- transparency ----

// Which of the three ways of drawing the file takes. A grey or colour image
// with a tRNS chunk has one transparent colour. A palette image's tRNS gives
// alpha to the first entries (those beyond it are opaque): when exactly one
// entry is below full opacity, that entry is the transparent colour whatever
// its alpha; with none or several, the image is drawn by alpha.
TPngTransparency ClassifyTransparency(spng_ctx* ctx, const spng_ihdr& ihdr, const std::string& name,
                                      int& colourEntry)
{
    colourEntry = -1;
    if (ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA || ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA)
        return TPngTransparency::Alpha;
    spng_trns trns{};
    const int error = spng_get_trns(ctx, &trns);
    if (error == SPNG_ECHUNKAVAIL)
        return TPngTransparency::None;
    Check(error, name);
    if (ihdr.color_type != SPNG_COLOR_TYPE_INDEXED)
        return TPngTransparency::Colour;

    spng_plte plte{};
    Check(spng_get_plte(ctx, &plte), name);
    const std::uint32_t entries = std::min(trns.n_type3_entries, plte.n_entries);
    int below = 0;
    for (std::uint32_t i = 0; i < entries; ++i)
        if (trns.type3_alpha[i] < 255) {
            ++below;
            colourEntry = int(i);
        }
    if (below == 1)
        return TPngTransparency::Colour;
    colourEntry = -1;
    return TPngTransparency::Alpha;
}

// For a palette image with one transparent entry: that entry's pixels (the
// only ones decoded with alpha below 255) become fully transparent.
void MakeEntryTransparent(TBitmap& out)
{
    PixelBuffer& pixels = out.Pixels();
    std::uint8_t* p = pixels.Data();
    const std::size_t size = pixels.SizeInBytes();
    for (std::size_t i = 3; i < size; i += 4)
        p[i] = p[i] == 255 ? 255 : 0;
}

} // namespace

TPngTransparency DecodePng(std::span<const std::uint8_t> data, const std::string& name, TBitmap& out)
{
    SpngDecoder ctx = OpenStream(data, name);
    const spng_ihdr ihdr = ReadHeader(ctx.get(), name);

    TBitmap decoded;
    decoded.Reset(int(ihdr.width), int(ihdr.height), pf32bit);
    if (ihdr.bit_depth == 16)
        DecodeSixteenBit(ctx.get(), ihdr, name, decoded);
    else
        DecodeEightBit(ctx.get(), name, decoded);
    // The chunks after the image data, up to IEND: a file cut short after its
    // pixels is still a truncated file.
    Check(spng_decode_chunks(ctx.get()), name);
    CheckEndChunk(data, name);

    int colourEntry = -1;
    const TPngTransparency transparency = ClassifyTransparency(ctx.get(), ihdr, name, colourEntry);
    if (transparency == TPngTransparency::Colour && colourEntry >= 0)
        MakeEntryTransparent(decoded);

    out.Pixels() = std::move(decoded.Pixels());
    out.SetPixelFormat(pf32bit);
    out.SetAlphaFormat(afIgnored);
    return transparency;
}

void TPngImage::LoadFromFile(const std::string& path)
{
    const std::vector<std::uint8_t> bytes = ReadPictureFile(path);
    LoadFromBytes(bytes, path);
}

void TPngImage::LoadFromBytes(std::span<const std::uint8_t> data, const std::string& name)
{
    TBitmap decoded;
    TPngTransparency transparency = TPngTransparency::None;
    ReadNamed(name, [&] { transparency = DecodePng(data, name, decoded); });
    FImage.Pixels() = std::move(decoded.Pixels());
    FImage.SetPixelFormat(pf32bit);
    FImage.SetAlphaFormat(afIgnored);
    if (transparency != TPngTransparency::None)
        FImage.SetAlphaFormat(afDefined);
    FTransparency = transparency;
}

void TPngImage::DrawOn(TCanvas& canvas, int x, int y) const { canvas.DrawBitmap(x, y, FImage); }
