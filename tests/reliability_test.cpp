// The display step under files that cannot be shown: every refusal is an
// Exception naming the file, leaves the picture area as it was, and the next
// display works. Truncated files are either refused or shown whole.

#include "AddressSpace.h"
#include "BmpEncode.h"
#include "Display.h"
#include "EveryPrefix.h"
#include "Exceptions.h"
#include "FileBytes.h"
#include "GifEncode.h"
#include "Graphics.h"
#include "HostileFiles.h"
#include "ImageList.h"
#include "Pixels.h"
#include "PngDecoder.h"
#include "RunProgram.h"
#include "SysUtils.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

Bytes Solid(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    return EncodeBmp(MakeRgba(width, height, [&](int, int) { return std::array<std::uint8_t, 4>{r, g, b, 255}; }));
}

// An image folder with a 2 × 1 texture and two good bitmaps, and a picture
// area that shows one of them.
struct Folder {
    TempDir dir;
    THeadlessPictureArea area;
    Folder()
    {
        dir.Write("backTexture_02.bmp", Solid(2, 1, 10, 20, 30));
        dir.Write("good.bmp", Solid(3, 2, 200, 0, 0));
        dir.Write("other.bmp", Solid(2, 3, 0, 200, 0));
    }
    void Show(const std::string& name, bool key = false)
    {
        ShowPicture(area, DisplayRequestFor(dir.Path() + name, key, dir.Path() + TextureFileName));
    }
    // What the area shows: its size and pixels (empty when it holds no bitmap).
    std::pair<std::pair<int, int>, std::vector<std::uint32_t>> Shown() const
    {
        const TBitmap* b = area.Picture().BitmapOrNull();
        if (!b)
            return {};
        return {{b->Width(), b->Height()}, PixelsOf(*b)};
    }
};

// Shows `name`; the failure's message, or nothing when it was shown. Any
// failure other than an Exception fails the test.
std::optional<std::string> Refusal(Folder& folder, const std::string& name, bool key = false)
{
    return FailureOf([&] { folder.Show(name, key); }, name);
}

// The files of a folder that are opened, as inotify tells of each open.
class OpenWatch {
public:
    explicit OpenWatch(const std::string& folder) : FFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (FFd < 0 || ::inotify_add_watch(FFd, folder.c_str(), IN_OPEN) < 0)
            throw std::runtime_error("inotify: " + std::string(std::strerror(errno)));
    }
    ~OpenWatch() { ::close(FFd); }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    // The names opened since the last call.
    std::vector<std::string> Opened() const
    {
        std::vector<std::string> names;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = ::read(FFd, buffer, sizeof buffer)) > 0;)
            for (const char* p = buffer; p < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(p);
                names.emplace_back(event->len > 0 ? event->name : "");
                p += sizeof(inotify_event) + event->len;
            }
        return names;
    }

private:
    int FFd;
};

} // namespace

TEST(HostileFiles, each_is_refused_naming_the_file_and_the_previous_picture_stays)
{
    Folder folder;
    for (const HostileFile& file : HostileFiles()) {
        SCOPED_TRACE(file.rule + " (" + file.name + ")");
        folder.dir.Write(file.name, file.bytes);
        folder.Show("good.bmp");
        const auto before = folder.Shown();

        const std::optional<std::string> message = Refusal(folder, file.name);
        ASSERT_TRUE(message) << "shown as a " << folder.area.Picture().Width() << " x "
                             << folder.area.Picture().Height() << " picture";
        EXPECT_NE(message->find(file.name), std::string::npos) << *message;
        EXPECT_EQ(folder.Shown(), before);

        folder.Show("other.bmp");
        EXPECT_EQ(folder.Shown().first, std::make_pair(2, 3));
        std::filesystem::remove(folder.dir.Path() + file.name);
    }
}

