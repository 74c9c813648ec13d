// seethrough-render: composes one picture file exactly as the viewer shows
// it — the same display step on a picture area without a window — and
// writes the composed bitmap as an RGB PNG, a row at a time, so that the
// tool needs the composed bitmap and a few rows of the file.

#include "CommandLine.h"
#include "Display.h"
#include "Exceptions.h"
#include "Graphics.h"
#include "ImageList.h"
#include "PixelRecord.h"
#include "PngEncode.h"
#include "SysUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <new>
#include <optional>
#include <stdexcept>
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
    "                  OUTPUT is -): the picture's size and how its transparency\n"
    "                  was drawn\n"
    "  --pixel X,Y     print one line on standard output (on standard error when\n"
    "                  OUTPUT is -) on the pixel at column X, row Y (0,0 is the\n"
    "                  top-left corner): what the file holds there, how it was\n"
    "                  drawn and its colour on screen; without OUTPUT no picture\n"
    "                  is written\n"
    "  --help          show this text\n"
    "  --version       show the version\n"
    "  --              end of options: what follows are file names\n"
    "\n"
    "OUTPUT is a file name ending in .png, or - for standard output. A file is\n"
    "replaced whole once the picture is written; through a symbolic link, the file\n"
    "it points at is. A device or FIFO (/dev/null, /dev/stdout) is written in\n"
    "place, never replaced; a FIFO waits for its reader.\n"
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

// "X,Y": two whole numbers from 0.
std::pair<int, int> PixelArgument(std::string_view text)
{
    const auto number = [&](std::string_view part) {
        int value = 0;
        if (part.empty() || part.size() > 9 || part.find_first_not_of("0123456789") != std::string_view::npos)
            throw UsageError("--pixel wants X,Y (two whole numbers), not " + std::string(text));
        for (const char c : part)
            value = value * 10 + (c - '0');
        return value;
    };
    const std::size_t comma = text.find(',');
    if (comma == std::string_view::npos)
        throw UsageError("--pixel wants X,Y (two whole numbers), not " + std::string(text));
    return {number(text.substr(0, comma)), number(text.substr(comma + 1))};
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
        } else if (arg == "--texture") {
            if (i + 1 == args.size())
                throw UsageError("--texture needs a FILE");
            parsed.texture = std::string(args[++i]);
        } else if (arg.starts_with("--texture=")) {
            parsed.texture = std::string(arg.substr(10));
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
        throw UsageError("OUTPUT must be named .png, or be - for standard output: " + DisplayText(parsed.output));
    return parsed;
}

// The folder part of a path, separator included ("" for a bare file name).
std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind(PathDelim);
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A failure of the output file itself; its message names the file.
class OutputFailure : public Exception {
public:
    using Exception::Exception;
};

// Where OUTPUT's bytes go. What the name reaches decides how:
//   - a regular file, or nothing yet: a temporary file beside it, renamed
//     over it once the picture is written whole, so that a failure never
//     leaves a partial file behind. A symbolic link is followed to the file
//     it points at, which is replaced; the link stays.
//   - a device, a FIFO or a socket: opened and written in place. Renaming
//     over it would put a regular file where /dev/null was.
//   - "-": standard output.
// Every failure names OUTPUT as the user gave it.
class OutputFile {
public:
    explicit OutputFile(const std::string& name) : FName(name)
    {
        if (name == "-") {
            FFd = STDOUT_FILENO;
            return;
        }
        struct stat st {};
        bool exists = true;
        if (::stat(name.c_str(), &st) != 0) {
            if (errno != ENOENT)
                Fail(errno);
            exists = false;
        }
        if (exists && S_ISDIR(st.st_mode))
            Fail(EISDIR);
        if (exists && !S_ISREG(st.st_mode)) {
            OpenInPlace();
            return;
        }
        const std::string target = LinkTarget(name);
        // A descriptor link of /proc may name a file that is not the one it
        // reaches (deleted, or out of this mount namespace); that file is
        // written in place rather than a name made up beside it.
        struct stat targetStat {};
        if (exists && (::stat(target.c_str(), &targetStat) != 0 || targetStat.st_dev != st.st_dev ||
                       targetStat.st_ino != st.st_ino)) {
            OpenInPlace();
            return;
        }
        // The new file keeps the mode of the one it replaces; a new name gets
        // the usual mode of a new file.
        mode_t mode = st.st_mode & 07777;
        if (!exists) {
            const mode_t mask = ::umask(0);
            ::umask(mask);
            mode = 0666 & ~mask;
        }
        FTarget = target;
        FTemporary = FolderOf(target) + ".seethrough-render-XXXXXX";
        FFd = ::mkostemp(FTemporary.data(), O_CLOEXEC);
        if (FFd < 0) {
            FTemporary.clear();
            Fail(errno);
        }
        if (::fchmod(FFd, mode) != 0)
            Fail(errno);
    }

    ~OutputFile()
    {
        if (FFd >= 0 && FFd != STDOUT_FILENO)
            ::close(FFd);
        if (!FTemporary.empty())
            ::unlink(FTemporary.c_str());
    }

    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool IsStandardOutput() const { return FName == "-"; }
    // The name for messages.
    std::string Label() const { return IsStandardOutput() ? "standard output" : DisplayText(FName); }

