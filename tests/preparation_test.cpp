// A display prepared on a thread of its own: stopped within a piece of a row
// and never read twice because of it, serving a display only for the file,
// texture and colour key it was made for, within a memory budget.

#include "AddressSpace.h"
#include "BmpEncode.h"
#include "Exceptions.h"
#include "PngDecoder.h"
#include "PngEncode.h"
#include "Preparation.h"
#include "ReadFailures.h"
#include "RunProgram.h"
#include "TempDir.h"

#include <gtest/gtest.h>


#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::array<std::uint8_t, 4> Opaque(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    return {r, g, b, 255};
}

// Noise, which does not compress: a picture that takes a while to read.
Bytes NoisePng(int size)
{
    std::uint32_t state = 7;
    return EncodePng(MakeRgba(size, size, [&](int, int) {
        state = state * 1664525u + 1013904223u;
        return Opaque(std::uint8_t(state >> 24), std::uint8_t(state >> 16), std::uint8_t(state >> 8));
    }));
}

// Takes the first piece of pixels and then stops the reader.
struct StoppingSink : PixelSink {
    int Pieces = 0;
    void Put(int, int, std::uint8_t*, int) override
    {
        ++Pieces;
        throw ReadingStopped();
    }
};

struct Folder {
    TempDir Dir;
    std::string Texture = Dir.Write("texture.bmp", EncodeBmp(MakeRgba(2, 2, [](int, int) {
                                        return Opaque(1, 2, 3);
                                    })));
    DisplayRequest Request(const std::string& name, const Bytes& bytes, bool key = false) const
    {
        return DisplayRequestFor(Dir.Write(name, bytes), key, Texture);
    }
};

// A reading that starts long after the test's files were written, as a
// step through pictures saved before finds them.
std::int64_t LongAfterTheFiles()
{
    return FileClockNow() + std::int64_t(10) * 1'000'000'000;
}

void Finish(const Preparation& preparation)
{
    const auto until = Clock::now() + std::chrono::seconds(20);
    while (!preparation.Finished() && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(preparation.Finished());
}

// Runs `body` in a child process whose address space is capped at what it
// uses now plus `room`, and returns what the body wrote (empty: all held).
std::string UnderAddressSpaceCap(std::uint64_t room, const std::function<std::string()>& body)
{
    const ProgramResult child = RunInChild([&](std::string& report) {
        if (!CapAddressSpace(AddressSpaceInUse() + room))
            return 3;
        report = body();
        return 0;
    });
    return child.status == 0 ? child.out : "the child ended with " + std::to_string(child.status) + ": " + child.out;
}

} // namespace

TEST(Preparation, a_stopped_png_is_not_read_again_another_way)
{
    // Both ways of reading a PNG: the pipelined one (not interlaced) and
    // libspng's (interlaced).
    for (const bool interlaced : {false, true}) {
        PngOptions options;
        options.interlaced = interlaced;
        const Bytes file =
            EncodePng(MakeRgba(64, 64, [](int x, int y) { return Opaque(std::uint8_t(x), std::uint8_t(y), 0); }),
                      options);
        MemorySource source(file);
        PngDecoder png(source, "stop.png");
        StoppingSink sink;
        EXPECT_THROW(png.ReadRows(sink), ReadingStopped) << interlaced;
        EXPECT_EQ(sink.Pieces, 1) << interlaced;
    }
}

TEST(Preparation, a_stopped_preparation_ends_at_once_and_serves_no_display)
{
    Folder folder;
    const DisplayRequest request = folder.Request("noise.png", NoisePng(2000));
    Preparation preparation(request, Preparation::Purpose::Display);
    EXPECT_EQ(preparation.Serves(request), Preparation::Verdict::NotYet);
    preparation.Stop();
    Finish(preparation);
    EXPECT_EQ(preparation.Serves(request), Preparation::Verdict::Cannot);
}

