// seethrough-render and seethrough-demo as a user runs them: arguments,
// exit status, what reaches stdout and stderr, and the file written.

#include "BmpEncode.h"
#include "Decode.h"
#include "Display.h"
#include "Exceptions.h"
#include "Graphics.h"
#include "ImageList.h"
#include "Pixels.h"
#include "PngChunks.h"
#include "PngDecoder.h"
#include "PngEncode.h"
#include "RunProgram.h"
#include "SysUtils.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

ProgramResult Render(const std::vector<std::string>& args, const std::string& cwd = {})
{
    return RunProgram(RENDER_TOOL, args, cwd);
}

using Rgb = std::array<std::uint8_t, 3>;

Bytes Bmp24(int width, int height, const std::vector<Rgb>& pixels)
{
    return EncodeBmp(MakeRgba(width, height, [&](int x, int y) {
        const Rgb& p = pixels[std::size_t(y * width + x)];
        return std::array<std::uint8_t, 4>{p[0], p[1], p[2], 255};
    }));
}

// A PNG's pixels, rows top first, and whether it is an RGB file (colour type 2).
std::vector<Rgb> DecodePng(const Bytes& file, bool& rgb)
{
    rgb = file.size() > 25 && file[25] == 2;
    TBitmap png;
    ::DecodePng(file, "output.png", png);
    return PixelsOf(png, AsRgb);
}

std::vector<Rgb> ReadOutput(const std::string& path, bool& rgb)
{
    return DecodePng(ReadFileBytes(path), rgb);
}

// Makes `link` lead to `target` through two relative links whose texts,
// each within PATH_MAX, pass it when joined ("././..."): the kernel follows
// the chain, while a path built from the texts is too long to use.
void MakeLongLinkChain(const std::string& link, const std::string& target)
{
    std::string dots;
    while (dots.size() < PATH_MAX / 2 + 100)
        dots += "./";
    const std::filesystem::path middle = link + ".next";
    std::filesystem::create_symlink(dots + middle.filename().string(), link);
    std::filesystem::create_symlink(dots + std::filesystem::path(target).lexically_relative(middle.parent_path()).string(),
                                    middle);
    ASSERT_GT(2 * dots.size(), std::size_t(PATH_MAX));
}

// A descriptor the render tool is started with: `fd` opened on `path`.
struct Opened {
    int fd;
    std::string path;
    int flags;
};

// Starts the render tool with its standard input from /dev/null and the
// given descriptors; its process id.
pid_t StartRender(const std::vector<std::string>& args, const std::vector<Opened>& descriptors)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    for (const Opened& d : descriptors)
        posix_spawn_file_actions_addopen(&actions, d.fd, d.path.c_str(), d.flags, 0644);
    std::vector<std::string> words{RENDER_TOOL};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int error = posix_spawn(&pid, RENDER_TOOL, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

// The wait status of a child.
int WaitFor(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

constexpr Rgb M{255, 0, 255}, P{1, 2, 3}, T0{10, 20, 30}, T1{40, 50, 60}, S{7, 7, 7};

class RenderTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir.Write("backTexture_02.bmp", Bmp24(2, 1, {T0, T1}));
        dir.Write("p.bmp", Bmp24(3, 1, {M, P, M}));
        other.Write("tile.bmp", Bmp24(1, 1, {S}));
    }
    TempDir dir, other, scratch;
};

} // namespace

TEST_F(RenderTool, writes_the_composed_picture_as_an_rgb_png)
{
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::vector<Rgb> expected;
    };
    const std::string tile = other.Path() + "tile.bmp";
    const Case cases[] = {
        {"plain", {}, {M, P, M}},
        {"key", {"--key"}, {T0, P, T0}}, // texture tiled from the left: x = 2 takes its first pixel
        {"texture", {"--texture", tile}, {M, P, M}},
        {"key and texture", {"--texture", tile, "--key"}, {S, P, S}},
        {"texture=", {"--key", "--texture=" + tile}, {S, P, S}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.options;
        args.push_back(dir.Path() + "p.bmp");
        args.push_back(scratch.Path() + "out.png");
        const ProgramResult r = Render(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
        bool rgb = false;
        EXPECT_EQ(ReadOutput(scratch.Path() + "out.png", rgb), c.expected);
        EXPECT_TRUE(rgb);
    }
}

TEST_F(RenderTool, a_bare_file_name_takes_the_texture_of_the_working_folder)
{
    const ProgramResult r = Render({"--key", "p.bmp", "out.png"}, dir.Path());
    ASSERT_EQ(r.status, 0) << r.err;
    bool rgb = false;
    EXPECT_EQ(ReadOutput(dir.Path() + "out.png", rgb), (std::vector<Rgb>{T0, P, T0}));
}

TEST_F(RenderTool, failures_print_the_viewers_message_exit_1_and_replace_nothing)
{
    dir.Write("bad.png", std::string("not a PNG"));
    dir.Write("notes.txt", std::string("text"));
    TempDir bare; // a picture with no texture beside it
    bare.Write("p.bmp", Bmp24(1, 1, {P}));
    std::string folder = scratch.MakeFolder("folder.png");
    folder.pop_back();
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::string input, output;
        std::string expectedErr; // empty: the display step's own message with a period
    };
    const std::string out = scratch.Path() + "out.png";
    const Case cases[] = {
        {"missing input", {}, dir.Path() + "missing.bmp", out, ""},
        {"unreadable input", {}, dir.Path() + "bad.png", out, ""},
        {"missing texture", {}, bare.Path() + "p.bmp", out, ""},
        {"missing --texture file", {"--texture", other.Path() + "none.bmp"}, dir.Path() + "p.bmp", out,
         other.Path() + "none.bmp: cannot open the file: No such file or directory.\n"},
        {"not a picture kind", {}, dir.Path() + "notes.txt", out,
         dir.Path() + "notes.txt: not a picture the viewer shows (the extension is not .bmp, .png, .gif or .ico).\n"},
        {"output folder missing", {}, dir.Path() + "p.bmp", scratch.Path() + "no/such/folder/out.png",
         scratch.Path() + "no/such/folder/out.png: cannot write the file: No such file or directory.\n"},
        {"output is a folder", {}, dir.Path() + "p.bmp", folder,
         folder + ": cannot write the file: Is a directory.\n"},
        {"unreadable input, output through links longer than PATH_MAX", {}, dir.Path() + "bad.png",
         other.Path() + "chain.png", ""},
    };
    MakeLongLinkChain(other.Path() + "chain.png", out);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scratch.Write("out.png", std::string("old"));
        std::vector<std::string> args = c.options;
        args.push_back(c.input);
        args.push_back(c.output);
        const ProgramResult r = Render(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        std::string expected = c.expectedErr;
        if (expected.empty()) {
            THeadlessPictureArea area;
            try {
                ShowPicture(area, DisplayRequestFor(c.input, false, std::filesystem::path(c.input).parent_path().string() + "/" + TextureFileName));
                ADD_FAILURE() << "the display step did not fail";
            } catch (const Exception& e) {
                expected = std::string(e.what()) + ".\n";
            }
        }
        EXPECT_EQ(r.err, "seethrough-render: " + expected);
        EXPECT_EQ(ReadFileBytes(out), (Bytes{'o', 'l', 'd'}));
        // Nothing else left behind, not even a temporary file.
        std::filesystem::remove(folder);
        EXPECT_EQ(FileNames(scratch.Path()), std::vector<std::string>{"out.png"});
        std::filesystem::create_directory(folder);
    }
}

