#include "IconDecoder.h"

#include "BmpDecoder.h"
#include "PngDecoder.h"
#include "ReadFailures.h"
#include "ReadLimits.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

// An icon file is a 6-byte directory header, one 16-byte entry per image,
// and the images, each a DIB (as in a BMP file, without the file header,
// followed by a 1-bit AND mask) or a whole PNG stream.

namespace {

constexpr const char* Format = "ICO";

std::uint16_t U16(std::span<const std::uint8_t> b, std::size_t at) { return std::uint16_t(b[at] | (b[at + 1] << 8)); }
std::uint32_t U32(std::span<const std::uint8_t> b, std::size_t at)
{
    return std::uint32_t(U16(b, at)) | (std::uint32_t(U16(b, at + 2)) << 16);
}

constexpr std::size_t kDirectoryHeaderSize = 6;
constexpr std::size_t kEntrySize = 16;

// One directory entry with its image's depth read from the image itself.
struct Entry {
    int number = 0; // 1 = first listed, for messages
    int width = 0;  // the directory's, 0 read as 256
    int height = 0;
    int bitCount = 0;
    bool png = false;
    std::uint64_t offset = 0; // of the image in the file
    std::uint64_t size = 0;
};

bool IsPng(ByteSource& image)
{
    static constexpr std::array<std::uint8_t, 8> Signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::array<std::uint8_t, 8> start{};
    return image.ReadAt(0, start.data(), start.size()) == start.size() && start == Signature;
}

std::string EntryName(const std::string& name, int number) { return name + ": entry " + std::to_string(number); }

void FailPastEnd(const std::string& name, const char*) { FailRead(name, Format, "directory runs past the end of the file"); }

// The directory's entries whose image header could be read. An entry whose
// header cannot be read (cut short, or of a version this reader does not
// know) drops out of the choice rather than refusing the file: browsers show
// such a file by the entries they can read, and its other images are all
// there. The file is refused only when no entry is left, with the first
// entry's fault. Faults of the directory itself (an entry pointing past the
// end of the file, or holding nothing) still refuse the file.
std::vector<Entry> ReadDirectory(ByteSource& file, const std::string& name)
{
    if (file.Size() < kDirectoryHeaderSize)
        FailRead(name, Format, "directory runs past the end of the file");
    SourceReader in(file, 0, name, FailPastEnd);
    const auto header = in.Take(kDirectoryHeaderSize, "directory");
    if (U16(header, 0) != 0 || U16(header, 2) != 1)
        FailRead(name, Format, "not an icon file (no icon directory)");
    const std::size_t count = U16(header, 4);
    if (count == 0)
        FailRead(name, Format, "the directory lists no images");
    if (count > (file.Size() - kDirectoryHeaderSize) / kEntrySize)
        FailRead(name, Format, "directory runs past the end of the file");
    const auto directory = in.Take(count * kEntrySize, "directory");

    std::vector<Entry> entries;
    std::exception_ptr firstFault;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = i * kEntrySize;
        Entry e;
        e.number = int(i) + 1;
        e.width = directory[at] == 0 ? 256 : directory[at];
        e.height = directory[at + 1] == 0 ? 256 : directory[at + 1];
        const std::uint32_t size = U32(directory, at + 8);
        const std::uint32_t offset = U32(directory, at + 12);
        if (offset > file.Size() || size > file.Size() - offset)
            FailRead(name, Format, "entry " + std::to_string(e.number) + " points past the end of the file");
        if (size == 0)
            FailRead(name, Format, "entry " + std::to_string(e.number) + " holds no image");
        e.offset = offset;
        e.size = size;
        // The directory's own bit count is often 0 or wrong; the image's
        // header is what counts.
        SubSource image(file, offset, size);
        e.png = IsPng(image);
        try {
            e.bitCount = e.png ? 32 : DibBitCount(image, EntryName(name, e.number));
        } catch (const Exception&) {
            if (!firstFault)
                firstFault = std::current_exception();
            continue;
        }
        entries.push_back(e);
    }
    if (entries.empty())
        std::rethrow_exception(firstFault);
    return entries;
}

// The entry Windows picks for a 32 × 32 icon on a 32-bit display. Size comes
// first: each pixel an entry falls short of 32 in width or height costs
// twice what a pixel of excess costs, since scaling up looks worse than
// scaling down (so with only 16 and 48 on offer, 48 wins). Among equal
// sizes 32 bits per pixel wins, else the deepest below 32; what is still
// tied goes to the entry listed first (min_element keeps the first minimum).
const Entry& ChooseEntry(const std::vector<Entry>& entries)
{
    constexpr int Wanted = 32, WantedBits = 32;
    const auto sizeCost = [](int v) { return v < Wanted ? 2 * (Wanted - v) : v - Wanted; };
    const auto depthCost = [](int bits) { return bits <= WantedBits ? WantedBits - bits : bits; };
    const auto key = [&](const Entry& e) {
        return std::make_tuple(sizeCost(e.width) + sizeCost(e.height), depthCost(e.bitCount));
    };
    return *std::min_element(entries.begin(), entries.end(),
                             [&](const Entry& a, const Entry& b) { return key(a) < key(b); });
}

} // namespace

