/*
 * Turns R, G, B, A pixels into the bytes of a Windows bitmap. EncodeBmp picks one of three ways to
 * store the pixels (run-length codes, fields packed by masks, or the plain rows of PackRows),
 * gathers header fields, palette and pixel data in a BmpParts and passes it to BuildBmp. BuildBmp
 * and BuildDib both take the info header, masks and palette from Headers and append the pixel
 * data; only BuildBmp puts a file header in front. Neither checks that the parts agree with each
 * other, so that is up to whoever fills them. Nothing is kept between calls.
 */
#include "BmpEncode.h"

#include <algorithm>
#include <bit>
#include <stdexcept>
#include <string>

namespace {

std::size_t Stride(int width, int bitsPerPixel)
{
    // Rounds the row's bits up to whole 32-bit words: 5 pixels at 24 bits are 120 bits, so 4 words
    // or 16 bytes, the last one padding. Widening before the multiplication keeps a large width
    // from overflowing int.
    return (std::size_t(width) * std::size_t(bitsPerPixel) + 31) / 32 * 4;
}

const std::uint8_t* PixelAt(const Rgba& picture, int x, int y)
{
    return picture.pixels.data() + (std::size_t(y) * std::size_t(picture.width) + std::size_t(x)) * 4;
}

// A field value from an 8-bit channel, rounded to the mask's width.
std::uint32_t Pack(std::uint8_t value, std::uint32_t mask)
{
    // An absent channel adds no bits. Without this test the shift below would be 32, which is
    // undefined for a 32-bit value.
    if (mask == 0)
        return 0;
    const int shift = std::countr_zero(mask);
    // The largest value the field holds, provided the mask's bits are contiguous. It is 64 bits
    // wide so that the product below cannot overflow with a wide mask.
    const std::uint64_t max = mask >> shift;
    // Adding 127 rounds to nearest: 128 under mask 0x03E0 (shift 5, max 31) gives (3968 + 127) /
    // 255 = 16, stored as 0x0200.
    return std::uint32_t((value * max + 127) / 255) << shift;
}

// RLE8 / RLE4 with encoded runs only: each row as runs of one index, an
// end of line after each row and an end of bitmap at the end.
Bytes EncodeRle(const Rgba& picture, const IndexedPicture& indexed, int bitsPerPixel, bool topDown)
{
    Bytes out;
    for (int i = 0; i < picture.height; ++i) {
        const int y = topDown ? i : picture.height - 1 - i;
        const std::uint8_t* row = indexed.indices.data() + std::size_t(y) * std::size_t(picture.width);
        for (int x = 0; x < picture.width;) {
            int run = 1;
            // The count is one byte, so 300 equal pixels become runs of 255 and 45. A run is at
            // least 1, because a count of 0 introduces an escape code such as the end of line.
            while (x + run < picture.width && run < 255 && row[x + run] == row[x])
                ++run;
            out.push_back(std::uint8_t(run));
            // RLE4 alternates between the byte's two halves along a run, so both carry the same
            // index: index 3 is written as 0x33.
            out.push_back(bitsPerPixel == 4 ? std::uint8_t(row[x] << 4 | row[x]) : row[x]);
            x += run;
        }
        out.push_back(0), out.push_back(0);
    }
    out.push_back(0), out.push_back(1);
    return out;
}

} // namespace

IndexedPicture IndexColours(const Rgba& picture, int bitsPerPixel)
{
    IndexedPicture result;
    result.indices.reserve(std::size_t(picture.width) * std::size_t(picture.height));
    for (std::size_t i = 0; i + 3 < picture.pixels.size(); i += 4) {
        const std::array<std::uint8_t, 3> bgr{picture.pixels[i + 2], picture.pixels[i + 1], picture.pixels[i]};
        // New colours go at the end, so an index already handed out stays valid while the palette
        // grows.
        auto it = std::find(result.palette.begin(), result.palette.end(), bgr);
        if (it == result.palette.end()) {
            // Checked only when a new colour turns up: at 4 bits the 16th distinct colour still
            // fits and the 17th throws. Up to 8 bits this also keeps each index within a byte.
            if (result.palette.size() >= (std::size_t(1) << bitsPerPixel))
                throw std::invalid_argument("picture has more colours than " + std::to_string(bitsPerPixel) +
                                            " bits can index");
            it = result.palette.insert(result.palette.end(), bgr);
        }
        result.indices.push_back(std::uint8_t(it - result.palette.begin()));
    }
    return result;
}

