// seethrough-render under every hostile file and odd file name: a file it
// cannot show exits 1 with a message naming the file and leaves an existing
// OUTPUT as it was; the next good file renders.

#include "BmpEncode.h"
#include "HostileFiles.h"
#include "SysUtils.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Result {
    int status = -1;  // exit status, -1 when the program did not exit normally
    std::string err;
};

// Runs the render tool on `input` into `output`; stderr is kept in `scratch`.
Result Render(const std::string& input, const std::string& output, const TempDir& scratch)
{
    const std::string errPath = scratch.Path() + "stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string program = RENDER_TOOL, in = input, out = output;
    char* argv[] = {program.data(), in.data(), out.data(), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    Result r;
    if (spawned != 0)
        return r;
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const Bytes err = ReadFileBytes(errPath);
    r.err.assign(err.begin(), err.end());
    return r;
}

Bytes Solid(int width, int height)
{
    return EncodeBmp(MakeRgba(width, height, [](int, int) { return std::array<std::uint8_t, 4>{90, 80, 70, 255}; }));
}

} // namespace

TEST(RenderToolHostileFiles, each_exits_1_naming_the_file_and_leaves_the_output_alone)
{
    TempDir images, outputs, scratch;
    images.Write("backTexture_02.bmp", Solid(2, 2));
    images.Write("good.bmp", Solid(3, 1));
    const std::string output = outputs.Path() + "out.png";
    for (const HostileFile& file : HostileFiles()) {
        SCOPED_TRACE(file.rule + " (" + file.name + ")");
        images.Write(file.name, file.bytes);
        outputs.Write("out.png", std::string("previous"));

        const Result r = Render(images.Path() + file.name, output, scratch);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(file.name), std::string::npos) << r.err;
        EXPECT_EQ(ReadFileBytes(output), (Bytes{'p', 'r', 'e', 'v', 'i', 'o', 'u', 's'}));
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outputs.Path()), {}), 1);

        EXPECT_EQ(Render(images.Path() + "good.bmp", output, scratch).status, 0);
        std::filesystem::remove(images.Path() + file.name);
    }
}

TEST(RenderToolHostileFiles, a_fifo_and_a_link_to_dev_zero_fail_at_once)
{
    TempDir images, scratch;
    images.Write("backTexture_02.bmp", Solid(2, 2));
    ASSERT_EQ(::mkfifo((images.Path() + "fifo.gif").c_str(), 0644), 0);
    std::filesystem::create_symlink("/dev/zero", images.Path() + "zero.ico");
    for (const char* name : {"fifo.gif", "zero.ico"}) {
        SCOPED_TRACE(name);
        const Result r = Render(images.Path() + name, scratch.Path() + "out.png", scratch);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "seethrough-render: " + images.Path() + name + ": is not a regular file.\n");
    }
}

TEST(RenderToolHostileFiles, odd_file_names_render_and_are_named_as_shown)
{
    TempDir images, scratch;
    images.Write("backTexture_02.bmp", Solid(2, 2));
    const std::string names[] = {"with spaces .bmp", "new\nline.bmp", "\"quoted\" 'too'.bmp", "caf\xE9\xFF.bmp",
                                 "\x1B]0;title\x07\x1B[31mred\r.bmp", std::string(251, 'n') + ".bmp"};
    for (const std::string& name : names) {
        SCOPED_TRACE(DisplayText(name));
        images.Write(name, Solid(1, 2));
        std::filesystem::remove(scratch.Path() + "out.png");
        const Result good = Render(images.Path() + name, scratch.Path() + "out.png", scratch);
        EXPECT_EQ(good.status, 0) << good.err;
        EXPECT_TRUE(std::filesystem::exists(scratch.Path() + "out.png"));

        images.Write(name, Bytes{'B', 'M'});
        const Result bad = Render(images.Path() + name, scratch.Path() + "out.png", scratch);
        EXPECT_EQ(bad.status, 1);
        // Named with its control characters escaped, so that none reaches the terminal.
        EXPECT_NE(bad.err.find(TerminalText(DisplayText(name))), std::string::npos) << bad.err;
        EXPECT_EQ(std::count_if(bad.err.begin(), bad.err.end(),
                                [](char c) { return (unsigned char)c < 0x20 || c == 0x7F; }),
                  1) // the closing newline
            << bad.err;
    }
}
