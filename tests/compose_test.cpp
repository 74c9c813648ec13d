// Composition: the textured backdrop, the two bitmap transparency rules and
// the display step, pixel for pixel. Pictures are 2 or 3 x 2 files built
// here; the texture is a 3 x 2 bitmap of six distinct colours, so every
// composed pixel says where it came from.

#include "BmpEncode.h"
#include "Display.h"
#include "Exceptions.h"
#include "GifEncode.h"
#include "Graphics.h"
#include "IcoEncode.h"
#include "ImageList.h"
#include "Pixels.h"
#include "PngEncode.h"
#include "SysUtils.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Rgb = std::array<std::uint8_t, 3>; // R, G, B of a composed pixel
using Px = std::array<std::uint8_t, 4>;  // R, G, B, A of a picture pixel
using Pixels = std::vector<Rgb>;         // rows top first

// The texture's pixels.
constexpr Rgb T00{10, 20, 30}, T10{40, 50, 60}, T20{70, 80, 90};
// The first digit of a name is the column and the second the row, so T21 is the texture pixel at x
// 2, y 1. An expected picture that names T21 therefore says the texture shows through at that
// place.
constexpr Rgb T01{100, 110, 120}, T11{130, 140, 150}, T21{160, 170, 180};

// The list is read row by row from the top: pixel (x, y) is entry y * width + x, so (0, 1) of a
// 3-wide picture is entry 3. There is no bounds check, so the list must hold at least width *
// height entries. Further entries are ignored, which lets a 2 x 2 picture be taken from a list of
// six.
Rgba Picture(int width, int height, const std::vector<Px>& pixels)
{
    return MakeRgba(width, height, [&](int x, int y) { return pixels[std::size_t(y * width + x)]; });
}

// The colours repeat T00 to T21 in the same order and must change together with them, because
// expected pictures name those constants while the display reads this file.
Bytes Texture()
{
    return EncodeBmp(Picture(3, 2, {{10, 20, 30, 0}, {40, 50, 60, 0}, {70, 80, 90, 0},
                                    {100, 110, 120, 0}, {130, 140, 150, 0}, {160, 170, 180, 0}}));
}

// The other options keep their defaults. Tests that need bit fields set up their own BmpOptions or
// go through BitFieldBmp.
Bytes Bmp(const Rgba& picture, int bits, bool topDown = false)
{
    BmpOptions options;
    options.bitsPerPixel = bits;
    options.topDown = topDown;
    return EncodeBmp(picture, options);
}

// A tRNS colour cannot be passed here, so the case that needs one calls EncodePng with its own
// options.
Bytes Png(const Rgba& picture, PngOptions::ColourType type, bool interlaced = false)
{
    PngOptions options;
    options.colourType = type;
    options.interlaced = interlaced;
    return EncodePng(picture, options);
}

// An area without a bitmap gives an empty list. Compared with an expected picture it fails as an
// ordinary mismatch instead of dereferencing a null pointer.
Pixels Composed(const TPictureArea& area)
{
    const TBitmap* bitmap = area.Picture().BitmapOrNull();
    return bitmap ? PixelsOf(*bitmap, AsRgb) : Pixels();
}

// A 3 x 2 picture: magenta at the bottom-left (the key) and once more at the
// top, a pixel one unit away from it in each channel, and another colour at
// the top-left.
constexpr Px M{255, 0, 255, 0}, A{1, 2, 3, 0}, G1{255, 1, 255, 0}, R1{254, 0, 255, 0}, B1{255, 0, 254, 0};

// Works on a copy, so the shared KeyPicture keeps its alpha of 0, on which the cases with a fourth
// byte of 0 throughout depend.
std::vector<Px> WithAlpha(std::vector<Px> pixels, std::uint8_t alpha)
{
    for (Px& p : pixels)
        p[3] = alpha;
    return pixels;
}

// Read in rows of three, the bottom-left pixel is entry 3 and the second magenta is entry 1, at
// (1, 0). The alpha is 0 in all six, so written with 32 bits the picture has no usable alpha. The
// one-unit neighbours catch a key that is compared with a tolerance.
const std::vector<Px> KeyPicture = {A, M, G1, M, R1, B1};
const Pixels KeyPictureOpaque = {{1, 2, 3}, {255, 0, 255}, {255, 1, 255}, {255, 0, 255}, {254, 0, 255}, {255, 0, 254}};
// Just entries 1 and 3 give way to the texture at their own places, T10 at (1, 0) and T01 at (0,
// 1). The three near misses keep their colour.
const Pixels KeyPictureKeyed = {{1, 2, 3}, T10, {255, 1, 255}, T01, {254, 0, 255}, {255, 0, 254}};

