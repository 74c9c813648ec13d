/*
 * Checks how a folder becomes a list of pictures and how a position moves through that list. The
 * folder tests create real files in a temporary directory and compare what FillImageList and
 * ImageFilesByName return. The format test covers the match from file name to picture format. The
 * navigation tests run StepThroughList and its companions on plain vectors, on a list that counts
 * erases and on a TStringList; a step may remove entries from the list as well as change the
 * position.
 */
#include "Exceptions.h"
#include "ImageList.h"
#include "Navigation.h"
#include "PictureFormats.h"
#include "SysUtils.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

// Strips the folder from the entries after checking that they start with it. An empty folder
// string leaves the paths whole, which one test uses to obtain a plain vector.
std::vector<std::string> Names(const TStringList& list, const std::string& folder)
{
    std::vector<std::string> names;
    for (int i = 0; i < list.Count(); ++i) {
        EXPECT_EQ(list[i].rfind(folder, 0), 0u) << "entry does not start with the folder: " << list[i];
        names.push_back(list[i].substr(folder.size()));
    }
    return names;
}

} // namespace

TEST(ImageList, keeps_picture_files_by_extension_in_any_case)
{
    struct Case {
        const char* name;
        std::vector<std::string> files;
        std::vector<std::string> folders;
        std::set<std::string> expected;
    };
    // The folder "e.gif" has a picture's extension and a picture inside. It shows that folders are
    // left out whatever their name and that their contents are not listed either.
    const Case cases[] = {
        {"the example folder", {"a.BMP", "b.png", "c.txt", "d"}, {"e.gif"}, {"a.BMP", "b.png"}},
        {"a name that is only the extension", {".gif"}, {}, {".gif"}},
        {"hidden files", {".hidden.png", ".profile"}, {}, {".hidden.png"}},
        {"mixed-case extensions", {"x.Ico", "y.GiF", "z.pNg", "w.bmp"}, {}, {"x.Ico", "y.GiF", "z.pNg", "w.bmp"}},
        {"the last dot decides", {"photo.png.txt", "notes.txt.bmp", "dot."}, {}, {"notes.txt.bmp"}},
        {"a name that is not UTF-8", {"caf\xE9.png"}, {}, {"caf\xE9.png"}},
        {"no pictures", {"readme.txt"}, {}, {}},
        {"an empty folder", {}, {}, {}},
    };
    for (const Case& c : cases) {
        const TempDir dir;
        for (const auto& f : c.files)
            dir.Write(f, std::string("x"));
        for (const auto& f : c.folders) {
            const std::string sub = dir.MakeFolder(f);
            dir.Write(f + "/inside.png", std::string("x"));
        }
        TStringList list;
        FillImageList(dir.Path(), list);
        const std::vector<std::string> names = Names(list, dir.Path());
        // Compared as sets because the listing order belongs to the file system. A set hides
        // duplicates, so the count is checked separately.
        EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), c.expected) << c.name;
        EXPECT_EQ(names.size(), c.expected.size()) << c.name;
    }
}

TEST(ImageList, keeps_the_order_the_folder_is_listed_in)
{
    const TempDir dir;
    // The names are created out of alphabetical order, so a listing that sorted them would be
    // likely to differ from the plain read below.
    for (const char* f : {"m.png", "a.png", "z.png", "k.png", "b.png", "y.png"})
        dir.Write(f, std::string("x"));
    TStringList first;
    FillImageList(dir.Path(), first);
    // The listing order is the file system's; nothing sorts it, so it is the
    // order of a plain directory read.
    std::vector<std::string> expected;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        expected.push_back(dir.Path() + entry.path().filename().string());
    // Must stop the test on a wrong count, because the loop uses the list's own count to index the
    // expected names.
    ASSERT_EQ(first.Count(), 6);
    for (int i = 0; i < first.Count(); ++i)
        EXPECT_EQ(first[i], expected[std::size_t(i)]);
}

