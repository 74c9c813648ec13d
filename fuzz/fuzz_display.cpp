// The whole display step on arbitrary bytes: the first input byte picks the
// extension and the colour key, the rest is the file. ShowPicture must either
// compose a bitmap of the picture's own size or throw an Exception.

#include "Display.h"
#include "Exceptions.h"
#include "FileBytes.h"
#include "Graphics.h"
#include "ImageList.h"
#include "PixelRecord.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <utility>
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

// Pictures of more pixels are refused: allocating up to the viewer's pixel
// limit on every such input would only measure memory, and the tests cover
// the limit itself.
constexpr ReadLimits kFuzzLimits{std::uint64_t(1) << 20};

// The size the picture's own reader gives the file, read independently of
// the display step.
std::pair<int, int> PictureSize(const std::string& path, const PictureFormat& format)
{
    PictureFile file(path);
    const std::unique_ptr<PictureDecoder> picture = format.open(file, path, kFuzzLimits);
    return {picture->Width(), picture->Height()};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const Scratch scratch;
    if (size < 1)
        return 0;
    const PictureFormat& format = PictureFormats()[data[0] % PictureFormats().size()];
    const bool key = (data[0] & 4) != 0;
    const std::string path = scratch.folder + "input" + std::string(format.extension);
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data + 1), std::streamsize(size - 1));

    THeadlessPictureArea area;
    bool shown = false;
    std::optional<ShownPicture> drawn;
    try {
        drawn = ShowPicture(area, {path, &format, key, scratch.folder + TextureFileName}, kFuzzLimits);
        shown = true;
    } catch (const Exception&) {
        // A clean refusal; nothing of the area may have changed.
        if (area.Picture().HasBitmap())
            std::abort();
    }
    if (shown) {
        const auto [width, height] = PictureSize(path, format);
        if (area.Picture().Width() != width || area.Picture().Height() != height)
            std::abort();
        // The pixel under the pointer: the file read again for its own
        // values, which must either all come or fail cleanly, and the words
        // on its corners.
        if (drawn && width > 0 && height > 0) {
            try {
                const PixelRecord record(path, format, *drawn, kFuzzLimits);
                const TBitmap& composed = *area.Picture().BitmapOrNull();
                for (const auto& [x, y] : {std::pair(0, 0), std::pair(width - 1, height - 1)})
                    if (PixelWords(record, composed, x, y).empty())
                        std::abort();
            } catch (const Exception&) {
            }
        }
    }
    std::remove(path.c_str());
    return 0;
}
