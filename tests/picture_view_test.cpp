// The picture area's view without a window: where the picture stands under
// a pan, a zoom and fitting, which of its pixels a point shows, and the
// loops that draw a visible part magnified or shrunk.

#include "Exceptions.h"
#include "PictureView.h"
#include "PixelBuffer.h"
#include "ScaleOps.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace {

PictureView ViewOf(int areaWidth, int areaHeight, int pictureWidth, int pictureHeight)
{
    PictureView view;
    view.SetAreaSize(areaWidth, areaHeight);
    view.SetPictureSize(pictureWidth, pictureHeight);
    return view;
}

TRect Rect(int left, int top, int width, int height)
{
    return {left, top, left + width, top + height};
}

// A picture whose pixels are `pixels` (0x00RRGGBB, rows top first), each
// with a fourth byte that is not 0xFF, as a composed bitmap's is not.
PixelBuffer Picture(int width, int height, const std::vector<std::uint32_t>& pixels)
{
    PixelBuffer buffer(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint32_t px = pixels[std::size_t(y * width + x)] | 0x12000000u;
            std::memcpy(buffer.Row(y) + x * 4, &px, 4);
        }
    return buffer;
}

// The pixels drawn into a part `width` × `height`, as 0xAARRGGBB.
std::vector<std::uint32_t> Drawn(const std::vector<std::uint8_t>& out, int width, int height)
{
    std::vector<std::uint32_t> pixels(std::size_t(width) * std::size_t(height));
    std::memcpy(pixels.data(), out.data(), pixels.size() * 4);
    return pixels;
}

} // namespace

// ---- where the picture stands ----

TEST(PictureView, a_pan_moves_a_larger_picture_until_its_edge_meets_the_areas_own)
{
    // A 300 x 200 picture in a 100 x 50 area rests at (-100, -75).
    struct Case {
        const char* name;
        int pictureWidth, pictureHeight;
        int dx, dy;
        TRect shown;
        bool moved;
    };
    const Case cases[] = {
        {"within the bounds", 300, 200, 30, -20, Rect(-70, -95, 300, 200), true},
        {"clamped at the left edge", 300, 200, 500, 0, Rect(0, -75, 300, 200), true},
        {"clamped at the right edge", 300, 200, -500, 0, Rect(-200, -75, 300, 200), true},
        {"clamped at the top edge", 300, 200, 0, 500, Rect(-100, 0, 300, 200), true},
        {"clamped at the bottom edge", 300, 200, 0, -500, Rect(-100, -150, 300, 200), true},
        {"an odd excess: one pixel more room on one side", 101, 200, 5, 0, Rect(0, -75, 101, 200), false},
        {"an odd excess, the other way", 101, 200, -5, 0, Rect(-1, -75, 101, 200), true},
        {"the axis where it fits stays centred", 300, 20, 0, 30, Rect(-100, 15, 300, 20), false},
        {"a picture that fits does not move", 40, 20, 10, 10, Rect(30, 15, 40, 20), false},
    };
    for (const Case& c : cases) {
        PictureView view = ViewOf(100, 50, c.pictureWidth, c.pictureHeight);
        EXPECT_EQ(view.PanBy(c.dx, c.dy), c.moved) << c.name;
        EXPECT_EQ(view.Shown(), c.shown) << c.name;
        EXPECT_EQ(view.CanPan(), c.pictureWidth > 100 || c.pictureHeight > 50) << c.name;
    }

    // Pans add up, the clamp holds the sum, and a picture not centred rests
    // at the top-left corner and moves from there.
    PictureView view = ViewOf(100, 50, 300, 200);
    view.PanBy(80, 0);
    view.PanBy(80, 0);
    EXPECT_EQ(view.Shown().Left, 0);
    view.PanBy(-10, 0);
    EXPECT_EQ(view.Shown().Left, -10);
    view.SetCentred(false);
    EXPECT_EQ(view.Shown(), Rect(0, 0, 300, 200)); // the pan from the corner is clamped
    view.PanBy(-30, -40);
    EXPECT_EQ(view.Shown(), Rect(-30, -40, 300, 200));

    // A larger area keeps the pan within the new bounds; undone, the picture rests.
    view.SetCentred(true);
    view.PanBy(-1000, 0);
    view.SetAreaSize(250, 50);
    EXPECT_EQ(view.Shown().Left, 250 - 300);
    EXPECT_TRUE(view.ResetPan());
    EXPECT_EQ(view.Shown(), Rect(-25, -75, 300, 200));
}