// Straight alpha over the texture, worked by hand (premultiply, then
// s + d * (255 - a) / 255, each rounded):
//   (200,100,50) a128 over T00: (100,50,25) + (5,10,15)  = (105,60,40)
//   (255,0,0)    a64  over T01: (64,0,0)    + (75,82,90) = (139,82,90)
//   (100,200,250) a192 over T21: (75,151,188) + (40,42,44) = (115,193,232)
const std::vector<Px> SoftPicture = {{200, 100, 50, 128}, {255, 255, 255, 0}, {0, 0, 0, 255},
                                     {255, 0, 0, 64},     {10, 20, 30, 255},  {100, 200, 250, 192}};
// The second source pixel is white with alpha 0 and must come out as plain T10: premultiplying
// turns its colour into 0 before the texture is added. Without that step 255 would be added to the
// texture. The two pixels with alpha 255 replace the texture entirely.
const Pixels SoftComposed = {{105, 60, 40}, T10, {0, 0, 0}, {139, 82, 90}, {10, 20, 30}, {115, 193, 232}};

// The test framework builds a new fixture for each test, so the folder and the picture area start
// fresh. Within one test both persist, and a case or loop round sees what the round before it left
// in the area.
class Compose : public ::testing::Test {
protected:
    // Runs before the test body, so a texture is present unless the test removes it. The failure
    // tests do so with std::remove.
    void SetUp() override { dir.Write(TextureFileName, Texture()); }

    // Shows the file as the window would: extension lower-cased first.
    void Show(const std::string& name, bool key = false)
    {
        // The folder path and the name are joined as they are, with no separator added here.
        // Exceptions from the display pass through to the calling test.
        ShowPicture(Image1, DisplayRequestFor(dir.Path() + name, key, dir.Path() + TextureFileName));
    }
    // Writes the file, shows it and hands back the composed pixels, so a test can compare a
    // display in one expression. An existing file of the same name is meant to be replaced, as
    // loops reuse one name.
    Pixels Show(const std::string& name, const Bytes& file, bool key)
    {
        dir.Write(name, file);
        Show(name, key);
        return Composed(Image1);
    }

    TempDir dir;
    THeadlessPictureArea Image1;
};

} // namespace

// ---- every branch and every transparency rule ----

