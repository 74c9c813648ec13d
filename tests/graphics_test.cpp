// The bitmap model: pixel loops, bitmaps, the picture holder and the
// centring rule. Every bitmap here is built in memory.

#include "Exceptions.h"
#include "Graphics.h"
#include "PixelOps.h"
#include "Pixels.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using Pixel = std::array<std::uint8_t, 4>; // B, G, R, A as stored

// A bitmap of the given format whose pixels are `pixels`, rows top first.
void Fill(TBitmap& bitmap, int width, int height, const std::vector<Pixel>& pixels,
          TPixelFormat format = pf32bit)
{
    // Reset must come first, since it sets the size that the ScanLine writes below rely on. The
    // loops store four bytes a pixel whatever the format, so tests can also check the fourth byte
    // of a pf24bit bitmap. `pixels` needs at least width * height entries; nothing here checks
    // that.
    bitmap.Reset(width, height, format);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c)
                bitmap.ScanLine(y)[x * 4 + c] = pixels[std::size_t(y * width + x)][std::size_t(c)];
}

} // namespace

// ---- pixel loops ----

TEST(PixelOps, div255_rounds_to_nearest_over_its_whole_range)
{
    // 255 * 255 = 65025 is the largest product of two bytes. No x lands exactly halfway between
    // two results, because 255 is odd, so lround's rule for ties never matters. ASSERT stops at
    // the first mismatch instead of reporting thousands.
    for (std::uint32_t x = 0; x <= 255 * 255; ++x)
        ASSERT_EQ(Div255(x), std::uint32_t(std::lround(x / 255.0))) << x;
}

TEST(PixelOps, premultiply_scales_colour_by_alpha_and_keeps_alpha)
{
    struct Case {
        Pixel in, out;
    };
    const Case cases[] = {
        {{200, 100, 50, 0}, {0, 0, 0, 0}},          // invisible: colour gone
        {{200, 100, 50, 255}, {200, 100, 50, 255}}, // opaque: unchanged
        {{255, 1, 2, 128}, {128, 1, 1, 128}},       // 255*128/255, 0.50 -> 1, 1.004 -> 1
        {{255, 255, 255, 1}, {1, 1, 1, 1}},
        {{10, 20, 30, 64}, {3, 5, 8, 64}},          // 2.51, 5.02, 7.53
    };
    for (const Case& c : cases) {
        // PremultiplyRow works in place, so it gets a copy and the case keeps its input for the
        // failure message.
        Pixel p = c.in;
        PremultiplyRow(p.data(), 1);
        EXPECT_EQ(p, c.out) << int(c.in[0]) << "," << int(c.in[3]);
    }
}

TEST(PixelOps, blend_is_premultiplied_source_over_a_background_on_all_four_bytes)
{
    struct Case {
        Pixel src, dst, out;
    };
    // In the third case the background keeps 127/255 of itself: 100 + 10 * 127/255 = 104.98 gives
    // 105, and alpha is 128 + 0. In the last, colour 255 exceeds alpha 64, so 255 + 191 = 446 has
    // to clamp to 255, while alpha comes to exactly 64 + 191 = 255.
    const Case cases[] = {
        {{0, 0, 0, 0}, {10, 20, 30, 40}, {10, 20, 30, 40}},          // transparent: destination kept
        {{9, 8, 7, 255}, {10, 20, 30, 40}, {9, 8, 7, 255}},          // opaque: source
        {{100, 50, 0, 128}, {10, 200, 255, 0}, {105, 150, 127, 128}}, // s + d*127/255
        {{1, 1, 1, 1}, {130, 140, 150, 255}, {130, 140, 150, 255}},   // 1 + 129.49, 1 + 139.45, 1 + 149.41
        {{255, 255, 255, 64}, {255, 255, 255, 255}, {255, 255, 255, 255}}, // saturates, never wraps
    };
    for (const Case& c : cases) {
        Pixel d{};
        BlendRowOver(d.data(), c.src.data(), c.dst.data(), 1);
        EXPECT_EQ(d, c.out) << "alpha " << int(c.src[3]);
    }
}

// ---- TBitmap ----

