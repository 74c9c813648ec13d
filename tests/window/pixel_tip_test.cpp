// The tooltip on the pixel under the pointer: over the picture only, with the
// same line as seethrough-render --pixel, and the picture area's accessible
// description while the pointer rests there.

#include "FormFixture.h"
#include "BmpEncode.h"
#include "PixelCases.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// The viewer over an image folder of the texture and `files`, showing the
// first of them.
struct PixelViewer : Viewer {
    PixelViewer(const std::vector<std::pair<std::string, Bytes>>& files)
    {
        Folders.Write("backTexture_02.bmp", PixelTexture());
        for (const auto& [name, bytes] : files)
            Folders.Write(name, bytes);
        Open();
        Show(files.front().first);
    }
    PixelViewer(const std::string& file, const Bytes& bytes) : PixelViewer({{file, bytes}}) {}

    void Show(const std::string& file) const { StepTo(file); }

    QWidget* Area() const { return Form->Image1->Widget(); }

    // Where pixel (x, y) of the picture lies in the area.
    QPoint At(int x, int y) const
    {
        const TBitmap* bitmap = Form->Image1->Picture().BitmapOrNull();
        return {CenteredOrigin(Area()->width(), bitmap->Width()) + x,
                CenteredOrigin(Area()->height(), bitmap->Height()) + y};
    }

    std::string Tip() const { return Form->Image1->PointerTip(); }
    std::string Description() const { return Area()->accessibleDescription().toStdString(); }

    // The pointer moved to `at`, as the window system tells the area. In a
    // real X server the pointer itself goes there too, so that the server's
    // own events (the tip's window appearing under a pointer elsewhere)
    // agree with it.
    void MoveTo(QPoint at) const
    {
        QCursor::setPos(Area()->mapToGlobal(at));
        QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(Area()->mapToGlobal(at)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(Area(), &move);
    }

    // Moves the pointer to `at` and lets it rest until the tip says `wanted`
    // (or a few seconds have gone).
    void RestAt(QPoint at, const std::string& wanted) const
    {
        MoveTo(at);
        QTest::qWait(TImage::kPointerRestMs * 4);
        if (!QTest::qWaitFor([&] { return Tip() == wanted; }, 5000))
            ADD_FAILURE() << "the tip still says " << Tip();
    }
};

// The tooltip's window while it shows.
const QWidget* VisibleTip()
{
    for (const QWidget* top : QApplication::topLevelWidgets())
        if (top->inherits("QTipLabel") && top->isVisible())
            return top;
    return nullptr;
}

} // namespace

TEST(PixelTip, says_for_every_kind_of_picture_what_the_pixel_under_the_pointer_holds_and_how_it_was_drawn)
{
    for (const PixelCase& c : PixelCases()) {
        SCOPED_TRACE(c.name);
        PixelViewer viewer(c.file, c.bytes);
        ASSERT_EQ(viewer.Form->Edit1->Text(), c.file);
        if (c.colourKey)
            viewer.Form->CheckBox1->SetChecked(true);
        viewer.RestAt(viewer.At(c.x, c.y), c.words);
        EXPECT_EQ(viewer.Tip(), c.words);
        EXPECT_EQ(viewer.Description(), c.words);
        EXPECT_TRUE(QToolTip::isVisible());
        // The line is all there, broken at spaces where it is wider than the
        // window, and the tip stands within the window, across.
        EXPECT_EQ(QToolTip::text().replace(u'\n', u' ').toStdString(), c.words);
        const QWidget* tip = VisibleTip();
        ASSERT_NE(tip, nullptr);
        const QWidget* window = viewer.Area()->window();
        const int left = window->mapToGlobal(QPoint(0, 0)).x();
        EXPECT_GE(tip->x(), left);
        EXPECT_LE(tip->x() + tip->width(), left + window->width());
    }
}

TEST(PixelTip, shows_over_the_picture_only_follows_the_pointer_and_goes_when_it_leaves)
{
    const PixelCase c = PixelCases().front(); // 2 x 2
    PixelViewer viewer(c.file, c.bytes);
    const std::string first = c.words;
    viewer.RestAt(viewer.At(c.x, c.y), first);
    ASSERT_EQ(viewer.Tip(), first);

    // Moved on the picture, the tip follows at once.
    viewer.MoveTo(viewer.At(1, 1));
    EXPECT_EQ(viewer.Tip().substr(0, 12), "x 1, y 1: st");

    // Over the backdrop beside the picture, nothing.
    viewer.RestAt(viewer.At(-1, 0), "");
    EXPECT_EQ(viewer.Tip(), "");
    EXPECT_EQ(viewer.Description(), "");
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000));
    viewer.RestAt(viewer.At(2, 0), "");
    EXPECT_EQ(viewer.Tip(), "");

    viewer.RestAt(viewer.At(c.x, c.y), first);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(viewer.Area(), &leave);
    EXPECT_EQ(viewer.Tip(), "");
    EXPECT_EQ(viewer.Description(), "");
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000));
}