Bytes PackRows(const Rgba& picture, int bitsPerPixel, bool topDown)
{
    const std::size_t stride = Stride(picture.width, bitsPerPixel);
    // The zeros serve as row padding and as the clean start that the |= for depths of 8 bits and
    // below relies on.
    Bytes out(stride * std::size_t(picture.height), 0);
    IndexedPicture indexed;
    if (bitsPerPixel <= 8)
        indexed = IndexColours(picture, bitsPerPixel);
    for (int i = 0; i < picture.height; ++i) {
        const int y = topDown ? i : picture.height - 1 - i;
        std::uint8_t* row = out.data() + stride * std::size_t(i);
        for (int x = 0; x < picture.width; ++x) {
            const std::uint8_t* p = PixelAt(picture, x, y);
            switch (bitsPerPixel) {
            // Only the fourth byte is special at 32 bits; the colour bytes are shared with 24
            // bits, where the step becomes 3 instead of 4.
            case 32: row[x * 4 + 3] = p[3]; [[fallthrough]];
            case 24: {
                std::uint8_t* q = row + x * (bitsPerPixel / 8);
                q[0] = p[2], q[1] = p[1], q[2] = p[0];
                break;
            }
            case 16: {
                const std::uint32_t v = Pack(p[0], 0x7C00) | Pack(p[1], 0x03E0) | Pack(p[2], 0x001F);
                row[x * 2] = std::uint8_t(v), row[x * 2 + 1] = std::uint8_t(v >> 8);
                break;
            }
            case 1: case 2: case 4: case 8: {
                const int perByte = 8 / bitsPerPixel;
                // The leftmost pixel takes the highest bits. At 1 bit, x = 9 falls in byte 1 with
                // shift 8 - (1 + 1) = 6.
                const int shift = 8 - bitsPerPixel * (x % perByte + 1);
                row[x / perByte] |= std::uint8_t(
                    indexed.indices[std::size_t(y) * std::size_t(picture.width) + std::size_t(x)] << shift);
                break;
            }
            default:
                throw std::invalid_argument("cannot write " + std::to_string(bitsPerPixel) + " bits per pixel");
            }
        }
    }
    return out;
}

Bytes EncodeBmp(const Rgba& picture, const BmpOptions& options)
{
    BmpParts parts;
    parts.headerSize = options.headerSize;
    parts.width = picture.width;
    parts.height = options.topDown ? -picture.height : picture.height;
    parts.bitsPerPixel = options.bitsPerPixel;
    if (options.bitsPerPixel <= 8) {
        const IndexedPicture indexed = IndexColours(picture, options.bitsPerPixel);
        parts.palette = indexed.palette;
        parts.colorsUsed = std::uint32_t(indexed.palette.size());
        if (options.rle) {
            if (options.bitsPerPixel != 4 && options.bitsPerPixel != 8)
                throw std::invalid_argument("RLE needs 4 or 8 bits per pixel");
            // 1 is BI_RLE8 and 2 is BI_RLE4.
            parts.compression = options.bitsPerPixel == 8 ? 1 : 2;
            parts.pixels = EncodeRle(picture, indexed, options.bitsPerPixel, options.topDown);
            return BuildBmp(parts);
        }
    }
    if (options.bitFields) {
        const auto& masks = *options.bitFields;
        parts.masks = masks;
        // 6 (BI_ALPHABITFIELDS) tells a reader that four masks follow a 40-byte header, so it must
        // agree with masksAfterHeader below. Otherwise 3 (BI_BITFIELDS) is used.
        parts.compression = options.headerSize == 40 && masks[3] != 0 ? 6 : 3;
        if (options.headerSize == 40)
            parts.masksAfterHeader = masks[3] != 0 ? 4 : 3;
        const int bytes = options.bitsPerPixel / 8;
        const std::size_t stride = Stride(picture.width, options.bitsPerPixel);
        parts.pixels.assign(stride * std::size_t(picture.height), 0);
        for (int i = 0; i < picture.height; ++i) {
            const int y = options.topDown ? i : picture.height - 1 - i;
            for (int x = 0; x < picture.width; ++x) {
                const std::uint8_t* p = PixelAt(picture, x, y);
                std::uint32_t v = 0;
                for (int c = 0; c < 4; ++c)
                    v |= Pack(p[c], masks[std::size_t(c)]);
                // Stores the low byte first; at 16 bits only the lower two bytes of v are kept.
                for (int b = 0; b < bytes; ++b)
                    parts.pixels[stride * std::size_t(i) + std::size_t(x * bytes + b)] = std::uint8_t(v >> (8 * b));
            }
        }
        return BuildBmp(parts);
    }
    // For 8 bits and below PackRows indexes the picture a second time. Order of first appearance
    // gives the same result, so its indices match the palette stored above.
    parts.pixels = PackRows(picture, options.bitsPerPixel, options.topDown);
    return BuildBmp(parts);
}