TEST_F(RenderTool, usage_errors_exit_2_with_one_line_saying_what_is_wrong)
{
    const std::string in = dir.Path() + "p.bmp", out = scratch.Path() + "out.png";
    // An OUTPUT that is the input or the texture, however it is named.
    const Bytes picture = Bmp24(3, 1, {M, P, M});
    const std::string png = dir.Write("pic.png", EncodePng(MakeRgba(1, 1, [](int, int) {
        return std::array<std::uint8_t, 4>{9, 8, 7, 255};
    })));
    const Bytes pngBytes = ReadFileBytes(png);
    std::filesystem::create_symlink(in, other.Path() + "to-input.png");
    std::filesystem::create_symlink(dir.Path() + "backTexture_02.bmp", other.Path() + "to-texture.png");
    std::filesystem::create_symlink(other.Path() + "tile.bmp", other.Path() + "to-tile.png");
    struct Case {
        std::vector<std::string> args;
        std::string what;
        std::string cwd = {};
    };
    const Case cases[] = {
        {{}, "missing INPUT and OUTPUT"},
        {{in}, "missing OUTPUT"},
        {{in, out, out}, "one argument too many: " + out},
        {{"--bogus", in, out}, "unknown option --bogus"},
        {{"-k", in, out}, "unknown option -k"},
        {{in, out, "--texture"}, "--texture needs a FILE"},
        {{"--texture=", in, out}, "--texture needs a FILE"},
        {{"--texture", "", in, out}, "--texture needs a FILE"},
        {{in, scratch.Path() + "out.jpg"}, "OUTPUT must be named .png, or be - for standard output: " +
                                               scratch.Path() + "out.jpg"},
        {{in, scratch.Path() + "out"}, "OUTPUT must be named .png, or be - for standard output: " +
                                           scratch.Path() + "out"},
        {{in, "out\x1B[2J.jpg"}, "OUTPUT must be named .png, or be - for standard output: out\\x1b[2J.jpg"},
        {{png, png}, "OUTPUT " + png + " is the same file as INPUT " + png},
        {{"pic.png", png}, "OUTPUT " + png + " is the same file as INPUT pic.png", dir.Path()},
        {{png, "./pic.png"}, "OUTPUT ./pic.png is the same file as INPUT " + png, dir.Path()},
        {{in, other.Path() + "to-input.png"}, "OUTPUT " + other.Path() + "to-input.png is the same file as INPUT " + in},
        {{in, other.Path() + "to-texture.png"}, "OUTPUT " + other.Path() +
                                                    "to-texture.png is the same file as the texture " + dir.Path() +
                                                    "backTexture_02.bmp"},
        {{"--texture", other.Path() + "tile.bmp", in, other.Path() + "to-tile.png"},
         "OUTPUT " + other.Path() + "to-tile.png is the same file as the texture " + other.Path() + "tile.bmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ProgramResult r = Render(c.args, c.cwd);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "seethrough-render: " + c.what + " (see seethrough-render --help)\n");
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(ReadFileBytes(in), picture);
    EXPECT_EQ(ReadFileBytes(png), pngBytes);
    EXPECT_EQ(ReadFileBytes(dir.Path() + "backTexture_02.bmp"), Bmp24(2, 1, {T0, T1}));
    EXPECT_EQ(ReadFileBytes(other.Path() + "tile.bmp"), Bmp24(1, 1, {S}));
    EXPECT_TRUE(std::filesystem::is_symlink(other.Path() + "to-input.png"));
    EXPECT_EQ(FileNames(dir.Path()), (std::vector<std::string>{"backTexture_02.bmp", "p.bmp", "pic.png"}));
    EXPECT_EQ(FileNames(scratch.Path()), std::vector<std::string>{});

    // The .png test ignores ASCII case; "--" lets a file name start with a dash.
    scratch.Write("-odd.bmp", Bmp24(3, 1, {M, P, M}));
    scratch.Write("backTexture_02.bmp", Bmp24(1, 1, {S}));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{in, out.substr(0, out.size() - 3) + "PnG"},
          std::vector<std::string>{"--", "-odd.bmp", "-out.png"}}) {
        const ProgramResult r = Render(args, scratch.Path());
        EXPECT_EQ(r.status, 0) << r.err;
    }
    EXPECT_TRUE(std::filesystem::exists(scratch.Path() + "out.PnG"));
    EXPECT_TRUE(std::filesystem::exists(scratch.Path() + "-out.png"));
}