    void Write(const std::uint8_t* data, std::size_t size)
    {
        while (size > 0) {
            const ssize_t n = ::write(FFd, data, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                Fail(n < 0 ? errno : EIO);
            data += n;
            size -= std::size_t(n);
        }
    }

    // Everything is written: closes the file and, for a temporary file,
    // renames it over the target.
    void Finish()
    {
        if (FFd == STDOUT_FILENO) {
            FFd = -1;
            return;
        }
        const int fd = std::exchange(FFd, -1);
        if (::close(fd) != 0)
            Fail(errno);
        if (!FTemporary.empty()) {
            if (std::rename(FTemporary.c_str(), FTarget.c_str()) != 0)
                Fail(errno);
            FTemporary.clear();
        }
    }

private:
    [[noreturn]] void Fail(int error) const
    {
        throw OutputFailure(Label() + ": cannot write the file: " + std::strerror(error));
    }

    void OpenInPlace()
    {
        FFd = ::open(FName.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
        if (FFd < 0)
            Fail(errno);
    }

    // The file a chain of symbolic links ends at (the name itself when it is
    // not a link), whether that file exists or not.
    std::string LinkTarget(std::string path) const
    {
        for (int hops = 0; hops < 40; ++hops) {
            struct stat st {};
            if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
                return path;
            std::string target(PATH_MAX, '\0');
            const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
            if (n < 0)
                Fail(errno);
            target.resize(std::size_t(n));
            path = target.starts_with(PathDelim) ? target : FolderOf(path) + target;
        }
        Fail(ELOOP);
    }

    std::string FName;
    std::string FTarget;
    std::string FTemporary;
    int FFd = -1;
};

// The composed bitmap as an RGB PNG, a row at a time.
void WritePng(const TBitmap& composed, OutputFile& output)
{
    try {
        std::vector<std::uint8_t> row(std::size_t(composed.Width()) * 3);
        PngRowWriter png(composed.Width(), composed.Height(), PngOptions::Rgb,
                         [&output](const std::uint8_t* data, std::size_t size) { output.Write(data, size); });
        for (int y = 0; y < composed.Height(); ++y) {
            const std::uint8_t* in = composed.ScanLine(y);
            std::uint8_t* out = row.data();
            for (int x = 0; x < composed.Width(); ++x, in += 4, out += 3) {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
            }
            png.WriteRow(row);
        }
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

void Render(const Arguments& args)
{
    const std::string ext = DisplayExtension(args.input);
    if (PictureKindOf(ext) == PictureKind::None)
        throw Exception(DisplayText(args.input) +
                        ": not a picture the viewer shows (the extension is not .bmp, .png, .gif or .ico)");

    // Opened first: a FIFO's reader sees the end of the data when the picture
    // then cannot be read, instead of waiting for a writer that never comes.
    OutputFile output(args.output);

    THeadlessPictureArea Image1;
    const auto checkBox = [&args] { return args.key; };
    const std::optional<ShownPicture> shown =
        ShowPicture(Image1, args.input, ext, checkBox, args.texture.value_or(FolderOf(args.input) + TextureFileName));

    const TBitmap* composed = Image1.Picture().BitmapOrNull();
    if (!shown || !composed || composed->Width() == 0 || composed->Height() == 0)
        throw Exception(DisplayText(args.input) + ": the picture has no pixels");
    WritePng(*composed, output);

    if (args.explain) {
        std::ostream& out = output.IsStandardOutput() ? std::cerr : std::cout;
        out << TerminalText(DisplayText(args.input)) << ": " << shown->width << " \u00D7 " << shown->height
            << " pixels, " << TerminalText(shown->transparency) << '\n';
    }
}

// The line on one pixel, from the same display and the same words as the
// viewer's tooltip.
void ExplainPixel(const Arguments& args)
{
    const std::string ext = DisplayExtension(args.input);
    if (PictureKindOf(ext) == PictureKind::None)
        throw Exception(DisplayText(args.input) +
                        ": not a picture the viewer shows (the extension is not .bmp, .png, .gif or .ico)");
    THeadlessPictureArea Image1;
    const auto checkBox = [&args] { return args.key; };
    const std::optional<ShownPicture> shown =
        ShowPicture(Image1, args.input, ext, checkBox, args.texture.value_or(FolderOf(args.input) + TextureFileName));
    const TBitmap* composed = Image1.Picture().BitmapOrNull();
    if (!shown || !composed || composed->Width() == 0 || composed->Height() == 0)
        throw Exception(DisplayText(args.input) + ": the picture has no pixels");
    const auto [x, y] = *args.pixel;
    if (x >= composed->Width() || y >= composed->Height())
        throw Exception(DisplayText(args.input) + ": pixel " + std::to_string(x) + "," + std::to_string(y) +
                        " lies outside the picture of " + std::to_string(composed->Width()) + " \u00D7 " +
                        std::to_string(composed->Height()) + " pixels");
    const PixelRecord record(args.input, ext, *shown);
    std::ostream& out = args.output == "-" ? std::cerr : std::cout;
    // Without OUTPUT, no picture is written, and --explain's line is said here.
    if (args.explain && args.output.empty())
        out << TerminalText(DisplayText(args.input)) << ": " << shown->width << " \u00D7 " << shown->height
            << " pixels, " << TerminalText(shown->transparency) << '\n';
    out << TerminalText(PixelWords(record, *composed, x, y)) << '\n';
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
        if (!parsed.output.empty())
            Render(parsed);
        if (parsed.pixel)
            ExplainPixel(parsed);
    } catch (const std::exception& failure) {
        std::cerr << Program << ": " << TerminalText(ErrorBoxText(failure.what())) << '\n';
        return kExitFailure;
    }
    return 0;
}
