/*
 * Allocates and frees pixel memory, from mmap for large buffers and from 64-byte aligned operator
 * new for smaller ones. The byte count is kept in the deleter, which compares it with the same
 * threshold as the constructor, so the two tests must change together. A picture without pixels
 * allocates nothing.
 */
#include "PixelBuffer.h"

#include "Exceptions.h"

#include <sys/mman.h>

#include <limits>
#include <new>
#include <string>

namespace {
// Buffers this large come straight from mmap, asked to be backed by huge
// pages: a fresh picture-sized buffer then costs few page faults.
constexpr std::size_t kMapThreshold = std::size_t(4) << 20;
} // namespace

void PixelRelease::operator()(std::uint8_t* p) const
{
    if (bytes >= kMapThreshold)
        ::munmap(p, bytes);
    else
        ::operator delete[](p, std::align_val_t(64));
}

PixelBuffer::PixelBuffer(int width, int height)
{
    if (width < 0 || height < 0)
        throw Exception("Invalid bitmap size " + std::to_string(width) + " x " + std::to_string(height));
    const std::size_t w = std::size_t(width);
    const std::size_t h = std::size_t(height);
    // Dividing keeps the test itself from overflowing; h comes first because it is a divisor.
    if (h != 0 && w > std::numeric_limits<std::size_t>::max() / 4 / h)
        throw EOutOfMemory("Bitmap of " + std::to_string(width) + " x " + std::to_string(height) +
                        " pixels does not fit in memory");
    const std::size_t bytes = w * h * 4;
    std::uint8_t* p = nullptr;
    // 1024 x 1024 pixels take 4194304 bytes, exactly the threshold, and are mapped; 1024 x 1023
    // are not.
    if (bytes >= kMapThreshold) {
        void* m = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED)
            throw EOutOfMemory("Out of memory for a bitmap of " + std::to_string(width) + " x " +
                            std::to_string(height) + " pixels");
        ::madvise(m, bytes, MADV_HUGEPAGE);
        p = static_cast<std::uint8_t*>(m);
    } else if (bytes > 0) {
        try {
            p = static_cast<std::uint8_t*>(::operator new[](bytes, std::align_val_t(64)));
        } catch (const std::bad_alloc&) {
            throw EOutOfMemory("Out of memory for a bitmap of " + std::to_string(width) + " x " +
                            std::to_string(height) + " pixels");
        }
    }
    // With a zero width or height p is still null here, and unique_ptr then never calls the
    // deleter.
    FData = std::unique_ptr<std::uint8_t[], PixelRelease>(p, PixelRelease{bytes});
    FWidth = width;
    FHeight = height;
}