TEST(Bitmap, set_size_gives_a_white_32_bit_bitmap)
{
    TBitmap b;
    // Starting from another size, format and colour proves that SetSize replaces all three.
    Fill(b, 1, 1, {{1, 2, 3, 4}}, pf8bit);
    b.SetSize(3, 2);
    EXPECT_EQ(b.Width(), 3);
    EXPECT_EQ(b.Height(), 2);
    EXPECT_EQ(b.PixelFormat(), pf32bit);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(b.Canvas().Pixels(x, y), clWhite);
}

TEST(Bitmap, scan_line_outside_the_bitmap_throws)
{
    TBitmap b;
    b.SetSize(2, 2);
    // With a height of 2, row 1 is the last valid one; 2 and -1 are the nearest rows outside.
    EXPECT_NO_THROW(b.ScanLine(1));
    EXPECT_THROW(b.ScanLine(2), Exception);
    EXPECT_THROW(b.ScanLine(-1), Exception);
}

TEST(Bitmap, pixels_read_the_stored_bytes_as_bbggrr_and_answer_invalid_outside)
{
    TBitmap b;
    // The fourth byte, 0x99, must not show up in the colour that is read back.
    Fill(b, 2, 1, {{0x30, 0x20, 0x10, 0x99}, {0, 0, 0, 0}});
    EXPECT_EQ(b.Canvas().Pixels(0, 0), RGB(0x10, 0x20, 0x30));
    // The plain number pins the byte order without relying on RGB: blue is highest, red lowest.
    EXPECT_EQ(b.Canvas().Pixels(0, 0), TColor(0x302010));
    // One step past each of the four edges.
    for (const auto& [x, y] : {std::pair{-1, 0}, {2, 0}, {0, -1}, {0, 1}})
        EXPECT_EQ(b.Canvas().Pixels(x, y), clInvalid) << x << "," << y;
}

TEST(Bitmap, assign_copies_pixels_and_format_deeply)
{
    TBitmap source;
    Fill(source, 2, 1, {{1, 2, 3, 4}, {5, 6, 7, 8}}, pf24bit);
    TBitmap copy;
    copy.Assign(source);
    // Changing the source after the copy would show up as 99 in the copy if the two shared their
    // pixels.
    source.ScanLine(0)[0] = 99;
    EXPECT_EQ(PixelsOf(copy, AsBgra), (std::vector<Pixel>{{1, 2, 3, 4}, {5, 6, 7, 8}}));
    EXPECT_EQ(copy.PixelFormat(), pf24bit);
}

// ---- TPicture ----

TEST(Picture, changes_reach_the_picture_area)
{
    struct CountingArea : TPictureArea {
        int changes = 0;
        void PictureChanged() override { ++changes; }
    } area;
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetSize(2, 2);
    area.Picture().Assign(std::move(bitmap));
    // Assigning a bitmap must notify exactly once; the later checks only ask for at least one more
    // notification.
    EXPECT_EQ(area.changes, 1);
    EXPECT_EQ(area.Picture().Width(), 2);
    int before = area.changes;
    area.SetCenter(true);
    EXPECT_GT(area.changes, before);
    before = area.changes;
    // Assigning null empties the holder, which then reports a width of 0.
    area.Picture().Assign(nullptr);
    EXPECT_GT(area.changes, before);
    EXPECT_FALSE(area.Picture().HasBitmap());
    EXPECT_EQ(area.Picture().Width(), 0);
}

// ---- centring ----

TEST(Centring, origin_is_half_the_difference_rounded_toward_zero)
{
    struct Case {
        int area, picture, origin;
    };
    // The odd excess tells truncation from flooring: (5 - 10) / 2 is -2, where a right shift would
    // typically give -3.
    const Case cases[] = {
        {10, 4, 3},   // even margin: 3 each side
        {10, 5, 2},   // odd margin of 5: 2 before, 3 after
        {10, 10, 0},
        {4, 10, -3},  // even excess: 3 cut each side
        {5, 10, -2},  // odd excess of 5: 2 cut before, 3 after
        {1, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CenteredOrigin(c.area, c.picture), c.origin) << c.area << " / " << c.picture;
    }
}
