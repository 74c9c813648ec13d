// A picture prepared ahead of its step changes nothing a user or a file can
// observe: whatever happens to the file or the texture between the
// preparation and the step, the step shows what a display that did not read
// ahead shows, with the same error boxes and buttons.

#include "Gallery.h"
#include "PngEncode.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The bytes of a composed bitmap, rows top first.
Bytes BitmapBytes(const TBitmap* bitmap)
{
    Bytes bytes;
    if (!bitmap)
        return bytes;
    for (int y = 0; y < bitmap->Height(); ++y)
        bytes.insert(bytes.end(), bitmap->ScanLine(y), bitmap->ScanLine(y) + std::size_t(bitmap->Width()) * 4);
    return bytes;
}

Bytes ShownBytes(const TForm1& form)
{
    return BitmapBytes(form.Image1->Picture().BitmapOrNull());
}

// What a display of `path` that reads everything now would show, and the
// messages of the failures it would report.
struct Outcome {
    std::optional<Bytes> Picture; // none: the area keeps what it held
    std::vector<std::string> Failures;
};

Outcome DisplayNow(const std::string& path, bool colourKey, const std::string& texture)
{
    Outcome outcome;
    try {
        std::optional<PreparedPicture> prepared =
            PreparePicture(DisplayRequestFor(path, colourKey, texture));
        outcome.Picture = BitmapBytes(prepared->composed.get());
        if (prepared->textureFailure)
            std::rethrow_exception(prepared->textureFailure);
    } catch (const std::exception& failure) {
        outcome.Failures.push_back(failure.what());
    }
    return outcome;
}

