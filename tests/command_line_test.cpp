// The viewer's command line: what each command line opens (the list, the
// first picture, the texture) or how it ends (the status and what it says).

#include "BmpEncode.h"
#include "Exceptions.h"
#include "RunProgram.h"
#include "TempDir.h"
#include "ViewerCommandLine.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// A real bitmap, because a texture named on the command line is decoded and refused if that fails.
// The pictures in the tree hold a single letter instead: they are chosen by name, and the command
// line does not look inside them.
Bytes Texture()
{
    return EncodeBmp(MakeRgba(2, 2, [](int x, int y) {
        return std::array<std::uint8_t, 4>{std::uint8_t(x * 200), std::uint8_t(y * 200), 50, 255};
    }));
}

// A tree with picture folders, textures and three program folders: one
// installed with its data folder, one in a build beside its Images/, one
// with neither. Relative paths in the cases are from its top.
struct Tree {
    TempDir Root;
    Tree()
    {
        // Parents come before their children, since the folders are made one at a time in this
        // order. "pics/sub.png" is a folder with a picture's name and must never turn up in a list
        // of pictures.
        for (const char* folder : {"pics", "textured", "empty", "prefix", "prefix/bin", "prefix/share",
                                   "prefix/share/seethrough", "prefix/share/seethrough/Images", "build",
                                   "build/bin", "build/Images", "nowhere", "nowhere/bin", "pics/sub.png"})
            Root.MakeFolder(folder);
        // The folder's pictures, named so that neither the file system's
        // order nor a plain sort is the file manager's.
        for (const char* name : {"b10.png", "b2.png", "B1.PNG", "c.ico", "a.gif", "notes.txt", ".hidden.bmp"})
            Root.Write(std::string("pics/") + name, std::string("x"));
        Root.Write("textured/x.bmp", std::string("x"));
        Root.Write("textured/backTexture_02.bmp", Texture());
        Root.Write("empty/readme.txt", std::string("x"));
        // Looks like an option, so it can be named on its own only after "--".
        Root.Write("-x.png", std::string("x"));
        Root.Write("tex.bmp", Texture());
        // Has the signature of a BMP file but ends within the file header, so it is recognised as
        // one and then refused as bad.
        Root.Write("broken.bmp", Bytes{'B', 'M', 1, 2});
        // The two program folders keep the texture in different places as seen from bin:
        // ../share/seethrough/Images here and ../Images in the build. "nowhere" gets neither.
        Root.Write("prefix/share/seethrough/Images/backTexture_02.bmp", Texture());
        Root.Write("build/Images/backTexture_02.bmp", Texture());
    }
};

// The working directory for as long as it lives.
class InFolder {
public:
    // The old directory is saved in the initialiser, before the body changes it. The working
    // directory belongs to the whole process, so it has to be put back for the tests that follow.
    explicit InFolder(const std::string& path) : FPrevious(std::filesystem::current_path())
    {
        std::filesystem::current_path(path);
    }
    ~InFolder() { std::filesystem::current_path(FPrevious); }
    // A copy would put the old directory back a second time, perhaps while the first object is
    // still in use.
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

private:
    std::filesystem::path FPrevious;
};

// The expected order of "pics": the dot sorts before the letters, case is ignored, and digit runs
// go by value, so 1, 2, 10. The hidden file is listed; notes.txt and the folder sub.png are left
// out.
const std::vector<std::string> kPics = {"pics/.hidden.bmp", "pics/a.gif", "pics/B1.PNG", "pics/b2.png",
                                        "pics/b10.png", "pics/c.ico"};

} // namespace