TEST(Preparation, serves_only_the_display_it_was_made_for)
{
    const Bytes bmp = EncodeBmp(MakeRgba(2, 2, [](int, int) { return Opaque(9, 9, 9); }));
    const Bytes png = EncodePng(MakeRgba(2, 2, [](int, int) { return Opaque(9, 9, 9); }));
    using Purpose = Preparation::Purpose;
    enum Served { Picture, Failure, Nothing };
    struct Case {
        const char* name;
        const char* file;
        const Bytes& bytes;
        Purpose purpose;
        bool keyPrepared;
        bool keyAtStep;
        ReadLimits limits;
        Served served;
    };
    const Case cases[] = {
        {"same file and key", "a.bmp", bmp, Purpose::Ahead, false, false, {}, Picture},
        {"a bitmap without alpha for the other key", "a.bmp", bmp, Purpose::Ahead, false, true, {}, Nothing},
        {"a PNG for the other key", "a.png", png, Purpose::Ahead, false, true, {}, Picture},
        {"a file that cannot be read", "a.png", bmp, Purpose::Ahead, false, false, {}, Failure},
        {"a file that cannot be read, for the other key", "a.png", bmp, Purpose::Ahead, false, true, {}, Nothing},
        {"a picture over the budget", "a.bmp", bmp, Purpose::Ahead, false, false, {3}, Nothing},
        {"a file that cannot be read, under a budget", "a.png", bmp, Purpose::Ahead, false, false, {3}, Nothing},
        {"a picture over the memory budget", "a.bmp", bmp, Purpose::Ahead, false, false, {kMaxPicturePixels, 15},
         Nothing},
        {"a picture within the memory budget", "a.bmp", bmp, Purpose::Ahead, false, false, {kMaxPicturePixels, 16},
         Picture},
        {"a display for the other key", "a.bmp", bmp, Purpose::Display, true, false, {}, Nothing},
        {"a display of a file that cannot be read", "a.png", bmp, Purpose::Display, false, false, {}, Failure},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Folder folder;
        const DisplayRequest request = folder.Request(c.file, c.bytes, c.keyPrepared);
        Preparation preparation(request, c.purpose, c.limits, {}, LongAfterTheFiles);
        Finish(preparation);
        DisplayRequest step = request;
        step.colourKey = c.keyAtStep;
        Served served = Nothing;
        if (preparation.Serves(step) == Preparation::Verdict::Serves) {
            try {
                const std::optional<PreparedPicture> picture = preparation.Take();
                ASSERT_TRUE(picture);
                EXPECT_EQ(picture->composed->Width(), 2);
                served = Picture;
            } catch (const Exception& failure) {
                served = Failure;
                EXPECT_NE(std::string(failure.what()).find("a.png"), std::string::npos);
            }
        }
        EXPECT_EQ(served, c.served);
    }

    // Nor for another file, nor for its own once the file has changed; but a
    // display serves its own request as it read it.
    Folder folder;
    const DisplayRequest a = folder.Request("a.bmp", bmp);
    for (const Purpose purpose : {Purpose::Ahead, Purpose::Display}) {
        Preparation preparation(a, purpose, {}, {}, LongAfterTheFiles);
        Finish(preparation);
        EXPECT_EQ(preparation.Serves(folder.Request("b.bmp", bmp)), Preparation::Verdict::Cannot);
        EXPECT_EQ(preparation.Serves(a), Preparation::Verdict::Serves);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        folder.Request("a.bmp", EncodeBmp(MakeRgba(2, 2, [](int, int) { return Opaque(1, 1, 1); })));
        EXPECT_EQ(preparation.Serves(a),
                  purpose == Purpose::Display ? Preparation::Verdict::Serves : Preparation::Verdict::Cannot);
    }
}