// Lets the form's read-ahead finish, handling events meanwhile.
void SettleReadAhead(const TForm1& form)
{
    const auto until = Clock::now() + std::chrono::seconds(20);
    while (const Preparation* ahead = TForm1Peer::ReadAhead(form)) {
        if (ahead->Finished() || Clock::now() > until)
            break;
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// A gallery of four pictures and the texture, with the colour key on (the
// bottom-left pixel of every picture shows the texture), standing on a
// picture whose next entry (or, for a step back, whose entry before) is a
// picture too.
struct Walk {
    Gallery Viewer{{{"a.bmp", qRgb(200, 0, 0)},
                    {"b.bmp", qRgb(0, 200, 0)},
                    {"c.bmp", qRgb(0, 0, 200)},
                    {"d.bmp", qRgb(200, 200, 0)}}};
    TForm1* Form = nullptr;
    std::string Texture;

    explicit Walk(bool back = false)
    {
        Form = &Viewer.Open();
        Texture = TForm1Peer::FileDir(*Form) + "backTexture_02.bmp";
        Viewer.Tick();
        const auto standing = [&] {
            const int at = Viewer.CurrentIndex();
            if (Viewer.IsTexture(at))
                return false;
            return back ? at >= 1 && !Viewer.IsTexture(at - 1) : !Viewer.IsTexture(at + 1);
        };
        while (!standing())
            Viewer.Next();
        SettleReadAhead(*Form);
        Viewer.App.Failures.clear();
    }
    std::string PathAt(int index) const { return Viewer.FileList()[index]; }
};

void Rewrite(const std::string& path, const Bytes& bytes)
{
    // A later write than the one that made the file, as an edit would be:
    // the modification time moves on.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    FILE* file = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

void ReplaceByRename(const std::string& path, const Bytes& bytes)
{
    const std::string fresh = path + ".new";
    FILE* file = std::fopen(fresh.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    fs::rename(fresh, path);
}

const Bytes Broken = {'n', 'o', 't', ' ', 'a', ' ', 'b', 'i', 't', 'm', 'a', 'p'};

} // namespace

TEST(ReadAhead, a_step_onto_a_picture_prepared_ahead_shows_what_reading_it_now_shows)
{
    enum class Move { Next, Previous };
    struct Case {
        const char* name;
        // What happens to the files after the next picture has been prepared;
        // `next` is the next entry's path, `texture` the texture's.
        std::function<void(const std::string& next, const std::string& texture)> change;
        Move move = Move::Next;
        // The check box is clicked before the step.
        bool toggle = false;
    };
    const Case cases[] = {
        {"nothing changes", [](const std::string&, const std::string&) {}},
        {"the file is replaced by another of the same name",
         [](const std::string& next, const std::string&) { ReplaceByRename(next, MarkedBmp(4, 2, qRgb(9, 99, 199))); }},
        {"the file is rewritten in place",
         [](const std::string& next, const std::string&) { Rewrite(next, MarkedBmp(4, 2, qRgb(99, 9, 199))); }},
        {"the file is truncated", [](const std::string& next, const std::string&) { fs::resize_file(next, 40); }},
        {"the file is deleted", [](const std::string& next, const std::string&) { fs::remove(next); }},
        {"the file turns into a folder",
         [](const std::string& next, const std::string&) {
             fs::remove(next);
             fs::create_directory(next);
         }},
        {"the texture is replaced",
         [](const std::string&, const std::string& texture) {
             ReplaceByRename(texture, SolidBmp(4, 4, qRgb(250, 150, 50)));
         }},
        {"the texture is deleted", [](const std::string&, const std::string& texture) { fs::remove(texture); }},
        {"the texture is broken",
         [](const std::string&, const std::string& texture) { ReplaceByRename(texture, Broken); }},
        {"the check box is cleared before the step", [](const std::string&, const std::string&) {}, Move::Next,
         true},
        {"the step goes the other way", [](const std::string&, const std::string&) {}, Move::Previous},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Walk walk(c.move == Move::Previous);
        Gallery& viewer = walk.Viewer;
        const TForm1& form = *walk.Form;
        const int from = viewer.CurrentIndex();
        const bool hasNext = from + 1 < viewer.FileList().Count();
        if (hasNext) {
            ASSERT_NE(TForm1Peer::ReadAhead(form), nullptr);
            EXPECT_EQ(TForm1Peer::ReadAhead(form)->Request().path, walk.PathAt(from + 1));
            c.change(walk.PathAt(from + 1), walk.Texture);
        }
        if (c.toggle)
            viewer.Tick();
        viewer.App.Failures.clear();
        const Bytes before = ShownBytes(form);

        // Where the step lands, as the navigation rule finds it now: vanished
        // files (a folder is none) drop out of the list.
        int target = c.move == Move::Next ? from + 1 : from - 1;
        int count = viewer.FileList().Count();
        if (c.move == Move::Next)
            while (target < count && !FileExists(walk.PathAt(target))) {
                target += 1;
                count -= 1;
            }
        const std::string targetPath = walk.PathAt(target);
        const Outcome expected = DisplayNow(targetPath, form.CheckBox1->Checked(), walk.Texture);

        c.move == Move::Next ? viewer.Next() : viewer.Previous();
        const int landed = c.move == Move::Next ? from + 1 : from - 1;
        EXPECT_EQ(viewer.CurrentIndex(), landed);
        EXPECT_EQ(viewer.FileList().Count(), count);
        EXPECT_EQ(walk.PathAt(landed), targetPath);
        EXPECT_EQ(form.Edit1->Text(), DisplayText(ExtractFileName(targetPath)));
        EXPECT_EQ(Buttons(form), std::make_pair(landed > 0, landed < count - 1));
        EXPECT_EQ(ShownBytes(form), expected.Picture.value_or(before));
        EXPECT_EQ(viewer.App.Failures, expected.Failures);
    }
}

TEST(ReadAhead, a_file_that_fails_while_read_ahead_raises_its_error_only_when_stepped_onto)
{
    // Then it is shown as it is at the step: still broken, or mended since.
    for (const bool mended : {false, true}) {
        SCOPED_TRACE(mended ? "mended before the step" : "still broken");
        Walk walk;
        Gallery& viewer = walk.Viewer;
        const TForm1& form = *walk.Form;
        const int from = viewer.CurrentIndex();
        const std::string next = walk.PathAt(from + 1);
        Rewrite(next, Broken);
        // Two redraws: the second reads the broken file ahead.
        viewer.Tick();
        viewer.Tick();
        SettleReadAhead(form);
        ASSERT_NE(TForm1Peer::ReadAhead(form), nullptr);
        EXPECT_EQ(TForm1Peer::ReadAhead(form)->Request().path, next);
        EXPECT_TRUE(viewer.App.Failures.empty());
        if (mended)
            ReplaceByRename(next, MarkedBmp(4, 2, qRgb(1, 2, 3)));

        const Bytes before = ShownBytes(form);
        const Outcome expected = DisplayNow(next, true, walk.Texture);
        ASSERT_EQ(expected.Picture.has_value(), mended);
        viewer.Next();
        EXPECT_EQ(viewer.App.Failures, expected.Failures);
        EXPECT_EQ(ShownBytes(form), expected.Picture.value_or(before));
        EXPECT_EQ(form.Edit1->Text(), DisplayText(ExtractFileName(next)));
    }
}

namespace {

// A picture that takes a while to read: noise does not compress.
Bytes SlowPng(bool interlaced = false)
{
    std::uint32_t state = 12345;
    PngOptions options;
    options.interlaced = interlaced;
    return EncodePng(MakeRgba(1500, 1500, [&](int, int) {
        state = state * 1664525u + 1013904223u;
        return std::array<std::uint8_t, 4>{std::uint8_t(state >> 24), std::uint8_t(state >> 16),
                                           std::uint8_t(state >> 8), 255};
    }), options);
}

} // namespace

TEST(ReadAhead, steps_that_come_during_a_display_move_at_once_and_only_the_newest_is_shown)
{
    Gallery viewer;
    const Bytes slow = SlowPng();
    for (const char* name : {"p1.png", "p2.png", "p3.png", "p4.png", "p5.png"})
        viewer.Folders.Write(name, slow);
    TForm1& form = viewer.Open();
    ASSERT_EQ(viewer.FileList().Count(), 6);
    // Stand on the first entry, with nothing read ahead.
    SettleReadAhead(form);
    // Every picture but the last is cut short, so that its display fails
    // only after reading most of it: a display that is skipped raises no
    // error box.
    for (int i = 1; i < 5; ++i)
        if (!viewer.IsTexture(i))
            fs::resize_file(viewer.FileList()[i], slow.size() * 9 / 10);
    const std::string last = viewer.FileList()[5];
    if (viewer.IsTexture(5))
        GTEST_SKIP() << "the folder lists the texture last";

    // Four more presses of Right wait behind the first.
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::postEvent(form.Widget(), new QKeyEvent(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier));
        QCoreApplication::postEvent(form.Widget(), new QKeyEvent(QEvent::KeyRelease, Qt::Key_Right, Qt::NoModifier));
    }
    viewer.Next();
    EXPECT_EQ(viewer.CurrentIndex(), 5);
    EXPECT_EQ(form.Edit1->Text(), ExtractFileName(last));
    EXPECT_EQ(Buttons(form), std::make_pair(true, false));
    EXPECT_EQ(ShownBytes(form), *DisplayNow(last, false, viewer.Folders.Images + "backTexture_02.bmp").Picture);
    EXPECT_TRUE(viewer.App.Failures.empty());
    // Nothing is left to step afterwards.
    QCoreApplication::processEvents();
    EXPECT_EQ(viewer.CurrentIndex(), 5);
}

TEST(ReadAhead, closing_the_window_during_a_display_abandons_it_at_once)
{
    // Interlaced too: its passes are gathered in the composed bitmap, and
    // the reading stops between their pieces.
    for (const bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced ? "interlaced" : "not interlaced");
        const Bytes slow = SlowPng(interlaced);
        Gallery viewer;
        for (const char* name : {"p1.png", "p2.png", "p3.png"})
            viewer.Folders.Write(name, slow);
        TForm1& form = viewer.Open();
        // Stand where the entry before is a picture: stepping back to it runs a
        // display of its own, since the read-ahead went forward.
        while (viewer.CurrentIndex() < 1 || viewer.IsTexture(viewer.CurrentIndex() - 1))
            viewer.Next();
        SettleReadAhead(form);
        const Bytes shown = ShownBytes(form);
        // The close request comes as soon as the display waits.
        QTimer::singleShot(0, [&form] { form.Close(); });
        const auto start = Clock::now();
        viewer.Previous();
        const auto elapsed = Clock::now() - start;
        // A display of this picture takes longer than a close may; a second is
        // room for a busy machine.
        EXPECT_LT(elapsed, std::chrono::seconds(1));
        EXPECT_FALSE(form.Widget()->isVisible());
        EXPECT_EQ(ShownBytes(form), shown);
        EXPECT_EQ(TForm1Peer::ReadAhead(form), nullptr);
        EXPECT_TRUE(viewer.App.Failures.empty());

        // A form destroyed with a read-ahead in flight stops it within rows.
        Gallery other;
        for (const char* name : {"p1.png", "p2.png", "p3.png"})
            other.Folders.Write(name, slow);
        other.Open();
        const auto destroying = Clock::now();
        other.Form.reset();
        EXPECT_LT(Clock::now() - destroying, std::chrono::seconds(1));
    }
}
