// seethrough-demo: writes the demo image folder, one picture per case the
// viewer tells apart, all drawn here from formulas, and the texture they are
// shown over. The output is the same on every run.

#include "BmpEncode.h"
#include "CommandLine.h"
#include "GifEncode.h"
#include "IcoEncode.h"
#include "NewFile.h"
#include "PngEncode.h"
#include "SysUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Px = std::array<std::uint8_t, 4>; // R, G, B, A

std::uint8_t Clamp(double v)
{
    return std::uint8_t(std::clamp(std::lround(v), 0L, 255L));
}

// Measures from the middle of the pixel, hence the 0.5. With a whole-number centre of 100, columns
// 99 and 100 both lie half a pixel away, so discs come out symmetrical in pictures of even size.
double Distance(int x, int y, double cx, double cy)
{
    return std::hypot(x + 0.5 - cx, y + 0.5 - cy);
}

// A smooth colour wheel: hue from 0 to 1.
Px Hue(double h, std::uint8_t alpha = 255)
{
    // The three channels follow the same cosine a third of a turn apart. A hue of 0 gives 255, 64,
    // 64, and a hue of 1 comes back to the same colour.
    const auto channel = [h](double offset) { return Clamp(127.5 + 127.5 * std::cos(2 * M_PI * (h - offset))); };
    return {channel(0.0), channel(1.0 / 3), channel(2.0 / 3), alpha};
}

BmpOptions BmpBits(int bitsPerPixel)
{
    BmpOptions options;
    options.bitsPerPixel = bitsPerPixel;
    return options;
}

PngOptions PngType(PngOptions::ColourType type)
{
    PngOptions options;
    options.colourType = type;
    return options;
}

// ---- the pictures ----

// 48 x 40 checks with a slanting stripe and an "F" in the top-left corner:
// no mirror or turn of it looks the same, so a tile placed wrongly shows.
Bytes Texture()
{
    const Rgba picture = MakeRgba(48, 40, [](int x, int y) -> Px {
        // The three boxes are the upright, the top bar and the shorter middle bar. The letter is
        // tested before the stripe, so the stripe passes behind it.
        const bool f = (x >= 3 && x < 6 && y >= 3 && y < 16) || (y >= 3 && y < 6 && x >= 3 && x < 13) ||
                       (y >= 8 && y < 11 && x >= 3 && x < 10);
        if (f)
            return {150, 30, 40, 255};
        // The stripe is 3 pixels wide and moves 2 to the right per row: row 5 has it at columns 10
        // to 12. After 24 rows it has moved 48, the full width, and starts again. Adding 48 keeps
        // the left side of the remainder from going negative, as the shift is at most 46.
        if ((x + 48 - 2 * (y % 24)) % 48 < 3)
            return {70, 110, 160, 255};
        return ((x / 8 + y / 8) % 2) ? Px{214, 208, 190, 255} : Px{180, 190, 206, 255};
    });
    return EncodeBmp(picture, BmpBits(24));
}

Bytes Bitmap24MagentaKey()
{
    const Rgba picture = MakeRgba(200, 150, [](int x, int y) -> Px {
        const double r = Distance(x, y, 100, 75);
        if (r < 50)
            return Hue(x / 200.0);
        if (r >= 58 && r < 64)
            return {254, 0, 255, 255}; // one unit from the key: stays when keyed
        // The key colour fills the outside and also the gap between radius 50 and 58, so keying
        // separates the disc from the ring.
        return {255, 0, 255, 255};
    });
    return EncodeBmp(picture, BmpBits(24));
}

Bytes Bitmap32SoftEdge()
{
    const Rgba picture = MakeRgba(180, 180, [](int x, int y) -> Px {
        const double r = Distance(x, y, 90, 90);
        // Fully opaque up to radius 40 and fully transparent from 80, in a straight line between:
        // radius 60 gives 0.5, stored as 128.
        const double alpha = std::clamp((80 - r) / 40, 0.0, 1.0);
        return {255, Clamp(140 + y / 3.0), Clamp(40 + x / 2.0), Clamp(255 * alpha)};
    });
    return EncodeBmp(picture, BmpBits(32));
}

Bytes Bitmap32AlphaZero()
{
    const Rgba picture = MakeRgba(180, 120, [](int x, int y) -> Px {
        if (x >= 20 && x < 160 && y >= 20 && y < 100) {
            // The box is 140 pixels wide, so 35 per band gives indices 0 to 3; column 55 starts
            // band 1. The surrounding test keeps the index within the four colours.
            const int band = (x - 20) / 35;
            const Px colours[] = {{220, 40, 40, 0}, {40, 160, 60, 0}, {40, 80, 220, 0}, {240, 200, 30, 0}};
            return colours[band];
        }
        // The background has a fourth byte of 0 like the bands. One pixel with another value would
        // end the all-zero case this picture is for.
        return {255, 255, 255, 0};
    });
    return EncodeBmp(picture, BmpBits(32));
}