TEST(ImageList, by_name_lists_the_same_files_in_file_manager_order)
{
    const TempDir dir;
    // The names tell file manager order from byte order: digits compare as numbers, so 2 comes
    // before 10, and case is ignored, so "IMG2.GIF" sits between "Img1.ico" and "img10.png". The
    // text file and the folder "img0.png" must not appear.
    for (const char* f : {"img10.png", "notes.txt", "IMG2.GIF", "img1.bmp", "Img1.ico", "b.png"})
        dir.Write(f, std::string("x"));
    dir.MakeFolder("img0.png");
    const std::vector<std::string> byName = ImageFilesByName(dir.Path());
    std::vector<std::string> names;
    for (const std::string& path : byName) {
        EXPECT_EQ(ExtractFilePath(path), dir.Path());
        names.push_back(ExtractFileName(path));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"b.png", "img1.bmp", "Img1.ico", "IMG2.GIF", "img10.png"}));
    // The listing rule's files, only in another order.
    TStringList listed;
    FillImageList(dir.Path(), listed);
    const std::vector<std::string> listedPaths = Names(listed, "");
    EXPECT_EQ(std::set<std::string>(byName.begin(), byName.end()),
              std::set<std::string>(listedPaths.begin(), listedPaths.end()));
}

TEST(ImageList, symbolic_links_count_as_what_they_point_to)
{
    const TempDir dir;
    const std::string target = dir.Write("real.png", std::string("x"));
    const std::string folder = dir.MakeFolder("sub");
    ASSERT_EQ(::symlink(target.c_str(), (dir.Path() + "link.png").c_str()), 0);
    ASSERT_EQ(::symlink(folder.c_str(), (dir.Path() + "folderlink.gif").c_str()), 0);
    // The target does not exist, so the link cannot be found to be a folder and is kept by its
    // extension. The link to a real folder is left out despite ending in .gif.
    ASSERT_EQ(::symlink((dir.Path() + "gone").c_str(), (dir.Path() + "dangling.bmp").c_str()), 0);
    TStringList list;
    FillImageList(dir.Path(), list);
    const auto names = Names(list, dir.Path());
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
              (std::set<std::string>{"real.png", "link.png", "dangling.bmp"}));
}

TEST(ImageList, missing_folder_fails_naming_the_path_and_leaves_the_list_empty)
{
    const TempDir dir;
    const std::string missing = dir.Path() + "Images/";
    TStringList list;
    try {
        FillImageList(missing, list);
        // FAIL returns from the test without throwing, so it does not end up in the handler below.
        FAIL() << "listing a missing folder succeeded";
    } catch (const Exception& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find(missing), std::string::npos) << message;
        EXPECT_NE(message.find("path was not found"), std::string::npos) << message;
    }
    // The list is declared outside the try block so that it can still be examined after the
    // failure.
    EXPECT_EQ(list.Count(), 0);
}

TEST(ImageList, a_missing_relative_folder_is_named_with_its_absolute_path)
{
    const TempDir dir;
    const std::string run = dir.MakeFolder("run");
    const auto previous = std::filesystem::current_path();
    // The working directory belongs to the whole process, so it has to be put back before the test
    // ends; otherwise later tests would run in a folder that is about to be removed.
    std::filesystem::current_path(run);
    // Read back from the system instead of reusing `run`, because the system reports the path with
    // symbolic links resolved, and that form appears in the message.
    const std::string cwd = std::filesystem::current_path().string();
    std::string message;
    try {
        TStringList list;
        FillImageList("../Images/", list);
    } catch (const Exception& e) {
        message = e.what();
    }
    std::filesystem::current_path(previous);
    // Checked after the old directory is restored. The absolute path is the working directory
    // joined with the given one: ".." stays as written and the trailing slash is gone. Had nothing
    // been thrown, the message would be empty and the comparison would fail.
    EXPECT_EQ(message, "../Images/ (" + cwd + "/../Images): the specified path was not found");
}

