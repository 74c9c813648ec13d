#pragma once
// The marker of the pictures that are timed from the screen: a solid block
// at the picture's centre, a sixth of its width and height, so that it
// survives a viewer's scaling, in a colour that neither the photo-like
// content (whose red stays below 224) nor the texture nor any window's
// furniture shows. Where the screen shows it, the picture is there.

#include <algorithm>
#include <cstdint>

inline constexpr std::uint32_t kMarkerRgb = 0xff00ff;

struct MarkerRect {
    int x, y, width, height;
};

constexpr MarkerRect MarkerOf(int width, int height)
{
    const int w = std::max(width / 6, 1), h = std::max(height / 6, 1);
    return {(width - w) / 2, (height - h) / 2, w, h};
}

// Whether a screen pixel (0xRRGGBB) shows the marker, allowing for a
// viewer's rounding.
constexpr bool IsMarker(std::uint32_t rgb)
{
    const auto near = [](std::uint32_t a, std::uint32_t b) { return (a > b ? a - b : b - a) <= 8; };
    return near(rgb >> 16 & 0xff, kMarkerRgb >> 16 & 0xff) && near(rgb >> 8 & 0xff, kMarkerRgb >> 8 & 0xff) &&
           near(rgb & 0xff, kMarkerRgb & 0xff);
}