Bytes Bitmap8Palette()
{
    const Rgba picture = MakeRgba(160, 160, [](int x, int y) -> Px {
        // Doubling the coordinates keeps the distance from the centre in whole numbers: it is odd,
        // from 1 to 159. Taking the larger of the two axes makes squares instead of circles.
        // Dividing by 24 gives bands 12 pixels wide, numbered 0 to 6, with the last only 8 wide
        // because the picture ends there.
        const int ring = std::max(std::abs(2 * x + 1 - 160), std::abs(2 * y + 1 - 160)) / 24;
        const Px colours[] = {{250, 250, 250, 255}, {230, 60, 50, 255}, {250, 170, 30, 255},
                              {60, 170, 80, 255},  {50, 100, 210, 255}, {120, 60, 170, 255},
                              {0, 200, 200, 255}};
        return colours[std::min(ring, 6)];
    });
    return EncodeBmp(picture, BmpBits(8));
}

Bytes PngRgbaGradient()
{
    // Dividing by 159, the last row, makes both ends exact: row 0 has alpha 255 and row 159 has 0.
    // Dividing by the height would never reach both.
    const Rgba picture = MakeRgba(240, 160, [](int x, int y) { return Hue(x / 240.0, Clamp(255.0 * (159 - y) / 159)); });
    return EncodePng(picture, PngType(PngOptions::RgbAlpha));
}

Bytes PngPaletteOneTransparent()
{
    const Rgba picture = MakeRgba(160, 160, [](int x, int y) -> Px {
        const double r = Distance(x, y, 80, 80);
        if (r < 30)
            return {250, 210, 40, 255};
        if (r < 55)
            return {40, 120, 200, 255};
        // The outer ring keeps only every other 10-pixel check; the checks left out fall through
        // to the transparent colour. The picture has four distinct colours in all, one of them
        // transparent.
        if (r < 70 && (x / 10 + y / 10) % 2)
            return {200, 50, 60, 255};
        return {255, 255, 255, 0};
    });
    return EncodePng(picture, PngType(PngOptions::Palette));
}

Bytes PngPalettePartial()
{
    const Rgba picture = MakeRgba(240, 120, [](int x, int) -> Px {
        const int band = x / 40; // six bands: 0, 51, ... 255
        // Only alpha changes between the bands, so the palette needs entries that differ in
        // nothing else. Column 100 is in band 2 and gets 102; band 5 gets exactly 255.
        return {30, 90, 200, std::uint8_t(band * 51)};
    });
    return EncodePng(picture, PngType(PngOptions::Palette));
}

Bytes PngRgbTransparentColour()
{
    const Rgba picture = MakeRgba(200, 140, [](int x, int y) -> Px {
        if (Distance(x, y, 70, 70) < 50)
            return {220, 60, 40, 255};
        if (x >= 120 && x < 180 && y >= 30 && y < 110)
            return {0, 250, 0, 255}; // near the tRNS green: stays
        // Every pixel here has alpha 255. This background becomes transparent only because it
        // equals the transparentColour set below in all three channels, so the two must be changed
        // together.
        return {0, 255, 0, 255};
    });
    PngOptions options = PngType(PngOptions::Rgb);
    options.transparentColour = std::array<std::uint16_t, 3>{0, 255, 0};
    return EncodePng(picture, options);
}

Bytes GifSmallFrame()
{
    GifFile file;
    file.screenWidth = 200;
    file.screenHeight = 150;
    file.globalColours = {{255, 255, 255}, {20, 20, 20}, {230, 90, 20}, {30, 140, 220}};
    GifFrame frame;
    // The frame ends at column 160 and row 120 of the screen, which leaves margins of 40 at the
    // sides and 30 above and below.
    frame.left = 40;
    frame.top = 30;
    frame.width = 120;
    frame.height = 90;
    frame.transparentIndex = 0;
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x) {
            // Index 0 is the transparent one, so a pixel no branch claims stays see-through. These
            // are the odd 12-pixel stripes outside the disc, such as columns 12 to 23.
            std::uint8_t index = 0;
            if (x < 3 || y < 3 || x >= frame.width - 3 || y >= frame.height - 3)
                index = 1; // the frame's outline
            else if (Distance(x, y, 60, 45) < 30)
                index = 2;
            else if ((x / 12) % 2 == 0)
                index = 3;
            // Indices are appended row by row from the top, so y has to be the outer loop. The
            // coordinates count from the frame's corner, not the screen's.
            frame.indices.push_back(index);
        }
    file.frames.push_back(frame);
    return EncodeGif(file);
}