TEST_F(Compose, each_kind_of_picture_composes_pixel_exact)
{
    GifFile smallFrame; // 3 x 2 screen, a 2 x 1 image at (1, 1) whose second pixel is transparent
    smallFrame.screenWidth = 3;
    smallFrame.screenHeight = 2;
    smallFrame.globalColours = {{9, 9, 9}, {255, 255, 255}, {200, 10, 20}};
    // Index 2 lands on (1, 1) and gives (200, 10, 20); index 0 lands on (2, 1) and lets T21
    // through. The four screen pixels outside the image show T00, T10, T20 and T01. A (9, 9, 9) in
    // the result would mean that the transparent index was painted.
    smallFrame.frames.push_back({.left = 1, .top = 1, .width = 2, .height = 1, .indices = {2, 0},
                                 .localColours = {}, .transparentIndex = 0, .interlaced = false});

    GifFile animated; // two frames over the whole screen: only the first shows
    animated.screenWidth = 3;
    animated.screenHeight = 2;
    animated.globalColours = {{9, 9, 9}, {1, 2, 3}, {200, 10, 20}};
    // The first frame is filled with index 1, (1, 2, 3), and the second with index 2, (200, 10,
    // 20). A display that went on to the second frame would therefore differ in all six pixels. A
    // transparentIndex of -1 stands for none.
    for (std::uint8_t index : {1, 2})
        animated.frames.push_back({.left = 0, .top = 0, .width = 3, .height = 2,
                                   .indices = std::vector<std::uint8_t>(6, index), .localColours = {},
                                   .transparentIndex = -1, .interlaced = false});

    IcoEntry alphaIcon;
    // These are the first four pixels of SoftPicture, but in rows of two. The red one with alpha
    // 64 now lies at (1, 1) over T11 instead of over T01, which is why its expected value is (161,
    // 105, 112) here and (139, 82, 90) there.
    alphaIcon.picture = Picture(2, 2, {{200, 100, 50, 128}, {255, 255, 255, 0}, {0, 0, 0, 255}, {255, 0, 0, 64}});
    IcoEntry maskIcon; // colours without alpha; the mask leaves out two pixels whose colour is not black
    maskIcon.bitsPerPixel = 24;
    maskIcon.picture = Picture(2, 2, {{1, 2, 3, 255}, {4, 5, 6, 255}, {7, 8, 9, 255}, {10, 11, 12, 255}});
    // A 1 leaves the pixel out, here (1, 0) and (0, 1), where T10 and T01 are expected unchanged.
    // Because the colours stored there are not black, mixing them into the texture would show up
    // as a difference.
    maskIcon.mask = {0, 1, 1, 0};
    // The copy has to follow the filling of alphaIcon. Both icons then hold the same picture and
    // must compose to the same pixels, whichever way the entry is stored.
    IcoEntry pngIcon = alphaIcon;
    pngIcon.png = true;

    PngOptions trns;
    trns.colourType = PngOptions::Rgb;
    // Green (0, 255, 0) is the colour left out. The picture used with these options also holds (0,
    // 254, 0), (1, 255, 0) and (0, 255, 1), one unit away in one channel each, and they must stay.
    trns.transparentColour = std::array<std::uint16_t, 3>{0, 255, 0};

    const Rgb C{50, 60, 70};
    // The table entries are filled by position, so the order of the fields must match them. The
    // name is used just for the failure trace, and drawn is compared word for word with the text
    // that the display returns.
    struct Case {
        const char* name;
        const char* drawn; // what the display says of the picture's transparency
        std::string file;
        Bytes bytes;
        bool key;
        Pixels expected;
    };
    // For a white pixel with alpha 1 the sum is 1 + d * 254 / 255, rounded. A texture byte of 160
    // gives 1 + 159 = 160 and comes back unchanged, while 10 gives 1 + 10 = 11. That is why such a
    // pixel is invisible at the bottom-right over T21 but turns T00 into (11, 21, 31). The pair of
    // cases shows that a single non-zero alpha byte, at either end of the picture, is enough to
    // choose blending for the whole bitmap.
    const Case cases[] = {
        {"24-bit, key off: opaque copy", "24-bit bitmap: opaque",
         "p.bmp", Bmp(Picture(3, 2, KeyPicture), 24), false, KeyPictureOpaque},
        {"24-bit, key on: exactly the bottom-left colour shows the texture", "24-bit bitmap: colour key (255, 0, 255)",
         "p.bmp",
         Bmp(Picture(3, 2, KeyPicture), 24), true, KeyPictureKeyed},
        {"24-bit stored top-down: the key is still the bottom-left as shown", "24-bit bitmap: colour key (255, 0, 255)",
         "p.bmp",
         Bmp(Picture(3, 2, KeyPicture), 24, true), true, KeyPictureKeyed},
        {"8-bit palette, key on", "8-bit bitmap: colour key (255, 0, 255)",
         "p.bmp", Bmp(Picture(3, 2, KeyPicture), 8), true, KeyPictureKeyed},
        {"32-bit, all alpha 0, key off: opaque copy", "32-bit bitmap: opaque (the fourth byte is 0 throughout)",
         "p.bmp", Bmp(Picture(3, 2, KeyPicture), 32), false,
         KeyPictureOpaque},
        {"32-bit, all alpha 0, key on: keyed", "32-bit bitmap: colour key (255, 0, 255)",
         "p.bmp", Bmp(Picture(3, 2, KeyPicture), 32), true, KeyPictureKeyed},
        {"32-bit, all alpha 255, key on: blended opaque, no key", "32-bit bitmap: alpha channel",
         "p.bmp",
         Bmp(Picture(3, 2, WithAlpha(KeyPicture, 255)), 32), true, KeyPictureOpaque},
        {"32-bit soft mask, key on: blended, no key", "32-bit bitmap: alpha channel",
         "p.bmp", Bmp(Picture(3, 2, SoftPicture), 32), true,
         SoftComposed},
        {"32-bit, one pixel alpha 1: the whole bitmap blended, nearly invisible", "32-bit bitmap: alpha channel",
         "p.bmp",
         Bmp(Picture(3, 2, {{255, 255, 255, 0}, {255, 255, 255, 0}, {255, 255, 255, 0},
                            {255, 255, 255, 0}, {255, 255, 255, 0}, {255, 255, 255, 1}}), 32),
         true, {T00, T10, T20, T01, T11, T21}}, // 1 + 254/255 of each texture byte rounds back to it
        {"32-bit, alpha 1 at the top-left only (stored last): the whole bitmap blended", "32-bit bitmap: alpha channel",
         "p.bmp",
         Bmp(Picture(3, 2, {{255, 255, 255, 1}, {255, 255, 255, 0}, {255, 255, 255, 0},
                            {255, 255, 255, 0}, {255, 255, 255, 0}, {255, 255, 255, 0}}), 32),
         true, {{11, 21, 31}, T10, T20, T01, T11, T21}}, // 1 + 10 * 254/255 rounded, and so on
        {"PNG RGB: opaque, the key is not asked", "PNG: opaque",
         "p.png", Png(Picture(3, 2, WithAlpha(KeyPicture, 255)), PngOptions::Rgb),
         true, KeyPictureOpaque},
        {"PNG RGBA: straight alpha blended", "PNG: alpha channel",
         "p.png", Png(Picture(3, 2, SoftPicture), PngOptions::RgbAlpha), false,
         SoftComposed},
        {"PNG RGBA interlaced (passes gathered in the bitmap, blended there)", "PNG: alpha channel",
         "p.png", Png(Picture(3, 2, SoftPicture), PngOptions::RgbAlpha, true), false,
         SoftComposed},
        {"PNG palette interlaced, one transparent entry", "PNG: one transparent colour",
         "p.png",
         Png(Picture(3, 2, {{9, 8, 7, 0}, {50, 60, 70, 255}, {50, 60, 70, 255},
                            {1, 1, 1, 255}, {9, 8, 7, 0}, {2, 2, 2, 255}}), PngOptions::Palette, true),
         false, {T00, C, C, {1, 1, 1}, T11, {2, 2, 2}}},
        {"PNG RGB with a tRNS colour: exactly that colour left out", "PNG: one transparent colour",
         "p.png",
         EncodePng(Picture(3, 2, {{0, 255, 0, 255}, {0, 254, 0, 255}, {1, 255, 0, 255},
                                  {0, 255, 0, 255}, {0, 255, 1, 255}, {5, 5, 5, 255}}), trns),
         false, {T00, {0, 254, 0}, {1, 255, 0}, T01, {0, 255, 1}, {5, 5, 5}}},
        {"PNG palette, one transparent entry", "PNG: one transparent colour",
         "p.png",
         Png(Picture(3, 2, {{9, 8, 7, 0}, {50, 60, 70, 255}, {50, 60, 70, 255},
                            {1, 1, 1, 255}, {9, 8, 7, 0}, {2, 2, 2, 255}}), PngOptions::Palette),
         false, {T00, C, C, {1, 1, 1}, T11, {2, 2, 2}}},
        {"PNG palette, the one entry below opaque is half transparent: left out whole", "PNG: one transparent colour",
         "p.png",
         Png(Picture(3, 2, {{200, 100, 50, 128}, {50, 60, 70, 255}, {50, 60, 70, 255},
                            {1, 1, 1, 255}, {200, 100, 50, 128}, {2, 2, 2, 255}}), PngOptions::Palette),
         false, {T00, C, C, {1, 1, 1}, T11, {2, 2, 2}}},
        {"PNG palette, several partial entries: per-pixel alpha", "PNG: alpha channel",
         "p.png",
         Png(Picture(3, 2, {{200, 100, 50, 128}, {1, 2, 3, 255}, {0, 0, 0, 255},
                            {255, 0, 0, 64}, {10, 20, 30, 255}, {4, 5, 6, 255}}), PngOptions::Palette),
         false, {{105, 60, 40}, {1, 2, 3}, {0, 0, 0}, {139, 82, 90}, {10, 20, 30}, {4, 5, 6}}},
        {"GIF: image placed in its screen, texture outside it and at its transparent colour", "GIF: transparent colour index 0; the screen around the first image is transparent",
         "p.gif",
         EncodeGif(smallFrame), true, {T00, T10, T20, T01, {200, 10, 20}, T21}},
        {"GIF animated: the first frame only", "GIF: no transparent colour",
         "p.gif", EncodeGif(animated), false,
         {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}}},
        // (255,0,0) a64 over T11: (64,0,0) + (97,105,112)
        {"icon with alpha", "icon: 2 \u00D7 2 entry, 32 bits, alpha channel",
         "p.ico", EncodeIco({alphaIcon}), true, {{105, 60, 40}, T10, {0, 0, 0}, {161, 105, 112}}},
        {"icon with a mask only", "icon: 2 \u00D7 2 entry, 24 bits, AND mask",
         "p.ico", EncodeIco({maskIcon}), false, {{1, 2, 3}, T10, T01, {10, 11, 12}}},
        {"icon with a PNG entry", "icon: 2 \u00D7 2 entry, PNG, alpha channel", "p.ico", EncodeIco({pngIcon}), true,
         {{105, 60, 40}, T10, {0, 0, 0}, {161, 105, 112}}},
        {"the key colour is told as red, green, blue", "24-bit bitmap: colour key (1, 2, 3)", "p.bmp",
         Bmp(Picture(1, 1, {A}), 24), true, {T00}},
        {"capital .BMP takes the bitmap branch once lower-cased", "24-bit bitmap: colour key (255, 0, 255)",
         "SHOUT.BMP", Bmp(Picture(3, 2, KeyPicture), 24),
         true, KeyPictureKeyed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An Exception fails the current case and the loop goes on with the next one. The
        // ASSERT_TRUE inside is stricter: it leaves the test body, so the remaining cases would
        // not run.
        try {
            dir.Write(c.file, c.bytes);
            const std::optional<ShownPicture> shown =
                ShowPicture(Image1, DisplayRequestFor(dir.Path() + c.file, c.key, dir.Path() + TextureFileName));
            EXPECT_EQ(Composed(Image1), c.expected);
            ASSERT_TRUE(shown);
            EXPECT_EQ(shown->transparency, c.drawn);
            // Ties the reported size to the composed one. For the small GIF frame that is the 3 x
            // 2 screen, 6 pixels, and not the 2 x 1 image.
            EXPECT_EQ(std::size_t(shown->width) * std::size_t(shown->height), c.expected.size());
        } catch (const Exception& e) {
            ADD_FAILURE() << e.what();
        }
        // Stands after the try block, so centring is checked even when the display threw.
        EXPECT_TRUE(Image1.Center());
    }
}

