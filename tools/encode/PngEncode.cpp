#include "PngEncode.h"

#include "Exceptions.h"

#include <spng.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

namespace {

struct SpngFree {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using SpngEncoder = std::unique_ptr<spng_ctx, SpngFree>;

struct MallocFree {
    void operator()(void* p) const { std::free(p); }
};

void Check(int error, const char* step)
{
    if (error != 0)
        throw Exception(std::string("PNG encoder: ") + step + ": " + spng_strerror(error));
}

int Channels(PngOptions::ColourType type)
{
    switch (type) {
    case PngOptions::Grey: return 1;
    case PngOptions::GreyAlpha: return 2;
    case PngOptions::Rgb: return 3;
    case PngOptions::RgbAlpha: return 4;
    case PngOptions::Palette: return 1;
    }
    return 1;
}

// Rows as libspng takes them in its PNG format: samples packed most
// significant first below 8 bits, bytes at 8, host-endian 16-bit words at 16.
Bytes PackRows(const PngSamples& picture, int channels, int depth)
{
    const std::size_t perRow = std::size_t(picture.width) * std::size_t(channels);
    const std::size_t rowBytes = (perRow * std::size_t(depth) + 7) / 8;
    Bytes rows(rowBytes * std::size_t(picture.height), 0);
    for (int y = 0; y < picture.height; ++y) {
        const std::uint16_t* in = picture.samples.data() + perRow * std::size_t(y);
        std::uint8_t* out = rows.data() + rowBytes * std::size_t(y);
        for (std::size_t i = 0; i < perRow; ++i) {
            if (depth == 16) {
                const std::uint16_t v = in[i];
                std::memcpy(out + i * 2, &v, 2);
            } else if (depth == 8) {
                out[i] = std::uint8_t(in[i]);
            } else {
                const std::size_t bit = i * std::size_t(depth);
                const int shift = 8 - depth - int(bit % 8);
                out[bit / 8] |= std::uint8_t((in[i] & ((1u << depth) - 1)) << shift);
            }
        }
    }
    return rows;
}

} // namespace

Bytes EncodePngSamples(const PngSamples& picture, const PngOptions& options)
{
    const int channels = Channels(options.colourType);
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.samples.size() != std::size_t(picture.width) * std::size_t(picture.height) * std::size_t(channels))
        throw Exception("PNG encoder: samples do not match the picture size");

    SpngEncoder ctx(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!ctx)
        throw Exception("PNG encoder: out of memory");
    Check(spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1), "buffer");

    spng_ihdr ihdr{};
    ihdr.width = std::uint32_t(picture.width);
    ihdr.height = std::uint32_t(picture.height);
    ihdr.bit_depth = std::uint8_t(options.bitDepth);
    ihdr.color_type = std::uint8_t(options.colourType);
    ihdr.interlace_method = options.interlaced ? SPNG_INTERLACE_ADAM7 : SPNG_INTERLACE_NONE;
    Check(spng_set_ihdr(ctx.get(), &ihdr), "IHDR");

    if (options.colourType == PngOptions::Palette) {
        spng_plte plte{};
        plte.n_entries = std::uint32_t(std::min<std::size_t>(picture.palette.size(), 256));
        for (std::uint32_t i = 0; i < plte.n_entries; ++i)
            plte.entries[i] = {picture.palette[i][0], picture.palette[i][1], picture.palette[i][2], 255};
        Check(spng_set_plte(ctx.get(), &plte), "PLTE");
        if (!picture.paletteAlpha.empty()) {
            spng_trns trns{};
            trns.n_type3_entries = std::uint32_t(std::min<std::size_t>(picture.paletteAlpha.size(), 256));
            std::copy_n(picture.paletteAlpha.begin(), trns.n_type3_entries, trns.type3_alpha);
            Check(spng_set_trns(ctx.get(), &trns), "tRNS");
        }
    } else if (options.transparentColour) {
        spng_trns trns{};
        const auto& c = *options.transparentColour;
        trns.gray = c[0];
        trns.red = c[0];
        trns.green = c[1];
        trns.blue = c[2];
        Check(spng_set_trns(ctx.get(), &trns), "tRNS");
    }

    Bytes rows = PackRows(picture, channels, options.bitDepth);
    Check(spng_encode_image(ctx.get(), rows.data(), rows.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE), "image");

    std::size_t length = 0;
    int error = 0;
    std::unique_ptr<void, MallocFree> buffer(spng_get_png_buffer(ctx.get(), &length, &error));
    Check(error, "output");
    const auto* bytes = static_cast<const std::uint8_t*>(buffer.get());
    return Bytes(bytes, bytes + length);
}