TEST_F(RenderTool, help_and_version_go_to_stdout_and_exit_0)
{
    const ProgramResult help = Render({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: seethrough-render", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("--texture FILE"), std::string::npos);
    EXPECT_NE(help.out.find("--explain"), std::string::npos);
    EXPECT_EQ(help.err, "");

    const ProgramResult version = Render({"p.bmp", "--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("seethrough-render ") + PROJECT_VERSION + "\n");
    EXPECT_EQ(version.err, "");
}

TEST_F(RenderTool, explain_prints_the_size_and_how_the_transparency_was_drawn)
{
    dir.Write("new\nline.bmp", Bmp24(1, 2, {P, P}));
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string out, err; // "PNG": standard output holds the picture
    };
    const Case cases[] = {
        {"colour key", {"--explain", "--key", "p.bmp", "out.png"},
         "p.bmp: 3 \u00D7 1 pixels, 24-bit bitmap: colour key (255, 0, 255)\n", ""},
        {"no key", {"p.bmp", "out.png", "--explain"}, "p.bmp: 3 \u00D7 1 pixels, 24-bit bitmap: opaque\n", ""},
        {"to standard output", {"--explain", "--key", "p.bmp", "-"}, "PNG",
         "p.bmp: 3 \u00D7 1 pixels, 24-bit bitmap: colour key (255, 0, 255)\n"},
        {"a name with a control character", {"--explain", "new\nline.bmp", "out.png"},
         "new\\x0aline.bmp: 1 \u00D7 2 pixels, 24-bit bitmap: opaque\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramResult r = Render(c.args, dir.Path());
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, c.err);
        if (c.out == "PNG") {
            bool rgb = false;
            EXPECT_EQ(DecodePng(Bytes(r.out.begin(), r.out.end()), rgb), (std::vector<Rgb>{T0, P, T0}));
            EXPECT_TRUE(rgb);
        } else {
            EXPECT_EQ(r.out, c.out);
        }
    }
}

// What OUTPUT names is written, never replaced: a FIFO in place, a link's
// target (the link stays), standard output for "-".
TEST_F(RenderTool, output_that_is_not_a_plain_file_name_is_written_through_not_replaced)
{
    const std::string in = dir.Path() + "p.bmp";
    const std::vector<Rgb> expected{M, P, M};
    bool rgb = false;

    // A FIFO, with a reader at its other end.
    const std::string fifo = scratch.Path() + "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    // Held open for writing too, so that neither side waits on the other and
    // the reader sees the end once the tool and this descriptor are done.
    const int holder = ::open(fifo.c_str(), O_RDWR);
    ASSERT_GE(holder, 0);
    // The reading end is opened here, not in the reading thread: opened
    // there after the tool and the holder were done, it would wait forever
    // for a writer.
    const int readEnd = ::open(fifo.c_str(), O_RDONLY);
    ASSERT_GE(readEnd, 0);
    Bytes received;
    std::thread reader([&] {
        std::uint8_t buffer[4096];
        for (ssize_t n; (n = ::read(readEnd, buffer, sizeof buffer)) > 0;)
            received.insert(received.end(), buffer, buffer + n);
        ::close(readEnd);
    });
    const ProgramResult toFifo = Render({in, fifo});
    ::close(holder);
    reader.join();
    EXPECT_EQ(toFifo.status, 0) << toFifo.err;
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(DecodePng(received, rgb), expected);

    // Links, relative and dangling: the file they point at gets the PNG (a
    // replaced file keeps its mode); the links stay links.
    const std::string sub = scratch.MakeFolder("sub");
    other.Write("target.png", std::string("old"));
    ASSERT_EQ(::chmod((other.Path() + "target.png").c_str(), 0640), 0);
    std::filesystem::create_symlink(other.Path() + "target.png", scratch.Path() + "link.png");
    std::filesystem::create_symlink("../link.png", sub + "relative.png");
    std::filesystem::create_symlink("new.png", scratch.Path() + "dangling.png");
    MakeLongLinkChain(sub + "chain.png", other.Path() + "target.png");
    std::filesystem::create_symlink(other.Path() + "setuid.png", scratch.Path() + "setuid.png");
    struct Case {
        std::string output, link, target;
        std::filesystem::perms mode;
    };
    const Case cases[] = {
        {sub + "chain.png", sub + "chain.png", other.Path() + "target.png", std::filesystem::perms(0640)},
        // The new file is not the old owner's: it does not run as them.
        {scratch.Path() + "setuid.png", scratch.Path() + "setuid.png", other.Path() + "setuid.png",
         std::filesystem::perms(0750)},
        {scratch.Path() + "link.png", scratch.Path() + "link.png", other.Path() + "target.png",
         std::filesystem::perms(0640)},
        {sub + "relative.png", sub + "relative.png", other.Path() + "target.png", std::filesystem::perms(0640)},
        {scratch.Path() + "dangling.png", scratch.Path() + "dangling.png", scratch.Path() + "new.png",
         std::filesystem::perms(0666 & ~[] { const mode_t m = ::umask(0); ::umask(m); return m; }())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        other.Write("target.png", std::string("old"));
        other.Write("setuid.png", std::string("old"));
        ASSERT_EQ(::chmod((other.Path() + "setuid.png").c_str(), 06750), 0);
        const ProgramResult r = Render({in, c.output});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(std::filesystem::is_symlink(c.link));
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(c.target)));
        EXPECT_EQ(ReadOutput(c.target, rgb), expected);
        EXPECT_EQ(std::filesystem::status(c.target).permissions(), c.mode);
    }
    // No temporary file left beside a target.
    EXPECT_EQ(FileNames(other.Path()), (std::vector<std::string>{"setuid.png", "target.png", "tile.bmp"}));
    EXPECT_EQ(FileNames(scratch.Path()),
              (std::vector<std::string>{"dangling.png", "link.png", "new.png", "pipe", "setuid.png", "sub"}));

    // "-": standard output.
    const ProgramResult toStdout = Render({in, "-"});
    EXPECT_EQ(toStdout.status, 0) << toStdout.err;
    EXPECT_EQ(DecodePng(Bytes(toStdout.out.begin(), toStdout.out.end()), rgb), expected);
    EXPECT_TRUE(rgb);
}

// A POSIX ACL as the system.posix_acl_access attribute holds it: the owner,
// group and others' permissions of `mode` and one entry for the user `uid`.
std::string AclWithUser(mode_t mode, uid_t uid, unsigned permissions)
{
    constexpr std::uint32_t kNoId = 0xFFFFFFFF;
    std::string acl;
    const auto put = [&acl](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            acl += char((value >> (8 * i)) & 0xFF);
    };
    put(2, 4); // the format's version
    const std::array<std::array<std::uint32_t, 3>, 5> entries{{
        {0x01, (mode >> 6) & 7, kNoId},  // the owner
        {0x02, permissions, uid},        // the named user
        {0x04, (mode >> 3) & 7, kNoId},  // the group
        {0x10, ((mode >> 3) & 7) | permissions, kNoId}, // the mask
        {0x20, mode & 7, kNoId},         // others
    }};
    for (const auto& [tag, perm, id] : entries) {
        put(tag, 2);
        put(perm, 2);
        put(id, 4);
    }
    return acl;
}

// An extended attribute of a file; nothing when it has none of that name.
std::optional<std::string> Attribute(const std::string& path, const char* name)
{
    std::string value(4096, '\0');
    const ssize_t n = ::getxattr(path.c_str(), name, value.data(), value.size());
    if (n < 0)
        return std::nullopt;
    value.resize(std::size_t(n));
    return value;
}

// A replaced file keeps what cp keeps of it: its owner and group, its
// mode, its ACL, its extended attributes, and every name it has.
TEST_F(RenderTool, a_replaced_file_keeps_its_owner_acl_attributes_and_links)
{
    constexpr uid_t kNobody = 65534;
    constexpr gid_t kNogroup = 65534;
    struct Case {
        const char* name;
        bool needsRoot;
        // Sets the old file up; false when this machine cannot (a file
        // system without user attributes).
        std::function<bool(const std::string& out)> prepare;
        std::function<void(const std::string& out)> check;
    };
    std::string acl;
    const Case cases[] = {
        {"owner and group", true,
         [&](const std::string& out) { return ::chown(out.c_str(), kNobody, kNogroup) == 0; },
         [&](const std::string& out) {
             struct stat st {};
             ASSERT_EQ(::stat(out.c_str(), &st), 0);
             EXPECT_EQ(st.st_uid, kNobody);
             EXPECT_EQ(st.st_gid, kNogroup);
             EXPECT_EQ(st.st_mode & 07777, 0640u);
         }},
        {"extended attribute", false,
         [&](const std::string& out) { return ::setxattr(out.c_str(), "user.origin", "camera", 6, 0) == 0; },
         [&](const std::string& out) { EXPECT_EQ(Attribute(out, "user.origin"), "camera"); }},
        {"ACL entry", false,
         [&](const std::string& out) {
             const std::string set = AclWithUser(0640, kNobody, 4);
             if (::setxattr(out.c_str(), "system.posix_acl_access", set.data(), set.size(), 0) != 0)
                 return false;
             acl = Attribute(out, "system.posix_acl_access").value_or("");
             return true;
         },
         [&](const std::string& out) {
             EXPECT_EQ(Attribute(out, "system.posix_acl_access"), acl);
             EXPECT_EQ(std::filesystem::status(out).permissions(), std::filesystem::perms(0640));
         }},
        {"hard link", false,
         [&](const std::string& out) {
             std::filesystem::create_hard_link(out, std::filesystem::path(out).parent_path() / "other.png");
             return true;
         },
         [&](const std::string& out) {
             const std::string other = (std::filesystem::path(out).parent_path() / "other.png").string();
             EXPECT_TRUE(std::filesystem::equivalent(out, other));
             EXPECT_EQ(std::filesystem::hard_link_count(out), 2u);
             bool rgb = false;
             EXPECT_EQ(ReadOutput(other, rgb), (std::vector<Rgb>{M, P, M}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0) {
            std::cout << "skipped, needs root: " << c.name << "\n";
            continue;
        }
        TempDir place;
        const std::string out = place.Write("out.png", std::string("old"));
        ASSERT_EQ(::chmod(out.c_str(), 0640), 0);
        if (!c.prepare(out)) {
            std::cout << "skipped, cannot be set up on this file system: " << c.name << "\n";
            continue;
        }
        std::vector<std::string> before = FileNames(place.Path());
        const ProgramResult r = Render({dir.Path() + "p.bmp", out});
        ASSERT_EQ(r.status, 0) << r.err;
        bool rgb = false;
        EXPECT_EQ(ReadOutput(out, rgb), (std::vector<Rgb>{M, P, M}));
        c.check(out);
        EXPECT_EQ(FileNames(place.Path()), before);
    }
}

// Runs the render tool as the user nobody (as this user when not root), for
// what another user's file or a folder closed to this user do.
ProgramResult RenderAsNobody(const std::vector<std::string>& args)
{
    if (::geteuid() != 0)
        return Render(args);
    const ProgramResult child = RunInChild([&](std::string& report) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            return 3;
        const ProgramResult r = Render(args);
        report = r.err;
        return r.status;
    });
    return {child.status, "", child.out};
}

// Where cp writes a file in place, the tool does too, once the picture is
// whole: a writable file in a read-only folder, someone else's writable file
// in a sticky folder. A file with other links that cannot be written is
// refused rather than split from them, and a new file in a read-only folder
// names the folder as the cause.
TEST_F(RenderTool, a_file_that_cannot_be_replaced_is_written_in_place_where_it_may_be)
{
    struct Case {
        const char* name;
        bool needsRoot; // the file another user's
        mode_t folderMode;
        mode_t fileMode; // 0: no file yet
        bool linked;
        std::string err; // empty: written; else after "OUTPUT: "
    };
    const Case cases[] = {
        {"a writable file in a read-only folder", false, 0555, 0666, false, ""},
        {"someone else's writable file in a sticky folder", true, 01777, 0666, false, ""},
        {"someone else's writable file in a writable folder", true, 0777, 0666, false, ""},
        {"a file with another link, not writable", true, 0777, 0644, true,
         "cannot write the file: Permission denied"},
        {"a new file in a read-only folder", false, 0555, 0, false,
         "cannot make a file in its folder: Permission denied"},
    };
    // The picture and its texture readable by nobody.
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0) {
            std::cout << "skipped, needs root: " << c.name << "\n";
            continue;
        }
        TempDir place;
        ASSERT_EQ(::chmod(place.Path().c_str(), 0755), 0);
        const std::string folder = place.MakeFolder("folder");
        const std::string out = folder + "out.png";
        if (c.fileMode != 0) {
            place.Write("folder/out.png", std::string("old"));
            ASSERT_EQ(::chmod(out.c_str(), c.fileMode), 0);
        }
        if (c.linked)
            std::filesystem::create_hard_link(out, place.Path() + "other.png");
        ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
        struct stat before {};
        ::stat(out.c_str(), &before);

        const ProgramResult r = RenderAsNobody({dir.Path() + "p.bmp", out});
        ASSERT_NE(r.status, 3) << "could not become nobody";
        if (c.err.empty()) {
            EXPECT_EQ(r.status, 0) << r.err;
            bool rgb = false;
            EXPECT_EQ(ReadOutput(out, rgb), (std::vector<Rgb>{M, P, M}));
            struct stat st {};
            ASSERT_EQ(::stat(out.c_str(), &st), 0);
            EXPECT_EQ(st.st_ino, before.st_ino) << "the file was replaced, not written";
            EXPECT_EQ(st.st_uid, before.st_uid);
            EXPECT_EQ(st.st_mode, before.st_mode);
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "seethrough-render: " + out + ": " + c.err + ".\n");
            if (c.fileMode != 0) {
                EXPECT_EQ(ReadFileBytes(out), (Bytes{'o', 'l', 'd'}));
            }
            if (c.linked) {
                EXPECT_TRUE(std::filesystem::equivalent(out, place.Path() + "other.png"));
            }
        }
        EXPECT_EQ(FileNames(folder), c.fileMode != 0 ? std::vector<std::string>{"out.png"} : std::vector<std::string>{});
        ::chmod(folder.c_str(), 0755);
    }
}

// Descriptors named as OUTPUT are written as they are open, as "-" is: a log
// opened for appending keeps what it held and gets the PNG after it.
TEST_F(RenderTool, descriptors_named_as_output_are_written_as_they_are_open)
{
    const std::string log = scratch.Path() + "log.txt";
    struct Case {
        std::string output;
        int fd;
    };
    const Case cases[] = {{"-", 1},         {"/dev/stdout", 1},      {"/dev/fd/1", 1},
                          {"/dev/stderr", 2}, {"/dev/fd/5", 5}, {"/proc/self/fd/5", 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        scratch.Write("log.txt", std::string("log\n"));
        std::vector<Opened> descriptors{{1, "/dev/null", O_WRONLY}, {2, "/dev/null", O_WRONLY}};
        descriptors.push_back({c.fd, log, O_WRONLY | O_APPEND});
        const int status = WaitFor(StartRender({dir.Path() + "p.bmp", c.output}, descriptors));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        const Bytes written = ReadFileBytes(log);
        ASSERT_GT(written.size(), 4u);
        EXPECT_EQ(std::string(written.begin(), written.begin() + 4), "log\n");
        bool rgb = false;
        EXPECT_EQ(DecodePng(Bytes(written.begin() + 4, written.end()), rgb), (std::vector<Rgb>{M, P, M}));
    }
    EXPECT_EQ(FileNames(scratch.Path()), std::vector<std::string>{"log.txt"});

    // A descriptor open only for reading.
    const ProgramResult r = Render({dir.Path() + "p.bmp", "/dev/stdin"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "seethrough-render: /dev/stdin: cannot write the file: Bad file descriptor.\n");
}

// As gzip does, the tool writes no PNG data to a terminal, where it would
// show as garbage and could act as control sequences.
TEST_F(RenderTool, png_data_is_not_written_to_a_terminal)
{
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (terminal < 0 || ::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0)
        GTEST_SKIP() << "no pseudo-terminal to be had here";
    const std::string screen = ::ptsname(terminal);
    const std::string err = other.Path() + "err.txt";
    for (const std::string output : {"-", "/dev/stdout"}) {
        SCOPED_TRACE(output);
        const int status = WaitFor(StartRender(
            {dir.Path() + "p.bmp", output},
            {{1, screen, O_WRONLY | O_NOCTTY}, {2, err, O_WRONLY | O_CREAT | O_TRUNC}}));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        const Bytes message = ReadFileBytes(err);
        EXPECT_EQ(std::string(message.begin(), message.end()),
                  "seethrough-render: " + (output == "-" ? std::string("standard output") : output) +
                      ": is a terminal; PNG data is not written to one (redirect it to a file or a pipe).\n");
        std::uint8_t shown[64];
        EXPECT_EQ(::read(terminal, shown, sizeof shown), -1) << "the terminal was written to";
    }
    ::close(terminal);
}

// Whether the process `pid` holds a temporary file in `folder` open: an
// unnamed one (its link reads "(deleted)") or .seethrough-render-XXXXXX.
bool HoldsTemporaryFile(pid_t pid, const std::string& folder)
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (target.starts_with(folder) &&
            (target.ends_with(" (deleted)") || target.find("/.seethrough-render-") != std::string::npos))
            return true;
    }
    return false;
}

// A signal that ends the tool during a render, however it comes (SIGXFSZ
// from a file size limit met as the PNG is written), leaves no temporary
// file and ends the tool by that signal; the file it was to replace stays
// as it was.
TEST_F(RenderTool, a_signal_during_a_render_leaves_nothing_behind)
{
    // A picture that reads at once and composes as slowly as it is wide, in
    // about a second: long enough to be caught while it runs.
    const std::string wide = dir.Write("wide.bmp", EndedRle8Bmp(1 << 26, 1));
    const std::string out = scratch.Path() + "out.png";
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ, SIGPIPE, SIGUSR1, SIGALRM}) {
        SCOPED_TRACE(strsignal(signal));
        scratch.Write("out.png", std::string("old"));
        const pid_t pid = StartRender({wide, out}, {{1, "/dev/null", O_WRONLY}, {2, "/dev/null", O_WRONLY}});
        ASSERT_GT(pid, 0);
        // No core file of SIGQUIT or SIGXFSZ.
        const struct rlimit noCore {0, 0};
        ::prlimit(pid, RLIMIT_CORE, &noCore, nullptr);
        // Waits for the temporary file (within a generous bound).
        bool seen = false;
        for (int waited = 0; !seen && waited < 30000; ++waited) {
            seen = HoldsTemporaryFile(pid, scratch.Path());
            if (!seen)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(seen) << "no temporary file was seen";
        if (signal == SIGXFSZ) {
            const struct rlimit small {1024, 1024}; // as ulimit -f 1 would
            EXPECT_EQ(::prlimit(pid, RLIMIT_FSIZE, &small, nullptr), 0) << std::strerror(errno);
        } else {
            ::kill(pid, signal);
        }
        const int status = WaitFor(pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_EQ(FileNames(scratch.Path()), std::vector<std::string>{"out.png"});
        EXPECT_EQ(ReadFileBytes(out), (Bytes{'o', 'l', 'd'}));
    }
}

// /dev/null, /dev/full and /dev/stdout as OUTPUT, in a mount namespace of the
// test's own whose /dev is a fresh tmpfs, so that a tool that replaced them
// would harm nothing of the machine's.
TEST_F(RenderTool, devices_as_output_are_written_in_place_and_stay_devices)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "making device nodes needs root";
    const std::string in = dir.Path() + "p.bmp";
    const ProgramResult child = RunInChild([&](std::string& report) {
        if (::unshare(CLONE_NEWNS) != 0)
            return 3;
        if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", "/dev", "tmpfs", 0, "mode=755") != 0 ||
            ::mknod("/dev/null", S_IFCHR | 0666, makedev(1, 3)) != 0 ||
            ::mknod("/dev/full", S_IFCHR | 0666, makedev(1, 7)) != 0 || ::symlink("/proc/self/fd/1", "/dev/stdout") != 0)
            return 4;
        for (const char* output : {"/dev/null", "/dev/full", "/dev/stdout"}) {
            const ProgramResult r = Render({in, output});
            struct stat st {};
            ::lstat(output, &st);
            const char* kind = S_ISCHR(st.st_mode) ? "device" : S_ISLNK(st.st_mode) ? "link" : "other";
            bool rgb = false;
            const bool png = !r.out.empty() && DecodePng(Bytes(r.out.begin(), r.out.end()), rgb).size() == 3;
            report += std::string(output) + ": " + std::to_string(r.status) + ", " + kind + (png ? ", PNG" : "") +
                      ", " + r.err + "\n";
        }
        return 0;
    });
    if (child.status == 3)
        GTEST_SKIP() << "no mount namespace to be had here";
    ASSERT_EQ(child.status, 0) << "could not set up a private /dev";
    const std::string& report = child.out;
    EXPECT_EQ(report, "/dev/null: 0, device, \n"
                      "/dev/full: 1, device, seethrough-render: /dev/full: cannot write the file: No space left on "
                      "device.\n\n"
                      "/dev/stdout: 0, link, PNG, \n");
}