// The file is written once and shown twice into the same area, so the key setting is the one thing
// that changes. The magenta pixels at (1, 0) and (0, 1) must turn into T10 and T01 although the
// area already holds the opaque result.
TEST_F(Compose, ticking_the_check_box_redraws_the_same_bitmap_keyed)
{
    dir.Write("p.bmp", Bmp(Picture(3, 2, KeyPicture), 24));
    Show("p.bmp", false);
    EXPECT_EQ(Composed(Image1), KeyPictureOpaque);
    Show("p.bmp", true);
    EXPECT_EQ(Composed(Image1), KeyPictureKeyed);
}

// Checks the colourKey value of a prepared display, which records whether the key setting had a
// say in the result. Pixels are not compared here.
TEST_F(Compose, check_box_is_asked_only_for_bitmaps_without_alpha)
{
    dir.Write("plain.bmp", Bmp(Picture(3, 2, KeyPicture), 24));
    dir.Write("alpha.bmp", Bmp(Picture(3, 2, SoftPicture), 32));
    dir.Write("p.png", Png(Picture(3, 2, SoftPicture), PngOptions::RgbAlpha));
    IcoEntry icon;
    icon.picture = Picture(3, 2, SoftPicture);
    dir.Write("p.ico", EncodeIco({icon}));
    struct Case {
        const char* file;
        bool asked;
    };
    // Naming Case in the first element is enough for the compiler to fix the element type; the
    // braces after it follow.
    for (const Case& c : {Case{"plain.bmp", true}, {"alpha.bmp", false}, {"p.png", false}, {"p.ico", false}}) {
        // A prepared display tells the state it was composed for, when it asked.
        for (const bool key : {false, true}) {
            const std::optional<PreparedPicture> prepared =
                PreparePicture(DisplayRequestFor(dir.Path() + c.file, key, dir.Path() + TextureFileName));
            ASSERT_TRUE(prepared) << c.file;
            // An optional holding false is not the same as an empty one. For plain.bmp with the
            // key off the value must be present and false; for the other three files it must be
            // absent in both rounds.
            EXPECT_EQ(prepared->colourKey, c.asked ? std::optional<bool>(key) : std::nullopt) << c.file;
        }
    }
}

