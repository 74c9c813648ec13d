/*
 * Builds icon files: a directory followed by the images it points to. EncodeIco turns each entry
 * into image bytes through EncodeIcoImage, which yields either a PNG stream or a bitmap with its
 * AND mask, and passes them to BuildIco. BuildIco can also be called directly with sizes and
 * offsets that override the computed ones.
 */
#include "IcoEncode.h"

#include "BmpEncode.h"
#include "PngEncode.h"

#include <stdexcept>

namespace {

// The AND mask rows, bottom row first, 1 bit per pixel padded to 4 bytes.
Bytes MaskRows(const IcoEntry& entry)
{
    const Rgba& p = entry.picture;
    const std::size_t stride = (std::size_t(p.width) + 31) / 32 * 4;
    Bytes rows(stride * std::size_t(p.height), 0);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const std::size_t i = std::size_t(y) * std::size_t(p.width) + std::size_t(x);
            // A mask that is given replaces the alpha test entirely; at() throws if it has fewer
            // entries than the picture has pixels.
            const bool transparent = entry.mask.empty() ? p.pixels[i * 4 + 3] == 0 : entry.mask.at(i) != 0;
            if (transparent)
                rows[stride * std::size_t(p.height - 1 - y) + std::size_t(x / 8)] |= std::uint8_t(0x80 >> (x % 8));
        }
    return rows;
}

} // namespace

Bytes EncodeIcoImage(const IcoEntry& entry)
{
    if (entry.png)
        return EncodePng(entry.picture);
    BmpParts parts;
    parts.width = entry.picture.width;
    // The doubled height counts the colour rows and the mask rows appended below as one image.
    parts.height = entry.picture.height * 2;
    parts.bitsPerPixel = entry.bitsPerPixel;
    if (entry.bitsPerPixel <= 8) {
        parts.palette = IndexColours(entry.picture, entry.bitsPerPixel).palette;
        // Added entries are zero and come after the used ones, so the indices PackRows computes
        // stay right. colorsUsed stays 0, which means a full table.
        parts.palette.resize(std::size_t(1) << entry.bitsPerPixel); // icons keep the full table
    }
    parts.pixels = PackRows(entry.picture, entry.bitsPerPixel, false);
    const Bytes mask = MaskRows(entry);
    parts.pixels.insert(parts.pixels.end(), mask.begin(), mask.end());
    return BuildDib(parts);
}

Bytes EncodeIco(const std::vector<IcoEntry>& entries)
{
    std::vector<IcoDirectoryEntry> directory;
    for (const IcoEntry& e : entries)
        directory.push_back({e.picture.width, e.picture.height, e.png ? 32 : e.bitsPerPixel, EncodeIcoImage(e), {}, {}});
    return BuildIco(directory);
}

Bytes BuildIco(const std::vector<IcoDirectoryEntry>& entries, int type)
{
    Bytes out;
    Put16(out, 0);
    Put16(out, std::uint32_t(type));
    Put16(out, std::uint32_t(entries.size()));
    // Images start after the 6-byte header and 16 bytes per entry: at 38 for two entries.
    std::uint32_t next = std::uint32_t(6 + 16 * entries.size());
    for (const IcoDirectoryEntry& e : entries) {
        if (e.width < 0 || e.width > 256 || e.height < 0 || e.height > 256)
            throw std::invalid_argument("icon entries are at most 256 pixels on a side");
        out.push_back(std::uint8_t(e.width)); // 256 wraps to 0, as the format wants
        out.push_back(std::uint8_t(e.height));
        // The colour count: 16 at 4 bits. At 8 bits, 256 would not fit the byte, so 0 is stored.
        out.push_back(e.bitsPerPixel < 8 ? std::uint8_t(1 << e.bitsPerPixel) : 0);
        out.push_back(0);
        Put16(out, 1);
        Put16(out, std::uint32_t(e.bitsPerPixel));
        Put32(out, e.size.value_or(std::uint32_t(e.image.size())));
        Put32(out, e.offset.value_or(next));
        // Advances by the real image size, even when e.size overrides the stored one, because the
        // images are appended whole below.
        next += std::uint32_t(e.image.size());
    }
    for (const IcoDirectoryEntry& e : entries)
        out.insert(out.end(), e.image.begin(), e.image.end());
    return out;
}