Bytes GifAnimated()
{
    GifFile file;
    file.screenWidth = 120;
    file.screenHeight = 120;
    file.globalColours = {{0, 0, 0}, {40, 170, 70}, {220, 50, 50}, {40, 80, 220}};
    for (int n = 0; n < 3; ++n) {
        GifFrame frame;
        frame.width = 120;
        frame.height = 120;
        frame.transparentIndex = 0;
        // Bars are 18 pixels wide and start every 30 from column 15, so frame 1 has them at 15 to
        // 32 and 45 to 62. The test for x >= 15 is needed because division truncates towards zero:
        // column 5 would give remainder -10 and quotient 0 and so count as part of a bar.
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 120; ++x) {
                // Frame n shows n + 1 bars, each in its own colour.
                const bool bar = y >= 20 && y < 100 && x >= 15 && (x - 15) % 30 < 18 && (x - 15) / 30 <= n;
                // All bars of one frame share the colour n + 1, as index 0 is kept for
                // transparency.
                frame.indices.push_back(bar ? std::uint8_t(n + 1) : 0);
            }
        file.frames.push_back(frame);
    }
    return EncodeGif(file);
}

Rgba IconPicture(int size)
{
    return MakeRgba(size, size, [size](int x, int y) -> Px {
        // The radius is scaled so that 1 is the edge at every size, which gives the three icon
        // sizes the same shape. Alpha stays full up to 0.75 and then falls to 0 at the edge; at
        // 0.875 it is half.
        const double r = Distance(x, y, size / 2.0, size / 2.0) / (size / 2.0);
        const double alpha = std::clamp((1.0 - r) * 4, 0.0, 1.0);
        return {Clamp(60 + 180 * x / double(size)), 90, Clamp(230 - 150 * y / double(size)), Clamp(255 * alpha)};
    });
}

Bytes IconWithAlpha()
{
    std::vector<IcoEntry> entries(3);
    entries[0].picture = IconPicture(16);
    entries[1].picture = IconPicture(32);
    entries[2].picture = IconPicture(48);
    return EncodeIco(entries);
}

Bytes IconMaskOnly()
{
    // An arrow: colours without alpha, the rest left out by the mask.
    IcoEntry entry;
    entry.bitsPerPixel = 4;
    entry.picture = MakeRgba(32, 32, [](int x, int y) -> Px {
        // The head widens by one column on each side per row, from column 16 alone in row 2 to
        // columns 3 to 29 in row 15. The shaft takes over at row 16.
        const bool head = y >= 2 && y < 16 && std::abs(x - 16) <= y - 2;
        const bool shaft = y >= 16 && y < 30 && x >= 12 && x < 20;
        if (head || shaft)
            return y < 16 ? Px{200, 30, 30, 255} : Px{30, 30, 160, 255};
        return {0, 0, 0, 0};
    });
    return EncodeIco({entry});
}

Bytes LargerThanArea()
{
    // Being static, these sizes can be used inside the lambda without a capture.
    static constexpr int w = 1800, h = 1300;
    const Rgba picture = MakeRgba(w, h, [](int x, int y) -> Px {
        if (x < 12 || y < 12 || x >= w - 12 || y >= h - 12)
            return {200, 30, 30, 255}; // the edges: cut off in the viewer
        // The tests run from front to back: the border covers the cross, and the cross covers the
        // grid. The cross is 7 pixels thick, columns 897 to 903 for the upright.
        if (std::abs(x - w / 2) < 4 || std::abs(y - h / 2) < 4)
            return {20, 20, 20, 255}; // the centre cross: in the middle of the view
        if (x % 100 < 2 || y % 100 < 2)
            return {60, 60, 60, 200};
        return {255, 255, 255, 0};
    });
    return EncodePng(picture, PngType(PngOptions::RgbAlpha));
}

// The picture is made only when make is called, so listing the descriptions draws nothing. The
// name is used relative to the open folder, and the description goes into a Markdown table cell as
// it stands, so it must not hold a vertical bar or a line break.
struct DemoPicture {
    const char* name;
    const char* shows;
    std::function<Bytes()> make;
};