TEST(HostileFiles, every_prefix_of_every_reader_fixture_is_refused_or_shown_whole)
{
    Folder folder;
    for (const HostileFile& whole : ReaderFixtures()) {
        // What a prefix that is shown may lack: a PNG's IEND chunk, else a
        // closing mark (the end-of-bitmap code of an RLE bitmap, a GIF's
        // terminator and trailer). An icon's directory counts its images'
        // last bytes, and every prefix of one is refused.
        const std::size_t closing = whole.name.ends_with(".png") ? 12 : 2;
        for (const bool key : {false, true}) {
            folder.dir.Write(whole.name, whole.bytes);
            folder.Show(whole.name, key);
            const auto complete = folder.Shown();
            for (std::size_t length = 0; length < whole.bytes.size(); ++length) {
                SCOPED_TRACE(whole.rule + " cut to " + std::to_string(length) + " bytes" + (key ? ", key on" : ""));
                folder.dir.Write(whole.name, Bytes(whole.bytes.begin(), whole.bytes.begin() + std::ptrdiff_t(length)));
                folder.Show("good.bmp");
                const auto before = folder.Shown();
                const std::optional<std::string> message = Refusal(folder, whole.name, key);
                if (message) {
                    EXPECT_NE(message->find(whole.name), std::string::npos) << *message;
                    EXPECT_EQ(folder.Shown(), before);
                } else {
                    // A prefix that is shown at all is shown as the whole file.
                    EXPECT_EQ(folder.Shown(), complete);
                    EXPECT_GE(length + closing, whole.bytes.size());
                }
            }
        }
    }
}

TEST(HostileFiles, a_gif_image_whose_data_never_yields_its_pixels_is_refused_before_the_file_ends)
{
    // Clear codes only, which giflib answers with a table reset each: 1 MiB
    // of them for a 4 x 4 image took a second to read through, and 32 MiB
    // after a header declaring 16384 x 16384 pixels half a minute, when the
    // budget followed the pixels declared. The file's end would say "the
    // file ends too early"; the budget stops the reading well before it.
    Folder folder;
    int tried = 0;
    for (const HostileFile& file : HostileFiles()) {
        if (file.name != "endless.gif" && file.name != "clear-codes.gif")
            continue;
        SCOPED_TRACE(file.rule);
        ++tried;
        folder.dir.Write(file.name, file.bytes);
        const std::optional<std::string> message = Refusal(folder, file.name);
        ASSERT_TRUE(message);
        EXPECT_EQ(*message, folder.dir.Path() + file.name +
                                ": bad GIF: the first image's data runs on far beyond what its pixels need");
    }
    EXPECT_EQ(tried, 2);
}

TEST(HostileFiles, a_malformed_texture_is_reported_by_name_and_leaves_a_white_picture_sized_area)
{
    const auto hostile = [](const std::string& name) {
        for (const HostileFile& file : HostileFiles())
            if (file.name == name)
                return file.bytes;
        throw std::logic_error("no hostile file " + name);
    };
    const Bytes textures[] = {hostile("empty.bmp"), hostile("png-in-disguise.bmp"), hostile("cut-20-plain.bmp"),
                              hostile("huge.bmp"), hostile("far-offset.bmp")};
    Folder folder;
    folder.Show("good.bmp");
    const auto good = folder.Shown();
    for (std::size_t i = 0; i < std::size(textures); ++i) {
        SCOPED_TRACE("texture " + std::to_string(i));
        folder.Show("other.bmp");
        folder.dir.Write("backTexture_02.bmp", textures[i]);
        const std::optional<std::string> message = Refusal(folder, "good.bmp");
        ASSERT_TRUE(message);
        EXPECT_NE(message->find("backTexture_02.bmp"), std::string::npos) << *message;
        EXPECT_EQ(folder.Shown(), std::make_pair(std::make_pair(3, 2), std::vector<std::uint32_t>(6, 0xFFFFFFFFu)));

        folder.dir.Write("backTexture_02.bmp", Solid(2, 1, 10, 20, 30));
        folder.Show("good.bmp");
        EXPECT_EQ(folder.Shown(), good);
    }
}

