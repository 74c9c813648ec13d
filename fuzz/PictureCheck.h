#pragma once
// What the reader fuzz targets ask of a picture their reader opened: every
// pixel it delivers lies within the size it announced, each row's runs come
// from left to right without overlap, and every pixel is delivered.

#include "PictureDecoder.h"
#include "PixelSink.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

class CheckingSink : public PixelSink {
public:
    CheckingSink(int width, int height)
        : FWidth(width), FHeight(height), FPixels(std::size_t(width) * std::size_t(height) * 4),
          FRowEnd(std::size_t(height), 0), FDelivered(std::size_t(height), 0)
    {
    }

    void Put(int y, int x, std::uint8_t* pixels, int count) override
    {
        if (y < 0 || y >= FHeight || x < 0 || count < 0 || count > FWidth - x)
            std::abort();
        // A reader that starts a row over begins it again at 0.
        if (x == 0)
            FRowEnd[std::size_t(y)] = 0, FDelivered[std::size_t(y)] = 0;
        if (x < FRowEnd[std::size_t(y)])
            std::abort();
        FRowEnd[std::size_t(y)] = x + count;
        FDelivered[std::size_t(y)] += count;
        std::uint8_t* dst = FPixels.data() + (std::size_t(y) * std::size_t(FWidth) + std::size_t(x)) * 4;
        for (int i = 0; i < count * 4; ++i)
            dst[i] = pixels[i];
    }

    // Aborts unless every row was delivered whole.
    void CheckComplete() const
    {
        for (int y = 0; y < FHeight; ++y)
            if (FDelivered[std::size_t(y)] != FWidth)
                std::abort();
    }

private:
    int FWidth;
    int FHeight;
    std::vector<std::uint8_t> FPixels;
    std::vector<int> FRowEnd;
    std::vector<int> FDelivered;
};

// Reads every pixel of `picture` into a checking sink, and checks them.
inline void ReadAndCheck(PictureDecoder& picture)
{
    if (picture.Width() < 0 || picture.Height() < 0)
        std::abort();
    CheckingSink sink(picture.Width(), picture.Height());
    picture.ReadRows(sink);
    sink.CheckComplete();
}
