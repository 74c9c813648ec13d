// The bitmap model: pixel loops, bitmaps, canvas filling and drawing, the
// picture holder and the centring rule. Every bitmap here is built in memory.

#include "Exceptions.h"
#include "Graphics.h"
#include "PixelOps.h"
#include "Pixels.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using Pixel = std::array<std::uint8_t, 4>; // B, G, R, A as stored

// A bitmap of the given format whose pixels are `pixels`, rows top first.
void Fill(TBitmap& bitmap, int width, int height, const std::vector<Pixel>& pixels,
          TPixelFormat format = pf32bit)
{
    bitmap.Reset(width, height, format);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c)
                bitmap.ScanLine(y)[x * 4 + c] = pixels[std::size_t(y * width + x)][std::size_t(c)];
}

// A 3 x 2 pattern whose six pixels all differ.
void MakePattern(TBitmap& pattern)
{
    Fill(pattern, 3, 2,
         {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}, {11, 12, 13, 0}, {14, 15, 16, 0}, {17, 18, 19, 0}});
}

} // namespace

// ---- pixel loops ----

TEST(PixelOps, div255_rounds_to_nearest_over_its_whole_range)
{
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
        Pixel p = c.in;
        PremultiplyRow(p.data(), 1);
        EXPECT_EQ(p, c.out) << int(c.in[0]) << "," << int(c.in[3]);
    }
}

TEST(PixelOps, blend_is_premultiplied_source_over_on_all_four_bytes)
{
    struct Case {
        Pixel src, dst, out;
    };
    const Case cases[] = {
        {{0, 0, 0, 0}, {10, 20, 30, 40}, {10, 20, 30, 40}},          // transparent: destination kept
        {{9, 8, 7, 255}, {10, 20, 30, 40}, {9, 8, 7, 255}},          // opaque: source
        {{100, 50, 0, 128}, {10, 200, 255, 0}, {105, 150, 127, 128}}, // s + d*127/255
        {{1, 1, 1, 1}, {130, 140, 150, 255}, {130, 140, 150, 255}},   // 1 + 129.49, 1 + 139.45, 1 + 149.41
        {{255, 255, 255, 64}, {255, 255, 255, 255}, {255, 255, 255, 255}}, // saturates, never wraps
    };
    for (const Case& c : cases) {
        Pixel d = c.dst;
        BlendRow(d.data(), c.src.data(), 1);
        EXPECT_EQ(d, c.out) << "alpha " << int(c.src[3]);
    }
}

TEST(PixelOps, keyed_copy_leaves_out_exactly_the_key_colour)
{
    // Key R=255 G=0 B=255 (magenta); the fourth byte plays no part.
    const TColor key = RGB(255, 0, 255);
    const std::vector<Pixel> src = {
        {255, 0, 255, 0}, {255, 0, 255, 77}, {254, 0, 255, 0}, {255, 1, 255, 0}, {255, 0, 254, 0},
    };
    std::vector<Pixel> dst(src.size(), Pixel{9, 9, 9, 9});
    KeyedCopyRow(dst[0].data(), src[0].data(), src.size(), key);
    const std::vector<Pixel> expected = {
        {9, 9, 9, 9}, {9, 9, 9, 9}, {254, 0, 255, 0}, {255, 1, 255, 0}, {255, 0, 254, 0},
    };
    EXPECT_EQ(dst, expected);
}

TEST(PixelOps, count_zero_alpha_reads_only_the_fourth_byte)
{
    const std::vector<Pixel> row = {{0, 0, 0, 0}, {255, 255, 255, 0}, {0, 0, 0, 1}, {0, 0, 0, 255}, {9, 0, 0, 0}};
    EXPECT_EQ(CountZeroAlpha(row[0].data(), row.size()), 3u);
    EXPECT_EQ(CountZeroAlpha(row[0].data(), 0), 0u);
}

// ---- TBitmap ----

TEST(Bitmap, set_size_gives_a_white_32_bit_bitmap)
{
    TBitmap b;
    Fill(b, 1, 1, {{1, 2, 3, 4}}, pf8bit);
    b.SetAlphaFormat(afDefined);
    b.SetSize(3, 2);
    EXPECT_EQ(b.Width(), 3);
    EXPECT_EQ(b.Height(), 2);
    EXPECT_EQ(b.PixelFormat(), pf32bit);
    EXPECT_EQ(b.AlphaFormat(), afIgnored);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(b.Canvas().Pixels(x, y), clWhite);
}

