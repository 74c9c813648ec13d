#include "Decode.h"
#include "DecoderProbes.h"
#include "EncoderGifs.h"
#include "Exceptions.h"
#include "FileBytes.h"
#include "GifBlocks.h"
#include "GifDecoder.h"
#include "GifEncode.h"
#include "HostileFiles.h"
#include "Pixels.h"
#include "TempDir.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace {

using Pixel = std::array<std::uint8_t, 4>; // B, G, R, A as stored
using Pixels = std::vector<Pixel>;

const GifColours Global = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 9, 9}};
constexpr Pixel Red{0, 0, 255, 255}, Green{0, 255, 0, 255}, Blue{255, 0, 0, 255}, Grey9{9, 9, 9, 255};
constexpr Pixel Black{0, 0, 0, 255}, Clear{0, 0, 0, 0};

GifFrame Frame(int left, int top, int width, int height, std::vector<std::uint8_t> indices)
{
    GifFrame frame;
    frame.left = left;
    frame.top = top;
    frame.width = width;
    frame.height = height;
    frame.indices = std::move(indices);
    return frame;
}

Bytes Gif(int width, int height, std::vector<GifFrame> frames, GifColours global = Global)
{
    return EncodeGif(GifFile{width, height, std::move(global), std::move(frames)});
}

GifFrame With(GifFrame frame, int transparentIndex, bool interlaced = false, GifColours local = {})
{
    frame.transparentIndex = transparentIndex;
    frame.interlaced = interlaced;
    frame.localColours = std::move(local);
    return frame;
}

// Cuts a file's 4-entry global table down to 2 entries, or removes it (0),
// leaving the image data as written: its LZW code size still allows the
// indices up to 3.
Bytes CutGlobalTable(Bytes file, int entries)
{
    // Screen descriptor packed byte: bit 7 says there is a table, bits 0-2
    // its size (2^(n+1) entries).
    file[10] = entries == 0 ? std::uint8_t(file[10] & ~0x87) : std::uint8_t(file[10] & ~7);
    file.erase(file.begin() + 13 + 3 * entries, file.begin() + 13 + 12);
    return file;
}

// A 100-frame animation whose first frame is red and the others blue.
Bytes LongAnimation()
{
    std::vector<GifFrame> frames{With(Frame(0, 0, 8, 8, std::vector<std::uint8_t>(64, 0)), 1)};
    for (int i = 1; i < 100; ++i)
        frames.push_back(With(Frame(0, 0, 8, 8, std::vector<std::uint8_t>(64, 2)), -1));
    return Gif(8, 8, frames);
}

struct Case {
    const char* name;
    Bytes file;
    int width, height;
    TRect frameRect;
    Pixels frame;
};

