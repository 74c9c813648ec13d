// seethrough-render --pixel: the line on one pixel, on standard output, with
// or without a picture written.

#include "AddressSpace.h"
#include "BmpEncode.h"
#include "PixelCases.h"
#include "RunProgram.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

namespace {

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
        // The texture is named outright because the folder holds none under the default name
        // backTexture_02.bmp.
        std::vector<std::string> args = {"--texture", texture, "--pixel", std::to_string(c.x) + "," + std::to_string(c.y)};
        if (c.colourKey)
            args.push_back("--key");
        args.push_back(path);
        const ProgramResult result = Render(args);
        EXPECT_EQ(result.status, 0) << result.err;
        // The whole output is compared, so anything printed besides the one line and its newline
        // fails the case.
        EXPECT_EQ(result.out, c.words + "\n");
        EXPECT_EQ(result.err, "");
    }
}

TEST(RenderPixel, writes_the_picture_only_when_an_output_is_named)
{
    TempDir dir;
    const std::string texture = dir.Write("texture.bmp", PixelTexture());
    // Taken as a copy, so the case stays valid whatever becomes of the list it came from.
    const PixelCase c = PixelCases().front();
    const std::string path = dir.Write(c.file, c.bytes);
    const std::string at = std::to_string(c.x) + "," + std::to_string(c.y);

    ProgramResult alone = Render({"--texture", texture, "--pixel", at, path});
    EXPECT_EQ(alone.status, 0) << alone.err;
    EXPECT_EQ(alone.out, c.words + "\n");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        names.push_back(entry.path().filename().string());
    // The two are the texture and the picture. This count has to come before the run below that
    // writes out.png into the same folder.
    EXPECT_EQ(names.size(), 2u) << "a file was written besides the two made here";

    // Both reports go to standard output, the one on the picture first and the one on the pixel
    // second. Without --key the 24-bit bitmap counts as opaque.
    ProgramResult explained = Render({"--texture", texture, "--explain", "--pixel", at, path});
    EXPECT_EQ(explained.status, 0) << explained.err;
    EXPECT_EQ(explained.out, path + ": 2 \u00D7 2 pixels, 24-bit bitmap: opaque\n" + c.words + "\n");

    const std::string output = dir.Path() + "out.png";
    // Also covers the joined form --pixel=X,Y; the runs above pass the position as a separate
    // argument.
    ProgramResult both = Render({"--texture", texture, "--pixel=" + at, path, output});
    EXPECT_EQ(both.status, 0) << both.err;
    EXPECT_EQ(both.out, c.words + "\n");
    EXPECT_TRUE(std::filesystem::is_regular_file(output));

    // With the picture on standard output, the line goes to standard error.
    ProgramResult piped = Render({"--texture", texture, "--pixel", at, path, "-"});
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.err, c.words + "\n");
    // A PNG begins with the byte 0x89 and then the letters "PNG", hence the skipped first
    // character.
    EXPECT_EQ(piped.out.substr(1, 3), "PNG");
}