TEST(Bitmap, a_new_bitmap_is_white_whatever_first_touches_it)
{
    // SetSize leaves its white to be written on first use; every way of
    // using the pixels must see white where nothing else was written.
    const Pixel W{255, 255, 255, 255}, K{0, 0, 0, 0};
    struct Case {
        const char* name;
        std::function<void(TBitmap& fresh, TBitmap& other)> act;
        bool readOther; // read back `other` instead of `fresh`
        std::vector<Pixel> expected;
    };
    const auto blackBrush = [](TCanvas& c) { c.Brush().SetColor(clBlack); };
    const Case cases[] = {
        {"untouched", [](TBitmap&, TBitmap&) {}, false, {W, W, W, W, W, W}},
        {"filled in part", [&](TBitmap& f, TBitmap&) { blackBrush(f.Canvas()); f.Canvas().FillRect({0, 0, 1, 1}); },
         false, {K, W, W, W, W, W}},
        {"filled beyond its edges",
         [&](TBitmap& f, TBitmap&) { blackBrush(f.Canvas()); f.Canvas().FillRect({-5, -5, 10, 10}); }, false,
         {K, K, K, K, K, K}},
        {"filled with a clear brush",
         [](TBitmap& f, TBitmap&) { f.Canvas().Brush().SetStyle(bsClear); f.Canvas().FillRect(f.Canvas().ClipRect()); },
         false, {W, W, W, W, W, W}},
        {"one pixel set", [](TBitmap& f, TBitmap&) { f.Canvas().SetPixels(2, 1, clBlack); }, false,
         {W, W, W, W, W, {0, 0, 0, 255}}},
        {"alpha defined", [](TBitmap& f, TBitmap&) { f.SetAlphaFormat(afDefined); }, false, {W, W, W, W, W, W}},
        {"resized to nothing and back", [](TBitmap& f, TBitmap&) { f.SetSize(0, 0); f.SetSize(3, 2); }, false,
         {W, W, W, W, W, W}},
        {"copied", [](TBitmap& f, TBitmap& o) { o.Assign(f); }, true, {W, W, W, W, W, W}},
        {"drawn onto black", [](TBitmap& f, TBitmap& o) { o.Canvas().Draw(0, 0, f); }, true, {W, W, W, W, W, W}},
        {"used as a pattern",
         [](TBitmap& f, TBitmap& o) {
             o.Canvas().Brush().SetBitmap(&f);
             o.Canvas().FillRect(o.Canvas().ClipRect());
         },
         true, {W, W, W, W, W, W}},
        {"drawn on", [](TBitmap& f, TBitmap& o) { o.SetSize(1, 1); o.Canvas().SetPixels(0, 0, clBlack); f.Canvas().Draw(1, 0, o); },
         false, {W, {0, 0, 0, 255}, W, W, W, W}},
    };
    for (const Case& c : cases) {
        TBitmap fresh;
        fresh.SetSize(3, 2);
        TBitmap other;
        Fill(other, 3, 2, std::vector<Pixel>(6, K));
        c.act(fresh, other);
        const TBitmap& read = c.readOther ? other : fresh;
        EXPECT_EQ(PixelsOf(read, AsBgra), c.expected) << c.name;
    }
}

TEST(Bitmap, defining_alpha_premultiplies_once_and_only_32_bit_bitmaps)
{
    TBitmap b;
    Fill(b, 2, 1, {{200, 100, 50, 128}, {255, 255, 255, 0}});
    b.SetAlphaFormat(afDefined);
    EXPECT_EQ(PixelsOf(b, AsBgra), (std::vector<Pixel>{{100, 50, 25, 128}, {0, 0, 0, 0}}));
    b.SetAlphaFormat(afDefined); // already defined: not again
    EXPECT_EQ(PixelAt(b, 0, 0, AsBgra), (Pixel{100, 50, 25, 128}));
    b.SetAlphaFormat(afIgnored); // back: the bytes stay
    EXPECT_EQ(PixelAt(b, 0, 0, AsBgra), (Pixel{100, 50, 25, 128}));

    TBitmap palette;
    Fill(palette, 1, 1, {{200, 100, 50, 128}}, pf8bit);
    palette.SetAlphaFormat(afDefined);
    EXPECT_EQ(PixelAt(palette, 0, 0, AsBgra), (Pixel{200, 100, 50, 128}));
}

TEST(Bitmap, scan_line_outside_the_bitmap_throws)
{
    TBitmap b;
    b.SetSize(2, 2);
    EXPECT_NO_THROW(b.ScanLine(1));
    EXPECT_THROW(b.ScanLine(2), Exception);
    EXPECT_THROW(b.ScanLine(-1), Exception);
}