// ---- a display prepared apart from the area ----

TEST_F(Compose, a_display_prepared_on_another_thread_shows_what_ShowPicture_shows)
{
    // One file for each branch is prepared on a worker thread and installed here, then compared
    // with a direct ShowPicture into a second area.
    IcoEntry icon;
    icon.picture = Picture(3, 2, SoftPicture);
    GifFile gif;
    gif.screenWidth = 3;
    gif.screenHeight = 2;
    gif.globalColours = {{9, 9, 9}, {200, 10, 20}};
    // Index 1 falls on (1, 0) and (2, 1), the transparent index 0 on (2, 0) and (1, 1), and column
    // 0 lies outside the image. The texture therefore shows both inside and around the frame.
    gif.frames.push_back({.left = 1, .top = 0, .width = 2, .height = 2, .indices = {1, 0, 0, 1},
                          .localColours = {}, .transparentIndex = 0, .interlaced = false});
    dir.Write("keyed.bmp", Bmp(Picture(3, 2, KeyPicture), 24));
    dir.Write("alpha.bmp", Bmp(Picture(3, 2, SoftPicture), 32));
    dir.Write("p.png", Png(Picture(3, 2, SoftPicture), PngOptions::RgbAlpha));
    dir.Write("p.gif", EncodeGif(gif));
    dir.Write("p.ico", EncodeIco({icon}));
    for (const char* name : {"keyed.bmp", "alpha.bmp", "p.png", "p.gif", "p.ico"}) {
        SCOPED_TRACE(name);
        const std::string path = dir.Path() + name;
        const std::string texture = dir.Path() + TextureFileName;
        // Both variables are written by the worker and read here. The join right after the
        // thread's creation orders those accesses, so no lock is needed.
        std::optional<PreparedPicture> prepared;
        std::exception_ptr failure;
        // An exception that leaves a thread's function ends the whole process. It is caught there,
        // carried over in failure and turned into an ordinary test failure after the join.
        std::thread([&] {
            try {
                prepared = PreparePicture(DisplayRequestFor(path, true, texture));
            } catch (...) {
                failure = std::current_exception();
            }
        }).join();
        ASSERT_FALSE(failure);
        ASSERT_TRUE(prepared);
        // Holds in later rounds too, because the end of the loop body empties the area again.
        EXPECT_FALSE(Image1.Picture().HasBitmap()); // nothing is shown before the install

        // A separate area keeps the direct display from filling Image1 before the install, so the
        // comparison has two independent results.
        THeadlessPictureArea shownArea;
        const std::optional<ShownPicture> shown =
            ShowPicture(shownArea, DisplayRequestFor(path, true, texture));
        // The prepared picture is moved from and must not be used again in this round.
        const ShownPicture installed = InstallPicture(Image1, std::move(*prepared));
        ASSERT_TRUE(shown);
        EXPECT_EQ(Composed(Image1), Composed(shownArea));
        EXPECT_EQ(installed.transparency, shown->transparency);
        EXPECT_EQ(std::pair(installed.width, installed.height), std::pair(shown->width, shown->height));
        EXPECT_TRUE(Image1.Center());
        // Clears the area for the check before the next install. Without it the second name would
        // find the bitmap of the first.
        Image1.Picture().Assign(nullptr);
    }
}

