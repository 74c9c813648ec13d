// seethrough-render: composes one picture file exactly as the viewer shows
// it — the same display step on a picture area without a window — and
// writes the composed bitmap as an RGB PNG.

#include "Display.h"
#include "Exceptions.h"
#include "Graphics.h"
#include "ImageList.h"
#include "PngEncode.h"
#include "SysUtils.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int ExitFailure = 1;
constexpr int ExitUsage = 2;

const char* const Usage =
    "Usage: seethrough-render [--key] [--texture FILE] INPUT OUTPUT.png\n"
    "\n"
    "Composes INPUT (a .bmp, .png, .gif or .ico file) over the tiled texture\n"
    "exactly as the seethrough viewer shows it, and writes the composed picture,\n"
    "at the picture's own size, to OUTPUT as an RGB PNG.\n"
    "\n"
    "  --key           use the bitmap's transparent colour (the viewer's check box):\n"
    "                  for bitmaps without alpha, the colour of the bottom-left\n"
    "                  pixel becomes transparent\n"
    "  --texture FILE  tile FILE (a BMP) instead of backTexture_02.bmp in INPUT's folder\n"
    "  --help          show this text\n"
    "\n"
    "Exit status: 0 when OUTPUT was written, 1 when INPUT or the texture cannot be\n"
    "read or OUTPUT cannot be written (the viewer's error message goes to stderr and\n"
    "nothing is written), 2 for a usage error.\n";

struct Arguments {
    bool key = false;
    std::optional<std::string> texture;
    std::string input;
    std::string output;
};

// The arguments, or nothing when they do not form a command.
std::optional<Arguments> ParseArguments(const std::vector<std::string_view>& args)
{
    Arguments parsed;
    std::vector<std::string> files;
    bool optionsDone = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (optionsDone || arg.empty() || arg[0] != '-' || arg == "-") {
            files.emplace_back(arg);
        } else if (arg == "--") {
            optionsDone = true;
        } else if (arg == "--key") {
            parsed.key = true;
        } else if (arg == "--texture") {
            if (i + 1 == args.size())
                return std::nullopt;
            parsed.texture = std::string(args[++i]);
        } else if (arg.starts_with("--texture=")) {
            parsed.texture = std::string(arg.substr(10));
        } else {
            return std::nullopt;
        }
    }
    if (files.size() != 2)
        return std::nullopt;
    parsed.input = files[0];
    parsed.output = files[1];
    return parsed;
}

// The folder part of a path, separator included ("" for a bare file name):
// the image folder the viewer would have listed the file from.
std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind(PathDelim);
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The composed bitmap as R, G, B, A rows (A is not written to an RGB file).
Rgba ToRgba(const TBitmap& bitmap)
{
    Rgba picture{bitmap.Width(), bitmap.Height(),
                 std::vector<std::uint8_t>(std::size_t(bitmap.Width()) * std::size_t(bitmap.Height()) * 4)};
    std::uint8_t* out = picture.pixels.data();
    for (int y = 0; y < bitmap.Height(); ++y) {
        const std::uint8_t* in = bitmap.ScanLine(y);
        for (int x = 0; x < bitmap.Width(); ++x, in += 4, out += 4) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            out[3] = 255;
        }
    }
    return picture;
}

[[noreturn]] void FailWrite(const std::string& path, int error)
{
    throw Exception(DisplayText(path) + ": cannot write the file: " + std::strerror(error));
}

// Writes the bytes to a temporary file beside `path` and renames it into
// place, so that a failure never leaves a partial OUTPUT behind.
void WriteWhole(const std::string& path, const Bytes& bytes)
{
    std::string temporary = FolderOf(path) + ".seethrough-render-XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        FailWrite(path, errno);
    std::size_t done = 0;
    int error = 0;
    while (done < bytes.size() && error == 0) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno != EINTR)
            error = errno;
        else if (n > 0)
            done += std::size_t(n);
    }
    if (::close(fd) != 0 && error == 0)
        error = errno;
    // mkstemp makes the file 0600; give it the usual mode of a new file.
    if (error == 0) {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::chmod(temporary.c_str(), 0666 & ~mask);
    }
    if (error == 0 && std::rename(temporary.c_str(), path.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        FailWrite(path, error);
    }
}

void Render(const Arguments& args)
{
    const std::string ext = DisplayExtension(args.input);
    if (PictureKindOf(ext) == TPictureKind::None)
        throw Exception(DisplayText(args.input) +
                        ": not a picture the viewer shows (the extension is not .bmp, .png, .gif or .ico)");

    THeadlessPictureArea Image1;
    const auto checkBox = [&args] { return args.key; };
    ShowPicture(Image1, args.input, ext, checkBox, args.texture.value_or(FolderOf(args.input) + TextureFileName));

    const TBitmap* composed = Image1.Picture().BitmapOrNull();
    if (!composed || composed->Width() == 0 || composed->Height() == 0)
        throw Exception(DisplayText(args.input) + ": the picture has no pixels");
    PngOptions options;
    options.colourType = PngOptions::Rgb;
    WriteWhole(args.output, EncodePng(ToRgba(*composed), options));
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    for (const std::string_view arg : args) {
        if (arg == "--")
            break;
        if (arg == "--help" || arg == "-h") {
            std::cout << Usage;
            return 0;
        }
    }
    const std::optional<Arguments> parsed = ParseArguments(args);
    if (!parsed) {
        std::cerr << Usage;
        return ExitUsage;
    }
    try {
        Render(*parsed);
    } catch (const std::exception& failure) {
        std::cerr << TerminalText(ErrorBoxText(failure.what())) << '\n';
        return ExitFailure;
    }
    return 0;
}
