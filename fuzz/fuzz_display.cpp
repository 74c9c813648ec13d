// The whole display step on arbitrary bytes: the first input byte picks the
// extension and the colour key, the rest is the file. ShowPicture must either
// compose a bitmap of the picture's own size or throw an Exception.

#include "Display.h"
#include "Exceptions.h"
#include "GifImage.h"
#include "Graphics.h"
#include "Icon.h"
#include "ImageList.h"
#include "PngImage.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

// A 2 x 2 24-bit bitmap, bottom-up: the texture every display tiles.
const std::uint8_t kTexture[] = {
    'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,             // file header
    40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0,           // info header
    0, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    10, 20, 30, 40, 50, 60, 0, 0,                               // bottom row
    70, 80, 90, 100, 110, 120, 0, 0,                            // top row
};

struct Scratch {
    std::string folder;
    Scratch()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "seethrough-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        folder = pattern + "/";
        std::ofstream(folder + "backTexture_02.bmp", std::ios::binary)
            .write(reinterpret_cast<const char*>(kTexture), sizeof kTexture);
    }
    ~Scratch()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
};

// The size the picture's own reader gives the file, read independently of
// the display step.
std::pair<int, int> PictureSize(const std::string& path, const std::string& ext)
{
    if (ext == ".bmp") {
        TBitmap b;
        b.LoadFromFile(path);
        return {b.Width(), b.Height()};
    }
    if (ext == ".png") {
        TPngImage p;
        p.LoadFromFile(path);
        return {p.Width(), p.Height()};
    }
    if (ext == ".gif") {
        TGIFImage g;
        g.LoadFromFile(path);
        return {g.Width(), g.Height()};
    }
    TIcon i;
    i.LoadFromFile(path);
    return {i.Width(), i.Height()};
}

std::uint32_t Le16(const std::uint8_t* p) { return std::uint32_t(p[0] | p[1] << 8); }
std::uint32_t Le32(const std::uint8_t* p) { return Le16(p) | Le16(p + 2) << 16; }
std::uint32_t Be32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
std::uint64_t Abs32(std::uint32_t v) { return std::uint64_t(std::llabs(std::int64_t(std::int32_t(v)))); }

// The pixel count the file's headers claim, read loosely (0 when too short):
// for an icon, the largest of its images.
std::uint64_t ClaimedPixels(const std::string& ext, const std::uint8_t* file, std::size_t size)
{
    if (ext == ".bmp" && size >= 26)
        return Le32(file + 14) == 12 ? std::uint64_t(Le16(file + 18)) * Le16(file + 20)
                                     : Abs32(Le32(file + 18)) * Abs32(Le32(file + 22));
    if (ext == ".png" && size >= 24)
        return std::uint64_t(Be32(file + 16)) * Be32(file + 20);
    if (ext == ".gif" && size >= 10)
        return std::uint64_t(Le16(file + 6)) * Le16(file + 8);
    std::uint64_t most = 0;
    if (ext == ".ico" && size >= 6)
        for (std::size_t i = 0, at = 6; i < Le16(file + 4) && at + 16 <= size; ++i, at += 16) {
            const std::uint32_t offset = Le32(file + at + 12);
            if (offset > size || size - offset < 24)
                continue;
            const std::uint8_t* image = file + offset;
            most = std::max(most, image[0] == 0x89 ? std::uint64_t(Be32(image + 16)) * Be32(image + 20)
                                                   : Abs32(Le32(image + 4)) * (Abs32(Le32(image + 8)) / 2));
        }
    return most;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const Scratch scratch;
    if (size < 1)
        return 0;
    static const char* const kExtensions[] = {".bmp", ".png", ".gif", ".ico"};
    const std::string ext = kExtensions[data[0] & 3];
    const bool key = (data[0] & 4) != 0;
    // Pictures of more than 2^20 pixels are skipped, as in the readers'
    // targets: allocating up to the pixel limit on every such input would
    // only measure memory, and the tests cover the limit itself.
    if (ClaimedPixels(ext, data + 1, size - 1) > (std::uint64_t(1) << 20))
        return 0;
    const std::string path = scratch.folder + "input" + ext;
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data + 1), std::streamsize(size - 1));

    THeadlessPictureArea area;
    bool shown = false;
    try {
        ShowPicture(area, path, ext, [key] { return key; }, scratch.folder + TextureFileName);
        shown = true;
    } catch (const Exception&) {
        // A clean refusal; nothing of the area may have changed.
        if (area.Picture().HasBitmap())
            std::abort();
    }
    if (shown) {
        const auto [width, height] = PictureSize(path, ext);
        if (area.Picture().Width() != width || area.Picture().Height() != height)
            std::abort();
    }
    std::remove(path.c_str());
    return 0;
}