// Preparing does not throw when the texture is missing; it stores the failure and leaves the area
// alone. The install is the step that shows the white bitmap and throws.
TEST_F(Compose, a_prepared_display_keeps_the_texture_failure_until_it_is_installed)
{
    dir.Write("p.bmp", Bmp(Picture(3, 2, KeyPicture), 24));
    // Puts a known picture into the area first, so the check after preparing can tell an untouched
    // area from one already turned white.
    Show("p.bmp");
    std::remove((dir.Path() + TextureFileName).c_str());

    std::optional<PreparedPicture> prepared =
        PreparePicture(DisplayRequestFor(dir.Path() + "p.bmp", false, dir.Path() + TextureFileName));
    ASSERT_TRUE(prepared);
    EXPECT_TRUE(prepared->textureFailure);
    EXPECT_EQ(Composed(Image1), KeyPictureOpaque); // still the previous display
    try {
        // The throw is required: reaching the line below is itself a failure. The message must
        // name the texture file and not the picture, which was read without trouble.
        InstallPicture(Image1, std::move(*prepared));
        ADD_FAILURE() << "installed without a texture";
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find(TextureFileName), std::string::npos) << e.what();
    }
    // The area has the picture's size, 3 x 2 or six pixels, in plain white, so the install
    // replaces the old display even though it throws.
    EXPECT_EQ(Composed(Image1), Pixels(6, Rgb{255, 255, 255}));
    EXPECT_TRUE(Image1.Center());
}

// 32-bit rows laid out as in a BI_RGB file (B, G, R and the fourth byte as
// the picture's A), under a bit-field header that declares `masks`.
Bytes BitFieldBmp(const Rgba& picture, int header, std::uint32_t compression, std::array<std::uint32_t, 4> masks)
{
    BmpParts parts;
    parts.headerSize = header;
    parts.width = picture.width;
    parts.height = picture.height;
    parts.bitsPerPixel = 32;
    parts.compression = compression;
    parts.masks = masks;
    // A 40-byte header has no room for masks, so they follow it: three for compression 3 and four,
    // with alpha, for compression 6. The larger headers hold their masks inside and nothing
    // follows. Thus (40, 3) gives 3, (40, 6) gives 4, and (52, 3) and (124, 3) give 0.
    parts.masksAfterHeader = header != 40 ? 0 : compression == 6 ? 4 : 3;
    parts.pixels = PackRows(picture, 32, false);
    return BuildBmp(parts);
}