std::vector<Case> Cases()
{
    Bytes trailingGarbage = Gif(2, 1, {Frame(0, 0, 2, 1, {0, 1}), Frame(0, 0, 2, 1, {2, 2})});
    trailingGarbage.erase(trailingGarbage.end() - 12, trailingGarbage.end()); // cut inside the second image
    trailingGarbage.insert(trailingGarbage.end(), {0x21, 0x99, 0xff, 0xff});

    std::vector<std::uint8_t> rows(10);
    for (int y = 0; y < 10; ++y)
        rows[std::size_t(y)] = std::uint8_t(y % 4);

    return {
        {"one image filling the screen", Gif(2, 2, {Frame(0, 0, 2, 2, {0, 1, 2, 3})}), 2, 2, {0, 0, 2, 2},
         {Red, Green, Blue, Grey9}},
        {"first image smaller than the screen, at its own place", Gif(4, 3, {Frame(1, 1, 2, 1, {2, 3})}), 4, 3,
         {1, 1, 3, 2}, {Blue, Grey9}},
        {"an image past the right and bottom edges is clipped", Gif(3, 2, {Frame(2, 1, 2, 2, {0, 1, 2, 3})}), 3, 2,
         {2, 1, 3, 2}, {Red}},
        {"an image wholly outside the screen leaves an empty frame", Gif(2, 2, {Frame(5, 0, 1, 1, {0})}), 2, 2,
         {0, 0, 0, 0}, {}},
        {"a zero-size screen takes the image's size", Gif(0, 0, {Frame(3, 4, 2, 1, {1, 0})}), 2, 1, {0, 0, 2, 1},
         {Green, Red}},
        {"interlaced rows are put back in order", Gif(1, 10, {With(Frame(0, 0, 1, 10, rows), -1, true)}), 1, 10,
         {0, 0, 1, 10}, {Red, Green, Blue, Grey9, Red, Green, Blue, Grey9, Red, Green}},
        {"a local table replaces the global one",
         Gif(2, 1, {With(Frame(0, 0, 2, 1, {0, 1}), -1, false, {{1, 2, 3}, {4, 5, 6}})}), 2, 1, {0, 0, 2, 1},
         {{3, 2, 1, 255}, {6, 5, 4, 255}}},
        {"no colour table at all gives black", CutGlobalTable(Gif(2, 1, {Frame(0, 0, 2, 1, {0, 1})}), 0), 2, 1, {0, 0, 2, 1},
         {Black, Black}},
        {"indices past the table are black", CutGlobalTable(Gif(4, 1, {Frame(0, 0, 4, 1, {0, 1, 2, 3})}), 2), 4, 1, {0, 0, 4, 1}, {Red, Green, Black, Black}},
        {"the transparent index is fully transparent", Gif(3, 1, {With(Frame(0, 0, 3, 1, {0, 2, 0}), 2)}), 3, 1,
         {0, 0, 3, 1}, {Red, Clear, Red}},
        {"a control block after the first image does not apply to it",
         Gif(2, 1, {Frame(0, 0, 2, 1, {0, 1}), With(Frame(0, 0, 2, 1, {0, 1}), 0)}), 2, 1, {0, 0, 2, 1},
         {Red, Green}},
        {"a long animation shows its first frame", LongAnimation(), 8, 8, {0, 0, 8, 8}, Pixels(64, Red)},
        {"what follows the first image is never read", trailingGarbage, 2, 1, {0, 0, 2, 1}, {Red, Green}},
    };
}

// A GIF of one width x height image (on a screen of its size, with a grey
// table of 2^minCodeSize entries) whose image data is exactly the given LZW
// codes and then `clears` clear codes more, each code written at the width
// giflib reads it: minCodeSize + 1 bits after a clear code, a bit more each
// time the next free code passes what the width holds, 12 at most. With
// `end`, the end-of-information code, the terminator and the trailer follow.
struct LzwImage {
    int width = 0, height = 0, minCodeSize = 8;
    std::vector<int> codes;
    std::size_t clears = 0;
    bool end = true;
};

