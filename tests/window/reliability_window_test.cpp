// The viewer's window under bad files and a changing file system: every
// failure is reported by name in the error box, the previous picture stays,
// the name field and the buttons follow the current entry, and the next step
// works. Vanished files drop out silently.

#include "BmpEncode.h"
#include "FormFixture.h"
#include "HeldOpen.h"
#include "HostileFiles.h"
#include "SysUtils.h"

#include <QAbstractButton>
#include <QCheckBox>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>

namespace {

// Differs from white and from the pictures' colours in these tests, so one sampled pixel tells a
// shown texture from a shown picture or a blank one.
const QRgb TextureColour = qRgb(10, 20, 30);
const QRgb White = qRgb(255, 255, 255);

// The callback ignores its coordinates and returns the same opaque pixel each time, so whichever
// pixel of the picture a test samples gives the same answer.
Bytes Solid(int width, int height, QRgb colour)
{
    return EncodeBmp(MakeRgba(width, height, [&](int, int) {
        return std::array<std::uint8_t, 4>{std::uint8_t(qRed(colour)), std::uint8_t(qGreen(colour)),
                                           std::uint8_t(qBlue(colour)), 255};
    }));
}

// A viewer over a folder of the texture, 4 × 2 bitmaps of one colour each,
// and whatever a test adds; the picture area's centre tells what is shown.
struct Gallery : Viewer {
    // What each readable entry should look like. It starts with the texture because the texture
    // sits in the image folder and is listed like a picture. Files written directly through
    // Folders stay out of it, which is how Known tells them apart.
    std::map<std::string, QRgb> Colours{{"backTexture_02.bmp", TextureColour}};

    // Writes the files but does not open the window: a test adds its own files first and then
    // calls Open, so that the list holds them too.
    explicit Gallery(const std::map<std::string, QRgb>& pictures)
    {
        Folders.Write("backTexture_02.bmp", Solid(4, 4, TextureColour));
        for (const auto& [name, colour] : pictures)
            Add(name, colour);
    }
    void Add(const std::string& name, QRgb colour)
    {
        Folders.Write(name, Solid(4, 2, colour));
        Colours[name] = colour;
    }
    std::string Path(const std::string& name) const { return Folders.Images + name; }

    int Count() const { return FileList().Count(); }
    std::string Entry(int index) const { return ExtractFileName(FileList()[index]); }
    // Searches the list as it stands now, so an index found earlier may be stale once an entry has
    // dropped out. Returns -1 for a name that is not listed; tests look names up this way rather
    // than assume an order.
    int IndexOf(const std::string& name) const
    {
        for (int i = 0; i < Count(); ++i)
            if (Entry(i) == name)
                return i;
        return -1;
    }
    bool Known(int index) const { return Colours.contains(Entry(index)); }
    // Throws for an entry without a recorded colour, so callers check Known first or pick an entry
    // that must have one.
    QRgb ColourOf(int index) const { return Colours.at(Entry(index)); }

    // Steps from wherever the viewer stands to `index`, then forgets what
    // was reported on the way.
    void GoTo(int index)
    {
        while (CurrentIndex() < index)
            Next();
        while (CurrentIndex() > index)
            Previous();
        App.Failures.clear();
    }