// Built on the first call and then shared. Its order is both the order of the table and the order
// in which the files are written.
const std::vector<DemoPicture>& Pictures()
{
    static const std::vector<DemoPicture> pictures = {
        {"backTexture_02.bmp",
         "the texture every picture is shown over: 48 x 40 checks with a slanting stripe and an \"F\" in "
         "its top-left corner, so a tile out of place shows",
         Texture},
        {"bitmap-24bit-magenta-key.bmp",
         "24-bit bitmap, a colour disc on magenta; tick the check box and the magenta becomes transparent, "
         "while the ring one unit away from magenta (254, 0, 255) stays",
         Bitmap24MagentaKey},
        {"bitmap-32bit-soft-alpha-edge.bmp",
         "32-bit bitmap with an alpha channel: a disc whose edge fades smoothly into the texture; the check "
         "box has no effect on it",
         Bitmap32SoftEdge},
        {"bitmap-32bit-alpha-all-zero.bmp",
         "32-bit bitmap whose fourth bytes are all 0: drawn opaque; with the check box ticked its white "
         "background (the bottom-left colour) becomes transparent",
         Bitmap32AlphaZero},
        {"bitmap-8bit-palette.bmp",
         "8-bit palette bitmap of nested squares: opaque; with the check box ticked the outer cyan square "
         "becomes transparent",
         Bitmap8Palette},
        {"png-rgba-gradient.png",
         "RGBA PNG: a colour gradient from left to right, fading from opaque at the top to transparent at "
         "the bottom",
         PngRgbaGradient},
        {"png-palette-one-transparent-entry.png",
         "palette PNG with one fully transparent entry: the texture shows around and between the rings",
         PngPaletteOneTransparent},
        {"png-palette-partial-alpha.png",
         "palette PNG with several partly transparent entries: six blue bands from invisible to opaque",
         PngPalettePartial},
        {"png-rgb-trns-colour.png",
         "RGB PNG whose tRNS chunk makes pure green transparent; the slightly darker green box stays",
         PngRgbTransparentColour},
        {"gif-transparent-frame-smaller-than-screen.gif",
         "GIF whose image is smaller than its screen and placed inside it: the texture shows outside the "
         "outlined image and through its transparent colour",
         GifSmallFrame},
        {"gif-animated-first-frame-only.gif",
         "animated GIF of three frames (one, two, three bars): only the first frame, a single green bar, "
         "is shown, still",
         GifAnimated},
        {"icon-32bit-alpha.ico",
         "icon with an alpha channel, in 16, 32 and 48 pixels: the 32-pixel image is shown, its round edge "
         "blended into the texture",
         IconWithAlpha},
        {"icon-mask-only.ico",
         "old-style 16-colour icon with only a mask: an arrow, the texture around it where the mask is set",
         IconMaskOnly},
        {"png-larger-than-picture-area.png",
         "1800 x 1300 PNG, larger than the picture area: shown unscaled with its red border cut off at "
         "every side and its black cross in the middle; the grid between is see-through",
         LargerThanArea},
    };
    return pictures;
}

// Refuses to write over a name that is there as anything but a regular file:
// a link planted in the folder (backTexture_02.bmp -> ../precious.txt) would
// lead the writing elsewhere, and a FIFO or a device would block or take the
// bytes. Such a name is never opened.
void CheckReplaceable(int folder, const std::string& folderName, const char* name)
{
    struct stat st {};
    // The flag makes a link report itself and not its target, so a link to a regular file is
    // refused too. A name that does not exist is fine; any other failure to look at it stops the
    // run.
    if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(st.st_mode))
            throw std::runtime_error(folderName + name + ": is not a regular file; it is left as it is");
    } else if (errno != ENOENT) {
        throw std::runtime_error(folderName + name + ": " + std::strerror(errno));
    }
}

// Writes the file as a new file under a name of its own in the folder, made
// with O_EXCL and never through a link, and renames it over `name` once it
// is whole: whatever stood at `name`, only the name is replaced.
void WriteFile(int folder, const std::string& folderName, const char* name, const Bytes& bytes, mode_t mode)
{
    // The error number is passed in as an argument, so it is read before building the message can
    // change errno.
    const auto fail = [&](int error) {
        throw std::runtime_error(folderName + name + ": cannot write the file: " + std::strerror(error));
    };
    std::string temporary;
    // The temporary file is in the same folder as its final name, because a rename cannot cross
    // file systems. If making it fails, there is nothing to remove yet, so that check stays
    // outside the try block.
    UniqueFd fd(MakeTemporaryFile(folder, ".seethrough-demo-", temporary));
    if (!fd)
        fail(errno);
    try {
        // One write may take only part of the bytes: if the first takes 4096, the next begins at
        // offset 4096. An interrupted call is repeated from the same place.
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t n = ::write(fd.Get(), bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            // A result of 0 leaves errno unset, so EIO is reported for it. Going on would repeat
            // the same call without progress.
            if (n <= 0)
                fail(n < 0 ? errno : EIO);
            done += std::size_t(n);
        }
        // The mode has to be set while the descriptor is open. Closing is checked because some
        // write errors appear only then, and Release hands the descriptor over first so that
        // UniqueFd does not close it a second time. When fchmod fails, close is skipped and
        // UniqueFd does it.
        if (::fchmod(fd.Get(), mode) != 0 || ::close(fd.Release()) != 0)
            fail(errno);
        if (::renameat(folder, temporary.c_str(), folder, name) != 0)
            fail(errno);
    } catch (...) {
        ::unlinkat(folder, temporary.c_str(), 0);
        throw;
    }
}