Bytes GifOfCodes(const LzwImage& image)
{
    Bytes gif = {'G', 'I', 'F', '8', '9', 'a'};
    const auto put16 = [&gif](int v) { gif.insert(gif.end(), {std::uint8_t(v), std::uint8_t(v >> 8)}); };
    put16(image.width);
    put16(image.height);
    // A table of 2 entries at the least (code size 0 has one index).
    const int tableBits = std::max(image.minCodeSize, 1);
    gif.insert(gif.end(), {std::uint8_t(0x80 | (tableBits - 1)), 0, 0});
    for (int i = 0; i < 1 << tableBits; ++i)
        gif.insert(gif.end(), 3, std::uint8_t(i * 255 / ((1 << tableBits) - 1)));
    gif.push_back(',');
    put16(0);
    put16(0);
    put16(image.width);
    put16(image.height);
    gif.insert(gif.end(), {0, std::uint8_t(image.minCodeSize)});

    const int clear = 1 << image.minCodeSize, endCode = clear + 1;
    Bytes data;
    std::uint32_t bits = 0;
    int held = 0;
    int width = image.minCodeSize + 1, largest = 1 << width, next = endCode + 1;
    const auto put = [&](int code) {
        bits |= std::uint32_t(code) << held;
        for (held += width; held >= 8; held -= 8, bits >>= 8)
            data.push_back(std::uint8_t(bits));
        // giflib counts every code read, and widens the codes once the count
        // passes what the width holds; a clear code starts over.
        if (next < 4097 && ++next > largest && width < 12) {
            largest <<= 1;
            ++width;
        }
        if (code == clear) {
            width = image.minCodeSize + 1;
            largest = 1 << width;
            next = endCode + 1;
        }
    };
    for (const int code : image.codes)
        put(code);
    for (std::size_t i = 0; i < image.clears; ++i)
        put(clear);
    if (image.end)
        put(endCode);
    if (held > 0)
        data.push_back(std::uint8_t(bits));
    for (std::size_t at = 0; at < data.size(); at += 255) {
        const std::size_t n = std::min<std::size_t>(255, data.size() - at);
        gif.push_back(std::uint8_t(n));
        gif.insert(gif.end(), data.begin() + std::ptrdiff_t(at), data.begin() + std::ptrdiff_t(at + n));
    }
    if (image.end)
        gif.insert(gif.end(), {0, ';'});
    return gif;
}

// Pixel indices of no pattern, below 2^bits.
std::vector<int> NoiseIndices(std::size_t count, int bits, std::uint32_t seed)
{
    std::vector<int> indices(count);
    for (int& i : indices) {
        seed = seed * 1664525u + 1013904223u;
        i = int(seed >> 16) & ((1 << bits) - 1);
    }
    return indices;
}

// Literal codes for the indices, a clear code first and after every
// `clearEvery` of them (0: never again).
std::vector<int> Literals(const std::vector<int>& indices, int minCodeSize, int clearEvery)
{
    std::vector<int> codes{1 << minCodeSize};
    for (std::size_t i = 0; i < indices.size(); ++i) {
        if (clearEvery > 0 && i > 0 && i % std::size_t(clearEvery) == 0)
            codes.push_back(1 << minCodeSize);
        codes.push_back(indices[i]);
    }
    return codes;
}

// The LZW codes of the indices as an encoder writes them (a clear code
// first): the longest string in the table each time, a new entry after
// each code while the table has room; when it is full, a clear code with
// `clearWhenFull`, else the table stays as it is; and a clear code after
// every `clearEvery` codes besides (0: never).
std::vector<int> Compress(const std::vector<int>& indices, int minCodeSize, bool clearWhenFull, int clearEvery)
{
    const int clear = 1 << minCodeSize;
    std::map<std::pair<int, int>, int> table;
    int next = clear + 2, sinceClear = 0, current = -1;
    std::vector<int> codes{clear};
    const auto restart = [&] {
        table.clear();
        next = clear + 2;
        sinceClear = 0;
        codes.push_back(clear);
    };
    for (const int index : indices) {
        if (current < 0) {
            current = index;
            continue;
        }
        if (const auto found = table.find({current, index}); found != table.end()) {
            current = found->second;
            continue;
        }
        codes.push_back(current);
        ++sinceClear;
        if (next < 4096)
            table[{current, index}] = next++;
        else if (clearWhenFull)
            restart();
        if (clearEvery > 0 && sinceClear == clearEvery)
            restart();
        current = index;
    }
    codes.push_back(current);
    return codes;
}

