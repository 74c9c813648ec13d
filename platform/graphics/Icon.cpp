#include "Icon.h"

#include "BmpReader.h"
#include "FileBytes.h"
#include "PngImage.h"
#include "Readers.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <tuple>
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

constexpr std::size_t DirectoryHeaderSize = 6;
constexpr std::size_t EntrySize = 16;

// One directory entry with its image's depth read from the image itself.
struct Entry {
    int number = 0; // 1 = first listed, for messages
    int width = 0;  // the directory's, 0 read as 256
    int height = 0;
    int bitCount = 0;
    bool png = false;
    std::span<const std::uint8_t> image;
};

bool IsPng(std::span<const std::uint8_t> image)
{
    static constexpr std::array<std::uint8_t, 8> Signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return image.size() >= Signature.size() && std::equal(Signature.begin(), Signature.end(), image.begin());
}

std::string EntryName(const std::string& name, int number) { return name + ": entry " + std::to_string(number); }

std::vector<Entry> ReadDirectory(std::span<const std::uint8_t> file, const std::string& name)
{
    if (file.size() < DirectoryHeaderSize)
        FailRead(name, Format, "directory runs past the end of the file");
    if (U16(file, 0) != 0 || U16(file, 2) != 1)
        FailRead(name, Format, "not an icon file (no icon directory)");
    const std::size_t count = U16(file, 4);
    if (count == 0)
        FailRead(name, Format, "the directory lists no images");
    if (count > (file.size() - DirectoryHeaderSize) / EntrySize)
        FailRead(name, Format, "directory runs past the end of the file");

    std::vector<Entry> entries;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = DirectoryHeaderSize + i * EntrySize;
        Entry e;
        e.number = int(i) + 1;
        e.width = file[at] == 0 ? 256 : file[at];
        e.height = file[at + 1] == 0 ? 256 : file[at + 1];
        const std::uint32_t size = U32(file, at + 8);
        const std::uint32_t offset = U32(file, at + 12);
        if (offset > file.size() || size > file.size() - offset)
            FailRead(name, Format, "entry " + std::to_string(e.number) + " points past the end of the file");
        if (size == 0)
            FailRead(name, Format, "entry " + std::to_string(e.number) + " holds no image");
        e.image = file.subspan(offset, size);
        // The directory's own bit count is often 0 or wrong; the image's
        // header is what counts.
        e.png = IsPng(e.image);
        e.bitCount = e.png ? 32 : DibBitCount(e.image, EntryName(name, e.number));
        entries.push_back(e);
    }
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

// A DIB entry's pixels with their alpha settled: a 32-bit image keeps its
// own alpha when any pixel has a non-zero alpha byte; otherwise (other
// depths, or 32-bit images whose fourth byte is all 0) the AND mask decides,
// a set bit making the pixel fully transparent with all four bytes 0, which
// is what drawing the icon onto black leaves there.
void ApplyMask(TBitmap& image, int bitCount, const std::vector<std::uint8_t>& mask)
{
    const std::size_t pixels = std::size_t(image.Width()) * std::size_t(image.Height());
    std::uint8_t* p = image.Pixels().Data();
    if (bitCount == 32)
        for (std::size_t i = 0; i < pixels; ++i)
            if (p[i * 4 + 3] != 0)
                return;
    for (std::size_t i = 0; i < pixels; ++i, p += 4) {
        if (mask[i])
            std::memset(p, 0, 4);
        else
            p[3] = 255;
    }
}

} // namespace

void TIcon::LoadFromFile(const std::string& path)
{
    const std::vector<std::uint8_t> bytes = ReadPictureFile(path);
    LoadFromBytes(bytes, path);
}

void TIcon::LoadFromBytes(std::span<const std::uint8_t> data, const std::string& name)
{
    const std::vector<Entry> entries = ReadDirectory(data, name);
    const Entry& chosen = ChooseEntry(entries);
    const std::string entryName = EntryName(name, chosen.number);

    TBitmap decoded;
    ReadNamed(name, [&] {
        if (chosen.png) {
            DecodePng(chosen.image, entryName, decoded);
        } else {
            std::vector<std::uint8_t> mask;
            ReadIconDib(chosen.image, entryName, decoded, mask);
            ApplyMask(decoded, chosen.bitCount, mask);
        }
    });
    // Only a complete picture replaces what the icon held.
    FImage.Pixels() = std::move(decoded.Pixels());
    FImage.SetPixelFormat(pf32bit);
    FImage.SetAlphaFormat(afIgnored);
}

void TIcon::DrawOn(TCanvas& canvas, int x, int y) const
{
    TBitmap premultiplied;
    premultiplied.Assign(*this);
    canvas.DrawBitmap(x, y, premultiplied);
}