TEST(PictureView, fitting_shrinks_a_picture_to_the_area_keeping_its_aspect_and_never_enlarges_it)
{
    struct Case {
        const char* name;
        int width, height;
        TRect shown;
        double scale;
    };
    // The picture area as the window lays it out: 404 x 256.
    const Case cases[] = {
        {"wide", 808, 128, Rect(0, 96, 404, 64), 0.5},
        {"tall", 100, 512, Rect(177, 0, 50, 256), 0.5},
        {"wider than high, limited by the height", 1000, 800, Rect(42, 0, 320, 256), 0.32},
        {"its height rounded", 1000, 3, Rect(0, 127, 404, 1), 0.404},
        {"a line stays one pixel high", 100000, 1, Rect(0, 127, 404, 1), 0.00404},
        {"small: unscaled and centred", 20, 10, Rect(192, 123, 20, 10), 1.0},
        {"the area's own size", 404, 256, Rect(0, 0, 404, 256), 1.0},
    };
    for (const Case& c : cases) {
        PictureView view = ViewOf(404, 256, c.width, c.height);
        EXPECT_TRUE(view.SetFitting(true)) << c.name;
        EXPECT_TRUE(view.Fitting()) << c.name;
        EXPECT_EQ(view.Shown(), c.shown) << c.name;
        EXPECT_DOUBLE_EQ(view.Scale(), c.scale) << c.name;
        EXPECT_FALSE(view.CanPan()) << c.name;
        EXPECT_FALSE(view.PanBy(10, 10)) << c.name;
    }
    // Fitting follows the area.
    PictureView view = ViewOf(404, 256, 808, 128);
    view.SetFitting(true);
    view.SetAreaSize(202, 256);
    EXPECT_EQ(view.Shown(), Rect(0, 112, 202, 32));
}

TEST(PictureView, the_zoom_steps_through_whole_magnifications_and_fitting_comes_back_to_the_one_before)
{
    PictureView view = ViewOf(404, 256, 3, 2);
    for (std::size_t i = 1; i < kZoomSteps.size(); ++i) {
        ASSERT_TRUE(view.ZoomBy(1)) << kZoomSteps[i];
        EXPECT_EQ(view.Zoom(), kZoomSteps[i]);
        const int k = kZoomSteps[i];
        // About the area's middle: still where the centring rule puts it.
        EXPECT_EQ(view.Shown(), Rect((404 - 3 * k) / 2, (256 - 2 * k) / 2, 3 * k, 2 * k)) << k;
    }
    EXPECT_FALSE(view.ZoomBy(1)); // nothing beyond 32
    EXPECT_TRUE(view.ZoomBy(-3));
    EXPECT_EQ(view.Zoom(), 12);

    // Fitting a small picture shows it unscaled; off, the zoom is back.
    EXPECT_TRUE(view.SetFitting(true));
    EXPECT_DOUBLE_EQ(view.Scale(), 1.0);
    EXPECT_EQ(view.Shown(), Rect(200, 127, 3, 2));
    EXPECT_FALSE(view.SetFitting(true));
    EXPECT_TRUE(view.SetFitting(false));
    EXPECT_EQ(view.Zoom(), 12);
    EXPECT_EQ(view.Shown().Width(), 36);

    // From fitting, the zoom goes on from the steps beyond the fitting ratio.
    EXPECT_TRUE(view.Reset());
    EXPECT_EQ(view.Shown(), Rect(200, 127, 3, 2));
    EXPECT_FALSE(view.Reset());
    EXPECT_FALSE(view.ZoomBy(-1)); // nothing below 1
    view.SetFitting(true);
    EXPECT_TRUE(view.ZoomBy(1));
    EXPECT_FALSE(view.Fitting());
    EXPECT_EQ(view.Zoom(), 2);

    PictureView big = ViewOf(404, 256, 808, 512);
    big.SetFitting(true);
    EXPECT_FALSE(big.ZoomBy(-1));
    EXPECT_TRUE(big.ZoomBy(1));
    EXPECT_EQ(big.Zoom(), 1);
    EXPECT_EQ(big.Shown(), Rect(-202, -128, 808, 512));
}