// The first image as giflib decodes it, as the screen's B,G,R,A pixels (an
// image that fills its screen): its table's colours, 0 in all four bytes at
// the transparent index. Empty when giflib refuses the file.
Pixels ThroughGiflib(std::span<const std::uint8_t> file)
{
    struct Reader {
        std::span<const std::uint8_t> bytes;
        std::size_t at = 0;
    } reader{file};
    int error = 0;
    GifFileType* gif = DGifOpen(&reader, [](GifFileType* g, GifByteType* out, int n) {
        auto& r = *static_cast<Reader*>(g->UserData);
        const std::size_t count = std::min(std::size_t(std::max(n, 0)), r.bytes.size() - r.at);
        std::memcpy(out, r.bytes.data() + r.at, count);
        r.at += count;
        return int(count);
    }, &error);
    if (!gif)
        return {};
    Pixels pixels;
    if (DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0) {
        const SavedImage& image = gif->SavedImages[0];
        const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
        GraphicsControlBlock gcb{};
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
        DGifSavedExtensionToGCB(gif, 0, &gcb);
        for (int i = 0; i < image.ImageDesc.Width * image.ImageDesc.Height; ++i) {
            const int index = image.RasterBits[i];
            const GifColorType c = index < map->ColorCount ? map->Colors[index] : GifColorType{0, 0, 0};
            pixels.push_back(index == gcb.TransparentColor ? Clear : Pixel{c.Blue, c.Green, c.Red, 255});
        }
    }
    DGifCloseFile(gif, &error);
    return pixels;
}

// A source that remembers how far into the bytes it was read.
class WatchedSource : public ByteSource {
public:
    explicit WatchedSource(const Bytes& bytes) : FBytes(bytes) {}
    std::uint64_t Size() const override { return FBytes.Size(); }
    std::size_t ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t count) override
    {
        const std::size_t n = FBytes.ReadAt(offset, out, count);
        FFurthest = std::max(FFurthest, offset + n);
        return n;
    }
    std::uint64_t Furthest() const { return FFurthest; }

private:
    MemorySource FBytes;
    std::uint64_t FFurthest = 0;
};

class DroppingSink : public PixelSink {
public:
    void Put(int, int, std::uint8_t*, int) override {}
};

// What the reader makes of a GIF: the screen's size, the first image's
// place on it and that image's pixels.
struct Loaded {
    int width = 0;
    int height = 0;
    TRect frameRect;
    TBitmap frame;
};

std::unique_ptr<Loaded> Load(std::span<const std::uint8_t> file, const std::string& name, bool transparent = true)
{
    MemorySource source(file);
    GifDecoder gif(source, name, transparent);
    auto loaded = std::make_unique<Loaded>();
    loaded->width = gif.Width();
    loaded->height = gif.Height();
    const TRect r = loaded->frameRect = FrameRectOf(gif);
    const std::unique_ptr<TBitmap> screen = DecodeToBitmap(gif);
    // The image's own pixels, cut out of the screen.
    loaded->frame.Reset(r.Width(), r.Height(), pf32bit);
    for (int y = 0; y < r.Height(); ++y)
        std::memcpy(loaded->frame.ScanLine(y), screen->ScanLine(r.Top + y) + std::size_t(r.Left) * 4,
                    std::size_t(r.Width()) * 4);
    return loaded;
}

void ExpectLoaded(const Loaded& image, const Case& c)
{
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, c.height);
    EXPECT_EQ(image.frameRect, c.frameRect);
    EXPECT_EQ(PixelsOf(image.frame, AsBgra), c.frame);
}

} // namespace

TEST(GifReader, reads_the_screen_and_the_first_image_only)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        ExpectLoaded(*Load(c.file, "t.gif"), c);
    }
}

TEST(GifReader, transparency_off_keeps_the_transparent_index_opaque)
{
    const auto image = Load(Gif(2, 1, {With(Frame(0, 0, 2, 1, {0, 2}), 2)}), "t.gif", false);
    EXPECT_EQ(PixelsOf(image->frame, AsBgra), (Pixels{Red, Blue}));
}

TEST(GifReader, a_graphic_control_block_padded_past_four_bytes_still_gives_its_transparent_index)
{
    Bytes file = Gif(2, 1, {With(Frame(0, 0, 2, 1, {0, 2}), 2)});
    // The extension introducer, its label and the block size 4.
    const std::uint8_t control[] = {0x21, 0xF9, 0x04};
    const auto at = std::search(file.begin(), file.end(), std::begin(control), std::end(control));
    ASSERT_NE(at, file.end());
    const auto block = at + 2;
    *block = 5;
    file.insert(block + 5, std::uint8_t(0));
    EXPECT_EQ(PixelsOf(Load(file, "t.gif")->frame, AsBgra), (Pixels{Red, Clear}));
}