// The render tool's encoder: rows read in pieces of any size make a file of
// the same pixels; each row gets the filter that suits it, whatever the
// pieces; a write that fails comes out of the call that wrote.
TEST(PngPieceWriter, rows_read_in_pieces_make_the_picture_and_each_row_gets_its_filter)
{
    // Rows built so that each filter suits one of them best: a ramp (Sub),
    // the same ramp again (Up), an edge under an edge (Paeth: left of the
    // edge it takes the left neighbour, across it the one above), the mean
    // of left and above over noise (Average), zeros (None, the first of
    // equal costs). No filter is checked on the rows above these.
    constexpr int width = 7, height = 7;
    constexpr std::uint8_t kAny = 0xFF;
    const std::uint8_t expectedFilters[height] = {1, 2, kAny, 4, kAny, 3, 0};
    const auto samplesOf = [&](int channels) {
        std::vector<std::uint8_t> s(std::size_t(width * height * channels));
        std::uint32_t noise = 12345;
        const auto at = [&](int y, int i) -> std::uint8_t& { return s[std::size_t(y * width * channels + i)]; };
        for (int i = 0; i < width * channels; ++i) {
            const bool beforeEdge = i / channels < 3;
            at(0, i) = std::uint8_t(40 + 17 * i);
            at(1, i) = at(0, i);
            at(2, i) = beforeEdge ? 10 : 200;
            at(3, i) = beforeEdge ? 50 : 240;
            at(4, i) = std::uint8_t((noise = noise * 1103515245 + 12345) >> 16);
            at(5, i) = std::uint8_t(((i >= channels ? at(5, i - channels) : 0) + at(4, i)) >> 1);
            at(6, i) = 0;
        }
        return s;
    };
    struct Case {
        PngOptions::ColourType type;
        int channels;
    };
    for (const Case c : {Case{PngOptions::Grey, 1}, Case{PngOptions::GreyAlpha, 2}, Case{PngOptions::Rgb, 3},
                         Case{PngOptions::RgbAlpha, 4}}) {
        const std::vector<std::uint8_t> samples = samplesOf(c.channels);
        std::vector<std::array<std::uint8_t, 4>> expected;
        for (std::size_t i = 0; i < samples.size(); i += std::size_t(c.channels)) {
            const std::uint8_t* p = samples.data() + i;
            switch (c.type) {
            case PngOptions::Grey: expected.push_back({p[0], p[0], p[0], 255}); break;
            case PngOptions::GreyAlpha: expected.push_back({p[0], p[0], p[0], p[1]}); break;
            case PngOptions::Rgb: expected.push_back({p[0], p[1], p[2], 255}); break;
            default: expected.push_back({p[0], p[1], p[2], p[3]}); break;
            }
        }
        for (const int piece : {1, 2, 3, width, 1000}) {
            SCOPED_TRACE("colour type " + std::to_string(c.type) + ", pieces of " + std::to_string(piece));
            PngPieces picture;
            picture.width = width;
            picture.height = height;
            picture.colourType = c.type;
            picture.piecePixels = piece;
            picture.read = [&](int y, int x, int count, std::uint8_t* out) {
                ASSERT_LE(count, piece);
                std::copy_n(samples.begin() + (y * width + x) * c.channels, count * c.channels, out);
            };
            Bytes file;
            WritePngInPieces(picture, [&](const std::uint8_t* data, std::size_t size) {
                file.insert(file.end(), data, data + size);
            });
            TBitmap decoded;
            DecodeThroughLibspng(file, decoded);
            EXPECT_EQ(PixelsOf(decoded, AsRgba), expected);

            // The filter bytes, from the inflated image data.
            Bytes compressed;
            for (const PngChunk& chunk : PngChunks(file))
                if (chunk.type == "IDAT")
                    compressed.insert(compressed.end(), file.begin() + std::ptrdiff_t(chunk.Data()),
                                      file.begin() + std::ptrdiff_t(chunk.Crc()));
            Bytes raw(std::size_t(height * (1 + width * c.channels)));
            uLongf rawSize = uLongf(raw.size());
            ASSERT_EQ(::uncompress(raw.data(), &rawSize, compressed.data(), uLong(compressed.size())), Z_OK);
            ASSERT_EQ(rawSize, raw.size());
            for (int y = 0; y < height; ++y) {
                if (expectedFilters[y] != kAny) {
                    EXPECT_EQ(raw[std::size_t(y * (1 + width * c.channels))], expectedFilters[y]) << "row " << y;
                }
            }
        }
    }
}

