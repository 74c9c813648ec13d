// seethrough-render and seethrough-demo as a user runs them: arguments,
// exit status, what reaches stdout and stderr, and the file written.

#include "BmpEncode.h"
#include "Display.h"
#include "Exceptions.h"
#include "Graphics.h"
#include "ImageList.h"
#include "Pixels.h"
#include "PngImage.h"
#include "RunProgram.h"
#include "SysUtils.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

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

// The written PNG's pixels, and whether it is an RGB file (colour type 2).
std::vector<Rgb> ReadOutput(const std::string& path, bool& rgb)
{
    const Bytes file = ReadFileBytes(path);
    rgb = file.size() > 25 && file[25] == 2;
    TPngImage png;
    png.LoadFromBytes(file, path);
    return PixelsOf(png.Image(), AsRgb);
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

TEST_F(RenderTool, failures_print_the_viewers_message_exit_1_and_write_nothing)
{
    dir.Write("bad.png", std::string("not a PNG"));
    dir.Write("notes.txt", std::string("text"));
    TempDir bare; // a picture with no texture beside it
    bare.Write("p.bmp", Bmp24(1, 1, {P}));
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::string input, output;
        std::string expectedErr; // empty: the display step's own message with a period
    };
    const Case cases[] = {
        {"missing input", {}, dir.Path() + "missing.bmp", "out.png", ""},
        {"unreadable input", {}, dir.Path() + "bad.png", "out.png", ""},
        {"missing texture", {}, bare.Path() + "p.bmp", "out.png", ""},
        {"missing --texture file", {"--texture", other.Path() + "none.bmp"}, dir.Path() + "p.bmp", "out.png",
         other.Path() + "none.bmp: cannot open the file: No such file or directory.\n"},
        {"not a picture kind", {}, dir.Path() + "notes.txt", "out.png",
         dir.Path() + "notes.txt: not a picture the viewer shows (the extension is not .bmp, .png, .gif or .ico).\n"},
        {"output folder missing", {}, dir.Path() + "p.bmp", "no/such/folder/out.png",
         scratch.Path() + "no/such/folder/out.png: cannot write the file: No such file or directory.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string output = scratch.Path() + c.output;
        scratch.Write("out.png", std::string("old"));
        std::vector<std::string> args = c.options;
        args.push_back(c.input);
        args.push_back(output);
        const ProgramResult r = Render(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        std::string expected = c.expectedErr;
        if (expected.empty()) {
            THeadlessPictureArea area;
            try {
                ShowPicture(area, c.input, DisplayExtension(c.input), [] { return false; },
                            std::filesystem::path(c.input).parent_path().string() + "/" + TextureFileName);
                ADD_FAILURE() << "the display step did not fail";
            } catch (const Exception& e) {
                expected = std::string(e.what()) + ".\n";
            }
        }
        EXPECT_EQ(r.err, expected);
        EXPECT_EQ(ReadFileBytes(scratch.Path() + "out.png"), (Bytes{'o', 'l', 'd'}));
        // Nothing else left behind, not even a temporary file.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch.Path()), {}), 1);
    }
}

TEST_F(RenderTool, usage_errors_exit_2_and_help_exits_0)
{
    const std::string in = dir.Path() + "p.bmp", out = scratch.Path() + "out.png";
    const std::vector<std::vector<std::string>> misuses = {
        {}, {in}, {in, out, out}, {"--bogus", in, out}, {in, out, "--texture"}, {"-k", in, out},
    };
    for (const auto& args : misuses) {
        const ProgramResult r = Render(args);
        EXPECT_EQ(r.status, 2) << args.size();
        EXPECT_EQ(r.err.rfind("Usage: seethrough-render", 0), 0u) << r.err;
        EXPECT_EQ(r.out, "");
    }
    EXPECT_FALSE(std::filesystem::exists(out));

    const ProgramResult help = Render({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: seethrough-render", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("--texture FILE"), std::string::npos);
    EXPECT_EQ(help.err, "");
}

TEST(DemoFolder, every_demo_picture_composes_with_and_without_the_key)
{
    TempDir scratch;
    const std::string images = scratch.Path() + "Images";
    const ProgramResult made = RunProgram(DEMO_TOOL, {images});
    ASSERT_EQ(made.status, 0) << made.err;
    for (const auto& entry : std::filesystem::directory_iterator(images)) {
        const std::string path = entry.path().string();
        for (const bool key : {false, true}) {
            std::vector<std::string> args;
            if (key)
                args.push_back("--key");
            args.push_back(path);
            args.push_back(scratch.Path() + "out.png");
            const ProgramResult r = Render(args);
            EXPECT_EQ(r.status, 0) << path << ": " << r.err;
        }
    }
    EXPECT_TRUE(std::filesystem::exists(images + "/backTexture_02.bmp"));

    // A second run writes the same bytes.
    const Bytes first = ReadFileBytes(images + "/png-rgba-gradient.png");
    ASSERT_EQ(RunProgram(DEMO_TOOL, {images}).status, 0);
    EXPECT_EQ(ReadFileBytes(images + "/png-rgba-gradient.png"), first);
}