TEST(Bitmap, pixels_read_the_stored_bytes_as_bbggrr_and_answer_invalid_outside)
{
    TBitmap b;
    Fill(b, 2, 1, {{0x30, 0x20, 0x10, 0x99}, {0, 0, 0, 0}});
    EXPECT_EQ(b.Canvas().Pixels(0, 0), RGB(0x10, 0x20, 0x30));
    EXPECT_EQ(b.Canvas().Pixels(0, 0), TColor(0x302010));
    for (const auto& [x, y] : {std::pair{-1, 0}, {2, 0}, {0, -1}, {0, 1}})
        EXPECT_EQ(b.Canvas().Pixels(x, y), clInvalid) << x << "," << y;

    b.Canvas().SetPixels(1, 0, RGB(1, 2, 3));
    b.Canvas().SetPixels(5, 5, RGB(1, 2, 3)); // outside: ignored
    EXPECT_EQ(PixelAt(b, 1, 0, AsBgra), (Pixel{3, 2, 1, 0}));
}

TEST(Bitmap, assign_copies_pixels_and_settings_deeply)
{
    TBitmap source;
    Fill(source, 2, 1, {{1, 2, 3, 4}, {5, 6, 7, 8}}, pf24bit);
    source.SetTransparent(true);
    source.SetTransparentColor(RGB(3, 2, 1));
    TBitmap copy;
    copy.Assign(source);
    source.ScanLine(0)[0] = 99;
    EXPECT_EQ(PixelsOf(copy, AsBgra), (std::vector<Pixel>{{1, 2, 3, 4}, {5, 6, 7, 8}}));
    EXPECT_EQ(copy.PixelFormat(), pf24bit);
    EXPECT_TRUE(copy.Transparent());
    EXPECT_EQ(copy.TransparentColor(), RGB(3, 2, 1));
}

// ---- TCanvas: filling ----

TEST(Canvas, pattern_brush_tiles_from_the_bitmaps_own_top_left_corner)
{
    TBitmap pattern;
    MakePattern(pattern);
    // Smaller than the pattern, equal to it, larger with cut copies at the
    // right and bottom.
    for (const auto& [w, h] : {std::pair{2, 1}, {3, 2}, {7, 5}}) {
        TBitmap target;
        target.SetSize(w, h);
        target.Canvas().Brush().SetBitmap(&pattern);
        target.Canvas().FillRect(target.Canvas().ClipRect());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(PixelAt(target, x, y, AsBgra), PixelAt(pattern, x % 3, y % 2, AsBgra))
                    << w << "x" << h << " at " << x << "," << y;
    }
}

TEST(Canvas, pattern_in_a_part_of_the_bitmap_keeps_the_bitmaps_origin)
{
    TBitmap pattern;
    MakePattern(pattern);
    TBitmap target;
    target.SetSize(5, 3);
    target.Canvas().Brush().SetBitmap(&pattern);
    target.Canvas().FillRect(TRect{1, 1, 9, 9}); // runs past the right and bottom
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            const Pixel expected =
                (x >= 1 && y >= 1) ? PixelAt(pattern, x % 3, y % 2, AsBgra) : Pixel{255, 255, 255, 255};
            EXPECT_EQ(PixelAt(target, x, y, AsBgra), expected) << x << "," << y;
        }
}

TEST(Canvas, brush_keeps_its_own_copy_of_the_pattern)
{
    TBitmap target;
    target.SetSize(4, 2);
    {
        TBitmap pattern;
        MakePattern(pattern);
        target.Canvas().Brush().SetBitmap(&pattern);
    } // released before the fill
    target.Canvas().FillRect(target.Canvas().ClipRect());
    EXPECT_EQ(PixelAt(target, 3, 1, AsBgra), (Pixel{11, 12, 13, 0}));
}

TEST(Canvas, solid_and_clear_brushes)
{
    TBitmap target;
    target.SetSize(3, 1);
    target.Canvas().Brush().SetColor(RGB(10, 20, 30));
    target.Canvas().FillRect(TRect{-5, -5, 2, 1});
    EXPECT_EQ(target.Canvas().Pixels(0, 0), RGB(10, 20, 30));
    EXPECT_EQ(target.Canvas().Pixels(1, 0), RGB(10, 20, 30));
    EXPECT_EQ(target.Canvas().Pixels(2, 0), clWhite);

    target.Canvas().Brush().SetStyle(bsClear);
    target.Canvas().Brush().SetColor(clBlack);
    target.Canvas().FillRect(target.Canvas().ClipRect());
    EXPECT_EQ(target.Canvas().Pixels(2, 0), clWhite);
}

// ---- TCanvas: drawing a bitmap ----

namespace {

// Draws `source` at (x, y) on a 3 x 2 target of distinct known pixels.
std::vector<Pixel> DrawOnto(const TBitmap& source, int x, int y)
{
    TBitmap target;
    Fill(target, 3, 2,
         {{10, 20, 30, 40}, {50, 60, 70, 80}, {90, 100, 110, 120},
          {130, 140, 150, 160}, {170, 180, 190, 200}, {210, 220, 230, 240}});
    target.Canvas().Draw(x, y, source);
    return PixelsOf(target, AsBgra);
}

} // namespace