TEST(GifReader, the_screen_is_clear_around_the_first_image_and_at_its_transparent_index)
{
    // 4 × 2 screen; a 2 × 2 image at (1, 1) whose second pixel is
    // transparent, and which reaches one row past the bottom.
    const Bytes file = Gif(4, 2, {With(Frame(1, 1, 2, 2, {0, 3, 1, 1}), 3)});
    MemorySource source(file);
    GifDecoder gif(source, "t.gif", true);
    EXPECT_EQ(FrameRectOf(gif), (TRect{1, 1, 3, 2}));
    EXPECT_EQ(PixelsOf(*DecodeToBitmap(gif), AsBgra),
              (Pixels{Clear, Clear, Clear, Clear, Clear, Red, Clear, Clear}));
}

TEST(GifReader, refuses_damaged_files_naming_the_file_and_the_fault)
{
    const Bytes good = Gif(2, 1, {Frame(0, 0, 2, 1, {0, 1})});
    Bytes huge = good;
    huge[6] = huge[7] = huge[8] = huge[9] = 0xff; // 65535 × 65535 screen
    // Clear code, then code 7 while the next free code is 6, then end.
    Bytes badCode(good.begin(), good.begin() + 13 + 12);
    const Bytes image = {0x2c, 0, 0, 0, 0, 2, 0, 1, 0, 0, 0x02, 0x02, 0x7c, 0x01, 0x00, 0x3b};
    badCode.insert(badCode.end(), image.begin(), image.end());
    Bytes noImage(good.begin(), good.begin() + 13 + 12);
    noImage.push_back(0x3b);
    Bytes unknownRecord(good.begin(), good.begin() + 13 + 12);
    unknownRecord.push_back(0x42);

    Bytes endsEarly = GifOfCodes({8, 1, 2, {4, 0, 1}, 0, false});
    endsEarly.insert(endsEarly.end(), {0, ';'});
    struct Error {
        const char* name;
        Bytes file;
        std::string message;
    };
    const Error cases[] = {
        {"the end code before the image is whole", GifOfCodes({4, 1, 2, {4, 0, 1}}),
         "f.gif: bad GIF: the image data ends before the image is whole"},
        {"the last sub-block before the image is whole", endsEarly,
         "f.gif: bad GIF: the image data ends before the image is whole"},
        {"empty file", {}, "f.gif: bad GIF: the file ends too early"},
        {"a PNG signature", {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 0, 0}, "f.gif: bad GIF: "},
        {"LZW code out of range", badCode, "f.gif: bad GIF: "},
        {"no image", noImage, "f.gif: bad GIF: the file holds no image"},
        {"unknown record", unknownRecord, "f.gif: bad GIF: "},
        {"a 65535 x 65535 screen", huge,
         "f.gif: GIF picture of 65535 x 65535 pixels is larger than the limit of 268435456 pixels"},
    };
    for (const Error& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            Load(c.file, "f.gif");
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message().rfind(c.message, 0), 0u) << e.Message();
            EXPECT_GT(e.Message().size(), c.message.size() - 1);
        }
    }
}