TEST(HostileFiles, odd_but_valid_files_are_shown_at_their_own_size)
{
    GifFile emptyImage{0, 0, {{0, 0, 0}, {255, 255, 255}}, {}};
    emptyImage.frames.push_back(GifFrame{0, 0, 0, 0, {}, {}, -1, false});
    struct Case {
        const char* rule;
        std::string name;
        Bytes bytes;
        std::pair<int, int> size;
    };
    const Case cases[] = {
        {"icon directory of 65535 real entries", "full.ico", FullIconDirectory(), {1, 1}},
        // Found by fuzzing: clearing a bitmap of no pixels passed null to memset.
        {"GIF of an empty image on an unset screen", "nothing.gif", EncodeGif(emptyImage), {0, 0}},
    };
    Folder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        folder.dir.Write(c.name, c.bytes);
        EXPECT_EQ(Refusal(folder, c.name), std::nullopt);
        EXPECT_EQ(folder.Shown().first, c.size);
    }
}

TEST(FileSystemFaults, what_is_not_a_readable_regular_file_is_refused_at_once_with_a_clear_message)
{
    // Nothing of these is opened: opening a FIFO (or a device) may have
    // effects of its own, so what the path names is checked first.
    Folder folder;
    const std::string dir = folder.dir.Path();
    ASSERT_EQ(::mkfifo((dir + "fifo.bmp").c_str(), 0644), 0);
    std::filesystem::create_symlink(dir + "fifo.bmp", dir + "fifo-link.gif");
    std::filesystem::create_symlink("/dev/zero", dir + "zero.png");
    std::filesystem::create_directory(dir + "folder.gif");
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = dir + "socket.ico";
        ASSERT_LT(path.size(), sizeof address.sun_path);
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    // A sparse file far larger than any picture: refused before it is read.
    {
        const int fd = ::open((dir + "sparse.bmp").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, off_t(64) << 30), 0);
        ::close(fd);
    }
    struct Case {
        const char* name;
        const char* says;
    };
    const Case cases[] = {
        {"fifo.bmp", "not a regular file"},
        {"fifo-link.gif", "not a regular file"},
        {"zero.png", "not a regular file"},
        {"folder.gif", "folder"},
        // A socket cannot be opened; the message is what opening it says.
        {"socket.ico", "cannot open the file: No such device or address"},
        {"missing.ico", "No such file"},
        {"sparse.bmp", "too large"},
    };
    const OpenWatch watch(dir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        folder.Show("good.bmp");
        const auto before = folder.Shown();
        const std::vector<std::string> opened = watch.Opened();
        ASSERT_NE(std::find(opened.begin(), opened.end(), "good.bmp"), opened.end()) << "the watch sees opens";
        const std::optional<std::string> message = Refusal(folder, c.name);
        ASSERT_TRUE(message);
        EXPECT_NE(message->find(c.name), std::string::npos) << *message;
        EXPECT_NE(message->find(c.says), std::string::npos) << *message;
        EXPECT_EQ(folder.Shown(), before);
        EXPECT_EQ(watch.Opened(), std::vector<std::string>{}) << "opened on the way";
    }
}

TEST(FileSystemFaults, a_picture_reached_through_links_is_shown_as_its_target)
{
    Folder folder;
    const std::string dir = folder.dir.Path();
    std::filesystem::create_symlink(dir + "good.bmp", dir + "absolute.bmp");
    std::filesystem::create_symlink("good.bmp", dir + "relative.bmp");
    std::filesystem::create_symlink("relative.bmp", dir + "chain.bmp");
    folder.Show("good.bmp");
    const auto good = folder.Shown();
    ASSERT_EQ(good.first, std::make_pair(3, 2));
    for (const char* name : {"absolute.bmp", "relative.bmp", "chain.bmp"}) {
        folder.Show("other.bmp");
        EXPECT_EQ(Refusal(folder, name), std::nullopt) << name;
        EXPECT_EQ(folder.Shown(), good) << name;
    }
}

