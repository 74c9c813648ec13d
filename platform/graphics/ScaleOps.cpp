#include "ScaleOps.h"

#include "Exceptions.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kOpaque = 0xFF000000u;

void CheckPart(TRect part, int width, int height, const char* what)
{
    if (part.Left < 0 || part.Top < 0 || part.Right > width || part.Bottom > height || part.Left > part.Right ||
        part.Top > part.Bottom)
        throw Exception(std::string(what) + ": part outside the picture");
}

// Where the shown pixels [index, index + 1) of an axis `shown` long lie on
// the picture's axis `size` long: the picture's pixels first..last - 1, the
// first and last weighted in units of 1 / shown of a picture pixel (each
// pixel between weighs `shown`; the weights add up to `size`).
struct Span {
    int first, last;
    std::uint64_t firstWeight, lastWeight;
};

Span SpanOf(int index, int shown, int size)
{
    const std::uint64_t begin = std::uint64_t(index) * std::uint64_t(size);
    const std::uint64_t end = begin + std::uint64_t(size);
    Span span;
    span.first = int(begin / std::uint64_t(shown));
    span.last = int((end + std::uint64_t(shown) - 1) / std::uint64_t(shown));
    const std::uint64_t firstEnd = std::uint64_t(span.first + 1) * std::uint64_t(shown);
    span.firstWeight = std::min(firstEnd, end) - begin;
    span.lastWeight = span.last - span.first > 1 ? end - std::uint64_t(span.last - 1) * std::uint64_t(shown) : 0;
    return span;
}

// Adds pixel `p` times `weight` to the three sums at `sum` (B, G, R).
inline void AddWeighted(std::uint64_t* sum, const std::uint8_t* p, std::uint64_t weight)
{
    sum[0] += p[0] * weight;
    sum[1] += p[1] * weight;
    sum[2] += p[2] * weight;
}

} // namespace

// Both run once per repaint over the visible part only; shrinking a whole
// picture for fitting reads every pixel of it once per shown row it lies
// under (once, or twice at a row's edge).

void DrawMagnified(const PixelBuffer& picture, int zoom, TRect part, std::uint8_t* out, std::ptrdiff_t stride)
{
    if (zoom < 1)
        throw Exception("DrawMagnified: zoom " + std::to_string(zoom));
    CheckPart(part, picture.Width() * zoom, picture.Height() * zoom, "DrawMagnified");
    const int width = part.Width();
    const std::uint8_t* previous = nullptr;
    int previousRow = -1;
    for (int y = part.Top; y < part.Bottom; ++y, out += stride) {
        const int row = y / zoom;
        // The rows of one block are the same: the first is drawn, the rest copied.
        if (row == previousRow) {
            std::memcpy(out, previous, std::size_t(width) * 4);
            continue;
        }
        const std::uint8_t* src = picture.Row(row);
        if (zoom == 1) {
            src += std::size_t(part.Left) * 4;
            for (int x = 0; x < width; ++x) {
                std::uint32_t px;
                std::memcpy(&px, src + std::size_t(x) * 4, 4);
                px |= kOpaque;
                std::memcpy(out + std::size_t(x) * 4, &px, 4);
            }
        } else {
            int column = part.Left / zoom;
            int x = 0;
            int run = zoom - part.Left % zoom; // what is left of the first block
            while (x < width) {
                std::uint32_t px;
                std::memcpy(&px, src + std::size_t(column) * 4, 4);
                px |= kOpaque;
                for (const int end = std::min(width, x + run); x < end; ++x)
                    std::memcpy(out + std::size_t(x) * 4, &px, 4);
                ++column;
                run = zoom;
            }
        }
        previous = out;
        previousRow = row;
    }
}

void DrawShrunk(const PixelBuffer& picture, int shownWidth, int shownHeight, TRect part, std::uint8_t* out,
                std::ptrdiff_t stride)
{
    const int width = picture.Width(), height = picture.Height();
    if (shownWidth < 1 || shownHeight < 1 || shownWidth > width || shownHeight > height)
        throw Exception("DrawShrunk: " + std::to_string(width) + " x " + std::to_string(height) + " shown at " +
                        std::to_string(shownWidth) + " x " + std::to_string(shownHeight));
    CheckPart(part, shownWidth, shownHeight, "DrawShrunk");
    const int columns = part.Width();
    std::vector<Span> spans(static_cast<std::size_t>(columns));
    for (int c = 0; c < columns; ++c)
        spans[std::size_t(c)] = SpanOf(part.Left + c, shownWidth, width);
    // Per shown column, B, G, R: one picture row's weighted sums, and the
    // shown row's.
    std::vector<std::uint64_t> rowSums(std::size_t(columns) * 3), sums(std::size_t(columns) * 3);
    const std::uint64_t total = std::uint64_t(width) * std::uint64_t(height);

    for (int y = part.Top; y < part.Bottom; ++y, out += stride) {
        std::fill(sums.begin(), sums.end(), 0);
        const Span rows = SpanOf(y, shownHeight, height);
        for (int row = rows.first; row < rows.last; ++row) {
            const std::uint64_t rowWeight = row == rows.first            ? rows.firstWeight
                                            : row == rows.last - 1 ? rows.lastWeight
                                                                   : std::uint64_t(shownHeight);
            const std::uint8_t* src = picture.Row(row);
            for (int c = 0; c < columns; ++c) {
                const Span& span = spans[std::size_t(c)];
                std::uint64_t* sum = rowSums.data() + std::size_t(c) * 3;
                // The pixels wholly under the column, added up, weigh `shownWidth` each.
                std::uint64_t b = 0, g = 0, r = 0;
                for (int x = span.first + 1; x < span.last - 1; ++x) {
                    const std::uint8_t* p = src + std::size_t(x) * 4;
                    b += p[0];
                    g += p[1];
                    r += p[2];
                }
                sum[0] = b * std::uint64_t(shownWidth);
                sum[1] = g * std::uint64_t(shownWidth);
                sum[2] = r * std::uint64_t(shownWidth);
                AddWeighted(sum, src + std::size_t(span.first) * 4, span.firstWeight);
                if (span.last - span.first > 1)
                    AddWeighted(sum, src + std::size_t(span.last - 1) * 4, span.lastWeight);
            }
            for (std::size_t i = 0; i < sums.size(); ++i)
                sums[i] += rowSums[i] * rowWeight;
        }
        for (int c = 0; c < columns; ++c) {
            const std::uint64_t* sum = sums.data() + std::size_t(c) * 3;
            std::uint8_t* px = out + std::size_t(c) * 4;
            for (int channel = 0; channel < 3; ++channel)
                px[channel] = std::uint8_t((sum[channel] + total / 2) / total);
            px[3] = 0xFF;
        }
    }
}
