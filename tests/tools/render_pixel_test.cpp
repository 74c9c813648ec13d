// seethrough-render --pixel: the line on one pixel, on standard output, with
// or without a picture written.

#include "PixelCases.h"
#include "RunProgram.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// Runs the render tool as a separate process and checks its exit status, standard output and
// standard error. The expected text comes from the shared pixel cases, whose pictures each test
// writes into a temporary folder of its own beside a texture. The tests cover the printed line,
// where it goes once an output is named, and the refusal of bad positions.
ProgramResult Render(const std::vector<std::string>& args)
{
    return RunProgram(RENDER_TOOL, args);
}

} // namespace

TEST(RenderPixel, prints_the_line_on_the_pixel_for_every_kind_of_picture)
{
    TempDir dir;
    const std::string texture = dir.Write("texture.bmp", PixelTexture());
    for (const PixelCase& c : PixelCases()) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Write(c.file, c.bytes);
        std::vector<std::string> args = {"--texture", texture, "--pixel", std::to_string(c.x) + "," + std::to_string(c.y)};
        if (c.colourKey)
            args.push_back("--key");
        // INPUT goes last and no OUTPUT follows, so the tool has only the pixel line to give.
        args.push_back(path);
        const ProgramResult result = Render(args);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, c.words + "\n");
        EXPECT_EQ(result.err, "");
    }
}

TEST(RenderPixel, writes_the_picture_only_when_an_output_is_named)
{
    TempDir dir;
    const std::string texture = dir.Write("texture.bmp", PixelTexture());
    // The explained run below spells out this case's size and kind, so the first case has to stay
    // an opaque 24-bit bitmap of 2 × 2 pixels.
    const PixelCase c = PixelCases().front();
    const std::string path = dir.Write(c.file, c.bytes);
    const std::string at = std::to_string(c.x) + "," + std::to_string(c.y);

    ProgramResult alone = Render({"--texture", texture, "--pixel", at, path});
    EXPECT_EQ(alone.status, 0) << alone.err;
    EXPECT_EQ(alone.out, c.words + "\n");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        names.push_back(entry.path().filename().string());
    // The two are the texture and the input; the count has to come before the later run that
    // writes out.png into the same folder.
    EXPECT_EQ(names.size(), 2u) << "a file was written besides the two made here";

    ProgramResult explained = Render({"--texture", texture, "--explain", "--pixel", at, path});
    EXPECT_EQ(explained.status, 0) << explained.err;
    EXPECT_EQ(explained.out, path + ": 2 \u00D7 2 pixels, 24-bit bitmap: opaque\n" + c.words + "\n");

    const std::string output = dir.Path() + "out.png";
    ProgramResult both = Render({"--texture", texture, "--pixel=" + at, path, output});
    EXPECT_EQ(both.status, 0) << both.err;
    EXPECT_EQ(both.out, c.words + "\n");
    EXPECT_TRUE(std::filesystem::is_regular_file(output));

    // With the picture on standard output, the line goes to standard error.
    ProgramResult piped = Render({"--texture", texture, "--pixel", at, path, "-"});
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.err, c.words + "\n");
    // A PNG file starts with the byte 0x89 and then the letters PNG, hence the offset of 1.
    EXPECT_EQ(piped.out.substr(1, 3), "PNG");
}

TEST(RenderPixel, refuses_a_pixel_outside_the_picture_and_a_malformed_position)
{
    TempDir dir;
    const std::string texture = dir.Write("texture.bmp", PixelTexture());
    const std::string path = dir.Write("a.bmp", PixelCases().front().bytes); // 2 x 2

    // Columns count from 0, so in a picture 2 wide x = 2 is the first one outside. The position is
    // well formed, which makes this a failure with status 1, not a usage error with status 2.
    const ProgramResult outside = Render({"--texture", texture, "--pixel", "2,0", path});
    EXPECT_EQ(outside.status, 1);
    EXPECT_EQ(outside.out, "");
    EXPECT_NE(outside.err.find("pixel 2,0 lies outside the picture of 2 \u00D7 2 pixels"), std::string::npos)
        << outside.err;

    // A negative number counts as malformed, not as outside the picture.
    for (const std::string bad : {"1", "1,", ",1", "-1,0", "1,2,3", "a,b", "1.5,2"}) {
        SCOPED_TRACE(bad);
        const ProgramResult result = Render({"--pixel", bad, path});
        EXPECT_EQ(result.status, 2);
        EXPECT_NE(result.err.find("--pixel wants X,Y"), std::string::npos) << result.err;
    }
    const ProgramResult missing = Render({"--pixel", "0,0"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("missing INPUT"), std::string::npos) << missing.err;
}
