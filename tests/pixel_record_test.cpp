// The line on the pixel under the pointer, from the display's own reading of
// the file: what the file holds there, how it was drawn, what the screen shows.

#include "Display.h"
#include "Exceptions.h"
#include "PixelCases.h"
#include "PixelRecord.h"
#include "PngEncode.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <stop_token>

namespace {

struct Shown {
    THeadlessPictureArea area;
    ShownPicture picture;
};

// Shows `path` over the one-grey texture as the viewer would.
void Show(Shown& shown, const std::string& path, const std::string& texture, bool key)
{
    const auto picture = ShowPicture(shown.area, DisplayRequestFor(path, key, texture));
    ASSERT_TRUE(picture);
    shown.picture = *picture;
}

} // namespace

TEST(PixelRecord, every_kind_of_picture_says_what_its_file_holds_how_it_was_drawn_and_what_shows)
{
    TempDir dir;
    const std::string texture = dir.Write("texture.bmp", PixelTexture());
    for (const PixelCase& c : PixelCases()) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Write(c.file, c.bytes);
        Shown shown;
        Show(shown, path, texture, c.colourKey);
        const PixelRecord record(path, *DisplayFormatOf(path), shown.picture);
        EXPECT_EQ(PixelWords(record, *shown.area.Picture().BitmapOrNull(), c.x, c.y), c.words);
    }
}

TEST(PixelRecord, a_file_that_changed_since_it_was_shown_or_a_reading_that_was_stopped_gives_no_record)
{
    TempDir dir;
    const std::string texture = dir.Write("texture.bmp", PixelTexture());
    const PixelCase c = PixelCases().front();
    const std::string path = dir.Write(c.file, c.bytes);
    Shown shown;
    Show(shown, path, texture, false);

    ShownPicture other = shown.picture;
    other.width += 1;
    try {
        PixelRecord(path, *FormatOfExtension(".bmp"), other);
        FAIL() << "no failure";
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find("has changed since its picture was shown"), std::string::npos) << e.what();
    }

    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(PixelRecord(path, *FormatOfExtension(".bmp"), shown.picture, {}, stop.get_token()), ReadingStopped);

    dir.Write(c.file, std::string("not a bitmap"));
    EXPECT_THROW(PixelRecord(path, *FormatOfExtension(".bmp"), shown.picture), Exception);
}

TEST(PixelRecord, a_file_saved_again_since_it_was_shown_gives_no_record_whatever_its_modification_time_says)
{
    // Of the same size in pixels and in bytes, so that only the file's
    // identity tells the versions apart.
    ASSERT_EQ(RedIn24Bits().size(), BlueIn32Bits().size());
    for (const bool keepModified : {false, true}) {
        SCOPED_TRACE(keepModified ? "modification time set back" : "modification time moved on");
        TempDir dir;
        const std::string texture = dir.Write("texture.bmp", PixelTexture());
        const std::string path = dir.Write("a.bmp", RedIn24Bits());
        Shown shown;
        Show(shown, path, texture, false);
        ASSERT_TRUE(shown.picture.file);
        SaveAgainInPlace(path, BlueIn32Bits(), keepModified);
        try {
            const PixelRecord record(path, *FormatOfExtension(".bmp"), shown.picture);
            ADD_FAILURE() << "a record: " << PixelWords(record, *shown.area.Picture().BitmapOrNull(), 0, 0);
        } catch (const Exception& e) {
            EXPECT_EQ(std::string(e.what()), path + ": the file has changed since its picture was shown");
        }
    }
}

TEST(PixelRecord, a_record_is_read_within_half_the_memory_available_counting_what_its_readers_hold)
{
    const std::uint64_t available = std::uint64_t(26) << 20;
    const ReadLimits limits = RecordLimits(available);
    EXPECT_EQ(limits.maxBytes, available / 2);
    EXPECT_EQ(limits.maxPixels, available / 2 / kRecordBytesPerPixel);

    // A 4 x 4 interlaced 16-bit RGBA PNG: both readers gather its passes in
    // the record's rows, so that it needs the record's 13 bytes a pixel and
    // nothing more.
    TempDir dir;
    const std::string texture = dir.Write("texture.bmp", PixelTexture());
    PngSamples picture{4, 4, std::vector<std::uint16_t>(64, 0x4000), {}, {}};
    PngOptions options;
    options.bitDepth = 16;
    options.interlaced = true;
    const std::string path = dir.Write("i.png", EncodePngSamples(picture, options));
    Shown shown;
    Show(shown, path, texture, false);
    ReadLimits within, under;
    within.maxBytes = 16 * kRecordBytesPerPixel;
    under.maxBytes = within.maxBytes - 1;
    EXPECT_NO_THROW(PixelRecord(path, *DisplayFormatOf(path), shown.picture, within));
    EXPECT_THROW(PixelRecord(path, *DisplayFormatOf(path), shown.picture, under), EMemoryLimit);
}
