// The stepper's rules, without a window: what it tells, and in which order,
// for sequences of steps, with the reading of each file held at a gate
// where a test needs a display not to be ready yet.

#include "BmpEncode.h"
#include "Exceptions.h"
#include "PngEncode.h"
#include "ReadFailures.h"
#include "Stepper.h"
#include "SysUtils.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

std::array<std::uint8_t, 4> Opaque(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    return {r, g, b, 255};
}

// A 2 × 2 picture of one colour but for a black bottom-left pixel, which
// the colour key takes.
Rgba Marked(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    return MakeRgba(2, 2, [=](int x, int y) { return x == 0 && y == 1 ? Opaque(0, 0, 0) : Opaque(r, g, b); });
}

// The stepper's owner: runs what the stepper posts when the test says so,
// and writes down what it is told.
class Owner {
public:
    Stepper::Owner Hooks()
    {
        return {
            [this](std::function<void()> action) {
                const std::lock_guard lock(FMutex);
                FPosted.push_back(std::move(action));
                FChanged.notify_all();
            },
            [this](SteppedDisplay& display) {
                std::string told = "ready " + ExtractFileName(display.request.path);
                if (display.picture) {
                    const PreparedPicture& p = *display.picture;
                    const std::uint8_t* corner = p.composed->ScanLine(0) + 4;
                    char colour[16];
                    std::snprintf(colour, sizeof colour, " %02x%02x%02x", corner[2], corner[1], corner[0]);
                    told += colour + (": " + p.shown.transparency);
                }
                Told.push_back(told);
            },
            [this](const SteppedDisplay& display, std::exception_ptr failure) {
                std::string message;
                try {
                    std::rethrow_exception(failure);
                } catch (const std::exception& e) {
                    message = e.what();
                }
                // The reader's own words after the file's name.
                Told.push_back("failed " + ExtractFileName(display.request.path) + ": " +
                               (message.find("bad BMP") != std::string::npos ? "bad BMP" : message));
            },
        };
    }

    // Runs posted work until `done` holds, waiting for more meanwhile.
    void RunUntil(const std::function<bool()>& done)
    {
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (!done() && std::chrono::steady_clock::now() < until) {
            std::function<void()> action;
            {
                std::unique_lock lock(FMutex);
                FChanged.wait_for(lock, 10ms, [this] { return !FPosted.empty(); });
                if (FPosted.empty())
                    continue;
                action = std::move(FPosted.front());
                FPosted.pop_front();
            }
            action();
        }
        ASSERT_TRUE(done()) << "the stepper did not settle";
    }
    // Runs what has been posted by now.
    void RunPosted()
    {
        std::deque<std::function<void()>> posted;
        {
            const std::lock_guard lock(FMutex);
            posted.swap(FPosted);
        }
        for (auto& action : posted)
            action();
    }

    std::vector<std::string> Told;

private:
    std::mutex FMutex;
    std::condition_variable FChanged;
    std::deque<std::function<void()>> FPosted;
};

// The pictures' reading, each held at a gate of its file's name while the
// test holds it, and written down as it starts.
class Gates {
public:
    void Hold(const std::string& name)
    {
        const std::lock_guard lock(FMutex);
        FHeld.insert(name);
    }
    void Release(const std::string& name)
    {
        const std::lock_guard lock(FMutex);
        FHeld.erase(name);
        FChanged.notify_all();
    }
    std::vector<std::string> Reads()
    {
        const std::lock_guard lock(FMutex);
        return FReads;
    }

    // The next reading of `name` ends in `failure`, done to the picture it
    // read: thrown, as by a reading that ran out of memory or met a read
    // error, or kept as the texture's failure.
    void FailOnce(const std::string& name, std::function<void(PreparedPicture&)> failure)
    {
        const std::lock_guard lock(FMutex);
        FFailures[name] = std::move(failure);
    }

    PrepareFunction Prepare()
    {
        return [this](const DisplayRequest& request, const ReadLimits& limits, std::stop_token stop) {
            const std::string name = ExtractFileName(request.path);
            std::function<void(PreparedPicture&)> failure;
            {
                std::unique_lock lock(FMutex);
                FReads.push_back(name);
                // A stopped reading gives up at the gate, as at a row.
                while (FHeld.contains(name)) {
                    if (stop.stop_requested())
                        throw ReadingStopped();
                    FChanged.wait_for(lock, 5ms);
                }
                if (const auto f = FFailures.find(name); f != FFailures.end()) {
                    failure = std::move(f->second);
                    FFailures.erase(f);
                }
            }
            std::optional<PreparedPicture> picture = PreparePicture(request, limits, stop);
            if (failure)
                failure(*picture);
            return picture;
        };
    }

private:
    std::mutex FMutex;
    std::condition_variable FChanged;
    std::set<std::string> FHeld;
    std::vector<std::string> FReads;
    std::map<std::string, std::function<void(PreparedPicture&)>> FFailures;
};

