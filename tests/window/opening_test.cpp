// The window on one's own pictures: what a command line opens, what a drop
// opens in place of it, and the picture shown read again when its file
// changes or the user asks.

#include "Drops.h"
#include "Gallery.h"
#include "PngEncode.h"
#include "ViewerCommandLine.h"

#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace {

namespace fs = std::filesystem;

const QRgb FolderTexture = qRgb(40, 50, 60);
const QRgb GivenTexture = qRgb(70, 80, 90);

// A 4 × 2 picture transparent throughout: the area's middle shows the texture.
Bytes ClearPng()
{
    return EncodePng(MakeRgba(4, 2, [](int, int) { return std::array<std::uint8_t, 4>{0, 0, 0, 0}; }));
}

// A folder pics/ of pictures named to show the file manager's order, with
// its own texture and a file that is not a picture; a folder empty/; a
// texture of its own beside them.
struct Pictures : Viewer {
    std::string Pics = Folders.Root.MakeFolder("pics");
    std::string Empty = Folders.Root.MakeFolder("empty");
    std::string Tile = Folders.Root.Write("tile.bmp", SolidBmp(4, 4, GivenTexture));

    Pictures() : Viewer(false)
    {
        Folders.Root.Write("pics/a10.bmp", SolidBmp(4, 2, qRgb(200, 0, 0)));
        Folders.Root.Write("pics/a2.bmp", SolidBmp(4, 2, qRgb(0, 200, 0)));
        Folders.Root.Write("pics/B.bmp", SolidBmp(4, 2, qRgb(0, 0, 200)));
        Folders.Root.Write("pics/clear.png", ClearPng());
        Folders.Root.Write("pics/notes.txt", std::string("not a picture"));
        Folders.Root.Write("pics/backTexture_02.bmp", SolidBmp(4, 4, FolderTexture));
    }

    TForm1& OpenWith(const std::vector<std::string>& args)
    {
        CommandLineResult opened = ReadCommandLine(args, "");
        return Open(std::get<ViewerStart>(std::move(opened)));
    }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (int i = 0; i < FileList().Count(); ++i)
            names.push_back(ExtractFileName(FileList()[i]));
        return names;
    }
    QRgb Shown() const { return Grab(*Form->Image1).pixel(201, 127); }
    // The name field tooltip's last line.
    std::string LastHintLine() const
    {
        const std::string hint = Form->Edit1->Hint();
        return hint.substr(hint.rfind('\n') + 1);
    }
};

const std::vector<std::string> AllPictures = {"a2.bmp", "a10.bmp", "B.bmp", "backTexture_02.bmp", "clear.png"};

} // namespace

TEST(Opening, a_command_line_opens_a_folder_a_file_or_files_in_order_over_their_texture)
{
    struct Case {
        const char* name;
        std::function<std::vector<std::string>(const Pictures&)> args;
        std::vector<std::string> list;
        std::string shown;     // the name field; "Edit1" while nothing is shown
        QRgb colour;           // the middle of the picture area
        std::string lastLine;  // of the name field's tooltip
    };
    const Case cases[] = {
        {"a folder, in the file manager's order", [](const Pictures& p) { return std::vector{p.Pics}; },
         AllPictures, "a2.bmp", qRgb(0, 200, 0), "texture: backTexture_02.bmp of the folder"},
        {"a file, among the pictures of its folder", [](const Pictures& p) { return std::vector{p.Pics + "clear.png"}; },
         AllPictures, "clear.png", FolderTexture, "texture: backTexture_02.bmp of the folder"},
        {"several files, exactly those", [](const Pictures& p) { return std::vector{p.Pics + "B.bmp", p.Pics + "a2.bmp"}; },
         {"B.bmp", "a2.bmp"}, "B.bmp", qRgb(0, 0, 200), "texture: backTexture_02.bmp of the folder"},
        {"a texture given", [](const Pictures& p) { return std::vector<std::string>{"--texture", p.Tile, p.Pics + "clear.png"}; },
         AllPictures, "clear.png", GivenTexture, ""},
        {"a folder without pictures", [](const Pictures& p) { return std::vector{p.Empty}; }, {}, "Edit1", Face,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pictures viewer;
        const TForm1& form = viewer.OpenWith(c.args(viewer));
        EXPECT_EQ(viewer.Names(), c.list);
        EXPECT_EQ(form.Edit1->Text(), c.shown);
        EXPECT_EQ(viewer.Shown(), c.colour);
        if (!c.lastLine.empty()) {
            EXPECT_EQ(viewer.LastHintLine(), c.lastLine);
        }
        EXPECT_TRUE(viewer.App.Failures.empty()) << ::testing::PrintToString(viewer.App.Failures);
    }
    // The given texture, and the empty folder, are named in the tooltip.
    Pictures given;
    given.OpenWith({"--texture", given.Tile, given.Pics});
    EXPECT_NE(given.Form->Edit1->Hint().find("tile.bmp"), std::string::npos) << given.Form->Edit1->Hint();
    Pictures empty;
    empty.OpenWith({empty.Empty});
    EXPECT_NE(empty.Form->Edit1->Hint().find("no pictures"), std::string::npos) << empty.Form->Edit1->Hint();
}

TEST(Opening, files_dropped_on_the_window_open_in_place_of_the_list)
{
    Pictures viewer;
    const TForm1& form = viewer.OpenWith({viewer.Pics + "B.bmp"});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.Widget()));
    const auto drop = [&](const std::vector<std::string>& paths) {
        ASSERT_TRUE(DropPaths(form, paths).dropped);
        QCoreApplication::processEvents();
        SettleDisplay(form);
    };

    // A file: the pictures of its folder, from it.
    drop({viewer.Pics + "clear.png"});
    EXPECT_EQ(viewer.Names(), AllPictures);
    EXPECT_EQ(form.Edit1->Text(), "clear.png");
    EXPECT_EQ(viewer.Shown(), FolderTexture);

    // What is not a picture is reported by name, and the list stays.
    drop({viewer.Pics + "notes.txt"});
    ASSERT_EQ(viewer.App.Failures.size(), 1u);
    EXPECT_NE(viewer.App.Failures[0].find("notes.txt"), std::string::npos) << viewer.App.Failures[0];
    EXPECT_EQ(viewer.Names(), AllPictures);
    EXPECT_EQ(form.Edit1->Text(), "clear.png");

    // A folder without pictures: nothing is shown, and the tooltip says why.
    drop({viewer.Empty});
    EXPECT_TRUE(viewer.Names().empty());
    EXPECT_FALSE(form.Image1->Picture().HasBitmap());
    EXPECT_NE(form.Edit1->Hint().find("no pictures"), std::string::npos) << form.Edit1->Hint();
    EXPECT_EQ(Buttons(form), std::make_pair(false, false));
    EXPECT_EQ(viewer.App.Failures.size(), 1u);
}

