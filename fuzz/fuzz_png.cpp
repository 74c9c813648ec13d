// The PNG reader on arbitrary bytes: it must either decode a picture and draw
// it, or throw an Exception.

#include "Exceptions.h"
#include "FileBytes.h"
#include "Graphics.h"
#include "PngImage.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>

namespace {
// The readers refuse headers claiming more pixels than this: the viewer's
// limit is far higher, and allocating up to it on every such input would
// only measure memory. The unit tests cover the limit itself.
constexpr TReadLimits kFuzzLimits{std::uint64_t(1) << 20};
// The bytes decoded one way or the other: the picture's pixels, or the
// message it was refused with.
struct Outcome {
    std::optional<std::string> message;
    TBitmap pixels;
};

void Decode(std::span<const std::uint8_t> bytes, bool throughLibspng, Outcome& out)
{
    MemorySource source(bytes);
    try {
        PngDecoder png(source, "fuzz.png", kFuzzLimits);
        BitmapSink sink(out.pixels);
        sink.Begin(png.Width(), png.Height());
        if (throughLibspng)
            png.ReadRowsThroughLibspng(sink);
        else
            png.ReadRows(sink);
    } catch (const Exception& e) {
        out.message = e.what();
    }
}

// The two-thread decoder must agree with libspng on every file: the same
// pixels, or the same refusal.
void CheckAgreement(std::span<const std::uint8_t> bytes)
{
    Outcome fast, plain;
    Decode(bytes, false, fast);
    Decode(bytes, true, plain);
    if (fast.message != plain.message)
        std::abort();
    if (fast.message)
        return;
    const TBitmap& a = fast.pixels;
    const TBitmap& b = plain.pixels;
    if (a.Width() != b.Width() || a.Height() != b.Height())
        std::abort();
    for (int y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.ScanLine(y), b.ScanLine(y), std::size_t(a.Width()) * 4) != 0)
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CheckAgreement(std::span<const std::uint8_t>(data, size));
    TPngImage image;
    try {
        image.LoadFromBytes(std::span<const std::uint8_t>(data, size), "fuzz.png", kFuzzLimits);
    } catch (const Exception&) {
        return 0;
    }
    // Drawing reads every pixel; a small canvas keeps large pictures cheap
    // while the overlapping corner is still blended or copied.
    TBitmap canvas;
    canvas.SetSize(16, 16);
    canvas.Canvas().Draw(0, 0, image);
    canvas.Canvas().Draw(16 - image.Width(), 16 - image.Height(), image);
    return 0;
}