void Describe(std::ostream& out)
{
    out << "| File | What it shows |\n|---|---|\n";
    for (const DemoPicture& p : Pictures())
        out << "| `" << p.name << "` | " << p.shows << " |\n";
}

constexpr const char* Program = "seethrough-demo";

const char* const Usage =
    "Usage: seethrough-demo [--] FOLDER  writes the demo pictures into FOLDER (made when missing)\n"
    "       seethrough-demo --describe   prints what each demo picture shows, as a Markdown table\n"
    "       seethrough-demo --help | --version\n";

struct Arguments {
    bool describe = false;
    std::string folder;
};

// Once "--" is seen, everything after it is a folder name, even "--describe". A lone "-" is a
// folder name too. An empty argument is accepted here and refused later by WriteFolder.
Arguments ParseArguments(const std::vector<std::string_view>& args)
{
    Arguments parsed;
    std::vector<std::string> folders;
    bool optionsDone = false;
    for (const std::string_view arg : args) {
        if (!optionsDone && arg == "--")
            optionsDone = true;
        else if (!optionsDone && arg == "--describe")
            parsed.describe = true;
        else if (!optionsDone && arg.size() > 1 && arg[0] == '-')
            throw UsageError("unknown option " + std::string(arg));
        else if (!folders.empty())
            throw UsageError("one argument too many: " + std::string(arg));
        else
            folders.emplace_back(arg);
    }
    // Checked after the loop, so the result does not depend on which of the two came first.
    if (parsed.describe && !folders.empty())
        throw UsageError("--describe takes no FOLDER");
    if (!parsed.describe && folders.empty())
        throw UsageError("missing FOLDER");
    if (!folders.empty())
        parsed.folder = folders[0];
    return parsed;
}

void WriteFolder(std::string folder)
{
    // Must come first, since back() is undefined on an empty string. The slash added next lets
    // messages join folder and file name directly, as in out/backTexture_02.bmp.
    if (folder.empty())
        throw std::runtime_error("the folder name is empty");
    if (folder.back() != '/')
        folder += '/';
    // The folder and any missing parents, as mkdir -p makes them.
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        throw std::runtime_error(folder + ": cannot make the folder: " + error.message());
    // O_PATH is enough for a descriptor that only serves as the base of the calls that take a
    // folder. Checks and writes then refer to this same folder, even if its path is changed
    // meanwhile.
    const UniqueFd folderFd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folderFd)
        throw std::runtime_error(folder + ": cannot open the folder: " + std::strerror(errno));
    // Every name is checked before anything is written.
    for (const DemoPicture& p : Pictures())
        CheckReplaceable(folderFd.Get(), folder, p.name);
    // The usual mode of a new file.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // The mask can only be read by setting it, hence the pair of calls above. It is applied by
    // hand because fchmod ignores it: a mask of 022 gives 0644. Pictures are made one at a time,
    // and a failure leaves those already written in place.
    for (const DemoPicture& p : Pictures())
        WriteFile(folderFd.Get(), folder, p.name, p.make(), 0666 & ~mask);
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    // Comes before parsing, which would reject --help as an unknown option, and which would also
    // report other mistakes on the line first.
    if (const std::optional<int> answered = AnswerHelpOrVersion(args, Program, Usage))
        return *answered;
    Arguments parsed;
    try {
        parsed = ParseArguments(args);
    } catch (const UsageError& misuse) {
        return ReportUsageError(Program, misuse);
    }
    // Failures while working exit with 1, while a malformed command line has already returned 2.
    try {
        if (parsed.describe)
            Describe(std::cout);
        else
            WriteFolder(parsed.folder);
    } catch (const std::exception& failure) {
        std::cerr << Program << ": " << TerminalText(failure.what()) << '\n';
        return 1;
    }
    return 0;
}