TEST(PictureView, a_zoom_about_a_point_keeps_the_pixel_there_in_place_as_far_as_the_clamp_allows)
{
    // A 100 x 100 picture filling a 100 x 100 area.
    PictureView view = ViewOf(100, 100, 100, 100);
    ASSERT_EQ(view.PixelAt({25, 70}), (TPoint{25, 70}));
    view.ZoomBy(1, 25.5, 70.5);
    EXPECT_EQ(view.Shown(), Rect(-25, -70, 200, 200));
    EXPECT_EQ(view.PixelAt({25, 70}), (TPoint{25, 70}));
    view.ZoomBy(2, 25.5, 70.5);
    EXPECT_EQ(view.Zoom(), 4);
    EXPECT_EQ(view.PixelAt({25, 70}), (TPoint{25, 70}));
    // Out again, the pan is clamped back to the area's edges.
    view.ZoomBy(-3, 90.5, 90.5);
    EXPECT_EQ(view.Zoom(), 1);
    EXPECT_EQ(view.Shown(), Rect(0, 0, 100, 100));

    // About the point of a picture moved by a pan, the pan grows with the zoom.
    PictureView moved = ViewOf(100, 100, 400, 400);
    moved.PanBy(30, -20);
    moved.ZoomBy(1, 50, 50);
    EXPECT_EQ(moved.Shown(), Rect(-350 + 60, -350 - 40, 800, 800));
}

TEST(PictureView, a_point_shows_the_pixel_under_it_and_none_outside_the_picture)
{
    struct Case {
        const char* name;
        int zoom;      // 0: fitting
        TPoint point;  // in the 100 x 60 area
        std::optional<TPoint> pixel;
    };
    // A 40 x 20 picture: unscaled at (30, 20); at 2x at (10, 10); fitted
    // (shown 100 x 50 at (0, 5)) only when it is larger: 400 x 200 below.
    const Case cases[] = {
        {"unscaled, the top-left pixel", 1, {30, 20}, TPoint{0, 0}},
        {"unscaled, the bottom-right pixel", 1, {69, 39}, TPoint{39, 19}},
        {"unscaled, left of the picture", 1, {29, 20}, std::nullopt},
        {"unscaled, below the picture", 1, {30, 40}, std::nullopt},
        {"2x, a block's first pixel", 2, {14, 10}, TPoint{2, 0}},
        {"2x, the same block's last", 2, {15, 11}, TPoint{2, 0}},
        {"2x, the last block", 2, {89, 49}, TPoint{39, 19}},
        {"2x, just outside", 2, {90, 49}, std::nullopt},
    };
    for (const Case& c : cases) {
        PictureView view = ViewOf(100, 60, 40, 20);
        if (c.zoom > 1)
            view.ZoomBy(1);
        EXPECT_EQ(view.PixelAt(c.point), c.pixel) << c.name;
    }
    // Fitted at 1/4: a shown pixel stands for 4 x 4, and tells the one
    // under its middle (its third column and row).
    PictureView fitted = ViewOf(100, 60, 400, 200);
    fitted.SetFitting(true);
    ASSERT_EQ(fitted.Shown(), Rect(0, 5, 100, 50));
    EXPECT_EQ(fitted.PixelAt({0, 5}), (TPoint{2, 2}));
    EXPECT_EQ(fitted.PixelAt({99, 54}), (TPoint{398, 198}));
    EXPECT_EQ(fitted.PixelAt({50, 4}), std::nullopt);
    EXPECT_EQ(fitted.PixelAt({50, 55}), std::nullopt);
}

// ---- drawing a visible part ----

TEST(ScaleOps, magnified_each_pixel_is_a_block_and_only_the_part_asked_for_is_drawn)
{
    const std::uint32_t a = 0x010203, b = 0x040506, c = 0x070809, d = 0x0A0B0C, e = 0x0D0E0F, f = 0x101112;
    const PixelBuffer picture = Picture(3, 2, {a, b, c, d, e, f});
    constexpr std::uint32_t o = 0xFF000000u;
    struct Case {
        const char* name;
        int zoom;
        TRect part;
        std::vector<std::uint32_t> drawn;
    };
    const Case cases[] = {
        {"unscaled, a part", 1, {1, 0, 3, 2}, {o | b, o | c, o | e, o | f}},
        // Magnified 3 x 3 is 9 x 6; columns 2..6 and rows 1..4 cut through blocks.
        {"3x, cutting blocks", 3, {2, 1, 7, 5},
         {o | a, o | b, o | b, o | b, o | c,
          o | a, o | b, o | b, o | b, o | c,
          o | d, o | e, o | e, o | e, o | f,
          o | d, o | e, o | e, o | e, o | f}},
        {"32x, one pixel of the last block", 32, {95, 63, 96, 64}, {o | f}},
    };
    for (const Case& c : cases) {
        const int width = c.part.Width(), height = c.part.Height();
        // A stride wider than the part: what lies beyond it stays.
        const std::ptrdiff_t stride = (width + 1) * 4;
        std::vector<std::uint8_t> out(std::size_t(stride) * std::size_t(height), 0xAB);
        DrawMagnified(picture, c.zoom, c.part, out.data(), stride);
        std::vector<std::uint32_t> drawn;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                std::uint32_t px;
                std::memcpy(&px, out.data() + y * stride + x * 4, 4);
                drawn.push_back(px);
            }
            EXPECT_EQ(out[std::size_t(y * stride + width * 4)], 0xAB) << c.name;
        }
        EXPECT_EQ(drawn, c.drawn) << c.name;
    }
    std::vector<std::uint8_t> out(64);
    EXPECT_THROW(DrawMagnified(picture, 2, {0, 0, 7, 1}, out.data(), 28), Exception);
    EXPECT_THROW(DrawMagnified(picture, 0, {0, 0, 1, 1}, out.data(), 4), Exception);
}

