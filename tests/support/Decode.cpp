/*
 * Runs the picture readers over data held in memory and keeps what they deliver, so that tests can
 * compare it. Pixels go through a BitmapSink into a bitmap, and a PNG's own sample values go into
 * a sink that also records which pixels arrived. For both, the caller chooses whether the reader
 * may write straight into the sink's rows or has to hand its pieces over.
 */
#include "Decode.h"

#include "DecoderProbes.h"
#include "Exceptions.h"
#include "FileBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

// Keeps the values a reader delivers, and which pixels it delivered; the
// samples are of `bitDepth` bits. It offers the reader its rows when
// `rows` says so.
class KeptValues : public FileValueSink {
public:
    KeptValues(int width, int height, int bitDepth, SinkRows rows)
        : FWidth(width), FHeight(height), FBitDepth(bitDepth), FRows(rows)
    {
    }

    void Start(int bytes, std::unique_ptr<const FileValueExplainer>) override
    {
        FValueBytes = bytes;
        // Sized here because the bytes per pixel are known only now; until then the buffer is
        // empty and no row can be offered.
        FBytes.assign(std::size_t(FWidth) * std::size_t(FHeight) * std::size_t(bytes), 0);
        FDelivered.assign(std::size_t(FWidth) * std::size_t(FHeight), false);
    }
    void PutValues(int y, int x, const std::uint8_t* values, int count) override
    {
        // Comparing with FWidth - x avoids the overflow x + count could have: at width 4, x = 3
        // and count = 2 give 2 > 1, a failure. A delivery before Start fails too, as FValueBytes
        // is still 0.
        if (FValueBytes <= 0 || y < 0 || y >= FHeight || x < 0 || count < 0 || count > FWidth - x) {
            ADD_FAILURE() << "values outside the picture: row " << y << ", " << count << " from " << x;
            return;
        }
        const std::size_t at = std::size_t(y) * std::size_t(FWidth) + std::size_t(x);
        std::uint8_t* dst = FBytes.data() + at * std::size_t(FValueBytes);
        // A reader that filled the row from ValueMemory passes that same memory back, and memcpy
        // must not be given overlapping ranges.
        if (dst != values)
            std::memcpy(dst, values, std::size_t(count) * std::size_t(FValueBytes));
        std::fill_n(FDelivered.begin() + std::ptrdiff_t(at), count, true);
    }
    std::uint8_t* ValueMemory(int y) override
    {
        if (FRows != SinkRows::Kept || FBytes.empty())
            return nullptr;
        return FBytes.data() + std::size_t(y) * std::size_t(FWidth) * std::size_t(FValueBytes);
    }

    std::vector<std::uint16_t> Samples() const
    {
        // The failure is recorded without stopping, so the samples are still returned, with zeros
        // in the gaps.
        if (std::find(FDelivered.begin(), FDelivered.end(), false) != FDelivered.end())
            ADD_FAILURE() << "not every pixel's values were delivered";
        std::vector<std::uint16_t> samples;
        // Samples of 16 bits are taken in the machine's byte order, two bytes each: 12 bytes give
        // 6 samples. At other depths each byte is one sample.
        if (FBitDepth == 16) {
            samples.resize(FBytes.size() / 2);
            std::memcpy(samples.data(), FBytes.data(), FBytes.size());
        } else {
            samples.assign(FBytes.begin(), FBytes.end());
        }
        return samples;
    }

private:
    int FWidth, FHeight, FBitDepth;
    SinkRows FRows;
    int FValueBytes = 0;
    std::vector<std::uint8_t> FBytes;
    std::vector<bool> FDelivered;
};

} // namespace

std::unique_ptr<TBitmap> DecodeToBitmap(PictureDecoder& picture, SinkRows rows)
{
    auto bitmap = std::make_unique<TBitmap>();
    BitmapSink sink(*bitmap);
    sink.Begin(picture.Width(), picture.Height());
    HandingSink handing(sink);
    picture.ReadRows(rows == SinkRows::Kept ? static_cast<PixelSink&>(sink) : handing);
    return bitmap;
}

PngTransparency DecodePng(std::span<const std::uint8_t> data, const std::string& name, TBitmap& out,
                           const ReadLimits& limits)
{
    MemorySource source(data);
    PngDecoder png(source, name, limits);
    // Decoded into a bitmap of its own, so that an exception midway leaves before `out` is
    // touched.
    const std::unique_ptr<TBitmap> decoded = DecodeToBitmap(png);
    out.Take(*decoded);
    return png.Transparency();
}

PngValues ReadPngValues(std::span<const std::uint8_t> data, bool throughLibspng, SinkRows rows)
{
    try {
        MemorySource source(data);
        PngDecoder png(source, "t.png");
        // The bit depth as the header states it, after the signature and
        // the header chunk's length, type, width and height.
        const int bitDepth = data.size() > 24 ? data[24] : 0;
        KeptValues kept(png.Width(), png.Height(), bitDepth, rows);
        if (throughLibspng)
            ReadFileValuesThroughLibspng(png, kept);
        else
            png.ReadFileValues(kept);
        return {kept.Samples(), {}};
    } catch (const Exception& e) {
        // Only Exception becomes a result to compare; anything else thrown reaches the test.
        return {{}, e.Message()};
    }
}