TEST(CommandLine, each_command_line_opens_its_list_start_and_texture_or_ends_with_its_status)
{
    const Tree tree;
    // Declared after the tree, so it is destroyed first and the process has left the folder before
    // the tree goes away.
    const InFolder top(tree.Root.Path());
    const std::string installed = tree.Root.Path() + "prefix/share/seethrough/Images/backTexture_02.bmp";
    const std::string build = tree.Root.Path() + "build/Images/backTexture_02.bmp";
    // The end of the note whenever the demo's texture stands in for a missing one. It is used for
    // the build's texture as well as the installed one.
    const std::string viaInstalled = " (the folder has no backTexture_02.bmp)";

    struct Case {
        const char* name;
        std::vector<std::string> args;
        // Only the folder matters: the path made from it ends in bin/seethrough, and the tree
        // holds no such program.
        const char* program; // the program's folder in the tree
        int status;          // -1: the window opens
        // What the window opens.
        bool classic;
        std::vector<std::string> files;
        // An index into `files`. For pics/b2.png it is 3, after .hidden.bmp, a.gif and B1.PNG.
        int start;
        // Set even when there is no texture: the row for "nowhere" expects the path the folder's
        // own texture would have had.
        std::string texture;
        // Rows that end with a status leave this as {}, and it is not compared for them.
        TextureOrigin origin;
        std::string note;
        std::string emptyNote;
        // How it ends: the whole of what it writes (out for status 0, err
        // otherwise), or its start when `prefixOnly`.
        std::string said;
        bool prefixOnly;
    };
    // One file opens its whole folder, while several paths open only what they name, repeats
    // included. With several paths the folder of the first decides the texture: starting with
    // textured/x.bmp uses that folder's own, and starting with pics/c.ico falls back to the
    // installed one although textured/x.bmp is also in the list. --help counts even after a path,
    // and --version wins over an unknown option behind it.
    const Case cases[] = {
        {"no argument: the image folder as ever", {}, "prefix", -1, true, {}, 0, "../Images/backTexture_02.bmp",
         TextureOrigin::ImageFolder, "", "", "", false},
        {"a folder: its pictures by name, the installed texture", {"pics"}, "prefix", -1, false, kPics, 0, installed,
         TextureOrigin::Installed, "texture: the demo's, installed with seethrough" + viaInstalled, "", "", false},
        {"a folder with a slash", {"pics/"}, "prefix", -1, false, kPics, 0, installed, TextureOrigin::Installed,
         "texture: the demo's, installed with seethrough" + viaInstalled, "", "", false},
        {"a file: its folder, from the file", {"pics/b2.png"}, "prefix", -1, false, kPics, 3, installed,
         TextureOrigin::Installed, "texture: the demo's, installed with seethrough" + viaInstalled, "", "", false},
        {"a file whose folder has the texture", {"textured/x.bmp"}, "prefix", -1, false,
         {"textured/backTexture_02.bmp", "textured/x.bmp"}, 1, "textured/backTexture_02.bmp",
         TextureOrigin::PicturesFolder, "texture: backTexture_02.bmp of the folder", "", "", false},
        {"a file in the working directory, after --", {"--", "-x.png"}, "prefix", -1, false,
         {"-x.png", "broken.bmp", "tex.bmp"}, 0, installed, TextureOrigin::Installed,
         "texture: the demo's, installed with seethrough" + viaInstalled, "", "", false},
        {"several files: exactly those, in the order given", {"pics/c.ico", "pics/a.gif", "textured/x.bmp"},
         "prefix", -1, false, {"pics/c.ico", "pics/a.gif", "textured/x.bmp"}, 0, installed, TextureOrigin::Installed,
         "texture: the demo's, installed with seethrough" + viaInstalled, "", "", false},
        {"several paths, a folder expanded where it stands", {"textured/x.bmp", "pics", "textured/x.bmp"}, "prefix",
         -1, false, {"textured/x.bmp", "pics/.hidden.bmp", "pics/a.gif", "pics/B1.PNG", "pics/b2.png",
                     "pics/b10.png", "pics/c.ico", "textured/x.bmp"},
         0, "textured/backTexture_02.bmp", TextureOrigin::PicturesFolder,
         "texture: backTexture_02.bmp of textured/", "", "", false},
        {"a folder without pictures opens empty and says so", {"empty"}, "prefix", -1, false, {}, 0, installed,
         TextureOrigin::Installed, "texture: the demo's, installed with seethrough" + viaInstalled,
         "no pictures (BMP, PNG, GIF or ICO files) in empty/", "", false},
        {"no texture installed: the build's", {"pics"}, "build", -1, false, kPics, 0, build, TextureOrigin::Build,
         "texture: the demo's, of the build" + viaInstalled, "", "", false},
        {"no texture anywhere", {"pics"}, "nowhere", -1, false, kPics, 0, "pics/backTexture_02.bmp",
         TextureOrigin::Missing, "texture: none: the folder has no backTexture_02.bmp and none is installed", "", "",
         false},
        {"--texture with a folder", {"--texture", "tex.bmp", "pics"}, "prefix", -1, false, kPics, 0, "tex.bmp",
         TextureOrigin::Given, "texture: tex.bmp (--texture)", "", "", false},
        {"--texture= over the folder's own, after the path", {"textured", "--texture=tex.bmp"}, "prefix", -1, false,
         {"textured/backTexture_02.bmp", "textured/x.bmp"}, 0, "tex.bmp", TextureOrigin::Given,
         "texture: tex.bmp (--texture)", "", "", false},
        {"--texture without paths", {"--texture", "tex.bmp"}, "prefix", -1, true, {}, 0, "tex.bmp",
         TextureOrigin::Given, "texture: tex.bmp (--texture)", "", "", false},

        {"a glob with a non-picture", {"pics/a.gif", "pics/notes.txt", "pics/b2.png"}, "prefix", 2, false, {}, 0, "",
         {}, "", "", "seethrough: pics/notes.txt: not a picture seethrough shows (a BMP, PNG, GIF or ICO file)\n",
         false},
        {"a folder named like a picture is a folder", {"pics/sub.png", "pics/notes.txt"}, "prefix", 2, false, {}, 0,
         "", {}, "", "", "seethrough: pics/notes.txt: not a picture", true},
        {"a missing path", {"pics", "pics/gone.png"}, "prefix", 2, false, {}, 0, "", {}, "", "",
         "seethrough: pics/gone.png: no such file or folder\n", false},
        {"a texture that is not a bitmap", {"--texture", "broken.bmp", "pics"}, "prefix", 2, false, {}, 0, "", {}, "",
         "", "seethrough: broken.bmp: bad BMP: ", true},
        {"a texture that is not there", {"--texture=none.bmp"}, "prefix", 2, false, {}, 0, "", {}, "", "",
         "seethrough: none.bmp: ", true},
        {"--help", {"pics", "--help"}, "prefix", 0, false, {}, 0, "", {}, "", "",
         "Usage: seethrough [--texture FILE] [PATH...]\n", true},
        {"--version", {"--version", "--fast"}, "prefix", 0, false, {}, 0, "", {}, "", "",
         "seethrough " PROJECT_VERSION "\n", false},
        {"an unknown option", {"pics", "--fast"}, "prefix", 2, false, {}, 0, "", {}, "", "",
         "seethrough: unknown option --fast (see seethrough --help)\n", false},
        {"an unknown option where Qt would take one", {"-platform", "offscreen"}, "prefix", 2, false, {}, 0, "", {},
         "", "", "seethrough: unknown option -platform (see seethrough --help)\n", false},
        {"--texture without its file", {"pics", "--texture"}, "prefix", 2, false, {}, 0, "", {}, "", "",
         "seethrough: --texture needs a FILE (see seethrough --help)\n", false},
    };
    for (const Case& c : cases) {
        const std::string program = tree.Root.Path() + c.program + "/bin/seethrough";
        const CommandLineResult result = ReadCommandLine(c.args, program);
        if (c.status < 0) {
            const auto* start = std::get_if<ViewerStart>(&result);
            // An ASSERT, since the pointer is used right below; it ends the whole test, and the
            // rows after it are not run. The message is built only on failure, when the result
            // must be the other alternative and the std::get cannot throw.
            ASSERT_NE(start, nullptr) << c.name << ": " << std::get<CommandLineExit>(result).err;
            EXPECT_EQ(start->classic, c.classic) << c.name;
            EXPECT_EQ(start->opening.files, c.files) << c.name;
            EXPECT_EQ(start->opening.start, c.start) << c.name;
            EXPECT_EQ(start->opening.texture.path, c.texture) << c.name;
            EXPECT_EQ(start->opening.texture.origin, c.origin) << c.name;
            EXPECT_EQ(start->opening.texture.note, c.note) << c.name;
            EXPECT_EQ(start->opening.emptyNote, c.emptyNote) << c.name;
            continue;
        }
        const auto* exit = std::get_if<CommandLineExit>(&result);
        ASSERT_NE(exit, nullptr) << c.name;
        EXPECT_EQ(exit->status, c.status) << c.name;
        // Status 0 speaks on standard output and any other status on standard error. The stream
        // not used must stay empty, which is checked as well.
        const std::string& said = c.status == 0 ? exit->out : exit->err;
        const std::string& silent = c.status == 0 ? exit->err : exit->out;
        // Some messages end in text the row leaves open, such as the reason a bitmap is bad, so
        // for those only the start is compared. A failure still prints the whole text.
        EXPECT_EQ(c.prefixOnly ? said.substr(0, c.said.size()) : said, c.said) << c.name << ": " << said;
        EXPECT_EQ(silent, "") << c.name;
        // An error is one line.
        if (c.status != 0) {
            // Also covers the rows that compare only the start of a message, where extra lines
            // would otherwise go unnoticed.
            EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << c.name << ": " << said;
        }
    }
}