namespace {

using namespace std::chrono_literals;

void WriteInPlace(const std::string& path, const Bytes& bytes, std::size_t from, std::size_t to)
{
    FILE* file = std::fopen(path.c_str(), from == 0 ? "wb" : "r+b");
    ASSERT_NE(file, nullptr);
    std::fseek(file, long(from), SEEK_SET);
    std::fwrite(bytes.data() + from, 1, to - from, file);
    std::fclose(file);
}

} // namespace

TEST(Reload, the_picture_shown_is_read_again_when_its_file_changes_on_disk_or_r_or_F5_is_pressed)
{
    const QRgb before = qRgb(200, 0, 0);
    const QRgb after = qRgb(0, 150, 250);
    struct Case {
        const char* name;
        // Changes the file at `path` to the picture `bytes`.
        std::function<void(const std::string& path, const Bytes& bytes, Gallery& viewer)> change;
        bool deleted = false;
    };
    const Case cases[] = {
        {"r, at once", [](const std::string& path, const Bytes& bytes, Gallery& viewer) {
             WriteInPlace(path, bytes, 0, bytes.size());
             QTest::keyClick(viewer.Form->Edit1->Widget(), Qt::Key_R);
             SettleDisplay(*viewer.Form);
             EXPECT_EQ(viewer.Shown(), qRgb(0, 150, 250));
         }},
        {"F5, at once", [](const std::string& path, const Bytes& bytes, Gallery& viewer) {
             WriteInPlace(path, bytes, 0, bytes.size());
             QTest::keyClick(viewer.Form->Edit1->Widget(), Qt::Key_F5);
             SettleDisplay(*viewer.Form);
             EXPECT_EQ(viewer.Shown(), qRgb(0, 150, 250));
         }},
        {"rewritten in place", [](const std::string& path, const Bytes& bytes, Gallery&) {
             WriteInPlace(path, bytes, 0, bytes.size());
         }},
        {"written slowly, in two pieces", [](const std::string& path, const Bytes& bytes, Gallery&) {
             // A half-written bitmap is not a bitmap: read then, it would fail.
             WriteInPlace(path, bytes, 0, bytes.size() / 2);
             const auto until = std::chrono::steady_clock::now() + 150ms;
             while (std::chrono::steady_clock::now() < until)
                 QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
             WriteInPlace(path, bytes, bytes.size() / 2, bytes.size());
         }},
        {"replaced by a rename", [](const std::string& path, const Bytes& bytes, Gallery& viewer) {
             viewer.Folders.Root.Write("new.bmp", bytes);
             fs::rename(viewer.Folders.Root.Path() + "new.bmp", path);
         }},
        {"deleted, then written again", [](const std::string& path, const Bytes&, Gallery&) { fs::remove(path); },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Gallery viewer({{"a.bmp", before}});
        TForm1& form = viewer.Open();
        while (viewer.Entry(viewer.CurrentIndex()) != "a.bmp")
            viewer.Next();
        ASSERT_EQ(viewer.Shown(), before);
        const int position = viewer.CurrentIndex();
        const std::string path = viewer.Folders.Images + "a.bmp";
        const Bytes changed = MarkedBmp(4, 2, after);

        c.change(path, changed, viewer);
        if (c.deleted) {
            // The picture stays, the tooltip says why, and no box comes up:
            // the user did not step.
            EXPECT_TRUE(QTest::qWaitFor([&] { return form.Edit1->Hint().find("not shown") != std::string::npos; },
                                        5000))
                << form.Edit1->Hint();
            EXPECT_EQ(viewer.Shown(), before);
            EXPECT_EQ(viewer.FileList().Count(), 2);
            WriteInPlace(path, changed, 0, changed.size());
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return viewer.Shown() == after; }, 5000));
        // Then the watch settles, with nothing more to read.
        QTest::qWait(TFileWatcher::kQuietMs + 100);
        SettleDisplay(form);
        EXPECT_EQ(viewer.Shown(), after);
        EXPECT_EQ(viewer.CurrentIndex(), position);
        EXPECT_EQ(form.Edit1->Text(), "a.bmp");
        EXPECT_EQ(form.Edit1->Hint().find("not shown"), std::string::npos) << form.Edit1->Hint();
        EXPECT_TRUE(viewer.App.Failures.empty()) << ::testing::PrintToString(viewer.App.Failures);
    }
}
