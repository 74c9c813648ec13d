#include "PixelRecord.h"

#include "BackgroundTask.h"
#include "Exceptions.h"
#include "ReadFailures.h"
#include "SysUtils.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stop_token>
#include <utility>

namespace {

std::string Triple(int r, int g, int b)
{
    std::string text = "(";
    text.append(std::to_string(r)).append(", ").append(std::to_string(g)).append(", ");
    return text.append(std::to_string(b)).append(")");
}

// A palette colour (B, G, R, A) as "(r, g, b)".
std::string Colour(const std::array<std::uint8_t, 4>& bgra) { return Triple(bgra[2], bgra[1], bgra[0]); }

std::string Spaced(const std::string& text)
{
    std::string spaced(1, ' ');
    return spaced.append(text);
}

std::string Hex(std::uint32_t value, int bytes)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", bytes * 2, value);
    return text;
}

std::uint32_t LittleEndian(const std::uint8_t* v, int bytes)
{
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | v[i];
    return value;
}

// The share of the picture in a pixel blended by `alpha`, in whole per cent:
// never 0 or 100 unless the pixel is wholly the texture or the picture.
int PicturePercent(int alpha)
{
    const int percent = (alpha * 100 + 127) / 255;
    if (alpha > 0 && alpha < 255)
        return std::clamp(percent, 1, 99);
    return percent;
}

// A PNG drawn with one transparent colour: a grey or RGB picture with a tRNS
// colour, or a palette with exactly one entry below full opacity.
bool OneTransparentColour(const FileValueFormat& f)
{
    if (f.colourType == 3)
        return std::count_if(f.palette.begin(), f.palette.end(), [](const auto& c) { return c[3] < 255; }) == 1;
    return f.hasKey;
}

} // namespace

// Keeps the pixels as the reader decodes them for drawing.
class PixelRecord::Decoded : public PixelSink {
public:
    Decoded(PixelBuffer& pixels, std::stop_token stop) : FPixels(pixels), FStop(std::move(stop)) {}
    void Put(int y, int x, std::uint8_t* pixels, int count) override
    {
        if (FStop.stop_requested())
            throw ReadingStopped();
        std::uint8_t* dst = FPixels.Row(y) + std::size_t(x) * 4;
        if (dst != pixels)
            std::memcpy(dst, pixels, std::size_t(count) * 4);
    }
    std::uint8_t* RowMemory(int y) override { return FPixels.Row(y); }

private:
    PixelBuffer& FPixels;
    std::stop_token FStop;
};

// Keeps the file's own values.
class PixelRecord::Values : public FileValueSink {
public:
    Values(PixelRecord& record, std::stop_token stop) : FRecord(record), FStop(std::move(stop)) {}
    void Start(const FileValueFormat& format) override
    {
        FRecord.FFormat = format;
        FRecord.FValues.assign(std::size_t(FRecord.Width()) * std::size_t(FRecord.Height()) *
                                   std::size_t(format.bytes),
                               0);
    }
    void PutValues(int y, int x, const std::uint8_t* values, int count) override
    {
        if (FStop.stop_requested())
            throw ReadingStopped();
        if (y < 0 || y >= FRecord.Height() || x < 0 || count < 0 || count > FRecord.Width() - x)
            throw Exception("values delivered outside the picture");
        const std::size_t bytes = std::size_t(FRecord.FFormat.bytes);
        std::memcpy(FRecord.FValues.data() + (std::size_t(y) * std::size_t(FRecord.Width()) + std::size_t(x)) * bytes,
                    values, std::size_t(count) * bytes);
    }

private:
    PixelRecord& FRecord;
    std::stop_token FStop;
};