namespace {

// The info header, the masks and the palette.
Bytes Headers(const BmpParts& parts)
{
    Bytes out;
    const auto h = std::uint32_t(parts.headerSize);
    Put32(out, h);
    // The 12-byte header has 16-bit sizes and ends after the bit count, with no compression or
    // palette size fields.
    if (h == 12) {
        Put16(out, std::uint32_t(parts.width));
        Put16(out, std::uint32_t(parts.height));
        Put16(out, 1);
        Put16(out, std::uint32_t(parts.bitsPerPixel));
    } else {
        Put32(out, std::uint32_t(parts.width));
        Put32(out, std::uint32_t(parts.height));
        Put16(out, 1);
        Put16(out, std::uint32_t(parts.bitsPerPixel));
        // A 16-byte header is already complete here: 4 + 4 + 4 + 2 + 2 bytes.
        if (h >= 40) {
            Put32(out, parts.compression);
            Put32(out, std::uint32_t(parts.pixels.size()));
            Put32(out, 2835), Put32(out, 2835); // 72 dpi
            Put32(out, parts.colorsUsed);
            Put32(out, 0);
        }
        // The 64-byte header is the OS/2 one, which has no masks at this place; its remaining
        // bytes are zeros.
        if (h >= 52 && h != 64) {
            for (std::size_t i = 0; i < (h >= 56 ? 4u : 3u); ++i)
                Put32(out, parts.masks[i]);
            if (h >= 108)
                Put32(out, 0x73524742); // 'sRGB'
        }
        // Must run while out holds nothing but the header, since it pads by total length: a
        // 108-byte header has 60 bytes so far and gains 48. The min keeps the unsigned subtraction
        // from wrapping when more than h bytes are already written.
        out.resize(out.size() + (h - std::min<std::size_t>(h, out.size())), 0); // the rest of the header
        for (int i = 0; i < parts.masksAfterHeader; ++i)
            Put32(out, parts.masks[std::size_t(i)]);
    }
    for (const auto& c : parts.palette) {
        out.insert(out.end(), c.begin(), c.end());
        if (h != 12)
            out.push_back(0);
    }
    return out;
}

} // namespace

Bytes BuildDib(const BmpParts& parts)
{
    Bytes out = Headers(parts);
    out.insert(out.end(), parts.pixels.begin(), parts.pixels.end());
    return out;
}

Bytes BuildBmp(const BmpParts& parts)
{
    const Bytes dib = Headers(parts);
    // By default the pixels follow the 14-byte file header and the DIB headers: 14 + 40 + 8 = 62
    // with a two-colour palette.
    const std::uint32_t offset = parts.pixelOffset.value_or(std::uint32_t(14 + dib.size()));
    Bytes out{'B', 'M'};
    // Only an offset beyond the headers moves the pixels. With 54 bytes of headers and 12 of
    // pixels, offset 100 gives a size of 112, while offset 30 leaves it at 66.
    const std::size_t end = std::max<std::size_t>(14 + dib.size(), offset) + parts.pixels.size();
    Put32(out, std::uint32_t(end));
    Put32(out, 0);
    Put32(out, offset);
    out.insert(out.end(), dib.begin(), dib.end());
    // An offset past the palette leaves a gap; one inside the headers only
    // points there.
    if (offset > out.size())
        out.resize(offset, 0);
    out.insert(out.end(), parts.pixels.begin(), parts.pixels.end());
    return out;
}

Bytes EndedRle8Bmp(std::int32_t width, std::int32_t height, std::array<std::uint8_t, 3> colour)
{
    BmpParts rle;
    rle.width = width;
    rle.height = height;
    rle.bitsPerPixel = 8;
    rle.compression = 1; // BI_RLE8
    rle.palette = {colour};
    // Count 0 followed by 1 is the end-of-bitmap code. The file is 14 + 40 + 4 + 2 = 60 bytes
    // whatever the width and height.
    rle.pixels = {0, 1};
    return BuildBmp(rle);
}