Bytes EncodePng(const Rgba& picture, const PngOptions& options)
{
    PngSamples samples{picture.width, picture.height, {}, {}, {}};
    const std::size_t count = std::size_t(picture.width) * std::size_t(picture.height);
    const int depth = options.bitDepth;
    const auto sample = [depth](std::uint8_t v) -> std::uint16_t {
        return depth == 16 ? std::uint16_t(v * 257) : std::uint16_t(v >> (8 - std::min(depth, 8)));
    };

    if (options.colourType == PngOptions::Palette) {
        std::vector<std::array<std::uint8_t, 4>> entries;
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t* p = picture.pixels.data() + i * 4;
            const std::array<std::uint8_t, 4> rgba{p[0], p[1], p[2], p[3]};
            auto found = std::find(entries.begin(), entries.end(), rgba);
            if (found == entries.end()) {
                if (entries.size() >= (std::size_t(1) << depth))
                    throw Exception("PNG encoder: too many colours for a " + std::to_string(depth) + "-bit palette");
                entries.push_back(rgba);
                found = entries.end() - 1;
            }
            samples.samples.push_back(std::uint16_t(found - entries.begin()));
        }
        std::size_t alphaCount = 0;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            samples.palette.push_back({entries[i][0], entries[i][1], entries[i][2]});
            if (entries[i][3] != 255)
                alphaCount = i + 1;
        }
        for (std::size_t i = 0; i < alphaCount; ++i)
            samples.paletteAlpha.push_back(entries[i][3]);
        return EncodePngSamples(samples, options);
    }

    const int channels = Channels(options.colourType);
    samples.samples.reserve(count * std::size_t(channels));
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* p = picture.pixels.data() + i * 4;
        switch (options.colourType) {
        case PngOptions::Grey: samples.samples.push_back(sample(p[0])); break;
        case PngOptions::GreyAlpha:
            samples.samples.push_back(sample(p[0]));
            samples.samples.push_back(sample(p[3]));
            break;
        case PngOptions::Rgb:
        case PngOptions::RgbAlpha:
            for (int c = 0; c < channels; ++c)
                samples.samples.push_back(sample(p[c]));
            break;
        case PngOptions::Palette: break;
        }
    }
    return EncodePngSamples(samples, options);
}

void PngRowWriter::Free::operator()(spng_ctx* ctx) const
{
    spng_ctx_free(ctx);
}

int PngRowWriter::WriteBytes(spng_ctx*, void* user, void* data, std::size_t length)
{
    // libspng is C: nothing may unwind through it. The failure is kept and
    // thrown again once libspng has returned.
    auto* self = static_cast<PngRowWriter*>(user);
    try {
        self->FWrite(static_cast<const std::uint8_t*>(data), length);
    } catch (...) {
        self->FWriteFailure = std::current_exception();
        return SPNG_IO_ERROR;
    }
    return 0;
}

void PngRowWriter::Check(int error, const char* step)
{
    if (error == 0)
        return;
    if (FWriteFailure)
        std::rethrow_exception(std::exchange(FWriteFailure, nullptr));
    if (error == SPNG_EMEM)
        throw EOutOfMemory("PNG encoder: out of memory");
    ::Check(error, step);
}

PngRowWriter::PngRowWriter(int width, int height, PngOptions::ColourType type, Write write)
    : FCtx(spng_ctx_new(SPNG_CTX_ENCODER)), FWrite(std::move(write)), FHeight(height)
{
    if (!FCtx)
        throw EOutOfMemory("PNG encoder: out of memory");
    if (width <= 0 || height <= 0)
        throw Exception("PNG encoder: the picture has no pixels");
    Check(spng_set_png_stream(FCtx.get(), WriteBytes, this), "output");
    spng_ihdr ihdr{};
    ihdr.width = std::uint32_t(width);
    ihdr.height = std::uint32_t(height);
    ihdr.bit_depth = 8;
    ihdr.color_type = std::uint8_t(type);
    Check(spng_set_ihdr(FCtx.get(), &ihdr), "IHDR");
    Check(spng_encode_chunks(FCtx.get()), "chunks");
    Check(spng_encode_image(FCtx.get(), nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE),
          "image");
}

PngRowWriter::~PngRowWriter() = default;

void PngRowWriter::WriteRow(std::span<const std::uint8_t> row)
{
    if (Finished())
        throw Exception("PNG encoder: more rows than the picture has");
    const int error = spng_encode_row(FCtx.get(), row.data(), row.size());
    ++FRow;
    // The last row answers SPNG_EOI once the end of the file is written.
    if (Finished() && error == SPNG_EOI)
        return;
    Check(error, "row");
    if (Finished())
        throw Exception("PNG encoder: the file was not finished after the last row");
}