PixelRecord::PixelRecord(const std::string& path, const PictureFormat& format, const ShownPicture& shown,
                         const ReadLimits& limits, std::stop_token stop)
    : FShown(shown)
{
    // Two readers of the same file, one on a thread of its own: one decodes
    // the pixels as the display got them, the other delivers what the file
    // holds. A failure of either stops the other.
    std::stop_source both;
    const std::stop_callback forward(stop, [&both] { both.request_stop(); });
    std::exception_ptr valuesFailure;
    {
        PictureFile file(path);
        const std::unique_ptr<PictureDecoder> pixels =
            ReadNamed(path, [&] { return format.open(file, path, limits); });
        if (pixels->Width() != shown.width || pixels->Height() != shown.height)
            throw Exception(path + ": the file has changed since its picture was shown");
        ReadNamed(path, [&] {
            FDecoded = PixelBuffer(shown.width, shown.height);
            return 0;
        });
        // Without a thread for it, the values are read first, here.
        BackgroundTask values([&](std::stop_token) {
            try {
                ReadNamed(path, [&] {
                    PictureFile again(path);
                    const std::unique_ptr<PictureDecoder> own = format.open(again, path, limits);
                    Values kept(*this, both.get_token());
                    own->ReadFileValues(kept);
                    return 0;
                });
            } catch (...) {
                valuesFailure = std::current_exception();
                both.request_stop();
            }
        }, WithoutThread::RunHere);
        try {
            ReadNamed(path, [&] {
                Decoded decoded(FDecoded, both.get_token());
                pixels->ReadRows(decoded);
                return 0;
            });
        } catch (const ReadingStopped&) {
            // Stopped from outside, or by the other reader's failure.
            values.Wait();
            if (!valuesFailure || stop.stop_requested())
                throw;
        } catch (...) {
            both.request_stop();
            throw;
        }
    }
    if (valuesFailure)
        std::rethrow_exception(valuesFailure);
    if (FFormat.bytes <= 0 || FValues.size() != FDecoded.SizeInBytes() / 4 * std::size_t(FFormat.bytes))
        throw Exception(path + ": the reader gave no values of the file's own");
}

std::string PixelRecord::Words(int x, int y, const std::uint8_t* screen) const
{
    return "x " + std::to_string(x) + ", y " + std::to_string(y) + ": " + FileWords(x, y) + "; " + DrawnWords(x, y) +
           "; on screen " + Triple(screen[2], screen[1], screen[0]);
}