TEST(CommandLine, drops_are_opened_by_the_command_line_rule_and_texture)
{
    const Tree tree;
    const InFolder top(tree.Root.Path());
    const CommandLineResult result = ReadCommandLine({"--texture", "tex.bmp"}, tree.Root.Path() + "prefix/bin/seethrough");
    // A reference into `result`, which has to outlive it. If the command line had ended with a
    // status, std::get would throw and fail the test.
    const PathOpener& opener = std::get<ViewerStart>(result).opener;
    // The texture named at the start holds for the files dropped later.
    const Opening dropped = opener.Open({tree.Root.Path() + "textured/x.bmp"});
    EXPECT_EQ(dropped.files, (std::vector<std::string>{tree.Root.Path() + "textured/backTexture_02.bmp",
                                                       tree.Root.Path() + "textured/x.bmp"}));
    // A single dropped file opens its folder as it does on the command line: backTexture_02.bmp is
    // at 0 and the dropped x.bmp at 1.
    EXPECT_EQ(dropped.start, 1);
    // The folder has a backTexture_02.bmp of its own, which would be chosen if the option were
    // forgotten after the start.
    EXPECT_EQ(dropped.texture.path, "tex.bmp");
    // A dropped file that is not a picture is refused by name.
    try {
        // The first path is a good picture, so this also shows that one bad file refuses the whole
        // drop instead of being left out.
        opener.Open({tree.Root.Path() + "pics/a.gif", tree.Root.Path() + "empty/readme.txt"});
        ADD_FAILURE() << "a text file was opened";
    } catch (const Exception& e) {
        // The same words as on the command line but without the leading "seethrough: ", which
        // belongs to the text written on exit.
        EXPECT_EQ(std::string(e.what()),
                  tree.Root.Path() + "empty/readme.txt: not a picture seethrough shows (a BMP, PNG, GIF or ICO file)");
    }
}

