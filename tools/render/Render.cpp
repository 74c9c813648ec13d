// seethrough-render: composes one picture file exactly as the viewer shows
// it — the same display step on a picture area without a window — and
// writes the composed bitmap as an RGB PNG in pieces of rows, so that the
// tool needs the composed bitmap and little more, however wide it is.

#include "CommandLine.h"
#include "NewFile.h"
#include "Display.h"
#include "Exceptions.h"
#include "Graphics.h"
#include "ImageList.h"
#include "PixelRecord.h"
#include "PngEncode.h"
#include "SysUtils.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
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
    "replaced whole once the picture is written; through a symbolic link, the file\n"
    "it points at is. A device or FIFO (/dev/null) is written in place, never\n"
    "replaced; a FIFO waits for its reader. A descriptor (/dev/stdout, /dev/fd/N)\n"
    "is written as it is open, appending where it appends. OUTPUT may not be INPUT\n"
    "or the texture, and PNG data is not written to a terminal.\n"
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
            if (i + 1 == args.size() || args[i + 1].empty())
                throw UsageError("--texture needs a FILE");
            parsed.texture = std::string(args[++i]);
        } else if (arg.starts_with("--texture=")) {
            parsed.texture = std::string(arg.substr(10));
            if (parsed.texture->empty())
                throw UsageError("--texture needs a FILE");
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

// OUTPUT as messages name it.
std::string OutputLabel(const std::string& output)
{
    return output == "-" ? "standard output" : output;
}

// A failure of the output file itself; its message names the file.
class OutputFailure : public Exception {
public:
    using Exception::Exception;
};

// ---- removing the temporary file on a signal ----
//
// SIGINT, SIGTERM and SIGHUP during a render would leave the temporary file
// beside OUTPUT. Their handler removes it and lets the signal end the program
// as it would have. A handler can reach nothing but static data and may call
// only async-signal-safe functions, so the folder's descriptor and the name
// are kept here, in storage that is there before any file is made; this is
// the program's one piece of state outside an object.
struct PendingRemoval {
    volatile std::sig_atomic_t armed = 0;
    int folder = -1;
    char name[64] = {};
};
PendingRemoval Pending;

constexpr int kCleanedSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void RemoveTemporaryAndDie(int signal)
{
    if (Pending.armed)
        ::unlinkat(Pending.folder, Pending.name, 0);
    // SA_RESETHAND has restored the default action; the signal raised again
    // is delivered as the handler returns.
    ::raise(signal);
}

// Installs the handler for the signals that are not ignored (a signal
// ignored when the program started, as nohup leaves SIGHUP, stays ignored).
void HandleCleanedSignals()
{
    for (const int signal : kCleanedSignals) {
        struct sigaction old {};
        if (::sigaction(signal, nullptr, &old) != 0 || old.sa_handler == SIG_IGN)
            continue;
        struct sigaction action {};
        action.sa_handler = RemoveTemporaryAndDie;
        action.sa_flags = SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
    }
}

// Holds the cleaned signals back while it lives, so that a file is never made
// or renamed without the handler knowing of it.
class SignalsHeld {
public:
    SignalsHeld()
    {
        sigset_t held;
        sigemptyset(&held);
        for (const int signal : kCleanedSignals)
            sigaddset(&held, signal);
        ::sigprocmask(SIG_BLOCK, &held, &FBefore);
    }
    ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &FBefore, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t FBefore;
};

// ---- where OUTPUT leads ----

// What OUTPUT reaches once its links are followed.
struct OutputPlace {
    enum Kind {
        NewFile,      // nothing yet: `leaf` in `folder`
        ReplacedFile, // the regular file `leaf` in `folder`, as `existing`
        InPlace,      // a device, FIFO or socket, or a file another process holds, `opened`
        Descriptor,   // a descriptor of this process: "-", /dev/stdout, /dev/fd/N
    };
    Kind kind = NewFile;
    UniqueFd folder;
    std::string leaf;
    struct stat existing {};
    UniqueFd opened;
    int descriptor = -1;
};

// The names of a path in order; a trailing separator adds ".", so that the
// name must then be a folder.
std::vector<std::string> NamesOf(std::string_view path)
{
    std::vector<std::string> names;
    for (std::size_t start = 0; start <= path.size();) {
        const std::size_t slash = std::min(path.find(PathDelim, start), path.size());
        if (slash > start)
            names.emplace_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    if (!path.empty() && path.back() == PathDelim)
        names.emplace_back(".");
    return names;
}

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Finds what `name` leads to the way the kernel does, one name at a time
// from the descriptor of the folder it is in: a link's text is read and its
// names walked from the link's own folder, so that no length of the joined
// texts limits the chain. Failures are OutputFailure naming `label`.
class OutputWalk {
public:
    explicit OutputWalk(std::string label) : FLabel(std::move(label)) {}

    OutputPlace Find(const std::string& name) const
    {
        OutputPlace place;
        if (name == "-") {
            place.kind = OutputPlace::Descriptor;
            place.descriptor = STDOUT_FILENO;
            return place;
        }
        std::vector<std::string> pending; // the names still to walk, the next last
        const auto push = [&pending](std::string_view path) {
            const std::vector<std::string> names = NamesOf(path);
            pending.insert(pending.end(), names.rbegin(), names.rend());
        };
        const auto openFolder = [this](int from, const std::string& folder, int flags) {
            UniqueFd fd(::openat(from, folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC | flags));
            if (!fd)
                Fail(errno);
            return fd;
        };
        UniqueFd folder = openFolder(AT_FDCWD, name.starts_with(PathDelim) ? "/" : ".", 0);
        push(name);
        for (int links = 0;;) {
            if (pending.empty())
                Fail(EISDIR); // the name ends at a folder: "/", "..", "photos/"
            const std::string part = std::move(pending.back());
            pending.pop_back();
            const bool last = pending.empty();
            if (part == "." || part == "..") {
                folder = openFolder(folder.Get(), part, 0);
                continue;
            }
            struct stat st {};
            if (::fstatat(folder.Get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno != ENOENT || !last)
                    Fail(errno);
                place.kind = OutputPlace::NewFile;
                place.folder = std::move(folder);
                place.leaf = part;
                return place;
            }
            if (S_ISLNK(st.st_mode)) {
                if (++links > 40)
                    Fail(ELOOP);
                if (IsDescriptorLink(folder.Get())) {
                    if (last)
                        return Descriptor(folder.Get(), part);
                    folder = openFolder(folder.Get(), part, 0); // the kernel follows it
                    continue;
                }
                const std::string target = ReadLink(folder.Get(), part);
                if (target.starts_with(PathDelim))
                    folder = openFolder(AT_FDCWD, "/", 0);
                push(target);
                continue;
            }
            if (S_ISDIR(st.st_mode)) {
                folder = openFolder(folder.Get(), part, O_NOFOLLOW);
                continue;
            }
            if (!last)
                Fail(ENOTDIR);
            if (S_ISREG(st.st_mode)) {
                place.kind = OutputPlace::ReplacedFile;
                place.folder = std::move(folder);
                place.leaf = part;
                place.existing = st;
                return place;
            }
            // A device, a FIFO or a socket: written as it is, never replaced
            // (renaming over /dev/null would put a regular file in its place).
            place.kind = OutputPlace::InPlace;
            place.opened.Reset(::openat(folder.Get(), part.c_str(), O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
            if (!place.opened)
                Fail(errno);
            return place;
        }
    }

private:
    [[noreturn]] void Fail(int error) const
    {
        throw OutputFailure(FLabel + ": cannot write the file: " + std::strerror(error));
    }

    std::string ReadLink(int folder, const std::string& link) const
    {
        std::string target(256, '\0');
        for (;;) {
            const ssize_t n = ::readlinkat(folder, link.c_str(), target.data(), target.size());
            if (n < 0)
                Fail(errno);
            if (std::size_t(n) < target.size()) {
                target.resize(std::size_t(n));
                return target;
            }
            target.resize(target.size() * 2);
        }
    }

    // Whether the links of the folder are the kernel's descriptor links
    // (/proc/self/fd/1, /proc/1234/cwd): links on /proc other than those of
    // its top folder (/proc/self), whose text names no file to be found.
    static bool IsDescriptorLink(int folder)
    {
        struct statfs fs {};
        struct stat st {};
        constexpr ino_t kProcRoot = 1;
        return ::fstatfs(folder, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC && ::fstat(folder, &st) == 0 &&
               st.st_ino != kProcRoot;
    }

    // A descriptor link as OUTPUT. One of this process's own descriptors is
    // written as it is open, at its offset and in its mode (appending when
    // the shell opened it with >>), as "-" is; reopening it would start a new
    // file at offset 0. Anything else such a link reaches is opened through
    // the link and written in place, as a device is.
    OutputPlace Descriptor(int folder, const std::string& link) const
    {
        OutputPlace place;
        const bool number = !link.empty() && link.size() < 10 && std::all_of(link.begin(), link.end(), [](char c) {
            return c >= '0' && c <= '9';
        });
        if (number && IsOwnDescriptorFolder(folder)) {
            const int fd = std::stoi(link);
            // Our own folder descriptor took a number the caller left free.
            const int flags = fd == folder ? -1 : ::fcntl(fd, F_GETFL);
            if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY)
                Fail(EBADF);
            place.kind = OutputPlace::Descriptor;
            place.descriptor = fd;
            return place;
        }
        place.kind = OutputPlace::InPlace;
        place.opened.Reset(::openat(folder, link.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
        if (!place.opened)
            Fail(errno);
        return place;
    }

    static bool IsOwnDescriptorFolder(int folder)
    {
        struct stat st {};
        if (::fstat(folder, &st) != 0)
            return false;
        for (const char* own : {"/proc/self/fd", "/proc/thread-self/fd"}) {
            struct stat ownSt {};
            if (::stat(own, &ownSt) == 0 && SameFile(st, ownSt))
                return true;
        }
        return false;
    }

    std::string FLabel;
};

// Where OUTPUT's bytes go:
//   - a regular file, or nothing yet: a temporary file beside it, renamed
//     over it once the picture is written whole, so that a failure never
//     leaves a partial file behind and nothing is replaced before then. A
//     symbolic link is followed to the file it points at, which is replaced;
//     the link stays.
//   - a device, a FIFO or a socket: written in place.
//   - a descriptor of this process ("-", /dev/stdout, /dev/fd/N): written
//     as it is open.
// Every failure names OUTPUT as the user gave it.
class OutputFile {
public:
    OutputFile(const std::string& name, OutputPlace place) : FName(name), FPlace(std::move(place))
    {
        switch (FPlace.kind) {
        case OutputPlace::Descriptor: FFd = FPlace.descriptor; break;
        case OutputPlace::InPlace: FFd = FPlace.opened.Get(); break;
        case OutputPlace::NewFile:
        case OutputPlace::ReplacedFile: MakeTemporary(); return;
        }
        // PNG data would garble a terminal and could act on it.
        if (::isatty(FFd))
            Fail("is a terminal; PNG data is not written to one (redirect it to a file or a pipe)");
    }

    ~OutputFile()
    {
        if (!FTemporary.empty()) {
            const SignalsHeld held;
            ::unlinkat(FPlace.folder.Get(), FTemporary.c_str(), 0);
            Pending.armed = 0;
        }
    }

    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Whether the bytes go to standard output, where --explain's line may not.
    bool IsStandardOutput() const { return FPlace.kind == OutputPlace::Descriptor && FFd == STDOUT_FILENO; }
    // The name for messages.
    std::string Label() const { return OutputLabel(FName); }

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

    // Everything is written: a regular file written in place loses what it
    // held beyond the picture; a temporary file gets its mode, is closed and
    // is renamed over the target.
    void Finish()
    {
        struct stat st {};
        if (FPlace.kind == OutputPlace::InPlace && ::fstat(FFd, &st) == 0 && S_ISREG(st.st_mode)) {
            const off_t end = ::lseek(FFd, 0, SEEK_CUR);
            if (end < 0 || ::ftruncate(FFd, end) != 0)
                Fail(errno);
        }
        if (FTemporary.empty())
            return;
        if (::fchmod(FTemporaryFd.Get(), NewMode()) != 0 || ::close(FTemporaryFd.Release()) != 0)
            Fail(errno);
        const SignalsHeld held;
        if (::renameat(FPlace.folder.Get(), FTemporary.c_str(), FPlace.folder.Get(), FPlace.leaf.c_str()) != 0)
            Fail(errno);
        FTemporary.clear();
        Pending.armed = 0;
    }

private:
    [[noreturn]] void Fail(int error) const { Fail(std::string("cannot write the file: ") + std::strerror(error)); }
    [[noreturn]] void Fail(const std::string& what) const { throw OutputFailure(Label() + ": " + what); }

    void MakeTemporary()
    {
        HandleCleanedSignals();
        const SignalsHeld held;
        std::string name;
        FTemporaryFd.Reset(MakeTemporaryFile(FPlace.folder.Get(), ".seethrough-render-", name));
        if (!FTemporaryFd)
            Fail(errno);
        FTemporary = name;
        FFd = FTemporaryFd.Get();
        static_assert(sizeof Pending.name > sizeof ".seethrough-render-XXXXXX");
        std::memcpy(Pending.name, name.c_str(), name.size() + 1);
        Pending.folder = FPlace.folder.Get();
        Pending.armed = 1;
    }

    // A replaced file's mode, without set-user-ID, set-group-ID and sticky
    // bits: the new file is this user's, and must not run as the old one's
    // owner. A new name gets the usual mode of a new file.
    mode_t NewMode() const
    {
        if (FPlace.kind == OutputPlace::ReplacedFile)
            return FPlace.existing.st_mode & 0777;
        const mode_t mask = ::umask(0);
        ::umask(mask);
        return 0666 & ~mask;
    }

    std::string FName;
    OutputPlace FPlace;
    UniqueFd FTemporaryFd;
    std::string FTemporary; // its name in FPlace.folder
    int FFd = -1;
};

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

// The identity of what `fd` or `path` is, when it is something.
std::optional<struct stat> IdentityOf(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? std::optional(st) : std::nullopt;
}

// Refuses an OUTPUT that is INPUT or the texture, however it is named
// (./pic.png and /home/me/pic.png, a link, a descriptor open on it):
// rendering a file over itself would destroy the picture.
void CheckOutputIsNotRead(const OutputPlace& place, const std::string& output, const std::string& input,
                          const std::string& texture)
{
    struct stat st {};
    switch (place.kind) {
    case OutputPlace::NewFile: return; // a missing file is nothing that is read
    case OutputPlace::ReplacedFile: st = place.existing; break;
    case OutputPlace::InPlace:
        if (::fstat(place.opened.Get(), &st) != 0)
            return;
        break;
    case OutputPlace::Descriptor:
        if (::fstat(place.descriptor, &st) != 0)
            return;
        break;
    }
    const std::string name = output == "-" ? "(standard output)" : output;
    for (const auto& [read, what] : {std::pair(input, "INPUT"), std::pair(texture, "the texture")}) {
        const std::optional<struct stat> readSt = IdentityOf(read);
        if (readSt && SameFile(*readSt, st))
            throw UsageError("OUTPUT " + name + " is the same file as " + what + " " + read);
    }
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
        OutputPlace place = OutputWalk(OutputLabel(args.output)).Find(args.output);
        CheckOutputIsNotRead(place, args.output, args.input, texture);
        output.emplace(args.output, std::move(place));
    }

    THeadlessPictureArea Image1;
    const std::optional<ShownPicture> shown = ShowPicture(Image1, {args.input, format, args.key, texture});

    const TBitmap* composed = Image1.Picture().BitmapOrNull();
    if (!shown || !composed || composed->Width() == 0 || composed->Height() == 0)
        throw Exception(args.input + ": the picture has no pixels");
    if (args.pixel) {
        const auto [x, y] = *args.pixel;
        if (x >= composed->Width() || y >= composed->Height())
            throw Exception(args.input + ": pixel " + std::to_string(x) + "," + std::to_string(y) +
                            " lies outside the picture of " + std::to_string(composed->Width()) + " \u00D7 " +
                            std::to_string(composed->Height()) + " pixels");
    }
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