// A DIB entry's pixels with their alpha settled: a 32-bit image keeps its
// own alpha when any pixel has a non-zero alpha byte; otherwise (other
// depths, or 32-bit images whose fourth byte is all 0) the AND mask decides,
// a set bit making the pixel fully transparent with all four bytes 0, which
// is what drawing the icon onto black leaves there. The mask may be cut
// short or missing, as browsers allow: an image that keeps its own alpha
// never needs it, and where it decides, the bits the image does not hold
// count as 0, opaque (BmpDecoder::ReadIconRows).
struct IconDecoder::State {
    std::string entryName;
    IconEntryFacts chosen;
    std::optional<SubSource> image;
    std::optional<PngDecoder> png;
    std::optional<BmpDecoder> dib;
};

IconDecoder::IconDecoder(ByteSource& source, const std::string& name, const ReadLimits& limits)
    : FState(std::make_unique<State>())
{
    const std::vector<Entry> entries = ReadDirectory(source, name);
    const Entry& chosen = ChooseEntry(entries);
    State& s = *FState;
    s.entryName = EntryName(name, chosen.number);
    s.chosen.number = chosen.number;
    s.chosen.png = chosen.png;
    s.chosen.bitCount = chosen.bitCount;
    s.image.emplace(source, chosen.offset, chosen.size);
    if (chosen.png) {
        s.png.emplace(*s.image, s.entryName, limits);
        s.chosen.pngTransparency = s.png->Transparency();
    } else
        s.dib.emplace(BmpDecoder::OpenIconImage(*s.image, s.entryName, limits));
}

IconDecoder::~IconDecoder() = default;

int IconDecoder::Width() const { return FState->png ? FState->png->Width() : FState->dib->Width(); }
int IconDecoder::Height() const { return FState->png ? FState->png->Height() : FState->dib->Height(); }

void IconDecoder::ReadRows(PixelSink& sink)
{
    State& s = *FState;
    if (s.png) {
        s.png->ReadRows(sink);
        return;
    }
    const bool ownAlpha = s.dib->BitCount() == 32 && s.dib->HasNonZeroFourthByte();
    s.chosen.ownAlpha = ownAlpha;
    s.dib->ReadIconRows(sink, ownAlpha);
}

std::uint64_t IconDecoder::ReadingMemory(SinkRows rows) const
{
    return FState->png ? FState->png->ReadingMemory(rows) : 0;
}

std::string IconDecoder::Described() const
{
    const IconEntryFacts& entry = FState->chosen;
    std::string how = "icon: " + std::to_string(Width()) + " \u00D7 " + std::to_string(Height()) + " entry, ";
    if (entry.png)
        how += "PNG, " + PngTransparencyWords(entry.pngTransparency);
    else
        how += std::to_string(entry.bitCount) + " bits, " + (entry.ownAlpha ? "alpha channel" : "AND mask");
    return how;
}

namespace {

// The chosen entry's values as its DIB or PNG reader explains them, after
// the entry's name and size.
class EntryValues final : public FileValueExplainer {
public:
    EntryValues(std::string entry, std::unique_ptr<const FileValueExplainer> image)
        : FEntry(std::move(entry)), FImage(std::move(image))
    {
    }
    std::string ValueWords(int x, int y, const std::uint8_t* value) const override
    {
        return FEntry + ": " + FImage->ValueWords(x, y, value);
    }
    std::optional<std::string> DrawnWords(int x, int y, const std::uint8_t* value, std::uint8_t alpha) const override
    {
        return FImage->DrawnWords(x, y, value, alpha);
    }

private:
    std::string FEntry;
    std::unique_ptr<const FileValueExplainer> FImage;
};

// Hands on the entry reader's values, named by the entry.
class EntrySink : public FileValueSink {
public:
    EntrySink(FileValueSink& sink, std::string entry) : FSink(sink), FEntry(std::move(entry)) {}
    void Start(int bytes, std::unique_ptr<const FileValueExplainer> explainer) override
    {
        FSink.Start(bytes, std::make_unique<EntryValues>(FEntry, std::move(explainer)));
    }
    void PutValues(int y, int x, const std::uint8_t* values, int count) override { FSink.PutValues(y, x, values, count); }
    std::uint8_t* ValueMemory(int y) override { return FSink.ValueMemory(y); }
    void CheckStopped() override { FSink.CheckStopped(); }

private:
    FileValueSink& FSink;
    std::string FEntry;
};

} // namespace

void IconDecoder::ReadFileValues(FileValueSink& sink)
{
    State& s = *FState;
    EntrySink named(sink, "entry " + std::to_string(s.chosen.number) + ", " + std::to_string(Width()) + " \u00D7 " +
                              std::to_string(Height()));
    if (s.png) {
        s.png->ReadFileValues(named);
        return;
    }
    const bool ownAlpha = s.dib->BitCount() == 32 && s.dib->HasNonZeroFourthByte();
    s.chosen.ownAlpha = ownAlpha;
    s.dib->ReadIconFileValues(named, ownAlpha);
}