    // One pixel is enough because every sample picture has a single colour. The point has to fall
    // inside a centred 4 × 2 picture, so the sample size and these coordinates belong together.
    QRgb Shown() const { return Grab(*Form->Image1).pixel(201, 127); }
    std::pair<bool, bool> Buttons() const { return {Form->SpeedButton1->Enabled(), Form->SpeedButton2->Enabled()}; }
    std::string Name() const { return Form->Edit1->Text(); }
};

// A known picture beside `index`, and the step that goes from it onto `index`.
struct Approach {
    int from;
    void (Gallery::*step)() const;
};
// The fallback relies on a readable entry after the index, which holds while a folder has one bad
// file among several good ones. With four entries, a bad one at 3 is approached from 2 with Next,
// and one at 0 from 1 with Previous.
Approach ApproachTo(const Gallery& viewer, int index)
{
    if (index > 0 && viewer.Known(index - 1))
        return {index - 1, &Gallery::Next};
    return {index + 1, &Gallery::Previous};
}

// After the failure at `index`, the step away from it shows its neighbour.
void ExpectTheNextStepWorks(Gallery& viewer, int index)
{
    // Goes back only from the last entry: of four entries, index 1 leads on to 2, while index 3
    // leads back to 2.
    const bool forward = index + 1 < viewer.Count();
    forward ? viewer.Next() : viewer.Previous();
    const int next = forward ? index + 1 : index - 1;
    EXPECT_EQ(viewer.CurrentIndex(), next);
    EXPECT_EQ(viewer.Name(), VisibleText(viewer.Entry(next)));
    if (viewer.Known(next)) {
        EXPECT_EQ(viewer.Shown(), viewer.ColourOf(next));
    }
    // The streamed text is evaluated only when the check fails, so front() is never called on an
    // empty list.
    EXPECT_TRUE(viewer.App.Failures.empty()) << viewer.App.Failures.front();
}

// Steps onto `name`, which must fail: the error names the file (and says
// `says`), the previous picture stays, the name and buttons describe the
// new entry, and the next step works.
void ExpectReported(Gallery& viewer, const std::string& name, const std::string& says = {})
{
    const int index = viewer.IndexOf(name);
    // A failed ASSERT leaves this helper only; the calling test carries on with its next
    // statement.
    ASSERT_GE(index, 0);
    const Approach approach = ApproachTo(viewer, index);
    viewer.GoTo(approach.from);
    ASSERT_TRUE(viewer.App.Failures.empty());
    const QRgb before = viewer.Shown();
    // The starting picture has to be right first, or finding it unchanged after the failed step
    // would prove nothing.
    ASSERT_EQ(before, viewer.ColourOf(approach.from));

    (viewer.*approach.step)();
    EXPECT_EQ(viewer.CurrentIndex(), index);
    // Stops here unless there is exactly one message, because the checks below read element 0.
    ASSERT_EQ(viewer.App.Failures.size(), 1u);
    // The error box shows the message as VisibleText makes it.
    EXPECT_NE(VisibleText(viewer.App.Failures[0]).find(VisibleText(name)), std::string::npos)
        << viewer.App.Failures[0];
    EXPECT_NE(viewer.App.Failures[0].find(says), std::string::npos) << viewer.App.Failures[0];
    EXPECT_EQ(viewer.Shown(), before);
    EXPECT_EQ(viewer.Name(), VisibleText(name));
    EXPECT_EQ(viewer.Buttons(), std::make_pair(index > 0, index + 1 < viewer.Count()));
    // The expected failure is forgotten here, so that the following step is judged by its own
    // messages alone.
    viewer.App.Failures.clear();
    ExpectTheNextStepWorks(viewer, index);
}

// Together with the texture these make three readable entries, so a single bad file has a readable
// neighbour wherever the list puts it.
const std::map<std::string, QRgb> TwoPictures{{"a.bmp", qRgb(200, 0, 0)}, {"z.bmp", qRgb(0, 0, 200)}};

} // namespace

TEST(HostileFilesInTheWindow, each_is_reported_by_name_while_the_previous_picture_stays)
{
    for (const HostileFile& file : HostileFiles()) {
        SCOPED_TRACE(file.rule + " (" + file.name + ")");
        Gallery viewer(TwoPictures);
        viewer.Folders.Write(file.name, file.bytes);
        viewer.Open();
        // Two pictures, the texture and the hostile file, which must be listed even though it
        // cannot be shown.
        ASSERT_EQ(viewer.Count(), 4);
        ExpectReported(viewer, file.name);
    }
}