TEST(GifReader, image_data_at_the_most_bytes_a_pixel_an_encoder_writes_still_decodes)
{
    // What encoders write when they do not compress: giflib on noise; only
    // literal codes with the clear codes that keep them short (at 1 and 8
    // bits); and only literal codes, never cleared, which run at 12 bits
    // once the table is full, 1.5 bytes a pixel, the most any valid image
    // data takes.
    GifFile noise{300, 200, {}, {}};
    for (int i = 0; i < 256; ++i)
        noise.globalColours.push_back({std::uint8_t(i), std::uint8_t(i), std::uint8_t(i)});
    GifFrame frame = Frame(0, 0, 300, 200, {});
    for (const int i : NoiseIndices(300 * 200, 8, 5))
        frame.indices.push_back(std::uint8_t(i));
    noise.frames.push_back(frame);
    const std::vector<int> bits8 = NoiseIndices(256 * 256, 8, 7), bits1 = NoiseIndices(256 * 256, 1, 9);
    struct Case {
        const char* name;
        Bytes file;
        std::vector<int> indices;
        double leastBytesAPixel; // of the file, so that it is the kind it claims
        int greyStep;            // the table's step from one index to the next
    };
    const Case cases[] = {
        {"giflib's encoding of 8-bit noise", EncodeGif(noise),
         std::vector<int>(frame.indices.begin(), frame.indices.end()), 1.2, 1},
        {"literal codes at 1 bit, a clear code after every two", GifOfCodes({256, 256, 2, Literals(bits1, 2, 2)}),
         bits1, 0.5, 85},
        {"literal codes at 8 bits, a clear code after every 254", GifOfCodes({256, 256, 8, Literals(bits8, 8, 254)}),
         bits8, 1.1, 1},
        {"literal codes at 8 bits, never cleared", GifOfCodes({256, 256, 8, Literals(bits8, 8, 0)}), bits8, 1.45, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_GT(double(c.file.size()), c.leastBytesAPixel * double(c.indices.size()));
        std::unique_ptr<Loaded> image;
        try {
            image = Load(c.file, "t.gif");
        } catch (const Exception& e) {
            ADD_FAILURE() << e.Message();
            continue;
        }
        Pixels expected;
        for (const int i : c.indices) {
            const std::uint8_t g = std::uint8_t(i * c.greyStep);
            expected.push_back({g, g, g, 255});
        }
        EXPECT_EQ(PixelsOf(image->frame, AsBgra), expected);
    }
}

TEST(GifReader, image_data_in_sub_blocks_of_one_or_two_bytes_decodes_as_in_full_ones)
{
    // Uncompressed data at up to 1.5 bytes a pixel: its length bytes in
    // sub-blocks of 1 or 2 bytes take the file past 2 bytes a pixel, which
    // the data budget must not count.
    GifFile noise{300, 200, {}, {}};
    for (int i = 0; i < 256; ++i)
        noise.globalColours.push_back({std::uint8_t(i), std::uint8_t(i), std::uint8_t(i)});
    GifFrame frame = Frame(0, 0, 300, 200, {});
    for (const int i : NoiseIndices(300 * 200, 8, 13))
        frame.indices.push_back(std::uint8_t(i));
    noise.frames.push_back(frame);
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"giflib's encoding of 8-bit noise", EncodeGif(noise)},
        {"literal codes at 8 bits, never cleared",
         GifOfCodes({256, 256, 8, Literals(NoiseIndices(256 * 256, 8, 7), 8, 0)})},
    };
    for (const auto& c : cases) {
        const Pixels whole = PixelsOf(Load(c.file, "t.gif")->frame, AsBgra);
        ASSERT_EQ(whole, ThroughGiflib(c.file));
        for (const std::size_t size : {1, 2}) {
            SCOPED_TRACE(std::string(c.name) + ", sub-blocks of " + std::to_string(size));
            const Bytes file = GifInSubBlocks(c.file, size);
            ASSERT_EQ(ThroughGiflib(file), whole);
            try {
                EXPECT_EQ(PixelsOf(Load(file, "t.gif")->frame, AsBgra), whole);
            } catch (const Exception& e) {
                ADD_FAILURE() << e.Message();
            }
        }
    }
}

TEST(GifReader, only_the_versions_87a_and_89a_are_read)
{
    const Bytes good = Gif(2, 1, {Frame(0, 0, 2, 1, {0, 1})});
    for (const char* version : {"87a", "89a", "90a", "88a", "87b", "8 a"}) {
        SCOPED_TRACE(version);
        Bytes file = good;
        std::copy(version, version + 3, file.begin() + 3);
        const bool known = version == std::string("87a") || version == std::string("89a");
        try {
            EXPECT_EQ(PixelsOf(Load(file, "t.gif")->frame, AsBgra), (Pixels{Red, Green}));
            EXPECT_TRUE(known) << "read";
        } catch (const Exception& e) {
            EXPECT_FALSE(known) << e.Message();
            EXPECT_EQ(e.Message(), "t.gif: bad GIF: the version is neither 87a nor 89a");
        }
    }
}

