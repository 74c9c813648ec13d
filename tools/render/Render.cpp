// seethrough-render: composes one picture file exactly as the viewer shows
// it — the same display step on a picture area without a window — and
// writes the composed bitmap as an RGB PNG in pieces of rows, so that the
// tool needs the composed bitmap and little more, however wide it is. Where
// and how OUTPUT is written, never destroying a file, is OutputFile.h's.

#include "CommandLine.h"
#include "Display.h"
#include "Exceptions.h"
#include "Graphics.h"
#include "ImageList.h"
#include "OutputFile.h"
#include "PixelRecord.h"
#include "PngEncode.h"
#include "ReadFailures.h"
#include "SysUtils.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <exception>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr int kExitFailure = 1;
constexpr const char* Program = "seethrough-render";

const char* const Usage =
    "Usage: seethrough-render [--key] [--texture FILE] [--explain] INPUT OUTPUT.png\n"
    "       seethrough-render [--key] [--texture FILE] --pixel X,Y INPUT [OUTPUT.png]\n"
    "       seethrough-render --help | --version\n"
    "\n"
    "Composes INPUT (a .bmp, .png, .gif or .ico file) over the tiled texture\n"
    "exactly as the seethrough viewer shows it, and writes the composed picture,\n"
    "at the picture's own size, to OUTPUT as an RGB PNG.\n"
    "\n"
    "  --key           use the bitmap's transparent colour (the viewer's check box):\n"
    "                  for bitmaps without alpha, the colour of the bottom-left\n"
    "                  pixel becomes transparent\n"
    "  --texture FILE  tile FILE (a BMP) instead of backTexture_02.bmp in INPUT's folder\n"
    "  --explain       print one line on standard output (on standard error when\n"
    "                  OUTPUT is standard output): the picture's size and how its\n"
    "                  transparency was drawn\n"
    "  --pixel X,Y     print one line on standard output (on standard error when\n"
    "                  OUTPUT is standard output) on the pixel at column X, row Y\n"
    "                  (0,0 is the top-left corner): what the file holds there,\n"
    "                  how it was drawn and its colour on screen; without OUTPUT\n"
    "                  no picture is written\n"
    "  --help          show this text\n"
    "  --version       show the version\n"
    "  --              end of options: what follows are file names\n"
    "\n"
    "OUTPUT is a file name ending in .png, or - for standard output. A file is\n"
    "replaced whole once the picture is written, keeping its owner, group,\n"
    "permissions, ACL and extended attributes; through a symbolic link, the file\n"
    "it points at is. A file with other hard links, or one that cannot be replaced\n"
    "with all of these (someone else's, in a read-only or sticky folder), is\n"
    "written over in place once the picture is whole. A device or FIFO\n"
    "(/dev/null) is written in place, never replaced; a FIFO waits for its reader.\n"
    "A descriptor (/dev/stdout, /dev/fd/N) is written as it is open, appending\n"
    "where it appends. OUTPUT may not be INPUT or the texture, and PNG data is not\n"
    "written to a terminal.\n"
    "\n"
    "Exit status: 0 when OUTPUT was written, 1 when INPUT or the texture cannot be\n"
    "read or OUTPUT cannot be written (the viewer's error message goes to stderr and\n"
    "no file is replaced), 2 for a usage error.\n";

struct Arguments {
    bool key = false;
    bool explain = false;
    std::optional<std::pair<int, int>> pixel;
    std::optional<std::string> texture;
    std::string input;
    std::string output;
};

bool EndsInPng(std::string_view name)
{
    return name.size() >= 4 && LowerCase(name.substr(name.size() - 4)) == ".png";
}

// Whether the name is that of a regular file or of nothing yet, rather than
// of a link, a device, a FIFO or a folder.
bool IsPlainFileName(const std::string& name)
{
    struct stat st {};
    return ::lstat(name.c_str(), &st) != 0 ? errno == ENOENT : S_ISREG(st.st_mode);
}