TEST(PictureFormats, display_lower_cases_ascii_only_then_matches_exactly)
{
    struct Case {
        const char* name;
        const char* format; // its extension, or none
    };
    // The extension is taken from the end of the file name, so ".gif" in a folder name does not
    // count, nor does an extension followed by a space. The last literal is written in two pieces
    // because C is a hex digit and would otherwise be read as part of the escape before it.
    const Case cases[] = {
        {"a.bmp", ".bmp"},
        {"A.PNG", ".png"},
        {"dir.gif/b.GiF", ".gif"},
        {"x.Ico", ".ico"},
        {"x.png.txt", nullptr},
        {"x.bmp ", nullptr},
        {"bmp", nullptr},
        // Listed where the locale folds İ to i, but shown by no reader.
        {"x.\xC4\xB0" "CO", nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DisplayFormatOf(c.name), c.format ? FormatOfExtension(c.format) : nullptr) << c.name;
}

TEST(NavigationRule, steps_into_range_and_past_vanished_files)
{
    // Files named with an x have vanished.
    struct Case {
        const char* name;
        std::vector<std::string> list;
        // A position of -1 means nothing has been shown yet. A position equal to the list's length
        // is also valid: it is where a step ends when the files from its target onwards have
        // vanished.
        int position, step;
        bool lands;
        int after;
        std::vector<std::string> listAfter;
    };
    // The target is position + step. Outside the list, it is set to the first index or to the
    // last, which is -1 for an empty list. Inside the list, vanished files at the target are
    // removed until an existing one slides into place: from 0 in a, x1, b, a step of 1 drops x1
    // and lands on b at index 1. If none is left, the position stays at the new length and the
    // step does not land.
    const Case cases[] = {
        {"the first step onto an empty list", {}, -1, 1, false, -1, {}},
        {"Previous on an empty list", {}, -1, -1, false, 0, {}},
        {"a redraw on an empty list at 0", {}, 0, 0, false, -1, {}},
        {"the first step", {"a", "b"}, -1, 1, true, 0, {"a", "b"}},
        {"next", {"a", "b", "c"}, 0, 1, true, 1, {"a", "b", "c"}},
        {"previous", {"a", "b", "c"}, 2, -1, true, 1, {"a", "b", "c"}},
        {"a redraw", {"a", "b"}, 1, 0, true, 1, {"a", "b"}},
        {"next at the end", {"a", "b"}, 1, 1, false, 1, {"a", "b"}},
        {"previous at the start", {"a", "b"}, 0, -1, false, 0, {"a", "b"}},
        {"a vanished file is dropped", {"a", "x1", "b"}, 0, 1, true, 1, {"a", "b"}},
        {"vanished files in a row", {"a", "x1", "x2", "x3", "b"}, 0, 1, true, 1, {"a", "b"}},
        {"entries before the position are not examined", {"x1", "a", "x2", "b"}, 1, 1, true, 2, {"x1", "a", "b"}},
        {"the list ends at the position", {"a", "b", "x1", "x2"}, 1, 1, false, 2, {"a", "b"}},
        {"then next is set back to the last", {"a", "b"}, 2, 1, false, 1, {"a", "b"}},
        {"and previous shows it", {"a", "b"}, 2, -1, true, 1, {"a", "b"}},
        {"a redraw of a vanished file", {"a", "x1", "b"}, 1, 0, true, 1, {"a", "b"}},
        {"only vanished files", {"x1", "x2"}, -1, 1, false, 0, {}},
        {"a jump to the first", {"a", "b", "c", "d"}, 2, -2, true, 0, {"a", "b", "c", "d"}},
        {"a jump to the last, vanished", {"a", "b", "c", "x1"}, 0, 3, false, 3, {"a", "b", "c"}},
        {"a jump past vanished files to the last", {"a", "x1", "x2", "b"}, 0, 1, true, 1, {"a", "b"}},
    };
    const auto exists = [](const std::string& path) { return path[0] != 'x'; };
    for (const Case& c : cases) {
        // A copy, because the step removes entries from the list it is given and the case itself
        // is constant.
        std::vector<std::string> list = c.list;
        int position = c.position;
        EXPECT_EQ(StepThroughList(list, position, c.step, exists), c.lands) << c.name;
        EXPECT_EQ(position, c.after) << c.name;
        EXPECT_EQ(list, c.listAfter) << c.name;
    }
}

TEST(NavigationRule, says_which_steps_can_land_where_and_what_to_read_ahead)
{
    struct Case {
        const char* name;
        int count, position;
        bool back, forward;
        // These two are distances to move, while the read-ahead values below are indexes in the
        // list. In the middle of three entries the step to the last is 1, but the entry ahead is
        // index 2.
        std::optional<int> toFirst, toLast;
        std::optional<int> aheadForward, aheadBack;
    };
    // An empty optional means there is nowhere to go, which has to be distinct from 0, a valid
    // index for reading back. With two entries and position 2, the last entry lies behind: the
    // step to it is 1 - 2 = -1, and stepping forward is not possible.
    const Case cases[] = {
        {"an empty list", 0, -1, false, false, {}, {}, {}, {}},
        {"one entry", 1, 0, false, false, {}, {}, {}, {}},
        {"the first of three", 3, 0, false, true, {}, 2, 1, {}},
        {"the middle", 3, 1, true, true, -1, 1, 2, 0},
        {"the last", 3, 2, true, false, -2, {}, {}, 1},
        {"past the end, where a vanished last entry left it", 2, 2, true, false, -2, -1, {}, 1},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> list(std::size_t(c.count), "a");
        EXPECT_EQ(CanStepBack(list, c.position), c.back) << c.name;
        EXPECT_EQ(CanStepForward(list, c.position), c.forward) << c.name;
        EXPECT_EQ(StepToFirst(list, c.position), c.toFirst) << c.name;
        EXPECT_EQ(StepToLast(list, c.position), c.toLast) << c.name;
        EXPECT_EQ(NextInDirection(list, c.position, 1), c.aheadForward) << c.name;
        EXPECT_EQ(NextInDirection(list, c.position, -1), c.aheadBack) << c.name;
    }
}

namespace {

// A list that counts what the rule does to it.
struct CountingList {
    std::vector<std::string> items;
    int erases = 0;
    const std::string& operator[](int i) const { return items[static_cast<std::size_t>(i)]; }
};
int CountOf(const CountingList& list) { return static_cast<int>(list.items.size()); }
// Counts the call and passes the work to the vector version. The leading :: is needed because this
// function hides the global one of the same name inside the namespace.
void DeleteRange(CountingList& list, int index, int count)
{
    ++list.erases;
    ::DeleteRange(list.items, index, count);
}

} // namespace

TEST(NavigationRule, drops_a_run_of_vanished_entries_in_one_erase_looking_at_each_once)
{
    // 100,000 entries of which all but three have vanished: the step from
    // the first lands on the second of the three, past 99,997 at once.
    struct Case {
        const char* name;
        int keptAt; // the index of the second existing entry; -1: none
        bool lands;
        int count;
    };
    const Case cases[] = {
        {"the run ends at an existing entry", 99'998, true, 3},
        {"the run reaches the end", -1, false, 1},
    };
    for (const Case& c : cases) {
        CountingList list;
        list.items.assign(100'000, "x");
        list.items[0] = "a";
        // Keeps the entry at keptAt and the very last one. With -1 the entries after the first
        // have all vanished.
        if (c.keptAt >= 0)
            list.items[static_cast<std::size_t>(c.keptAt)] = list.items.back() = "b";
        int looks = 0;
        const auto exists = [&](const std::string& path) {
            ++looks;
            return path[0] != 'x';
        };
        int position = 0;
        EXPECT_EQ(StepThroughList(list, position, 1, exists), c.lands) << c.name;
        EXPECT_EQ(position, 1) << c.name;
        EXPECT_EQ(CountOf(list), c.count) << c.name;
        // One erase for the whole run matters at this size: removing entries singly from a vector
        // would shift the remaining tail again for each of them.
        EXPECT_EQ(list.erases, 1) << c.name;
        // Looking starts at index 1 and stops at the first existing entry, so reaching index
        // 99,998 takes 99,998 looks. Without such an entry, indexes 1 to 99,999 are examined once
        // each. The starting entry is not looked at.
        EXPECT_EQ(looks, c.keptAt >= 0 ? c.keptAt : 99'999) << c.name;
    }
}

TEST(NavigationRule, steps_the_image_list_by_the_file_system)
{
    const TempDir dir;
    TStringList list;
    for (const char* name : {"a.png", "gone.png", "b.png"})
        list.Add(dir.Path() + name);
    dir.Write("a.png", std::string("x"));
    dir.Write("b.png", std::string("x"));
    // The path exists but is a folder, so FileExists must say no and the entry is dropped as if it
    // had vanished. "b.png" then moves from index 2 to 1, where the step lands.
    dir.MakeFolder("gone.png");  // a folder is not a file
    int position = 0;
    ASSERT_TRUE(StepThroughList(list, position, 1, FileExists));
    EXPECT_EQ(position, 1);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list[1], dir.Path() + "b.png");
}