TEST(ScaleOps, shrunk_each_pixel_is_the_mean_of_the_pixels_under_it_weighted_by_how_much_lies_under_it)
{
    struct Case {
        const char* name;
        int width, height;
        std::vector<std::uint32_t> pixels;
        int shownWidth, shownHeight;
        TRect part;
        std::vector<std::uint32_t> drawn;
    };
    constexpr std::uint32_t o = 0xFF000000u;
    const Case cases[] = {
        // 3 -> 2: the middle pixel is half under each: (2 x 0 + 90) / 3, (90 + 2 x 255) / 3.
        {"a pixel split between two", 3, 1, {0x000000, 0x5A5A5A, 0xFFFFFF}, 2, 1, {0, 0, 2, 1},
         {o | 0x1E1E1E, o | 0xC8C8C8}},
        // Each channel on its own, rounded to nearest: 63.75 -> 64, 0.5 -> 1, 0.25 -> 0.
        {"rounded to nearest", 2, 2, {0x0101FF, 0x000100, 0x000000, 0x000000}, 1, 1, {0, 0, 1, 1},
         {o | 0x000140}},
        {"a checker of 0 and 200 halved is 100", 4, 4,
         {0x000000, 0xC8C8C8, 0x000000, 0xC8C8C8, 0xC8C8C8, 0x000000, 0xC8C8C8, 0x000000,
          0x000000, 0xC8C8C8, 0x000000, 0xC8C8C8, 0xC8C8C8, 0x000000, 0xC8C8C8, 0x000000},
         2, 2, {0, 0, 2, 2}, {o | 0x646464, o | 0x646464, o | 0x646464, o | 0x646464}},
        // Quadrants of four colours shrunk to 2 x 2, and only the right column drawn.
        {"only the part asked for", 4, 2,
         {0x100000, 0x100000, 0x002000, 0x002000, 0x000030, 0x000030, 0x404040, 0x404040}, 2, 2, {1, 0, 2, 2},
         {o | 0x002000, o | 0x404040}},
        // 1000 pixels of white into 3: the weights add up whole at every shown pixel.
        {"a long line of white stays white", 1000, 1, std::vector<std::uint32_t>(1000, 0xFFFFFF), 3, 1,
         {0, 0, 3, 1}, {o | 0xFFFFFF, o | 0xFFFFFF, o | 0xFFFFFF}},
        {"unchanged at its own size", 2, 1, {0x123456, 0x654321}, 2, 1, {0, 0, 2, 1},
         {o | 0x123456, o | 0x654321}},
    };
    for (const Case& c : cases) {
        const PixelBuffer picture = Picture(c.width, c.height, c.pixels);
        const int width = c.part.Width(), height = c.part.Height();
        std::vector<std::uint8_t> out(std::size_t(width) * std::size_t(height) * 4);
        DrawShrunk(picture, c.shownWidth, c.shownHeight, c.part, out.data(), width * 4);
        EXPECT_EQ(Drawn(out, width, height), c.drawn) << c.name;
    }
    const PixelBuffer picture = Picture(2, 2, {0, 0, 0, 0});
    std::vector<std::uint8_t> out(64);
    EXPECT_THROW(DrawShrunk(picture, 3, 1, {0, 0, 1, 1}, out.data(), 4), Exception);
    EXPECT_THROW(DrawShrunk(picture, 1, 1, {0, 0, 2, 1}, out.data(), 8), Exception);
}
