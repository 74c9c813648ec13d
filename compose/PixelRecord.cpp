#include "PixelRecord.h"

#include "BackgroundTask.h"
#include "Exceptions.h"
#include "ReadFailures.h"
#include "SysUtils.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>
#include <stop_token>
#include <utility>

namespace {

// The share of the picture in a pixel blended by `alpha`, in whole per cent:
// never 0 or 100 unless the pixel is wholly the texture or the picture.
int PicturePercent(int alpha)
{
    // Adding 127 rounds to the nearest per cent. Alpha 1 would still give 0 and alpha 254 would
    // give 100, so the clamp below turns them into 1 and 99.
    const int percent = (alpha * 100 + 127) / 255;
    if (alpha > 0 && alpha < 255)
        return std::clamp(percent, 1, 99);
    return percent;
}

// The record would be of another picture than the one shown.
[[noreturn]] void FailChanged(const std::string& path)
{
    throw Exception(path + ": the file has changed since its picture was shown");
}

} // namespace

// Keeps the pixels as the reader decodes them for drawing.
class PixelRecord::Decoded : public PixelSink {
public:
    Decoded(PixelBuffer& pixels, std::stop_token stop) : FPixels(pixels), FStop(std::move(stop)) {}
    void Put(int y, int x, std::uint8_t* pixels, int count) override
    {
        CheckStopped();
        std::uint8_t* dst = FPixels.Row(y) + std::size_t(x) * 4;
        if (dst != pixels)
            std::memcpy(dst, pixels, std::size_t(count) * 4);
    }
    std::uint8_t* RowMemory(int y) override { return FPixels.Row(y); }
    void CheckStopped() override
    {
        if (FStop.stop_requested())
            throw ReadingStopped();
    }

private:
    PixelBuffer& FPixels;
    std::stop_token FStop;
};

// Keeps the file's own values.
class PixelRecord::Values : public FileValueSink {
public:
    Values(PixelRecord& record, std::stop_token stop) : FRecord(record), FStop(std::move(stop)) {}
    void Start(int bytes, std::unique_ptr<const FileValueExplainer> explainer) override
    {
        FRecord.FValueBytes = bytes;
        FRecord.FExplainer = std::move(explainer);
        FRecord.FValues.assign(std::size_t(FRecord.Width()) * std::size_t(FRecord.Height()) * std::size_t(bytes), 0);
    }
    void CheckStopped() override
    {
        if (FStop.stop_requested())
            throw ReadingStopped();
    }
    void PutValues(int y, int x, const std::uint8_t* values, int count) override
    {
        CheckStopped();
        if (y < 0 || y >= FRecord.Height() || x < 0 || count < 0 || count > FRecord.Width() - x)
            throw Exception("values delivered outside the picture");
        const std::size_t bytes = std::size_t(FRecord.FValueBytes);
        std::uint8_t* dst = ValueMemory(y) + std::size_t(x) * bytes;
        if (dst != values)
            std::memcpy(dst, values, std::size_t(count) * bytes);
    }
    std::uint8_t* ValueMemory(int y) override
    {
        if (FRecord.FValues.empty())
            return nullptr;
        return FRecord.FValues.data() + std::size_t(y) * std::size_t(FRecord.Width()) * std::size_t(FRecord.FValueBytes);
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
        if (pixels->Width() != shown.width || pixels->Height() != shown.height ||
            (shown.file && file.Identity() != *shown.file))
            FailChanged(path);
        // The record keeps rows that both readers (pixels and values) deliver
        // into; they read the same file, so each holds what this one says.
        const std::uint64_t width = std::uint64_t(shown.width), height = std::uint64_t(shown.height);
        CheckReadingMemory(path, width, height, width * height * kRecordBytesPerPixel,
                           2 * pixels->ReadingMemory(SinkRows::Kept), limits);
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
    // Written to meanwhile (the other reader opened the path again): what
    // was read may be of either version.
    if (shown.file && IdentityOf(path) != shown.file)
        FailChanged(path);
    if (valuesFailure)
        std::rethrow_exception(valuesFailure);
    if (!FExplainer || FValueBytes <= 0 || FValues.size() != FDecoded.SizeInBytes() / 4 * std::size_t(FValueBytes))
        throw Exception(path + ": the reader gave no values of the file's own");
}

std::string PixelRecord::Words(int x, int y, const std::uint8_t* screen) const
{
    return "x " + std::to_string(x) + ", y " + std::to_string(y) + ": " + FExplainer->ValueWords(x, y, ValueAt(x, y)) +
           "; " + DrawnWords(x, y) + "; on screen " + ColourWords(screen[2], screen[1], screen[0]);
}

const std::uint8_t* PixelRecord::ValueAt(int x, int y) const
{
    return FValues.data() + (std::size_t(y) * std::size_t(Width()) + std::size_t(x)) * std::size_t(FValueBytes);
}

// The display's own decisions first; where it blended by alpha, the reader
// may know better how the pixel came out (a transparent colour, a mask),
// else the alpha the blend used says it.
std::string PixelRecord::DrawnWords(int x, int y) const
{
    const std::uint8_t* d = FDecoded.Row(y) + std::size_t(x) * 4;
    switch (FShown.drawing) {
    case Drawing::Copy:
        return "opaque";
    case Drawing::Keyed:
        if (FShown.key && d[0] == (*FShown.key)[0] && d[1] == (*FShown.key)[1] && d[2] == (*FShown.key)[2])
            return "left out by the colour key " + ColourWords(d[2], d[1], d[0]);
        return "opaque";
    case Drawing::Straight:
    case Drawing::Premultiplied:
        break;
    }
    if (std::optional<std::string> own = FExplainer->DrawnWords(x, y, ValueAt(x, y), d[3]))
        return *std::move(own);
    return "alpha " + std::to_string(d[3]) + " of 255: " + std::to_string(PicturePercent(d[3])) +
           " % picture over the texture";
}

// The bitmap must have the record's size, with (x, y) inside it; its pixels take 4 bytes each.
std::string PixelWords(const PixelRecord& record, const TBitmap& composed, int x, int y)
{
    return record.Words(x, y, composed.ScanLine(y) + std::size_t(x) * 4);
}

std::uint64_t RecordPixels(std::uint64_t memAvailable)
{
    return PixelBudget(memAvailable, 2, kRecordBytesPerPixel);
}

ReadLimits RecordLimits(std::uint64_t memAvailable)
{
    ReadLimits limits;
    limits.maxPixels = RecordPixels(memAvailable);
    limits.maxBytes = MemoryBudget(memAvailable, 2);
    return limits;
}