TEST(PixelTip, a_step_drops_what_was_read_and_the_picture_stepped_onto_is_read_anew)
{
    const std::vector<PixelCase> cases = PixelCases();
    const PixelCase& keyed = cases[0];  // 24-bit, 2 x 2, key off, (0, 0)
    const PixelCase& palette = cases[7]; // 8-bit palette, 2 x 1
    PixelViewer viewer({{"a.bmp", keyed.bytes}, {"b.bmp", palette.bytes}});
    viewer.RestAt(viewer.At(0, 0), keyed.words);
    ASSERT_EQ(viewer.Tip(), keyed.words);

    // While a.bmp is shown, what is said comes from the reading made on the
    // first rest, not from the file as it is now.
    viewer.Folders.Write("a.bmp", palette.bytes);
    viewer.RestAt(viewer.At(1, 0), "x 1, y 0: stored (254, 0, 255); opaque; on screen (254, 0, 255)");

    // The pointer rests on as the steps come: each picture is read anew.
    viewer.Show("b.bmp");
    const std::string b = "x 1, y 0: index 1 (128, 0, 0); opaque; on screen (128, 0, 0)";
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer.Tip() == b; }, 5000)) << viewer.Tip();
    viewer.Show("a.bmp");
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer.Tip() == b; }, 5000)) << viewer.Tip();
}

TEST(PixelTip, after_a_step_onto_a_file_that_cannot_be_read_tells_of_the_picture_still_shown)
{
    const PixelCase keyed = PixelCases()[0]; // 24-bit, 2 x 2, key off, (0, 0)
    PixelViewer viewer({{"a.bmp", keyed.bytes}, {"b.bmp", Bytes{'B', 'M'}}});
    viewer.RestAt(viewer.At(keyed.x, keyed.y), keyed.words);
    viewer.Form->SpeedButton2->Click();
    SettleDisplay(*viewer.Form);
    ASSERT_EQ(viewer.Form->Edit1->Text(), "b.bmp");
    EXPECT_EQ(viewer.App.Failures.size(), 1u) << ::testing::PrintToString(viewer.App.Failures);
    // a.bmp is still shown, and the pointer still rests on it.
    viewer.RestAt(viewer.At(keyed.x, keyed.y), keyed.words);
    EXPECT_EQ(viewer.Tip(), keyed.words);
}

TEST(PixelTip, a_file_that_can_no_longer_be_read_says_why_instead)
{
    PixelViewer viewer("a.bmp", PixelCases()[0].bytes);
    viewer.Folders.Root.Write("Images/a.bmp", std::string("no longer a bitmap"));
    viewer.RestAt(viewer.At(1, 0), "x 1, y 0: not read again: ../Images/a.bmp: bad BMP: not a BMP file (no \"BM\" signature)");
    EXPECT_EQ(viewer.App.Failures, std::vector<std::string>{});
}

TEST(PixelTip, after_the_file_shown_is_saved_again_says_that_it_has_changed)
{
    // The same size in pixels and in bytes, with the modification time as
    // it was or not.
    for (const bool keepModified : {false, true}) {
        SCOPED_TRACE(keepModified ? "modification time set back" : "modification time moved on");
        PixelViewer viewer("a.bmp", RedIn24Bits());
        TForm1Peer::Unwatch(*viewer.Form);
        SaveAgainInPlace(viewer.Folders.Images + "a.bmp", BlueIn32Bits(), keepModified);
        const std::string changed =
            "x 0, y 0: not read again: ../Images/a.bmp: the file has changed since its picture was shown";
        viewer.RestAt(viewer.At(0, 0), changed);
        EXPECT_EQ(viewer.Tip(), changed);
    }
}

// A picture of 6000 x 4000 pixels takes a while to read again: the tip says
// so meanwhile, the window goes on, and a step stops the reading.
TEST(PixelTip, a_large_picture_says_reading_until_it_can_answer_and_a_step_stops_the_reading)
{
    const int width = 6000, height = 4000;
    Rgba large;
    large.width = width;
    large.height = height;
    large.pixels.assign(std::size_t(width) * height * 4, 255);
    for (std::size_t i = 0; i < large.pixels.size(); i += 4)
        large.pixels[i] = std::uint8_t(i / 4 % 251);
    const Bytes big = EncodeBmp(large);
    large = {};
    const PixelCase small = PixelCases()[0];
    PixelViewer viewer({{"big.bmp", big}, {"small.bmp", small.bytes}});
    EXPECT_EQ(viewer.App.Failures, std::vector<std::string>{});

    const QPoint centre(viewer.Area()->width() / 2, viewer.Area()->height() / 2);
    const QPoint pixel = centre - viewer.At(0, 0);
    const std::string answer = "x " + std::to_string(pixel.x()) + ", y " + std::to_string(pixel.y()) +
                               ": stored (" + std::to_string((pixel.y() * width + pixel.x()) % 251) +
                               ", 255, 255); opaque; on screen (" +
                               std::to_string((pixel.y() * width + pixel.x()) % 251) + ", 255, 255)";
    viewer.MoveTo(centre);
    QTest::qWait(TImage::kPointerRestMs * 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !viewer.Tip().empty(); }, 1000));
    EXPECT_EQ(viewer.Tip(), "reading\u2026");
    EXPECT_EQ(viewer.Description(), "reading\u2026");

    // A step during the reading: the small picture is shown and read at once.
    viewer.Show("small.bmp");
    EXPECT_NE(viewer.Tip(), answer);
    viewer.RestAt(viewer.At(0, 0), small.words);

    // Back on the large picture, resting long enough, the answer comes.
    viewer.Show("big.bmp");
    viewer.RestAt(centre, answer);
    EXPECT_EQ(viewer.Tip(), answer);
}