TEST(GifReader, lzw_codes_decode_as_giflib_decodes_them_at_every_minimum_code_size)
{
    // What encoders write, at the code sizes giflib accepts (0 and 1
    // included): our decoding gives the picture's own indices and what
    // giflib gives.
    struct Case {
        std::string name;
        Bytes file;
        std::optional<std::vector<int>> indices; // when the test built the codes
    };
    std::vector<Case> cases;
    for (const int bits : {0, 1, 2, 3, 8}) {
        // Runs and noise, so that the table fills with strings of all lengths.
        std::vector<int> indices = NoiseIndices(256 * 160, std::max(bits, 1), std::uint32_t(bits + 1));
        for (std::size_t i = 0; i < indices.size(); ++i)
            if (bits == 0 || (i / 40) % 4 == 0)
                indices[i] = (bits == 0 ? 0 : int(i / 700) % (1 << bits));
        const struct {
            const char* how;
            bool clearWhenFull;
            int clearEvery;
        } ways[] = {{"cleared when the table is full", true, 0},
                    {"the table left full", false, 0},
                    {"a clear code after every 3 codes", true, 3}};
        for (const auto& way : ways)
            cases.push_back({"code size " + std::to_string(bits) + ", " + way.how,
                             GifOfCodes({256, 160, bits, Compress(indices, bits, way.clearWhenFull, way.clearEvery)}),
                             indices});
    }
    {
        // Literals that fill the table to its last entry, 4095, which
        // then comes as a code: the last two literals but one again.
        std::vector<int> indices = NoiseIndices(3839, 8, 17);
        std::vector<int> codes = Literals(indices, 8, 0);
        codes.push_back(4095);
        indices.insert(indices.end(), {indices[3837], indices[3838]});
        cases.push_back({"the table's last entry", GifOfCodes({int(indices.size()), 1, 8, codes}), indices});
    }
    GifFile noise{40, 30, {}, {}};
    for (int i = 0; i < 256; ++i)
        noise.globalColours.push_back({std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i / 2)});
    GifFrame frame = Frame(0, 0, 40, 30, {});
    for (const int i : NoiseIndices(40 * 30, 8, 11))
        frame.indices.push_back(std::uint8_t(i));
    noise.frames.push_back(frame);
    cases.push_back({"giflib's encoding of noise", EncodeGif(noise), {}});
    const auto bytes = [](std::span<const std::uint8_t> file) { return Bytes(file.begin(), file.end()); };
    cases.push_back({"ImageMagick's noise", bytes(ImageMagickNoise), {}});
    cases.push_back({"ImageMagick's two colours", bytes(ImageMagickTwoColours), {}});
    cases.push_back({"ImageMagick's interlaced gradient", bytes(ImageMagickInterlaced), {}});
    cases.push_back({"ImageMagick's transparent circle", bytes(ImageMagickTransparent), {}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Loaded> image;
        try {
            image = Load(c.file, "t.gif");
        } catch (const Exception& e) {
            ADD_FAILURE() << e.Message();
            continue;
        }
        const Pixels ours = PixelsOf(image->frame, AsBgra);
        EXPECT_EQ(ours, ThroughGiflib(c.file));
        if (c.indices) {
            const int top = (2 << (c.file[10] & 7)) - 1; // the grey table's last entry
            Pixels expected;
            for (const int i : *c.indices) {
                const std::uint8_t g = std::uint8_t(i * 255 / top);
                expected.push_back({g, g, g, 255});
            }
            EXPECT_EQ(ours, expected);
        }
    }
}