TEST(FileSystemFaults, a_path_swapped_for_a_fifo_while_it_is_opened_never_opens_the_fifo)
{
    // One thread keeps renaming a regular file, the FIFO and a link to the
    // FIFO over one name while this one opens that name again and again. A
    // writer waits on the FIFO under a name of its own: opening the FIFO for
    // reading, even for a moment, would release it.
    const TempDir dir;
    const std::string name = dir.Path() + "swapped.bmp";
    const std::string fifo = dir.Path() + "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const std::string file = dir.Write("file", Solid(2, 1, 1, 2, 3));
    std::filesystem::create_symlink(fifo, dir.Path() + "fifo-link");
    std::atomic<bool> done = false;
    std::atomic<bool> releasedEarly = false;
    std::thread writer([&] {
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
        releasedEarly = !done;
        if (fd >= 0)
            ::close(fd);
    });
    std::thread swapper([&] {
        const std::string spare = dir.Path() + "spare";
        for (int i = 0; !done; ++i) {
            const std::string& next = i % 3 == 0 ? file : i % 3 == 1 ? fifo : dir.Path() + "fifo-link";
            if (::link(next.c_str(), spare.c_str()) == 0)
                ::rename(spare.c_str(), name.c_str());
        }
    });
    int regular = 0, refused = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < end && !releasedEarly) {
        try {
            const PictureFile picture(name);
            ++regular;
        } catch (const Exception&) {
            ++refused;
        }
    }
    done = true;
    swapper.join();
    // Now release the writer, if it still waits.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    writer.join();
    if (reader >= 0)
        ::close(reader);
    EXPECT_FALSE(releasedEarly) << "the FIFO was opened for reading";
    EXPECT_GT(regular, 0) << "the file was never opened";
    EXPECT_GT(refused, 0) << "the FIFO was never met";
}

// Runs `step` in a child whose address space is capped at 512 MiB and
// returns the message it failed with ("loaded" when it did not fail).
std::string MessageUnderMemoryCap(const std::function<void()>& step)
{
    const ProgramResult child = RunInChild([&](std::string& message) {
        if (!CapAddressSpace(std::uint64_t(512) << 20))
            return 3;
        message = "loaded";
        try {
            step();
        } catch (const Exception& e) {
            message = e.what();
        } catch (const std::exception& e) {
            message = std::string("not an Exception: ") + e.what();
        }
        return 0;
    });
    if (child.status != 0)
        return "the child failed: " + child.err + child.out;
    return child.out;
}

TEST(HostileFiles, running_out_of_memory_is_reported_naming_the_file)
{
    if (kAddressSanitizer)
        GTEST_SKIP() << "the address sanitizer reserves more address space than the limit allows";
    // Headers within the pixel limit that ask for more memory than there is.
    const TempDir dir;
    std::string vastPng;
    for (const HostileFile& file : HostileFiles())
        if (file.name == "vast.png")
            vastPng = dir.Write(file.name, file.bytes);
    ASSERT_FALSE(vastPng.empty());
    // A 16384 x 16384 RLE8 bitmap whose data ends the bitmap at once: a
    // texture that reads whole but needs a gibibyte.
    const std::string vastTexture = dir.Write("vast-texture.bmp", EndedRle8Bmp(16384, 16384, {0, 0, 0}));
    const std::string small = dir.Write("small.bmp", Solid(2, 1, 1, 2, 3));
    const std::string texture = dir.Write(TextureFileName, Solid(2, 1, 4, 5, 6));
    struct Case {
        const char* stage;
        std::function<void()> step;
        std::string names;
    };
    const Case cases[] = {
        {"composing a picture for display",
         [&] {
             THeadlessPictureArea area;
             ShowPicture(area, DisplayRequestFor(vastPng, false, texture));
         },
         vastPng},
        {"reading a display's texture",
         [&] {
             THeadlessPictureArea area;
             ShowPicture(area, DisplayRequestFor(small, false, vastTexture));
         },
         vastTexture},
        {"the composed bitmap of a vast picture",
         [&] {
             THeadlessPictureArea area;
             ShowPicture(area, DisplayRequestFor(vastTexture, false, texture));
         },
         vastTexture},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stage);
        const std::string message = MessageUnderMemoryCap(c.step);
        EXPECT_EQ(message.rfind(c.names + ": ", 0), 0u) << message;
        EXPECT_NE(message.find("emory"), std::string::npos) << message;
    }
}
