// The PNG reader on arbitrary bytes: it must either deliver every pixel of
// the picture, the same on its two-thread path as through libspng alone, or
// throw an Exception; and the same for what the file holds at each pixel.

#include "DecoderProbes.h"
#include "Exceptions.h"
#include "FileBytes.h"
#include "PictureCheck.h"
#include "PngDecoder.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {
// The readers refuse headers claiming more pixels than this: the viewer's
// limit is far higher, and allocating up to it on every such input would
// only measure memory. The unit tests cover the limit itself.
constexpr ReadLimits kFuzzLimits{std::uint64_t(1) << 20};
// The bytes decoded one way or the other: the picture's pixels, or the
// message it was refused with.
struct Outcome {
    std::optional<std::string> message;
    int width = 0;
    std::vector<std::uint8_t> pixels;
};

// Keeps the file's own values a reader delivers, refusing pixels outside
// the picture; its rows are offered to the reader, as the pixel record's
// are (the checking sink below offers none, so both ways are fuzzed).
class KeepingValues : public FileValueSink {
public:
    KeepingValues(Outcome& out, int width, int height) : FOut(out), FWidth(width), FHeight(height) {}
    void Start(int bytes, std::unique_ptr<const FileValueExplainer>) override
    {
        FBytes = bytes;
        FOut.width = FWidth;
        FOut.pixels.assign(std::size_t(FWidth) * std::size_t(FHeight) * std::size_t(FBytes), 0);
    }
    void PutValues(int y, int x, const std::uint8_t* values, int count) override
    {
        if (FBytes <= 0 || y < 0 || y >= FHeight || x < 0 || count < 0 || count > FWidth - x)
            std::abort();
        std::uint8_t* dst = ValueMemory(y) + std::size_t(x) * std::size_t(FBytes);
        if (dst != values)
            std::memcpy(dst, values, std::size_t(count) * std::size_t(FBytes));
    }
    std::uint8_t* ValueMemory(int y) override
    {
        if (FOut.pixels.empty())
            return nullptr;
        return FOut.pixels.data() + std::size_t(y) * std::size_t(FWidth) * std::size_t(FBytes);
    }

private:
    Outcome& FOut;
    int FWidth;
    int FHeight;
    int FBytes = 0;
};

// Keeps what a reader delivers, refusing pixels outside the picture; its
// rows are offered to the reader, as the composed bitmap's are.
class KeepingSink : public PixelSink {
public:
    KeepingSink(Outcome& out, int width, int height) : FOut(out), FHeight(height)
    {
        FOut.width = width;
        FOut.pixels.assign(std::size_t(width) * std::size_t(height) * 4, 0);
    }
    void Put(int y, int x, std::uint8_t* pixels, int count) override
    {
        if (y < 0 || y >= FHeight || x < 0 || count < 0 || count > FOut.width - x)
            std::abort();
        std::uint8_t* dst = RowMemory(y) + std::size_t(x) * 4;
        if (dst != pixels)
            std::memcpy(dst, pixels, std::size_t(count) * 4);
    }
    std::uint8_t* RowMemory(int y) override
    {
        return FOut.pixels.data() + std::size_t(y) * std::size_t(FOut.width) * 4;
    }

private:
    Outcome& FOut;
    int FHeight;
};

// The pixels, or with `values` what the file holds at each pixel.
void Decode(std::span<const std::uint8_t> bytes, bool throughLibspng, bool values, Outcome& out)
{
    MemorySource source(bytes);
    try {
        PngDecoder png(source, "fuzz.png", kFuzzLimits);
        if (values) {
            KeepingValues sink(out, png.Width(), png.Height());
            if (throughLibspng)
                ReadFileValuesThroughLibspng(png, sink);
            else
                png.ReadFileValues(sink);
            return;
        }
        KeepingSink sink(out, png.Width(), png.Height());
        if (throughLibspng)
            ReadRowsThroughLibspng(png, sink);
        else
            png.ReadRows(sink);
    } catch (const Exception& e) {
        out.message = e.what();
    }
}

// The two-thread decoder must agree with libspng on every file: the same
// pixels and values, or the same refusal.
void CheckAgreement(std::span<const std::uint8_t> bytes)
{
    for (const bool values : {false, true}) {
        Outcome fast, plain;
        Decode(bytes, false, values, fast);
        Decode(bytes, true, values, plain);
        if (fast.message != plain.message)
            std::abort();
        if (!fast.message && (fast.width != plain.width || fast.pixels != plain.pixels))
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CheckAgreement(std::span<const std::uint8_t>(data, size));
    MemorySource source(std::span<const std::uint8_t>(data, size));
    try {
        PngDecoder png(source, "fuzz.png", kFuzzLimits);
        ReadAndCheck(png);
    } catch (const Exception&) {
    }
    return 0;
}