TEST_F(Compose, thirty_two_bit_bit_fields_are_blended_by_the_fourth_byte_only_where_it_is_alpha)
{
    // The order is red, green, blue, alpha. The three colour masks match the byte order B, G, R of
    // the packed rows, so the colours read the same as in a plain 32-bit file and the header alone
    // makes the difference.
    constexpr std::array<std::uint32_t, 4> Ordinary{0x00FF0000, 0x0000FF00, 0x000000FF, 0};
    constexpr std::array<std::uint32_t, 4> WithAlphaMask{0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    BmpOptions tenBits; // colour fields reaching into the fourth byte, no alpha mask
    tenBits.bitsPerPixel = 32;
    // The red field covers bits 20 to 29, six of which lie in the fourth byte. Reading that byte
    // as alpha would take part of the red value for opacity.
    tenBits.bitFields = std::array<std::uint32_t, 4>{0x3FF00000, 0x000FFC00, 0x000003FF, 0};
    // Half alpha makes a wrong blend visible. If the byte were used, (1, 2, 3) over T00 would
    // become (1, 1, 2) + (5, 10, 15) = (6, 11, 17), whereas the cases with this picture expect it
    // copied unchanged.
    const Rgba keyHalf = Picture(3, 2, WithAlpha(KeyPicture, 128)); // every fourth byte 0x80
    const Rgba soft = Picture(3, 2, SoftPicture);
    // The table stores pointers from c_str(), so this string must outlive it and stay unmodified.
    const std::string keyed = "32-bit bitmap: colour key (255, 0, 255)";
    struct Case {
        const char* name;
        Bytes file;
        const char* drawn;  // key off
        Pixels expected;    // key off
        const char* keyOn;  // what the display says with the key on
        Pixels keyedPixels; // key on
    };
    // What counts is whether the header has an alpha mask at all. With none, as with 40 or 52
    // bytes and compression 3, the fourth byte is taken as alpha unless it is 0 throughout. With a
    // mask present its value decides, and 0 means no alpha even where the bytes are 0x80. Bitmaps
    // that end up without alpha obey the key; the blended ones look the same with the key on and
    // off.
    const Case cases[] = {
        {"40-byte header, no alpha mask: the fourth byte is alpha", BitFieldBmp(soft, 40, 3, Ordinary),
         "32-bit bitmap: alpha channel", SoftComposed, "32-bit bitmap: alpha channel", SoftComposed},
        {"52-byte header, no alpha mask: the fourth byte is alpha", BitFieldBmp(soft, 52, 3, Ordinary),
         "32-bit bitmap: alpha channel", SoftComposed, "32-bit bitmap: alpha channel", SoftComposed},
        {"40-byte header, no alpha mask, the fourth byte 0 throughout", BitFieldBmp(Picture(3, 2, KeyPicture), 40, 3, Ordinary),
         "32-bit bitmap: opaque (the fourth byte is 0 throughout)", KeyPictureOpaque, keyed.c_str(), KeyPictureKeyed},
        {"V5 header with an alpha mask", BitFieldBmp(soft, 124, 3, WithAlphaMask), "32-bit bitmap: alpha channel",
         SoftComposed, "32-bit bitmap: alpha channel", SoftComposed},
        {"BI_ALPHABITFIELDS with an alpha mask", BitFieldBmp(soft, 40, 6, WithAlphaMask),
         "32-bit bitmap: alpha channel", SoftComposed, "32-bit bitmap: alpha channel", SoftComposed},
        {"V5 header whose alpha mask is 0: no alpha, whatever the fourth byte", BitFieldBmp(keyHalf, 124, 3, Ordinary),
         "32-bit bitmap: opaque", KeyPictureOpaque, keyed.c_str(), KeyPictureKeyed},
        {"BI_ALPHABITFIELDS whose alpha mask is 0: no alpha", BitFieldBmp(keyHalf, 40, 6, Ordinary),
         "32-bit bitmap: opaque", KeyPictureOpaque, keyed.c_str(), KeyPictureKeyed},
        {"colour masks in the fourth byte: no alpha", EncodeBmp(Picture(3, 2, KeyPicture), tenBits),
         "32-bit bitmap: opaque", KeyPictureOpaque, keyed.c_str(), KeyPictureKeyed},
    };
    for (const Case& c : cases) {
        dir.Write("p.bmp", c.file);
        // The same file is shown with both settings, and the trace names the setting because the
        // case name alone would not tell which one failed.
        for (const bool key : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (key ? ", key on" : ", key off"));
            const std::optional<ShownPicture> shown =
                ShowPicture(Image1, DisplayRequestFor(dir.Path() + "p.bmp", key, dir.Path() + TextureFileName));
            ASSERT_TRUE(shown);
            EXPECT_EQ(shown->transparency, key ? c.keyOn : c.drawn);
            EXPECT_EQ(Composed(Image1), key ? c.keyedPixels : c.expected);
        }
    }
}

TEST_F(Compose, other_extensions_do_nothing_at_all)
{
    // The content is a valid bitmap under all the names, so a refusal can come from the name
    // alone.
    const Bytes bitmap = Bmp(Picture(3, 2, KeyPicture), 24);
    dir.Write("p.bmp", bitmap);
    for (const char* name : {"p.jpg", "p", "p.bmp ", "p.bmp.txt"}) {
        dir.Write(name, bitmap);
        ShowPicture(Image1, DisplayRequestFor(dir.Path() + name, false, dir.Path() + TextureFileName));
        // Nothing has been shown in this test so far, so a bitmap here would come from one of
        // these names. The list includes a name without an extension, one with a trailing space
        // and one whose last extension is not .bmp.
        EXPECT_FALSE(Image1.Picture().HasBitmap()) << name;
    }
    Show("p.bmp");
    // The key is on in this call and was off in the one before. Had the file been displayed, the
    // magenta pixels would have become texture, so the opaque result proves that the area was left
    // alone.
    ShowPicture(Image1, DisplayRequestFor(dir.Path() + "p.jpg", true, dir.Path() + TextureFileName));
    EXPECT_EQ(Composed(Image1), KeyPictureOpaque); // the shown picture stays
}

// ---- failures ----

TEST_F(Compose, unreadable_picture_is_reported_and_the_previous_picture_stays)
{
    dir.Write("good.bmp", Bmp(Picture(3, 2, KeyPicture), 24));
    Show("good.bmp");
    // Uses the first four entries of SoftPicture for a 2 x 2 picture.
    const Bytes png = Png(Picture(2, 2, SoftPicture), PngOptions::RgbAlpha);
    // Sound PNG data under a .bmp name must fail, since the extension and not the content picks
    // the reader.
    dir.Write("png-named.bmp", png);
    // The PNG signature and header chunk take 8 + 25 = 33 bytes, so a cut at 40 leaves them whole
    // and breaks off inside the start of the next chunk.
    dir.Write("truncated.png", Bytes(png.begin(), png.begin() + 40));
    dir.Write("garbage.gif", std::string("GIF89a\x01"));
    // The length has to be given because the literal begins with a zero byte; without it the
    // string would be empty.
    dir.Write("garbage.ico", std::string("\0\0\1\0\1\0", 6));
    // A folder with a picture's extension: the name exists but cannot be read as a file, unlike
    // missing.bmp, which does not exist.
    dir.MakeFolder("folder.png");
    for (const char* name : {"png-named.bmp", "truncated.png", "garbage.gif", "garbage.ico", "missing.bmp", "folder.png"}) {
        try {
            Show(name);
            ADD_FAILURE() << name << " was shown";
        } catch (const Exception& e) {
            EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
        }
        // Checked after each name, so a failed read that cleared or whitened the area is pinned to
        // the file that caused it.
        EXPECT_EQ(Composed(Image1), KeyPictureOpaque) << name;
    }
}