// "X,Y": two whole numbers from 0, leading zeros allowed, each short of the
// most pixels a picture may have in a row or a column.
std::pair<int, int> PixelArgument(std::string_view text)
{
    const auto number = [&](std::string_view part, const char* axis, const char* extent) {
        if (part.empty() || part.find_first_not_of("0123456789") != std::string_view::npos)
            throw UsageError("--pixel wants X,Y (two whole numbers), not " + std::string(text));
        std::uint64_t value = 0;
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
        if (error == std::errc::result_out_of_range || value >= kMaxPicturePixels)
            throw UsageError("--pixel " + std::string(axis) + " is too large (no picture is more than " +
                             std::to_string(kMaxPicturePixels) + " pixels " + extent + "): " + std::string(text));
        return int(value);
    };
    const std::size_t comma = text.find(',');
    if (comma == std::string_view::npos)
        throw UsageError("--pixel wants X,Y (two whole numbers), not " + std::string(text));
    return {number(text.substr(0, comma), "X", "wide"), number(text.substr(comma + 1), "Y", "high")};
}

Arguments ParseArguments(const std::vector<std::string_view>& args)
{
    Arguments parsed;
    std::vector<std::string> files;
    bool optionsDone = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (optionsDone || arg.empty() || arg[0] != '-' || arg == "-") {
            if (files.size() == 2)
                throw UsageError("one argument too many: " + std::string(arg));
            files.emplace_back(arg);
        } else if (arg == "--") {
            optionsDone = true;
        } else if (arg == "--key") {
            parsed.key = true;
        } else if (arg == "--explain") {
            parsed.explain = true;
        } else if (std::optional<std::string> texture = TextureOption(args, i)) {
            parsed.texture = std::move(texture);
        } else if (arg == "--pixel") {
            if (i + 1 == args.size())
                throw UsageError("--pixel needs X,Y");
            parsed.pixel = PixelArgument(args[++i]);
        } else if (arg.starts_with("--pixel=")) {
            parsed.pixel = PixelArgument(arg.substr(8));
        } else {
            throw UsageError("unknown option " + std::string(arg));
        }
    }
    if (files.empty())
        throw UsageError(parsed.pixel ? "missing INPUT" : "missing INPUT and OUTPUT");
    if (files.size() == 1 && !parsed.pixel)
        throw UsageError("missing OUTPUT");
    parsed.input = files[0];
    if (files.size() == 1)
        return parsed;
    parsed.output = files[1];
    // PNG data in a file named otherwise would be taken for what its name
    // says. Links, devices and FIFOs (/dev/stdout, /dev/null) are named for
    // what they lead to, and are written whatever their names.
    if (parsed.output != "-" && !EndsInPng(parsed.output) && IsPlainFileName(parsed.output))
        throw UsageError("OUTPUT must be named .png, or be - for standard output: " + parsed.output);
    return parsed;
}

// The folder part of a path, separator included ("" for a bare file name).
std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind(PathDelim);
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The composed bitmap as an RGB PNG, in pieces of rows.
void WritePng(const TBitmap& composed, OutputFile& output)
{
    try {
        PngPieces picture;
        picture.width = composed.Width();
        picture.height = composed.Height();
        picture.colourType = PngOptions::Rgb;
        picture.read = [&composed](int y, int x, int count, std::uint8_t* out) {
            const std::uint8_t* in = composed.ScanLine(y) + std::size_t(x) * 4;
            for (int i = 0; i < count; ++i, in += 4, out += 3) {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
            }
        };
        WritePngInPieces(picture, [&output](const std::uint8_t* data, std::size_t size) { output.Write(data, size); });
    } catch (const OutputFailure&) {
        throw;
    } catch (const EOutOfMemory&) {
        throw Exception(output.Label() + ": out of memory writing the PNG");
    } catch (const std::bad_alloc&) {
        throw Exception(output.Label() + ": out of memory writing the PNG");
    } catch (const Exception& failure) {
        throw Exception(output.Label() + ": cannot write the PNG: " + failure.what());
    }
    output.Finish();
}

