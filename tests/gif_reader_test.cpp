#include "Exceptions.h"
#include "GifEncode.h"
#include "GifImage.h"
#include "Pixels.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <array>
#include <string>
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

void ExpectLoaded(const TGIFImage& image, const Case& c)
{
    EXPECT_EQ(image.Width(), c.width);
    EXPECT_EQ(image.Height(), c.height);
    EXPECT_EQ(image.FrameRect(), c.frameRect);
    EXPECT_EQ(image.Frame().AlphaFormat(), afDefined);
    EXPECT_EQ(image.Frame().PixelFormat(), pf32bit);
    EXPECT_EQ(PixelsOf(image.Frame(), AsBgra), c.frame);
}

} // namespace

TEST(GifReader, reads_the_screen_and_the_first_image_only)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        TGIFImage image;
        image.LoadFromBytes(c.file, "t.gif");
        ExpectLoaded(image, c);
    }
}

TEST(GifReader, transparency_off_keeps_the_transparent_index_opaque)
{
    TGIFImage image;
    image.SetTransparent(false);
    image.LoadFromBytes(Gif(2, 1, {With(Frame(0, 0, 2, 1, {0, 2}), 2)}), "t.gif");
    EXPECT_EQ(PixelsOf(image.Frame(), AsBgra), (Pixels{Red, Blue}));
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
    TGIFImage image;
    image.LoadFromBytes(file, "t.gif");
    EXPECT_EQ(PixelsOf(image.Frame(), AsBgra), (Pixels{Red, Clear}));
}

TEST(GifImage, drawing_puts_the_frame_at_its_place_and_leaves_the_rest)
{
    TGIFImage image;
    // 4 × 3 screen; a 2 × 2 frame at (1, 1) whose second pixel is transparent,
    // and which reaches one row past the bottom.
    image.LoadFromBytes(Gif(4, 2, {With(Frame(1, 1, 2, 2, {0, 3, 1, 1}), 3)}), "t.gif");
    TBitmap canvas;
    canvas.SetSize(6, 4);
    const TColor ground = RGB(50, 60, 70);
    canvas.Canvas().Brush().SetColor(ground);
    canvas.Canvas().FillRect(canvas.Canvas().ClipRect());
    canvas.Canvas().Draw(1, 1, image);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            const TColor expected = (x == 2 && y == 2) ? RGB(255, 0, 0) : ground;
            EXPECT_EQ(canvas.Canvas().Pixels(x, y), expected) << x << ", " << y;
        }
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

    struct Error {
        const char* name;
        Bytes file;
        std::string message;
    };
    const Error cases[] = {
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
        TGIFImage gif;
        try {
            gif.LoadFromBytes(c.file, "f.gif");
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message().rfind(c.message, 0), 0u) << e.Message();
            EXPECT_GT(e.Message().size(), c.message.size() - 1);
        }
    }
}

TEST(GifReader, a_truncated_fixture_is_refused_or_shows_its_whole_first_image)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        for (std::size_t length = 0; length < c.file.size(); ++length) {
            SCOPED_TRACE("prefix of " + std::to_string(length) + " bytes");
            TGIFImage image;
            try {
                image.LoadFromBytes(std::span(c.file.data(), length), "cut.gif");
            } catch (const Exception&) {
                continue;
            }
            ExpectLoaded(image, c);
        }
    }
}

TEST(GifImage, loads_from_a_file_and_names_it_in_errors)
{
    TempDir dir;
    TGIFImage image;
    image.LoadFromFile(dir.Write("two.gif", Gif(2, 1, {Frame(0, 0, 2, 1, {0, 1})})));
    EXPECT_EQ(image.Width(), 2);
    const std::string path = dir.Write("bitmap.gif", Bytes{'B', 'M', 1, 2, 3, 4});
    try {
        image.LoadFromFile(path);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message().rfind(path + ": bad GIF: ", 0), 0u) << e.Message();
    }
}