// Long enough after the files were written that no file system's timestamps
// leave doubt whether they changed since.
constexpr std::int64_t kLongAfter = std::int64_t(10) * 1'000'000'000;

// A folder of a.bmp (24-bit: the colour key applies), b.png and c.bmp, and
// a stepper over it whose displays are handed over only through posted
// work, unless a test asks for them to be handed over at once.
struct Walk {
    TempDir dir;
    std::vector<std::string> files{"a.bmp", "b.png", "c.bmp"};
    std::string texture = dir.Write("texture.bmp", EncodeBmp(MakeRgba(1, 1, [](int, int) { return Opaque(7, 7, 7); })));
    Owner owner;
    Gates gates;
    // The moment each reading starts: long after the files were written, as
    // pictures saved before the viewer steps through them.
    std::function<std::int64_t()> readingStarts = [] { return FileClockNow() + kLongAfter; };
    Stepper stepper;

    explicit Walk(std::chrono::milliseconds handOverWithin = 0ms)
        : stepper(owner.Hooks(), {handOverWithin, gates.Prepare(), [] { return std::uint64_t(64) << 30; },
                                  [this] { return readingStarts(); }})
    {
        dir.Write("a.bmp", EncodeBmp(Marked(200, 0, 0)));
        dir.Write("b.png", EncodePng(Marked(0, 200, 0)));
        dir.Write("c.bmp", EncodeBmp(Marked(0, 0, 200)));
    }

    DisplayRequest Request(int position, bool key) const
    {
        return DisplayRequestFor(dir.Path() + files[std::size_t(position)], key, texture);
    }
    // A step onto `position`, going in `direction`.
    void Step(int position, int direction, bool key = false, Stepper::Reading reading = Stepper::Reading::AsPrepared)
    {
        const int next = position + direction;
        stepper.Show(position, Request(position, key),
                     next >= 0 && next < int(files.size()) ? std::optional(Request(next, key)) : std::nullopt,
                     reading);
    }
    // Until the wanted display has been told and the next one read ahead.
    void Settle()
    {
        owner.RunUntil([this] {
            return !stepper.Displaying() && (!stepper.ReadAhead() || stepper.ReadAhead()->Finished());
        });
    }
    void Rewrite(const std::string& name, const Bytes& bytes)
    {
        // A later write than the one that made the file, as an edit would be.
        std::this_thread::sleep_for(20ms);
        dir.Write(name + ".new", bytes);
        std::filesystem::rename(dir.Path() + name + ".new", dir.Path() + name);
    }
};

} // namespace