std::string PixelRecord::FileWords(int x, int y) const
{
    using Kind = FileValueFormat::Kind;
    const FileValueFormat& f = FFormat;
    const std::uint8_t* v = FValues.data() + (std::size_t(y) * std::size_t(Width()) + std::size_t(x)) * std::size_t(f.bytes);
    std::string words = f.entry;
    if (!words.empty())
        words += ": ";
    const int colourBytes = f.bytes - (f.andMask ? 1 : 0);
    switch (f.kind) {
    case Kind::BitmapIndex:
        words += "index " + std::to_string(v[0]);
        words += v[0] < f.palette.size() ? Spaced(Colour(f.palette[v[0]])) : ", past the palette";
        break;
    case Kind::BitmapFields: {
        const std::uint32_t value = LittleEndian(v, colourBytes);
        std::string bits, fields;
        for (int i = 0; i < 4; ++i) {
            const std::uint32_t mask = f.masks[std::size_t(i)];
            if (mask == 0 && i == 3)
                continue;
            if (i > 0) {
                bits += '-';
                fields += ", ";
            }
            bits += std::to_string(std::popcount(mask));
            fields += std::to_string(mask ? (value & mask) >> std::countr_zero(mask) : 0);
        }
        words += "stored " + Hex(value, colourBytes) + ", fields " + bits + ": (" + fields + ")";
        break;
    }
    case Kind::BitmapBgr:
        words += "stored " + Triple(v[2], v[1], v[0]);
        break;
    case Kind::BitmapBgra:
        words += "stored " + Triple(v[2], v[1], v[0]) + (f.entry.empty() || f.andMask ? ", fourth byte " : ", alpha ") +
                 std::to_string(v[3]);
        break;
    case Kind::PngSamples: {
        const bool wide = f.bitDepth == 16;
        const auto sample = [&](int i) -> int {
            if (!wide)
                return v[i];
            std::uint16_t s;
            std::memcpy(&s, v + 2 * i, 2);
            return s;
        };
        const std::string of = " of " + std::to_string((1 << f.bitDepth) - 1);
        switch (f.colourType) {
        case 0:
            words += "grey " + std::to_string(sample(0)) + of;
            if (f.hasKey && sample(0) == f.key[0])
                words += ", the tRNS colour";
            break;
        case 4:
            words += "grey " + std::to_string(sample(0)) + ", alpha " + std::to_string(sample(1)) + of;
            break;
        case 2:
            words += "RGB " + Triple(sample(0), sample(1), sample(2)) + of;
            if (f.hasKey && sample(0) == f.key[0] && sample(1) == f.key[1] && sample(2) == f.key[2])
                words += ", the tRNS colour";
            break;
        case 6:
            words.append("RGBA (").append(std::to_string(sample(0))).append(", ").append(std::to_string(sample(1)));
            words.append(", ").append(std::to_string(sample(2))).append(", ").append(std::to_string(sample(3)));
            words.append(")").append(of);
            break;
        default: // 3
            words += "palette index " + std::to_string(v[0]);
            if (v[0] >= f.palette.size()) {
                words += ", past the palette";
                break;
            }
            words += Spaced(Colour(f.palette[v[0]]));
            if (f.palette[v[0]][3] < 255)
                words += ", tRNS alpha " + std::to_string(f.palette[v[0]][3]);
            break;
        }
        break;
    }
    case Kind::GifIndex: {
        if (x < f.frame.Left || x >= f.frame.Right || y < f.frame.Top || y >= f.frame.Bottom)
            return words + "outside the first image";
        words += "colour index " + std::to_string(v[0]);
        words += v[0] < f.palette.size() ? Spaced(Colour(f.palette[v[0]])) : ", past the colour table";
        if (v[0] == f.transparentIndex)
            words += ", the transparent index";
        break;
    }
    }
    if (f.andMask)
        words += ", AND bit " + std::to_string(v[colourBytes]);
    return words;
}

std::string PixelRecord::DrawnWords(int x, int y) const
{
    const std::uint8_t* d = FDecoded.Row(y) + std::size_t(x) * 4;
    const FileValueFormat& f = FFormat;
    switch (FShown.drawing) {
    case Drawing::Copy:
        return "opaque";
    case Drawing::Keyed:
        if (FShown.key && d[0] == (*FShown.key)[0] && d[1] == (*FShown.key)[1] && d[2] == (*FShown.key)[2])
            return "left out by the colour key " + Triple(d[2], d[1], d[0]);
        return "opaque";
    case Drawing::Straight:
    case Drawing::Premultiplied:
        break;
    }
    if (f.kind == FileValueFormat::Kind::GifIndex) {
        if (x < f.frame.Left || x >= f.frame.Right || y < f.frame.Top || y >= f.frame.Bottom)
            return "transparent around the first image";
        return d[3] == 0 ? "transparent colour" : "opaque";
    }
    if (f.kind == FileValueFormat::Kind::PngSamples && OneTransparentColour(f))
        return d[3] == 0 ? "transparent colour" : "opaque";
    if (f.andMask) {
        const std::uint8_t bit = FValues[(std::size_t(y) * std::size_t(Width()) + std::size_t(x)) * std::size_t(f.bytes) +
                                         std::size_t(f.bytes - 1)];
        return bit ? "masked (AND bit 1)" : "opaque";
    }
    return "alpha " + std::to_string(d[3]) + " of 255: " + std::to_string(PicturePercent(d[3])) +
           " % picture over the texture";
}

std::string PixelWords(const PixelRecord& record, const TBitmap& composed, int x, int y)
{
    return record.Words(x, y, composed.ScanLine(y) + std::size_t(x) * 4);
}

std::uint64_t RecordPixels(std::uint64_t memAvailable)
{
    return PixelBudget(memAvailable, 2, kRecordBytesPerPixel);
}