TEST(FileSystemFaults, a_listed_file_that_changes_is_dropped_or_reported_at_once)
{
    struct Case {
        const char* fault;
        std::function<void(const std::string& path)> apply;
        bool dropped;      // silently, as a vanished file
        const char* says;  // when reported
    };
    // The dividing line is whether the path still leads to something other than a folder. A
    // missing file, a folder or a dangling link counts as vanished and is dropped; something that
    // exists but cannot be read as a file is reported.
    const Case cases[] = {
        {"deleted", [](const std::string& p) { std::filesystem::remove(p); }, true, ""},
        {"replaced by a folder",
         [](const std::string& p) {
             std::filesystem::remove(p);
             std::filesystem::create_directory(p);
         },
         true, ""},
        {"replaced by a dangling link",
         [](const std::string& p) {
             std::filesystem::remove(p);
             std::filesystem::create_symlink(p + ".gone", p);
         },
         true, ""},
        {"made unreadable", [](const std::string& p) { ::chmod(p.c_str(), 0); }, false, "Permission denied"},
        {"turned into a FIFO",
         [](const std::string& p) {
             // The old file has to go first, since mkfifo fails on an existing path. A plain
             // blocking open of a FIFO would wait for a writer, so the viewer must refuse it
             // without hanging.
             std::filesystem::remove(p);
             ::mkfifo(p.c_str(), 0644);
         },
         false, "not a regular file"},
        {"turned into a link to /dev/zero",
         [](const std::string& p) {
             std::filesystem::remove(p);
             // The device never reaches an end, so a reader that waited for one would not return.
             std::filesystem::create_symlink("/dev/zero", p);
         },
         false, "not a regular file"},
        {"turned into a socket",
         [](const std::string& p) {
             std::filesystem::remove(p);
             // Binding creates the socket's entry in the file system, and that entry outlives the
             // closed descriptor. Opening such a path as a file fails, even for root.
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             // The structure was zeroed and the copy stops one byte short, so the path stays
             // terminated. It must fit in sun_path for the socket to appear at the victim's place.
             std::strncpy(address.sun_path, p.c_str(), sizeof address.sun_path - 1);
             ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
             ::close(fd);
         },
         false, "cannot open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        Gallery viewer(TwoPictures);
        viewer.Add("victim.bmp", qRgb(0, 200, 0));
        viewer.Open();
        const std::string path = viewer.Path("victim.bmp");
        // Applied after Open, so the list already holds the file when it changes.
        c.apply(path);
        if (std::string(c.fault) == "made unreadable" && ::access(path.c_str(), R_OK) == 0) {
            // Permissions do not bind this user (root); the open failure
            // itself is what the socket case reaches.
            continue;
        }
        if (!c.dropped) {
            ExpectReported(viewer, "victim.bmp", c.says);
            continue;
        }
        // Index and count are taken while the victim is still listed; the step below is what drops
        // it.
        const int index = viewer.IndexOf("victim.bmp");
        const int count = viewer.Count();
        const Approach approach = ApproachTo(viewer, index);
        viewer.GoTo(approach.from);
        const std::string name = viewer.Name();
        const QRgb before = viewer.Shown();
        (viewer.*approach.step)();
        EXPECT_TRUE(viewer.App.Failures.empty()) << viewer.App.Failures.front();
        ASSERT_EQ(viewer.Count(), count - 1);
        EXPECT_EQ(viewer.IndexOf("victim.bmp"), -1);
        // With four entries and the victim at 1, the former entry 2 is now at 1 and is shown. With
        // the victim at 3, only three entries remain and nothing follows, so the viewer stays put.
        // A victim at 0 is approached from 1, and that same entry becomes 0.
        if (index < viewer.Count()) {
            // The entry after it moved into its place and is shown.
            EXPECT_EQ(viewer.Name(), viewer.Entry(index));
            EXPECT_EQ(viewer.Shown(), viewer.ColourOf(index));
        } else {
            EXPECT_EQ(viewer.Name(), name);
            EXPECT_EQ(viewer.Shown(), before);
        }
    }
}

TEST(FileSystemFaults, a_malformed_or_deleted_texture_leaves_a_white_picture_until_it_is_mended)
{
    struct Case {
        const char* fault;
        std::function<void(Gallery& viewer)> apply;
    };
    const Case cases[] = {
        {"malformed", [](Gallery& viewer) { viewer.Folders.Write("backTexture_02.bmp", Bytes{'B', 'M', 0, 0}); }},
        {"deleted", [](Gallery& viewer) { std::filesystem::remove(viewer.Path("backTexture_02.bmp")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        Gallery viewer({{"a.bmp", qRgb(200, 0, 0)}, {"b.bmp", qRgb(0, 200, 0)}, {"c.bmp", qRgb(0, 0, 200)}});
        viewer.Open();
        // Two neighbours that are not the texture.
        int at = 0;
        // With four entries this always finds a pair: a texture at 0 gives 1, at 1 gives 2, and at
        // 2 or 3 gives 0, so the entry after it exists.
        while (!viewer.Known(at) || viewer.Entry(at) == "backTexture_02.bmp" ||
               viewer.Entry(at + 1) == "backTexture_02.bmp")
            ++at;
        viewer.GoTo(at);
        c.apply(viewer);

        viewer.Next();
        ASSERT_EQ(viewer.App.Failures.size(), 1u);
        EXPECT_NE(viewer.App.Failures[0].find("backTexture_02.bmp"), std::string::npos) << viewer.App.Failures[0];
        EXPECT_EQ(viewer.Name(), viewer.Entry(at + 1));
        // Unlike an unreadable picture, a failed texture does not leave the previous picture
        // standing: the name moves on and the area turns white.
        EXPECT_EQ(viewer.Shown(), White);

        viewer.Folders.Write("backTexture_02.bmp", Solid(4, 4, TextureColour));
        viewer.App.Failures.clear();
        viewer.Previous();
        // The mended texture has to be picked up by an ordinary step, without reopening the
        // window.
        EXPECT_EQ(viewer.Shown(), viewer.ColourOf(at));
        EXPECT_TRUE(viewer.App.Failures.empty());
    }
}

TEST(FileSystemFaults, a_picture_whose_opening_never_returns_holds_neither_the_next_step_nor_the_close)
{
    Gallery viewer({{"1.bmp", qRgb(200, 0, 0)}, {"2.bmp", qRgb(0, 200, 0)}, {"3.bmp", qRgb(0, 0, 200)}});
    viewer.Open();
    ASSERT_EQ(viewer.Count(), 4);
    // The third entry is read ahead once the second is shown, and its
    // reading waits in the kernel from then on.
    std::optional<HeldOpen> held(std::in_place, viewer.Path(viewer.Entry(2)));
    viewer.Next();
    ASSERT_EQ(viewer.CurrentIndex(), 1);
    const auto start = std::chrono::steady_clock::now();
    // The step onto it waits for that reading; the step on shows the fourth.
    static_cast<QAbstractButton*>(viewer.Form->SpeedButton2->Widget())->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(viewer.Name(), viewer.Entry(2));
    EXPECT_TRUE(TForm1Peer::Displaying(*viewer.Form));
    viewer.Next();
    EXPECT_EQ(viewer.Name(), viewer.Entry(3));
    EXPECT_EQ(viewer.Shown(), viewer.ColourOf(3));
    EXPECT_TRUE(viewer.App.Failures.empty());
    // Closing and the window's end leave the reading to its thread. Waiting
    // for it would take the lease break time (45 s).
    viewer.Form->Close();
    viewer.Form.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    held.reset();
}

TEST(FileSystemFaults, removing_the_whole_image_folder_empties_the_list_without_a_message)
{
    Gallery viewer(TwoPictures);
    viewer.Open();
    const std::string name = viewer.Name();
    const QRgb shown = viewer.Shown();
    std::filesystem::remove_all(viewer.Folders.Images);

    // The list held three entries. The steps go both ways and the check box is clicked as well, so
    // the outcome does not depend on where the viewer stood; by the end every entry must be gone.
    for (int i = 0; i < 3; ++i)
        viewer.Next();
    viewer.Previous();
    viewer.Tick();
    viewer.Previous();
    EXPECT_EQ(viewer.Count(), 0);
    EXPECT_TRUE(viewer.App.Failures.empty()) << viewer.App.Failures.front();
    EXPECT_EQ(viewer.Name(), name);
    EXPECT_EQ(viewer.Shown(), shown);
}

TEST(FileNames, odd_names_are_listed_shown_and_named_in_the_field)
{
    // 251 letters and the four of the extension make 255 bytes, the longest file name common Linux
    // file systems accept.
    const std::string longName = std::string(251, 'n') + ".bmp";
    ASSERT_EQ(longName.size(), 255u);
    // The names cover line breaks, quotes, a double extension, bytes that are not valid UTF-8,
    // terminal escape sequences and a text direction override. A hex escape takes in every hex
    // digit after it, so a new name must not put one straight behind.
    const std::map<std::string, QRgb> pictures{
        {"with spaces .bmp", qRgb(200, 0, 0)},   {"new\nline.bmp", qRgb(0, 200, 0)},
        {"\"quoted\" 'too'.png.bmp", qRgb(0, 0, 200)}, {"caf\xE9\xFF.bmp", qRgb(200, 200, 0)},
        {longName, qRgb(0, 200, 200)}, {"\x1B]0;title\x07\x1B[31mred\r.bmp", qRgb(200, 0, 200)},
        {"invoice\u202Egnp.bmp", qRgb(100, 100, 100)},
    };
    Gallery viewer(pictures);
    // And one that cannot be read: its message names it too.
    viewer.Folders.Write("bro ken\n\xE9.bmp", Bytes{'B', 'M'});
    viewer.Open();
    // Seven pictures, the texture and the unreadable file.
    ASSERT_EQ(viewer.Count(), 9);
    for (const auto& [name, colour] : pictures) {
        SCOPED_TRACE(DisplayText(name));
        const int index = viewer.IndexOf(name);
        ASSERT_GE(index, 0);
        viewer.GoTo(index);
        EXPECT_TRUE(viewer.App.Failures.empty()) << viewer.App.Failures.front();
        EXPECT_EQ(viewer.Name(), VisibleText(name));
        EXPECT_EQ(viewer.Shown(), colour);
    }
    // The right-to-left override is written out, not obeyed.
    viewer.GoTo(viewer.IndexOf("invoice\u202Egnp.bmp"));
    EXPECT_EQ(viewer.Name(), "invoice\\u{202E}gnp.bmp");
    ExpectReported(viewer, "bro ken\n\xE9.bmp");
}