TEST(Stepper, tells_what_each_sequence_of_steps_shows_in_order_and_reads_each_file_no_more_than_it_must)
{
    const std::string a = "ready a.bmp c80000: 24-bit bitmap: opaque";
    const std::string aKeyed = "ready a.bmp c80000: 24-bit bitmap: colour key (0, 0, 0)";
    const std::string b = "ready b.png 00c800: PNG: alpha channel";
    const std::string c = "ready c.bmp 0000c8: 24-bit bitmap: opaque";
    struct Case {
        const char* name;
        std::function<void(Walk&)> steps;
        std::vector<std::string> told;
        std::vector<std::string> reads;
    };
    const Case cases[] = {
        {"a step shows its file and reads the next one ahead",
         [](Walk& w) {
             w.Step(0, 1);
             w.Settle();
         },
         {a},
         {"a.bmp", "b.png"}},
        {"a step onto the picture read ahead reads it no more",
         [](Walk& w) {
             w.Step(0, 1);
             w.Settle();
             w.Step(1, 1);
             w.Settle();
         },
         {a, b},
         {"a.bmp", "b.png", "c.bmp"}},
        {"a step onto a picture still being read ahead waits for it",
         [](Walk& w) {
             w.gates.Hold("b.png");
             w.Step(0, 1);
             w.owner.RunUntil([&] { return !w.stepper.Displaying(); });
             w.Step(1, 1);
             w.gates.Release("b.png");
             w.Settle();
         },
         {a, b},
         {"a.bmp", "b.png", "c.bmp"}},
        {"a step before the display is ready drops it, untold",
         [](Walk& w) {
             w.gates.Hold("a.bmp");
             w.Step(0, 1);
             w.Step(1, 1);
             w.Step(2, 1);
             w.gates.Release("a.bmp");
             w.Settle();
         },
         {c},
         {"a.bmp", "b.png", "c.bmp"}},
        {"a change of direction reads the file itself",
         [](Walk& w) {
             w.Step(1, 1);
             w.Settle();
             w.Step(0, -1);
             w.Settle();
         },
         {b, a},
         {"b.png", "c.bmp", "a.bmp"}},
        {"a step back onto the picture stepped away from reads it no more",
         [](Walk& w) {
             w.Step(0, 1);
             w.Settle();
             w.Step(1, 1);
             w.Settle();
             w.Step(0, -1);
             w.Settle();
             w.Step(1, 1);
             w.Settle();
         },
         {a, b, a, b},
         // c.bmp read ahead twice: the step back dropped the first reading.
         {"a.bmp", "b.png", "c.bmp", "c.bmp"}},
        {"a step back onto a picture whose file has changed since reads it again",
         [](Walk& w) {
             w.Step(0, 1);
             w.Settle();
             w.Step(1, 1);
             w.Settle();
             w.Rewrite("a.bmp", EncodeBmp(Marked(1, 2, 3)));
             w.Step(0, -1);
             w.Settle();
         },
         {a, b, "ready a.bmp 010203: 24-bit bitmap: opaque"},
         {"a.bmp", "b.png", "c.bmp", "a.bmp"}},
        {"the check box redraws a bitmap without alpha from the file, keyed",
         [](Walk& w) {
             w.Step(0, 1);
             w.Settle();
             w.Step(0, 1, true);
             w.Settle();
         },
         {a, aKeyed},
         {"a.bmp", "b.png", "a.bmp"}},
        {"a PNG read ahead serves the step whatever the colour key",
         [](Walk& w) {
             w.Step(0, 1);
             w.Settle();
             w.Step(0, 1, true);
             w.Settle();
             w.Step(1, 1, true);
             w.Settle();
         },
         {a, aKeyed, b},
         {"a.bmp", "b.png", "a.bmp", "c.bmp"}},
        {"a file replaced after it was read ahead is read again",
         [](Walk& w) {
             w.Step(0, 1);
             w.Settle();
             w.Rewrite("b.png", EncodePng(Marked(1, 2, 3)));
             w.Step(1, 1);
             w.Settle();
         },
         {a, "ready b.png 010203: PNG: alpha channel"},
         {"a.bmp", "b.png", "b.png", "c.bmp"}},
        {"a file whose last change came as its reading ahead started is read again",
         [](Walk& w) {
             // Saved again, as its reading starts: a write later in the
             // same tick of the file system's clock would leave its
             // identity as it was. The texture is older.
             w.Rewrite("b.png", EncodePng(Marked(0, 200, 0)));
             const std::string b = w.dir.Path() + "b.png";
             w.readingStarts = [b] { return IdentityOf(b)->changed; };
             w.Step(0, 1);
             w.Settle();
             w.Step(1, 1);
             w.Settle();
         },
         {a, b},
         {"a.bmp", "b.png", "b.png", "c.bmp"}},
        {"a texture that is not there is not looked for again while it stays away",
         [](Walk& w) {
             std::filesystem::remove(w.texture);
             w.Step(0, 1);
             w.Settle();
             w.Step(1, 1);
             w.Settle();
         },
         // White bitmaps of the pictures' size.
         {"ready a.bmp ffffff: 24-bit bitmap: opaque", "ready b.png ffffff: PNG: alpha channel"},
         {"a.bmp", "b.png", "c.bmp"}},
        {"a texture replaced after the next picture was read ahead has it read again",
         [](Walk& w) {
             w.Step(0, 1);
             w.Settle();
             w.Rewrite("texture.bmp", EncodeBmp(MakeRgba(1, 1, [](int, int) { return Opaque(8, 8, 8); })));
             w.Step(1, 1);
             w.Settle();
         },
         {a, b},
         {"a.bmp", "b.png", "b.png", "c.bmp"}},
        {"a file that fails while read ahead is told only when stepped onto",
         [](Walk& w) {
             w.dir.Write("c.bmp", std::string("not a bitmap"));
             w.Step(1, 1);
             w.Settle();
             w.Step(2, 1);
             w.Settle();
         },
         {b, "failed c.bmp: bad BMP"},
         {"b.png", "c.bmp"}},
        {"a step that wants its file read anew does not take what was read",
         [](Walk& w) {
             w.Step(0, 1);
             w.Settle();
             w.Step(0, 1, false, Stepper::Reading::Anew);
             w.Settle();
         },
         {a, a},
         {"a.bmp", "b.png", "a.bmp"}},
        {"closing drops the display in flight, and nothing is told after",
         [](Walk& w) {
             w.gates.Hold("a.bmp");
             w.Step(0, 1);
             w.stepper.Close();
             w.gates.Release("a.bmp");
             std::this_thread::sleep_for(20ms);
             w.owner.RunPosted();
             EXPECT_FALSE(w.stepper.Displaying());
             EXPECT_EQ(w.stepper.ReadAhead(), nullptr);
         },
         {},
         {"a.bmp"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Walk walk;
        c.steps(walk);
        EXPECT_EQ(walk.owner.Told, c.told);
        // Dropped readings end in any order.
        const std::vector<std::string> reads = walk.gates.Reads();
        EXPECT_EQ(std::multiset<std::string>(reads.begin(), reads.end()),
                  std::multiset<std::string>(c.reads.begin(), c.reads.end()));
    }
}

TEST(Stepper, a_picture_whose_reading_ahead_failed_for_a_passing_reason_is_read_again_at_its_step)
{
    // Only what holds while the files are as they were read answers for the
    // step (a file that fails while read ahead, a texture that is not there:
    // above); memory, a thread, the file system may fail this time only.
    using Failure = std::function<void(PreparedPicture&)>;
    struct Case {
        const char* name;
        Failure failure;
    };
    const Case cases[] = {
        {"no memory for the bitmap",
         [](PreparedPicture&) {
             ReadNamed("c.bmp", []() -> int { throw EOutOfMemory("Out of memory for a bitmap of 2 x 2 pixels"); });
         }},
        {"no memory for the reader", [](PreparedPicture&) { throw std::bad_alloc(); }},
        {"no thread for the reader",
         [](PreparedPicture&) { throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)); }},
        {"a read error", [](PreparedPicture&) { throw Exception("c.bmp: cannot read the file: Input/output error"); }},
        {"a read error of the texture",
         [](PreparedPicture& picture) {
             picture.textureFailure =
                 std::make_exception_ptr(Exception("texture.bmp: cannot read the file: Input/output error"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Walk walk;
        walk.gates.FailOnce("c.bmp", c.failure);
        walk.Step(1, 1);
        walk.Settle();
        walk.Step(2, 1);
        walk.Settle();
        EXPECT_EQ(walk.owner.Told, (std::vector<std::string>{"ready b.png 00c800: PNG: alpha channel",
                                                            "ready c.bmp 0000c8: 24-bit bitmap: opaque"}));
        EXPECT_EQ(walk.gates.Reads(), (std::vector<std::string>{"b.png", "c.bmp", "c.bmp"}));
    }
}

TEST(Stepper, a_display_ready_within_the_hand_over_time_is_told_before_the_call_returns)
{
    Walk walk(20s);
    walk.Step(0, 1);
    EXPECT_EQ(walk.owner.Told, std::vector<std::string>{"ready a.bmp c80000: 24-bit bitmap: opaque"});
    EXPECT_FALSE(walk.stepper.Displaying());
    // One that is not ready is told later.
    Walk held(50ms);
    held.gates.Hold("a.bmp");
    held.Step(0, 1);
    EXPECT_TRUE(held.owner.Told.empty());
    EXPECT_TRUE(held.stepper.Displaying());
    held.gates.Release("a.bmp");
    held.Settle();
    EXPECT_EQ(held.owner.Told.size(), 1u);

    // Waited for longer, as the first picture is before the window opens:
    // told as soon as it is ready, without posted work.
    Walk first;
    first.gates.Hold("a.bmp");
    first.Step(0, 1);
    std::thread release([&] {
        std::this_thread::sleep_for(50ms);
        first.gates.Release("a.bmp");
    });
    first.stepper.HandOverWithin(20s);
    release.join();
    EXPECT_EQ(first.owner.Told, std::vector<std::string>{"ready a.bmp c80000: 24-bit bitmap: opaque"});
}

TEST(Stepper, closing_does_not_wait_for_a_read_that_does_not_stop)
{
    // A preparation that ignores its stop token, as a read blocked in the
    // kernel would. Closing returns while it still runs (it would wait
    // forever otherwise: the read ends only after closing).
    struct Block {
        std::mutex mutex;
        std::condition_variable released;
        bool release = false;
        bool ended = false;
    };
    const auto block = std::make_shared<Block>();
    Owner owner;
    Stepper stepper(owner.Hooks(), {0ms,
                                    [block](const DisplayRequest&, const ReadLimits&, std::stop_token) {
                                        std::unique_lock lock(block->mutex);
                                        block->released.wait(lock, [&] { return block->release; });
                                        block->ended = true;
                                        return std::optional<PreparedPicture>();
                                    },
                                    [] { return std::uint64_t(0); }, {}});
    stepper.Show(0, DisplayRequest{"blocked.bmp", FormatOfExtension(".bmp"), false, "texture.bmp"}, std::nullopt);
    stepper.Close();
    EXPECT_FALSE(stepper.Displaying());
    {
        const std::lock_guard lock(block->mutex);
        EXPECT_FALSE(block->ended);
        block->release = true;
    }
    block->released.notify_all();
    owner.RunPosted();
    EXPECT_TRUE(owner.Told.empty());
}