TEST(RenderPixel, refuses_a_pixel_outside_the_picture_and_a_malformed_position)
{
    TempDir dir;
    const std::string texture = dir.Write("texture.bmp", PixelTexture());
    const PixelCase first = PixelCases().front(); // 2 x 2
    const std::string path = dir.Write("a.bmp", first.bytes);

    // Columns count from 0, so a picture 2 pixels wide has columns 0 and 1, and 2 is the first one
    // outside. The position is well formed, so this is a failure on the file (exit 1), not a usage
    // error (exit 2).
    const ProgramResult outside = Render({"--texture", texture, "--pixel", "2,0", path});
    EXPECT_EQ(outside.status, 1);
    EXPECT_EQ(outside.out, "");
    EXPECT_EQ(outside.err, "seethrough-render: " + path + ": pixel 2,0 lies outside the picture of 2 \u00D7 2 pixels.\n");

    struct Case {
        std::string at;
        std::string err; // after "seethrough-render: ", before " (see seethrough-render --help)"
    };
    // 268435456 is 2^28. With columns counted from 0 the last possible X is 268435455, so the
    // width limit itself is already too large, as one case below checks. The Y case has 23 digits,
    // more than a 64-bit integer holds, and must still be reported as too large rather than wrap
    // round.
    const std::string tooWide = "--pixel X is too large (no picture is more than 268435456 pixels wide): ";
    const Case cases[] = {
        {"1", "--pixel wants X,Y (two whole numbers), not 1"},
        {"1,", "--pixel wants X,Y (two whole numbers), not 1,"},
        {",1", "--pixel wants X,Y (two whole numbers), not ,1"},
        {"-1,0", "--pixel wants X,Y (two whole numbers), not -1,0"},
        {"1,2,3", "--pixel wants X,Y (two whole numbers), not 1,2,3"},
        {"a,b", "--pixel wants X,Y (two whole numbers), not a,b"},
        {"1.5,2", "--pixel wants X,Y (two whole numbers), not 1.5,2"},
        {"+1,2", "--pixel wants X,Y (two whole numbers), not +1,2"},
        {"2147483647,0", tooWide + "2147483647,0"},
        {"268435456,0", tooWide + "268435456,0"},
        {"0,99999999999999999999999",
         "--pixel Y is too large (no picture is more than 268435456 pixels high): 0,99999999999999999999999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        // No texture is named and none lies beside the picture under the default name. A tool that
        // went on to show the picture would fail over the texture with exit 1, so exit 2 shows
        // that the position was judged first.
        const ProgramResult result = Render({"--pixel", c.at, path});
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err, "seethrough-render: " + c.err + " (see seethrough-render --help)\n");
        EXPECT_EQ(result.out, "");
    }
    // Here the position is good, and only INPUT is asked for, since OUTPUT may be left out with
    // --pixel.
    const ProgramResult missing = Render({"--pixel", "0,0"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("missing INPUT"), std::string::npos) << missing.err;

    // Leading zeros are the same number.
    const ProgramResult zeros = Render({"--texture", texture, "--pixel",
                                        "0000000000" + std::to_string(first.x) + ",0" + std::to_string(first.y), path});
    // Ten zeros before X make at least eleven digits, more than the ten of 2147483647, so a limit
    // on the number of digits instead of on the value would fail here.
    EXPECT_EQ(zeros.status, 0) << zeros.err;
    EXPECT_EQ(zeros.out, first.words + "\n");
}

// A pixel outside the picture is refused from its header, before the 1 GiB
// bitmap of a 16384 x 16384 picture is composed: under an address-space cap
// of a quarter of that, the tool says where the pixel lies and writes no
// picture.
TEST(RenderPixel, a_pixel_outside_a_large_picture_is_refused_before_it_is_composed)
{
    TempDir dir;
    const std::string texture = dir.Write("texture.bmp", PixelTexture());
    const std::string big = dir.Write("big.bmp", EndedRle8Bmp(16384, 16384));
    const std::string output = dir.Path() + "out.png";
    // 256 << 20 is 268435456 bytes, while the composed picture would take 16384 x 16384 x 4 =
    // 1073741824.
    constexpr std::uint64_t kCap = std::uint64_t(256) << 20;
    // The cap is set in a forked child, so the test's own process keeps its address space; the
    // tool started from that child runs under it.
    const ProgramResult child = RunInChild([&](std::string& report) {
        // The address sanitizer reserves more address space than the cap allows, so under it the
        // run goes uncapped and only the message and the files are checked. Status 3 means that
        // the cap could not be set.
        if (!kAddressSanitizer && !CapAddressSpace(kCap))
            return 3;
        const ProgramResult r = Render({"--texture", texture, "--pixel", "16384,0", big, output});
        report = std::to_string(r.status) + " " + r.out + r.err;
        return 0;
    });
    ASSERT_EQ(child.status, 0) << "could not cap the address space";
    // The leading 1 is the tool's exit status, carried in the report; the child's own status,
    // checked above, only says whether the set-up worked.
    EXPECT_EQ(child.out, "1 seethrough-render: " + big + ": pixel 16384,0 lies outside the picture of 16384 \u00D7 16384 pixels.\n");
    EXPECT_FALSE(std::filesystem::exists(output));
    // Only the texture and big.bmp remain, so no temporary file was left either.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), std::filesystem::directory_iterator()), 2);
}
