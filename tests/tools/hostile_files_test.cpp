// seethrough-render under every hostile file and odd file name: a file it
// cannot show exits 1 with a message naming the file and leaves an existing
// OUTPUT as it was; the next good file renders.

#include "BmpEncode.h"
#include "HostileFiles.h"
#include "RunProgram.h"
#include "SysUtils.h"
#include "TempDir.h"
#include "AddressSpace.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Runs the render tool on `input` into `output`.
ProgramResult Render(const std::string& input, const std::string& output)
{
    return RunProgram(RENDER_TOOL, {input, output});
}

Bytes Solid(int width, int height)
{
    return EncodeBmp(MakeRgba(width, height, [](int, int) { return std::array<std::uint8_t, 4>{90, 80, 70, 255}; }));
}

} // namespace

TEST(RenderToolHostileFiles, each_exits_1_naming_the_file_and_leaves_the_output_alone)
{
    TempDir images, outputs;
    images.Write("backTexture_02.bmp", Solid(2, 2));
    images.Write("good.bmp", Solid(3, 1));
    const std::string output = outputs.Path() + "out.png";
    for (const HostileFile& file : HostileFiles()) {
        SCOPED_TRACE(file.rule + " (" + file.name + ")");
        images.Write(file.name, file.bytes);
        outputs.Write("out.png", std::string("previous"));

        const ProgramResult r = Render(images.Path() + file.name, output);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(file.name), std::string::npos) << r.err;
        EXPECT_EQ(ReadFileBytes(output), (Bytes{'p', 'r', 'e', 'v', 'i', 'o', 'u', 's'}));
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outputs.Path()), {}), 1);

        EXPECT_EQ(Render(images.Path() + "good.bmp", output).status, 0);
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
        const ProgramResult r = Render(images.Path() + name, scratch.Path() + "out.png");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "seethrough-render: " + images.Path() + name + ": is not a regular file.\n");
    }
}

TEST(RenderToolHostileFiles, odd_file_names_render_and_are_named_as_shown)
{
    TempDir images, scratch;
    images.Write("backTexture_02.bmp", Solid(2, 2));
    struct Case {
        std::string name;
        std::string onTerminal; // how the render tool's message names it
    };
    const Case cases[] = {
        {"with spaces .bmp", "with spaces .bmp"},
        {"new\nline.bmp", "new\\x0aline.bmp"},
        {"\"quoted\" 'too'.bmp", "\"quoted\" 'too'.bmp"},
        {"caf\xE9\xFF.bmp", "caf\\xe9\\xff.bmp"},
        {"\x1B]0;title\x07\x1B[31mred\r.bmp", "\\x1b]0;title\\x07\\x1b[31mred\\x0d.bmp"},
        {"invoice\u202Egnp.bmp", "invoice\\u{202E}gnp.bmp"},
        {std::string(251, 'n') + ".bmp", std::string(251, 'n') + ".bmp"},
    };
    for (const auto& [name, onTerminal] : cases) {
        SCOPED_TRACE(onTerminal);
        images.Write(name, Solid(1, 2));
        std::filesystem::remove(scratch.Path() + "out.png");
        const ProgramResult good = Render(images.Path() + name, scratch.Path() + "out.png");
        EXPECT_EQ(good.status, 0) << good.err;
        EXPECT_TRUE(std::filesystem::exists(scratch.Path() + "out.png"));

        images.Write(name, Bytes{'B', 'M'});
        const ProgramResult bad = Render(images.Path() + name, scratch.Path() + "out.png");
        EXPECT_EQ(bad.status, 1);
        // Named with its control and invisible characters and the bytes that
        // are not UTF-8 escaped, so that none reaches the terminal.
        EXPECT_NE(bad.err.find(images.Path() + onTerminal + ": "), std::string::npos) << bad.err;
        EXPECT_EQ(std::count_if(bad.err.begin(), bad.err.end(),
                                [](char c) { return (unsigned char)c < 0x20 || c == 0x7F; }),
                  1) // the closing newline
            << bad.err;
    }
}

// A 64-byte RLE bitmap of 2^28 x 1 pixels composes into a gibibyte; the tool
// writes its PNG within that and three tenths more, in pieces of the row.
TEST(RenderToolHostileFiles, a_picture_wider_than_any_row_renders_within_its_composed_bitmap_and_three_tenths)
{
    if (kAddressSanitizer)
        GTEST_SKIP() << "the address sanitizer reserves more address space than the limit allows";
    TempDir images, outputs;
    images.Write("backTexture_02.bmp", Solid(2, 2));
    constexpr std::int32_t width = 1 << 28;
    const std::string wide = images.Write("wide.bmp", EndedRle8Bmp(width, 1));
    const std::string output = outputs.Path() + "wide.png";
    // The composed bitmap, 0.3 of it, and a margin for the program itself.
    constexpr std::uint64_t composed = std::uint64_t(width) * 4;
    constexpr std::uint64_t cap = composed + composed * 3 / 10 + (std::uint64_t(64) << 20);
    const ProgramResult child = RunInChild([&](std::string& report) {
        if (!CapAddressSpace(cap))
            return 3;
        const ProgramResult r = Render(wide, output);
        report = std::to_string(r.status) + " " + r.err;
        return 0;
    });
    ASSERT_EQ(child.status, 0);
    EXPECT_EQ(child.out, "0 ");
    // A PNG of the picture's size.
    const Bytes png = ReadFileBytes(output);
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(Bytes(png.begin() + 12, png.begin() + 24),
              (Bytes{'I', 'H', 'D', 'R', 0x10, 0, 0, 0, 0, 0, 0, 1}));
}