TEST(PngPieceWriter, a_failing_write_comes_out_and_a_picture_without_pixels_is_refused)
{
    PngPieces picture;
    picture.width = 300; // several IDAT chunks of noise
    picture.height = 300;
    picture.piecePixels = 64;
    std::uint32_t noise = 1;
    picture.read = [&](int, int, int count, std::uint8_t* out) {
        for (int i = 0; i < count * 3; ++i)
            out[i] = std::uint8_t((noise = noise * 1103515245 + 12345) >> 16);
    };
    std::size_t size = 0;
    WritePngInPieces(picture, [&](const std::uint8_t*, std::size_t n) { size += n; });
    ASSERT_GT(size, std::size_t(2 << 16));
    // The write failing at the first byte, inside the image data, at the end.
    for (const std::size_t failAt : {std::size_t(0), size / 2, size - 1}) {
        SCOPED_TRACE(failAt);
        std::size_t written = 0;
        try {
            WritePngInPieces(picture, [&](const std::uint8_t*, std::size_t n) {
                if (written + n > failAt)
                    throw Exception("out.png: cannot write the file: No space left on device");
                written += n;
            });
            ADD_FAILURE() << "the failure did not come out";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "out.png: cannot write the file: No space left on device");
        }
    }
    for (const auto& [width, height] : {std::pair(0, 1), std::pair(1, 0)}) {
        picture.width = width;
        picture.height = height;
        EXPECT_THROW(WritePngInPieces(picture, [](const std::uint8_t*, std::size_t) {}), Exception);
    }
}

