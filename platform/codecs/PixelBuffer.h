#pragma once
// Pixel memory: width × height pixels of 4 bytes, rows top first, no padding.

#include <cstddef>
#include <cstdint>
#include <memory>

// Frees pixel memory the way it was allocated.
struct PixelRelease {
    std::size_t bytes = 0;
    void operator()(std::uint8_t* p) const;
};

class PixelBuffer {
public:
    PixelBuffer() = default;
    // Allocates width × height pixels with unspecified content. Throws
    // Exception when the size is negative or does not fit in memory.
    PixelBuffer(int width, int height);

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    std::size_t Stride() const { return std::size_t(FWidth) * 4; }
    std::size_t SizeInBytes() const { return Stride() * std::size_t(FHeight); }
    std::uint8_t* Data() { return FData.get(); }
    const std::uint8_t* Data() const { return FData.get(); }
    std::uint8_t* Row(int y) { return FData.get() + Stride() * std::size_t(y); }
    const std::uint8_t* Row(int y) const { return FData.get() + Stride() * std::size_t(y); }

private:
    std::unique_ptr<std::uint8_t[], PixelRelease> FData;
    int FWidth = 0;
    int FHeight = 0;
};