// Refuses an OUTPUT that is INPUT or the texture, however it is named
// (./pic.png and /home/me/pic.png, a link, a descriptor open on it):
// rendering a file over itself would destroy the picture.
void CheckOutputIsNotRead(const OutputPlace& place, const std::string& output, const std::string& input,
                          const std::string& texture)
{
    const std::string name = output == "-" ? "(standard output)" : output;
    for (const auto& [read, what] : {std::pair(input, "INPUT"), std::pair(texture, "the texture")}) {
        if (IsSameFile(place, read))
            throw UsageError("OUTPUT " + name + " is the same file as " + what + " " + read);
    }
}

// Refuses a pixel outside the picture from the picture's header, before
// anything of its size is composed. A header that cannot be read throws the
// message the display would.
void CheckPixelInPicture(const std::string& input, const PictureFormat& format, std::pair<int, int> pixel)
{
    PictureFile file(input);
    const std::unique_ptr<PictureDecoder> picture =
        ReadNamed(input, [&] { return format.open(file, input, ReadLimits{}); });
    const auto [x, y] = pixel;
    if (x >= picture->Width() || y >= picture->Height())
        throw Exception(input + ": pixel " + std::to_string(x) + "," + std::to_string(y) +
                        " lies outside the picture of " + std::to_string(picture->Width()) + " \u00D7 " +
                        std::to_string(picture->Height()) + " pixels");
}

void Render(const Arguments& args)
{
    const PictureFormat* format = DisplayFormatOf(args.input);
    if (!format)
        throw Exception(args.input +
                        ": not a picture the viewer shows (the extension is not .bmp, .png, .gif or .ico)");

    // Opened first, with nothing replaced or cut short: a FIFO's reader sees
    // the end of the data when the picture then cannot be read, instead of
    // waiting for a writer that never comes. Without OUTPUT (only --pixel's
    // line is asked for) no picture is written.
    const std::string texture = args.texture.value_or(FolderOf(args.input) + TextureFileName);
    std::optional<OutputFile> output;
    if (!args.output.empty()) {
        OutputPlace place = FindOutputPlace(args.output);
        CheckOutputIsNotRead(place, args.output, args.input, texture);
        output.emplace(args.output, std::move(place));
    }

    if (args.pixel)
        CheckPixelInPicture(args.input, *format, *args.pixel);

    THeadlessPictureArea Image1;
    const std::optional<ShownPicture> shown = ShowPicture(Image1, {args.input, format, args.key, texture});

    const TBitmap* composed = Image1.Picture().BitmapOrNull();
    if (!shown || !composed || composed->Width() == 0 || composed->Height() == 0)
        throw Exception(args.input + ": the picture has no pixels");
    if (output)
        WritePng(*composed, *output);

    // The lines go to standard error when the picture goes to standard output.
    std::ostream& out = output && output->IsStandardOutput() ? std::cerr : std::cout;
    if (args.explain)
        out << TerminalText(args.input) << ": " << shown->width << " \u00D7 " << shown->height << " pixels, "
            << TerminalText(shown->transparency) << '\n';
    if (args.pixel) {
        // The same words as the viewer's tooltip, from the file read again.
        const PixelRecord record(args.input, *format, *shown);
        out << TerminalText(PixelWords(record, *composed, args.pixel->first, args.pixel->second)) << '\n';
    }
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    if (const std::optional<int> answered = AnswerHelpOrVersion(args, Program, Usage))
        return *answered;
    Arguments parsed;
    try {
        parsed = ParseArguments(args);
    } catch (const UsageError& misuse) {
        return ReportUsageError(Program, misuse);
    }
    try {
        Render(parsed);
    } catch (const UsageError& misuse) {
        return ReportUsageError(Program, misuse);
    } catch (const std::exception& failure) {
        std::cerr << Program << ": " << TerminalText(ErrorBoxText(failure.what())) << '\n';
        return kExitFailure;
    }
    return 0;
}