TEST(DemoFolder, every_demo_picture_renders_as_the_display_step_composes_it)
{
    TempDir scratch;
    const std::string images = scratch.Path() + "Images";
    const ProgramResult made = RunProgram(DEMO_TOOL, {images});
    ASSERT_EQ(made.status, 0) << made.err;
    int pictures = 0;
    for (const auto& entry : std::filesystem::directory_iterator(images)) {
        const std::string path = entry.path().string();
        for (const bool key : {false, true}) {
            SCOPED_TRACE(path + (key ? " with the key" : ""));
            std::vector<std::string> args;
            if (key)
                args.push_back("--key");
            args.push_back(path);
            args.push_back(scratch.Path() + "out.png");
            const ProgramResult r = RunProgram(RENDER_TOOL, args);
            ASSERT_EQ(r.status, 0) << r.err;

            THeadlessPictureArea area;
            ShowPicture(area, DisplayRequestFor(path, key, images + "/" + TextureFileName));
            bool rgb = false;
            EXPECT_EQ(ReadOutput(scratch.Path() + "out.png", rgb), PixelsOf(*area.Picture().BitmapOrNull(), AsRgb));
            EXPECT_TRUE(rgb);
        }
        ++pictures;
    }
    EXPECT_GT(pictures, 1);
    EXPECT_TRUE(std::filesystem::exists(images + "/backTexture_02.bmp"));

    // A second run writes the same bytes.
    const Bytes first = ReadFileBytes(images + "/png-rgba-gradient.png");
    ASSERT_EQ(RunProgram(DEMO_TOOL, {images}).status, 0);
    EXPECT_EQ(ReadFileBytes(images + "/png-rgba-gradient.png"), first);
}