TEST(CommandLine, a_path_that_cannot_be_looked_into_is_refused_by_name)
{
    const Tree tree;
    const InFolder top(tree.Root.Path());
    // The folders are filled before their permissions are taken away; afterwards an ordinary user
    // could not write into them.
    tree.Root.MakeFolder("locked");
    tree.Root.Write("locked/a.png", std::string("x"));
    tree.Root.MakeFolder("unlisted");
    tree.Root.Write("unlisted/a.png", std::string("x"));
    // Two pictures, so that the result tells whether the folder was listed: if it had been, a.png
    // would be reported along with b.png.
    tree.Root.Write("unlisted/b.png", std::string("x"));
    // Others may enter the tree; "locked" is closed to them, "unlisted" may
    // be entered but not read.
    ASSERT_EQ(::chmod(tree.Root.Path().c_str(), 0755), 0);
    // Without search permission even the look at locked/a.png fails, so the file cannot be told
    // apart from a missing one except by the error.
    ASSERT_EQ(::chmod((tree.Root.Path() + "locked").c_str(), 0), 0);
    // Search permission without read permission: a file can be reached by its exact name, but the
    // names in the folder cannot be listed.
    ASSERT_EQ(::chmod((tree.Root.Path() + "unlisted").c_str(), 0111), 0);
    const std::string program = tree.Root.Path() + "prefix/bin/seethrough";

    // Root reads every folder: the command lines are read by another user then.
    const ProgramResult child = RunInChild([&](std::string& report) {
        // The group changes first, because once the process has given up root it may no longer
        // change it. The user change cannot be undone, which is why this runs in a child process.
        // A run that is not root skips both and keeps its user.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            return 3;
        // The three results are added to one report in this order, and the check below compares
        // them as one text.
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"locked/a.png"}, {"unlisted"}, {"unlisted/b.png"}}) {
            const CommandLineResult result = ReadCommandLine(args, program);
            if (const auto* exit = std::get_if<CommandLineExit>(&result))
                report += exit->err;
            else
                for (const std::string& file : std::get<ViewerStart>(result).opening.files)
                    report += "opens " + file + "\n";
        }
        return 0;
    });
    // Checked before the text, so that a failure to change user is reported as such and not as a
    // wrong message.
    ASSERT_EQ(child.status, 0) << "could not read the command lines as another user";
    // The folder is named with a slash added and then by its full path in brackets, while the
    // locked file keeps the path as it was given.
    EXPECT_EQ(child.out, "seethrough: locked/a.png: cannot be opened: Permission denied\n"
                         "seethrough: unlisted/ (" + tree.Root.Path() +
                             "unlisted): cannot list the folder: Permission denied\n"
                         // A file whose folder cannot be listed is opened alone.
                         "opens unlisted/b.png\n");
}