TEST(Preparation, the_memory_limit_counts_what_the_reader_holds_besides_the_composed_bitmap)
{
    // A 4 x 4 16-bit RGBA picture composes 64 bytes. Interlaced, it is
    // gathered in the composed bitmap and needs nothing more; without a
    // texture there is no bitmap to gather it in, and its reader holds its
    // 128 bytes of samples instead.
    PngSamples picture{4, 4, std::vector<std::uint16_t>(64, 0x8000), {}, {}};
    PngOptions options;
    options.bitDepth = 16;
    const Bytes plain = EncodePngSamples(picture, options);
    options.interlaced = true;
    const Bytes interlaced = EncodePngSamples(picture, options);
    struct Case {
        const char* name;
        const Bytes& file;
        bool texture;
        std::uint64_t maxBytes;
        bool read;
    };
    const Case cases[] = {
        {"interlaced, its bitmap only", interlaced, true, 64, true},
        {"interlaced, less than its bitmap", interlaced, true, 63, false},
        {"interlaced without a texture, less than its samples", interlaced, false, 127, false},
        {"interlaced without a texture, its samples", interlaced, false, 128, true},
        {"not interlaced without a texture holds nothing", plain, false, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Folder folder;
        DisplayRequest request = folder.Request("p.png", c.file);
        if (!c.texture)
            request.texturePath = folder.Dir.Path() + "/missing.bmp";
        ReadLimits limits;
        limits.maxBytes = c.maxBytes;
        try {
            PreparePicture(request, limits);
            EXPECT_TRUE(c.read);
        } catch (const EMemoryLimit& e) {
            EXPECT_FALSE(c.read) << e.what();
            EXPECT_NE(std::string(e.what()).find("p.png: a picture of 4 x 4 pixels takes"), std::string::npos)
                << e.what();
        }
    }
}

TEST(Preparation, a_file_identity_changes_with_every_change_of_the_file)
{
    TempDir dir;
    const std::string path = dir.Write("a.bmp", Bytes(100, 1));
    const std::optional<FileIdentity> first = IdentityOf(path);
    ASSERT_TRUE(first);
    EXPECT_EQ(IdentityOf(path), first);

    fs::resize_file(path, 50);
    const std::optional<FileIdentity> truncated = IdentityOf(path);
    EXPECT_NE(truncated, first);

    const std::string other = dir.Write("b.bmp", Bytes(50, 1));
    fs::rename(other, path);
    EXPECT_NE(IdentityOf(path), truncated);

    EXPECT_EQ(IdentityOf(dir.Path() + "/missing.bmp"), std::nullopt);
    EXPECT_EQ(IdentityOf(dir.MakeFolder("folder.bmp")), std::nullopt);
}

TEST(Preparation, a_file_identity_tells_later_versions_apart_only_once_its_times_are_older_than_the_reading)
{
    // The reading starts at `start`; the file system's units are what its
    // times show of them.
    constexpr std::int64_t ms = 1'000'000;
    constexpr std::int64_t s = 1000 * ms;
    constexpr std::int64_t start = 1'700'000'000 * s + 375 * ms;
    struct Case {
        const char* name;
        std::int64_t modified;
        std::int64_t changed;
        bool settled;
    };
    const Case cases[] = {
        {"nanoseconds, a tick before", start - 4 * ms + 123, start - 4 * ms + 123, true},
        {"nanoseconds, just before", start - 1, start - 1, true},
        {"nanoseconds, at the start", start, start, false},
        {"nanoseconds, after the start", start + 7, start + 7, false},
        {"whole seconds, the second before", start - 375 * ms, start - 375 * ms, false},
        {"whole seconds, within FAT's 2 seconds", start - 1375 * ms, start - 1375 * ms, false},
        {"whole seconds, 2 seconds before", start - 2375 * ms, start - 2375 * ms, true},
        {"hundredths, within one", start - 2375 * ms, start - 5 * ms, false},
        {"hundredths, a few before", start - 2375 * ms, start - 45 * ms, true},
        {"an old modification time set on a file changed just now", start - 3600 * s, start + 1, false},
        {"a modification time in the future", start + 3600 * s, start - 3600 * s, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FileIdentity file{1, 2, 3, c.modified, c.changed};
        EXPECT_EQ(SettledBefore(file, start), c.settled);
    }
}

TEST(Preparation, a_failure_that_holds_while_the_file_does_is_told_apart_where_it_is_thrown)
{
    // A reader's refusal of the bytes, and a path that names no file to
    // read: what a later step may be told as it was read.
    enum Kind { Refusal, NoFile };
    Folder folder;
    const Bytes bmp = EncodeBmp(MakeRgba(2, 2, [](int, int) { return Opaque(9, 9, 9); }));
    const std::string dir = folder.Dir.Path();
    struct Case {
        const char* name;
        std::string path;
        ReadLimits limits;
        Kind kind;
    };
    const Case cases[] = {
        {"no picture in the bytes", folder.Dir.Write("text.bmp", std::string("not a bitmap")), {}, Refusal},
        {"data that ends too early", folder.Dir.Write("cut.bmp", Bytes(bmp.begin(), bmp.end() - 4)), {}, Refusal},
        {"larger than the limits", folder.Dir.Write("a.bmp", bmp), {3}, Refusal},
        {"no file there", dir + "missing.bmp", {}, NoFile},
        {"a path through a file", dir + "a.bmp/b.bmp", {}, NoFile},
        {"a folder", fs::path(folder.Dir.MakeFolder("folder.bmp")).parent_path(), {}, NoFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DisplayRequest request = DisplayRequestFor(c.path, false, folder.Texture);
        if (c.kind == Refusal)
            EXPECT_THROW(PreparePicture(request, c.limits), EInvalidGraphic);
        else
            EXPECT_THROW(PreparePicture(request, c.limits), EFOpenError);
    }
}

TEST(Preparation, a_reading_ahead_that_ran_out_of_memory_serves_no_step)
{
    if (kAddressSanitizer)
        GTEST_SKIP() << "an address-space cap does not leave room for the sanitizer's shadow memory";
    // A 64 MiB composed bitmap under a cap that leaves room for the reader's
    // threads but not for it: the step reads the file again, without the
    // cap, rather than tell of memory that was short only then.
    Folder folder;
    const DisplayRequest request =
        folder.Request("large.png", EncodePng(MakeRgba(4096, 4096, [](int, int) { return Opaque(9, 9, 9); })));
    const std::string report = UnderAddressSpaceCap(std::uint64_t(40) << 20, [&]() -> std::string {
        Preparation ahead(request, Preparation::Purpose::Ahead, {}, {}, LongAfterTheFiles);
        if (!ahead.WaitFor(std::chrono::seconds(20)))
            return "not finished";
        std::string failure;
        try {
            ahead.Take();
        } catch (const std::exception& e) {
            failure = e.what();
        }
        if (failure.find("Out of memory for a bitmap of 4096 x 4096 pixels") == std::string::npos)
            return "failed otherwise: " + failure;
        if (ahead.Serves(request) != Preparation::Verdict::Cannot)
            return "serves the step";
        return "";
    });
    EXPECT_EQ(report, "");
}

TEST(Preparation, the_budget_is_a_quarter_of_the_available_memory_and_at_most_a_gibibyte_when_it_is_known)
{
    EXPECT_EQ(ReadAheadPixels(std::uint64_t(400) << 20), (std::uint64_t(100) << 20) / 4);
    EXPECT_EQ(ReadAheadPixels(std::uint64_t(64) << 30), (std::uint64_t(1) << 30) / 4);
    EXPECT_EQ(ReadAheadPixels(0), (std::uint64_t(1) << 30) / 4);
}

TEST(Preparation, where_no_thread_can_be_started_the_display_is_prepared_on_the_calling_thread)
{
    if (kAddressSanitizer)
        GTEST_SKIP() << "an address-space cap does not leave room for the sanitizer's shadow memory";
    // A bitmap of 2.4 MB and a PNG that its reader would read on two
    // threads, under a cap that leaves 6 MiB: room for the picture, not for
    // the 8 MiB stack of a new thread.
    Folder folder;
    const auto colour = [](int x, int y) { return Opaque(std::uint8_t(x), std::uint8_t(y), 7); };
    const DisplayRequest bmp = folder.Request("wide.bmp", EncodeBmp(MakeRgba(1000, 600, colour)));
    const DisplayRequest png = folder.Request("wide.png", EncodePng(MakeRgba(300, 200, colour)));
    const std::string report = UnderAddressSpaceCap(std::uint64_t(6) << 20, [&]() -> std::string {
        // The stacks of threads that have ended are kept for new ones, which
        // then start under any cap: threads that wait take them first.
        std::mutex mutex;
        std::condition_variable released;
        bool release = false;
        std::vector<std::thread> holding;
        const auto hold = [&] {
            std::unique_lock lock(mutex);
            released.wait(lock, [&] { return release; });
        };
        try {
            while (holding.size() < 64)
                holding.emplace_back(hold);
        } catch (const std::system_error&) {
        }
        struct Release {
            std::function<void()> then;
            ~Release() { then(); }
        } atEnd{[&] {
            {
                const std::lock_guard lock(mutex);
                release = true;
            }
            released.notify_all();
            for (std::thread& thread : holding)
                thread.join();
        }};
        if (holding.size() == 64)
            return "threads still start under the cap";
        std::string faults;
        for (const DisplayRequest* request : {&bmp, &png}) {
            const std::string name = fs::path(request->path).filename();
            try {
                Preparation preparation(*request, Preparation::Purpose::Display);
                if (!preparation.Finished())
                    faults += name + ": not finished on return; ";
                if (preparation.Serves(*request) != Preparation::Verdict::Serves)
                    faults += name + ": does not serve its request; ";
                const std::optional<PreparedPicture> picture = preparation.Take();
                if (!picture || !picture->composed)
                    faults += name + ": no picture; ";
                else if (request == &bmp && picture->composed->Width() != 1000)
                    faults += name + ": wrong width; ";
            } catch (const std::exception& failure) {
                // Only a reader that needs a thread of its own may fail,
                // and its message names the file.
                if (request == &bmp || std::string(failure.what()).find(request->path) != 0)
                    faults += name + " failed: " + failure.what() + "; ";
            }
        }
        // A display that was only to get a head start prepares nothing.
        Preparation ahead(bmp, Preparation::Purpose::Ahead);
        if (!ahead.Finished() || ahead.Serves(bmp) != Preparation::Verdict::Cannot)
            faults += "the head start was prepared here; ";
        return faults;
    });
    EXPECT_EQ(report, "");
}