TEST(Canvas, draw_copies_opaque_at_its_place_clipped_to_the_target)
{
    TBitmap source;
    Fill(source, 2, 2, {{1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}, {4, 4, 4, 4}});
    struct Case {
        const char* name;
        int x, y;
        std::vector<Pixel> expected;
    };
    const Pixel a{10, 20, 30, 40}, b{50, 60, 70, 80}, c{90, 100, 110, 120};
    const Pixel d{130, 140, 150, 160}, e{170, 180, 190, 200}, f{210, 220, 230, 240};
    const Pixel p1{1, 1, 1, 1}, p2{2, 2, 2, 2}, p3{3, 3, 3, 3}, p4{4, 4, 4, 4};
    const Case cases[] = {
        {"at origin", 0, 0, {p1, p2, c, p3, p4, f}},
        {"right part cut", 2, 0, {a, b, p1, d, e, p3}},
        {"left and top cut", -1, -1, {p4, b, c, d, e, f}},
        {"bottom cut", 1, 1, {a, b, c, d, p1, p2}},
        {"wholly outside", 3, 0, {a, b, c, d, e, f}},
        {"wholly above", 0, -2, {a, b, c, d, e, f}},
    };
    for (const Case& k : cases)
        EXPECT_EQ(DrawOnto(source, k.x, k.y), k.expected) << k.name;
}

TEST(Canvas, draw_blends_a_defined_alpha_bitmap_and_ignores_its_key)
{
    TBitmap source;
    Fill(source, 2, 1, {{0, 0, 0, 0}, {200, 100, 0, 128}});
    source.SetAlphaFormat(afDefined); // second pixel becomes 100, 50, 0, 128
    source.SetTransparent(true);
    source.SetTransparentColor(RGB(0, 50, 100));
    // 100 + 50*127/255 = 124.9, 50 + 60*127/255 = 79.9, 0 + 70*127/255 = 34.9, 128 + 80*127/255 = 167.8
    const std::vector<Pixel> expected = {{10, 20, 30, 40}, {125, 80, 35, 168}, {90, 100, 110, 120},
                                         {130, 140, 150, 160}, {170, 180, 190, 200}, {210, 220, 230, 240}};
    EXPECT_EQ(DrawOnto(source, 0, 0), expected);
}

TEST(Canvas, draw_with_a_key_leaves_out_that_colour_only)
{
    TBitmap source;
    Fill(source, 3, 1, {{5, 6, 7, 0}, {5, 6, 8, 0}, {5, 6, 7, 9}}, pf24bit);
    source.SetTransparent(true);
    source.SetTransparentColor(RGB(7, 6, 5));
    const std::vector<Pixel> expected = {{10, 20, 30, 40}, {5, 6, 8, 0}, {90, 100, 110, 120},
                                         {130, 140, 150, 160}, {170, 180, 190, 200}, {210, 220, 230, 240}};
    EXPECT_EQ(DrawOnto(source, 0, 0), expected);

    source.SetTransparent(false); // the key colour is drawn again
    EXPECT_EQ(DrawOnto(source, 0, 0)[0], (Pixel{5, 6, 7, 0}));
}

TEST(Canvas, changes_reach_the_picture_area)
{
    struct CountingArea : TPictureArea {
        int changes = 0;
        void PictureChanged() override { ++changes; }
    } area;
    area.Picture().Bitmap().SetSize(2, 2);
    int before = area.changes;
    area.Canvas().SetPixels(0, 0, clBlack);
    EXPECT_GT(area.changes, before);
    before = area.changes;
    area.Canvas().FillRect(area.Canvas().ClipRect());
    EXPECT_GT(area.changes, before);
    before = area.changes;
    area.Picture().Assign(nullptr);
    EXPECT_GT(area.changes, before);
    EXPECT_FALSE(area.Picture().HasBitmap());
    EXPECT_EQ(area.Picture().Width(), 0);
}

TEST(Canvas, locks_nest_and_never_go_below_zero)
{
    TBitmap b;
    b.Canvas().Lock();
    b.Canvas().Lock();
    b.Canvas().Unlock();
    EXPECT_EQ(b.Canvas().LockCount(), 1);
    b.Canvas().Unlock();
    b.Canvas().Unlock();
    EXPECT_EQ(b.Canvas().LockCount(), 0);
}

// ---- centring ----

TEST(Centring, origin_is_half_the_difference_rounded_toward_zero)
{
    struct Case {
        int area, picture, origin;
    };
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