// Unlike an unreadable picture, a missing texture does change the area: the picture has been read,
// so its size is known and a white bitmap of that size is shown before the exception arrives.
TEST_F(Compose, missing_texture_leaves_a_white_bitmap_and_the_next_display_tries_again)
{
    const std::string texture = dir.Path() + TextureFileName;
    std::remove(texture.c_str());
    dir.Write("p.bmp", Bmp(Picture(3, 2, KeyPicture), 24));
    try {
        Show("p.bmp");
        ADD_FAILURE() << "shown without a texture";
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find(TextureFileName), std::string::npos) << e.what();
    }
    EXPECT_EQ(Composed(Image1), Pixels(6, Rgb{255, 255, 255}));

    dir.Write(TextureFileName, Texture());
    // The texture is back and the same area is used again. A failure remembered from the first
    // attempt would make this call throw.
    Show("p.bmp");
    EXPECT_EQ(Composed(Image1), KeyPictureOpaque);
}

// With both files unusable, the one named in the message shows which was read first. It also
// settles the outcome for the area: no white bitmap appears, because the picture fails before its
// size matters.
TEST_F(Compose, the_picture_is_read_before_the_texture)
{
    std::remove((dir.Path() + TextureFileName).c_str());
    dir.Write("bad.bmp", std::string("not a bitmap"));
    try {
        Show("bad.bmp");
        ADD_FAILURE() << "shown";
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find("bad.bmp"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(Image1.Picture().HasBitmap());
}

// ---- the backdrop ----

namespace {
// A picture of width x height whose every pixel is fully transparent: the
// display shows the texture alone.
Bytes Clear(int width, int height)
{
    // The hidden colour (1, 2, 3) does not occur in the texture, so it would stand out if alpha
    // were ignored.
    return Png(MakeRgba(width, height, [](int, int) { return Px{1, 2, 3, 0}; }), PngOptions::RgbAlpha);
}
} // namespace

TEST_F(Compose, backdrop_tiles_the_texture_from_the_top_left_corner)
{
    const std::vector<Rgb> texture = {T00, T10, T20, T01, T11, T21};
    // Smaller than the texture, equal to it, larger with cut copies at the
    // right and bottom.
    for (const auto& [w, h] : {std::pair{2, 1}, {3, 2}, {7, 5}}) {
        Pixels expected;
        // Works out the tiling independently of the display: column x % 3 and row y % 2 of the
        // texture. In the 7 x 5 picture, (5, 3) is entry 1 * 3 + 2, T21, and the last pixel (6, 4)
        // is entry 0, T00, the start of a copy cut at both edges.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                expected.push_back(texture[std::size_t((y % 2) * 3 + x % 3)]);
        EXPECT_EQ(Show("clear.png", Clear(w, h), false), expected) << w << " x " << h;
        EXPECT_EQ(Image1.Picture().Width(), w);
        EXPECT_EQ(Image1.Picture().Height(), h);
        EXPECT_TRUE(Image1.Center());
    }
}

TEST_F(Compose, backdrop_can_take_its_texture_from_another_file)
{
    // The default texture is still present in dir, so its colours in the result would show that
    // the requested path was not used.
    TempDir other;
    constexpr Rgb U{7, 7, 7}, V{8, 9, 10};
    other.Write("tile.bmp", EncodeBmp(Picture(2, 1, {{7, 7, 7, 0}, {8, 9, 10, 0}})));
    dir.Write("clear.png", Clear(7, 5));
    ShowPicture(Image1, DisplayRequestFor(dir.Path() + "clear.png", false, other.Path() + "tile.bmp"));
    // The tile is 2 x 1, so the seven columns alternate and end in the middle of a copy. With a
    // height of 1 the five rows are identical.
    Pixels row = {U, V, U, V, U, V, U}, expected;
    for (int y = 0; y < 5; ++y)
        expected.insert(expected.end(), row.begin(), row.end());
    EXPECT_EQ(Composed(Image1), expected);

    dir.Write("p.bmp", Bmp(Picture(3, 2, KeyPicture), 24));
    ShowPicture(Image1, DisplayRequestFor(dir.Path() + "p.bmp", true, other.Path() + "tile.bmp"));
    // The keyed pixels take the tile's colour for their own column: (1, 0) is column 1 and gives
    // V, (0, 1) is column 0 and gives U. The key thus works with a texture smaller than the
    // picture.
    EXPECT_EQ(Composed(Image1), (Pixels{{1, 2, 3}, V, {255, 1, 255}, U, {254, 0, 255}, {255, 0, 254}}));
}