TEST(GifReader, floods_of_clear_codes_amid_the_pixels_leave_the_picture_whole)
{
    // A clear code costs 1 bit at code size 0 and 2 at code size 1 (3 after
    // a literal): hundreds of thousands of them between the pixels, as much
    // as the data budget allows, change nothing about the picture.
    for (const int bits : {0, 1}) {
        SCOPED_TRACE("code size " + std::to_string(bits));
        const std::vector<int> indices = NoiseIndices(64 * 64, std::max(bits, 1), 5);
        std::vector<int> codes{1 << bits};
        for (std::size_t i = 0; i < indices.size(); ++i) {
            codes.push_back(bits == 0 ? 0 : indices[i]);
            codes.insert(codes.end(), bits == 0 ? 12 : 6, 1 << bits);
        }
        const Bytes file = GifOfCodes({64, 64, bits, codes});
        EXPECT_GT(file.size(), indices.size() * 3 / 2);
        Pixels expected;
        for (const int i : indices) {
            const std::uint8_t g = bits == 0 ? 0 : std::uint8_t(i * 255);
            expected.push_back({g, g, g, 255});
        }
        try {
            EXPECT_EQ(PixelsOf(Load(file, "t.gif")->frame, AsBgra), expected);
        } catch (const Exception& e) {
            ADD_FAILURE() << e.Message();
        }
    }
}

TEST(GifReader, image_data_that_runs_past_two_bytes_a_decoded_pixel_is_refused_early)
{
    // Clear codes yield no pixel: the reader stops a few KiB after the
    // pixels stopped coming, whatever the header declares, and so reads the
    // source no further than its 64 KiB read-ahead past that.
    struct Case {
        const char* name;
        Bytes file;
        std::uint64_t mostRead; // of the source
    };
    const std::vector<int> rows = NoiseIndices(4096 * 16, 8, 3);
    const Case cases[] = {
        {"16384 x 16384 declared, 32 MiB of clear codes", GifOfClearCodes(16384, 16384, (std::size_t(32) << 20) / 256),
         128 << 10},
        {"4096 x 1000 declared, 16 rows, then 4 MiB of clear codes",
         GifOfCodes({4096, 1000, 8, Literals(rows, 8, 254), (std::size_t(4) << 20) * 8 / 9, false}),
         2 * rows.size() + (128 << 10)},
        {"16384 x 16384 declared, 2 MiB of clear codes in sub-blocks of a byte",
         GifInSubBlocks(GifOfClearCodes(16384, 16384, (std::size_t(2) << 20) / 256), 1), 128 << 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WatchedSource source(c.file);
        try {
            GifDecoder gif(source, "t.gif", true);
            DroppingSink sink;
            gif.ReadRows(sink);
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "t.gif: bad GIF: the first image's data runs on far beyond what its pixels need");
        }
        EXPECT_LT(source.Furthest(), c.mostRead);
    }
}

TEST(GifReader, a_truncated_fixture_is_refused_or_shows_its_whole_first_image)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        for (std::size_t length = 0; length < c.file.size(); ++length) {
            SCOPED_TRACE("prefix of " + std::to_string(length) + " bytes");
            std::unique_ptr<Loaded> image;
            try {
                image = Load(std::span(c.file.data(), length), "cut.gif");
            } catch (const Exception&) {
                continue;
            }
            ExpectLoaded(*image, c);
        }
    }
}

TEST(GifReader, reads_from_a_file_and_names_it_in_errors)
{
    TempDir dir;
    PictureFile two(dir.Write("two.gif", Gif(2, 1, {Frame(0, 0, 2, 1, {0, 1})})));
    EXPECT_EQ(GifDecoder(two, "two.gif", true).Width(), 2);
    const std::string path = dir.Write("bitmap.gif", Bytes{'B', 'M', 1, 2, 3, 4});
    try {
        PictureFile file(path);
        GifDecoder gif(file, path, true);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message().rfind(path + ": bad GIF: ", 0), 0u) << e.Message();
    }
}
