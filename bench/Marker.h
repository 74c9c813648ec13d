#pragma once
// The markers of the pictures that are timed from the screen: a solid block
// at the picture's centre, a sixth of its width and height, so that it
// survives a viewer's scaling, in a colour that neither the photo-like
// content (whose red stays below 224) nor the texture nor any window's
// furniture shows. Where the screen shows it, the picture is there.

#include <algorithm>
#include <array>
#include <cstdint>

inline constexpr std::uint32_t kMarkerRgb = 0xff00ff;

// The pictures that are stepped through carry one marker colour each, so that
// the screen tells one from the next: full red, green and blue each 0, 0x60
// or 0xc0. Nine colours, none of them grey, none within rounding of another.
inline constexpr std::array<std::uint32_t, 9> kStepMarkerRgb{0xff0000, 0xff0060, 0xff00c0, 0xff6000, 0xff6060,
                                                             0xff60c0, 0xffc000, 0xffc060, 0xffc0c0};

struct MarkerRect {
    int x, y, width, height;
};

constexpr MarkerRect MarkerOf(int width, int height)
{
    const int w = std::max(width / 6, 1), h = std::max(height / 6, 1);
    return {(width - w) / 2, (height - h) / 2, w, h};
}

// Whether a screen pixel (0xRRGGBB) shows the colour `rgb`, allowing for a
// viewer's rounding.
constexpr bool ShowsColour(std::uint32_t pixel, std::uint32_t rgb)
{
    const auto near = [](std::uint32_t a, std::uint32_t b) { return (a > b ? a - b : b - a) <= 8; };
    return near(pixel >> 16 & 0xff, rgb >> 16 & 0xff) && near(pixel >> 8 & 0xff, rgb >> 8 & 0xff) &&
           near(pixel & 0xff, rgb & 0xff);
}

constexpr bool IsMarker(std::uint32_t pixel) { return ShowsColour(pixel, kMarkerRgb); }

// The index in kStepMarkerRgb of the colour the pixel shows; -1 for none.
constexpr int StepMarkerOf(std::uint32_t pixel)
{
    for (std::size_t i = 0; i < kStepMarkerRgb.size(); ++i)
        if (ShowsColour(pixel, kStepMarkerRgb[i]))
            return int(i);
    return -1;
}

constexpr bool IsStepMarker(std::uint32_t pixel) { return StepMarkerOf(pixel) >= 0; }