TEST(DemoFolder, the_readme_shows_the_generators_own_table)
{
    const ProgramResult table = RunProgram(DEMO_TOOL, {"--describe"});
    ASSERT_EQ(table.status, 0) << table.err;
    ASSERT_NE(table.out.find("| `backTexture_02.bmp` |"), std::string::npos) << table.out;
    const Bytes readme = ReadFileBytes(README_FILE);
    EXPECT_NE(std::string(readme.begin(), readme.end()).find("\n" + table.out + "\n"), std::string::npos)
        << "README.md's demo table differs from seethrough-demo --describe; paste this in its place:\n"
        << table.out;
}

TEST(DemoFolder, options_are_not_folder_names)
{
    TempDir scratch;
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {{"--bogus"}, 2, "seethrough-demo: unknown option --bogus (see seethrough-demo --help)\n"},
        {{}, 2, "seethrough-demo: missing FOLDER (see seethrough-demo --help)\n"},
        {{"a", "b"}, 2, "seethrough-demo: one argument too many: b (see seethrough-demo --help)\n"},
        {{"--", "--odd"}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        const ProgramResult r = RunProgram(DEMO_TOOL, c.args, scratch.Path());
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
    EXPECT_FALSE(std::filesystem::exists(scratch.Path() + "--bogus"));
    EXPECT_FALSE(std::filesystem::exists(scratch.Path() + "a"));
    EXPECT_TRUE(std::filesystem::exists(scratch.Path() + "--odd/backTexture_02.bmp"));

    // Missing parents are made; a file in the way is reported.
    EXPECT_EQ(RunProgram(DEMO_TOOL, {"new/parents/Images"}, scratch.Path()).status, 0);
    EXPECT_TRUE(std::filesystem::exists(scratch.Path() + "new/parents/Images/backTexture_02.bmp"));
    scratch.Write("file", std::string("x"));
    const ProgramResult blocked = RunProgram(DEMO_TOOL, {"file/Images"}, scratch.Path());
    EXPECT_EQ(blocked.status, 1);
    EXPECT_EQ(blocked.err, "seethrough-demo: file/Images/: cannot make the folder: Not a directory\n");

    const ProgramResult version = RunProgram(DEMO_TOOL, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("seethrough-demo ") + PROJECT_VERSION + "\n");
}

// A name in the folder that is not a regular file (a planted link, a FIFO, a
// folder) is refused before anything is written: no link is followed, no
// FIFO opened; the files are written new and renamed into place.
TEST(DemoFolder, names_that_are_not_regular_files_are_refused_and_never_opened)
{
    TempDir scratch;
    const std::string precious = scratch.Write("precious.txt", std::string("precious"));
    const std::string images = scratch.MakeFolder("Images");
    struct Case {
        const char* what;
        const char* name;
        std::function<void(const std::string& path)> make;
    };
    int fifo = -1;
    const Case cases[] = {
        {"a link to a file outside", "backTexture_02.bmp",
         [&](const std::string& path) { std::filesystem::create_symlink(precious, path); }},
        {"a dangling link", "png-rgba-gradient.png",
         [&](const std::string& path) { std::filesystem::create_symlink(scratch.Path() + "planted.txt", path); }},
        {"a FIFO", "icon-mask-only.ico",
         [&](const std::string& path) {
             ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
             // Held open at both ends: a writer would neither block nor go unseen.
             fifo = ::open(path.c_str(), O_RDWR | O_NONBLOCK);
         }},
        {"a folder", "gif-animated-first-frame-only.gif",
         [&](const std::string& path) { std::filesystem::create_directory(path); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = images + c.name;
        c.make(path);
        const ProgramResult r = RunProgram(DEMO_TOOL, {images});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "seethrough-demo: " + path + ": is not a regular file; it is left as it is\n");
        // Nothing was written, not even a temporary file.
        EXPECT_EQ(FileNames(images), std::vector<std::string>{c.name});
        std::filesystem::remove(path);
    }
    EXPECT_EQ(ReadFileBytes(precious), (Bytes{'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'}));
    EXPECT_FALSE(std::filesystem::exists(scratch.Path() + "planted.txt"));
    ASSERT_GE(fifo, 0);
    std::uint8_t byte = 0;
    EXPECT_EQ(::read(fifo, &byte, 1), -1) << "the FIFO was written to";
    ::close(fifo);

    // Regular files are replaced by new ones; a link to one of them elsewhere
    // still leads to the old file.
    ASSERT_EQ(RunProgram(DEMO_TOOL, {images}).status, 0);
    const std::string texture = images + "backTexture_02.bmp";
    const Bytes made = ReadFileBytes(texture);
    std::filesystem::create_hard_link(texture, scratch.Path() + "old-texture.bmp");
    std::filesystem::resize_file(texture, 3);
    ASSERT_EQ(RunProgram(DEMO_TOOL, {images}).status, 0);
    EXPECT_EQ(ReadFileBytes(texture), made);
    EXPECT_EQ(std::filesystem::file_size(scratch.Path() + "old-texture.bmp"), 3u);
}
