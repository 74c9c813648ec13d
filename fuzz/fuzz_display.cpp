// The whole display step on arbitrary bytes: the first input byte picks the
// extension and the colour key, the rest is the file. ShowPicture must either
// compose a bitmap of the picture's own size or throw an Exception.

#include "BmpReader.h"
#include "Display.h"
#include "Exceptions.h"
#include "FileBytes.h"
#include "GifImage.h"
#include "Graphics.h"
#include "Icon.h"
#include "ImageList.h"
#include "PngImage.h"

#include <unistd.h>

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

// Pictures of more pixels are skipped: allocating up to the viewer's pixel
// limit on every such input would only measure memory, and the tests cover
// the limit itself.
constexpr TReadLimits kFuzzLimits{std::uint64_t(1) << 20};

// Opens the file with the reader its extension selects, which reads the
// headers (the chosen entry's, for an icon) and checks them against the
// limits. False when it refuses the file.
bool Opens(const std::string& path, const std::string& ext, const TReadLimits& limits)
{
    try {
        PictureFile file(path);
        if (ext == ".bmp")
            BmpDecoder::OpenFile(file, path, limits);
        else if (ext == ".png")
            PngDecoder png(file, path, limits);
        else if (ext == ".gif")
            GifDecoder gif(file, path, true, limits);
        else
            IconDecoder icon(file, path, limits);
    } catch (const Exception&) {
        return false;
    }
    return true;
}

// True when the readers refuse the file by the fuzzing limits alone: the
// display step, which takes the viewer's limits, would make the picture.
bool TooLargeToFuzz(const std::string& path, const std::string& ext)
{
    return !Opens(path, ext, kFuzzLimits) && Opens(path, ext, TReadLimits{});
}

// The size the picture's own reader gives the file, read independently of
// the display step.
std::pair<int, int> PictureSize(const std::string& path, const std::string& ext)
{
    if (ext == ".bmp") {
        TBitmap b;
        b.LoadFromFile(path, kFuzzLimits);
        return {b.Width(), b.Height()};
    }
    if (ext == ".png") {
        TPngImage p;
        p.LoadFromFile(path, kFuzzLimits);
        return {p.Width(), p.Height()};
    }
    if (ext == ".gif") {
        TGIFImage g;
        g.LoadFromFile(path, kFuzzLimits);
        return {g.Width(), g.Height()};
    }
    TIcon i;
    i.LoadFromFile(path, kFuzzLimits);
    return {i.Width(), i.Height()};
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
    const std::string path = scratch.folder + "input" + ext;
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data + 1), std::streamsize(size - 1));
    if (TooLargeToFuzz(path, ext)) {
        std::remove(path.c_str());
        return 0;
    }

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
