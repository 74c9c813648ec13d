// Seeing all of a picture through the window: dragging it, fitting it into
// the picture area, whole magnifications, the keys and wheel turns for them,
// and the pixel tooltip under each.

#include "Gallery.h"

#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

// A picture that tells by its colour which of its pixels is shown: red and
// green are the low bytes of x and y, blue holds their high bits above 0x80
// (no pixel is the window's grey for x below 3584).
Bytes CoordinateBmp(int width, int height)
{
    return EncodeBmp(MakeRgba(width, height, [](int x, int y) {
        return std::array<std::uint8_t, 4>{std::uint8_t(x), std::uint8_t(y),
                                           std::uint8_t(0x80 | (x >> 8) << 3 | (y >> 8)), 255};
    }));
}

std::optional<QPoint> PixelOf(QRgb colour)
{
    if (colour == Face || (qBlue(colour) & 0x80) == 0)
        return std::nullopt;
    return QPoint((qBlue(colour) >> 3 & 0x0F) << 8 | qRed(colour), (qBlue(colour) & 0x07) << 8 | qGreen(colour));
}

// A checker of two colours, pixel by pixel.
const QRgb kDark = qRgb(0, 0, 0), kLight = qRgb(200, 100, 50);
Bytes CheckerBmp(int width, int height)
{
    return EncodeBmp(MakeRgba(width, height, [](int x, int y) { return Pixel((x + y) % 2 ? kLight : kDark); }));
}

// The viewer over the texture and `files`.
struct ViewViewer : Viewer {
    explicit ViewViewer(const std::vector<std::pair<std::string, Bytes>>& files)
    {
        Folders.Write("backTexture_02.bmp", SolidBmp(4, 4, TextureColour));
        for (const auto& [name, bytes] : files)
            Folders.Write(name, bytes);
        Open();
        QWidget* window = Form->Widget();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
        Form->Edit1->Widget()->setFocus(Qt::OtherFocusReason);
    }

    void Show(const std::string& file) const { StepTo(file); }

    QWidget* Area() const { return Form->Image1->Widget(); }
    // Whether the pixel tooltip begins with `start` ("x 1, y 2: "), or, for
    // an empty `start`, shows nothing.
    bool TipTells(const std::string& start) const
    {
        const std::string tip = Form->Image1->PointerTip();
        return start.empty() ? tip.empty() : tip.size() > start.size() && tip.rfind(start, 0) == 0;
    }
    QImage Screen() const { return Grab(*Form->Image1); }

    // A key pressed on the control with the focus, as a user presses it.
    void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const
    {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
        SettleDisplay(*Form);
    }

    void Mouse(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) const
    {
        QMouseEvent event(type, QPointF(at), QPointF(Area()->mapToGlobal(at)), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(Area(), &event);
    }

    // Presses `button` at `from`, moves by `by` in two moves and lets go.
    void Drag(QPoint from, QPoint by, Qt::MouseButton button = Qt::LeftButton) const
    {
        Mouse(QEvent::MouseButtonPress, from, button, button);
        Mouse(QEvent::MouseMove, from + by / 2, Qt::NoButton, button);
        Mouse(QEvent::MouseMove, from + by, Qt::NoButton, button);
        Mouse(QEvent::MouseButtonRelease, from + by, button, Qt::NoButton);
    }

    // One notch of the wheel at `at` with `modifiers` held (up: +1).
    void Wheel(QPoint at, int notch, Qt::KeyboardModifiers modifiers) const
    {
        QWheelEvent event(QPointF(at), QPointF(Area()->mapToGlobal(at)), QPoint(), QPoint(0, 120 * notch),
                          Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(Area(), &event);
    }

    // Where the picture's top-left corner stands, from the pixel a
    // coordinate picture shows at `at`: the left and top edges of its block
    // less that many blocks.
    QPoint Origin(QPoint at = {202, 128}) const
    {
        const QImage screen = Screen();
        const std::optional<QPoint> pixel = PixelOf(screen.pixel(at));
        if (!pixel) {
            ADD_FAILURE() << "no picture at " << at.x() << ", " << at.y();
            return {};
        }
        QPoint edge = at;
        while (edge.x() > 0 && PixelOf(screen.pixel(edge.x() - 1, at.y())) == pixel)
            edge.rx()--;
        while (edge.y() > 0 && PixelOf(screen.pixel(at.x(), edge.y() - 1)) == pixel)
            edge.ry()--;
        return edge - *pixel * Form->Image1->Zoom();
    }
};

} // namespace

TEST(View, a_drag_moves_a_larger_picture_with_the_pointer_up_to_its_edges)
{
    // 600 x 400 in the 404 x 256 area rests at (-98, -72); its edges may
    // come to (0, 0) and (404 - 600, 256 - 400).
    struct Case {
        const char* name;
        Qt::MouseButton button;
        QPoint by;
        QPoint origin;
        bool atEdge;
    };
    const Case cases[] = {
        {"with the left button", Qt::LeftButton, {30, -20}, {-68, -92}, false},
        {"with the middle button", Qt::MiddleButton, {-50, 40}, {-148, -32}, false},
        {"as far as the left edge", Qt::LeftButton, {300, 0}, {0, -72}, true},
        {"as far as the right edge", Qt::LeftButton, {-300, 0}, {-196, -72}, true},
        {"as far as the top edge", Qt::LeftButton, {0, 200}, {-98, 0}, true},
        {"as far as the bottom edge", Qt::LeftButton, {0, -200}, {-98, -144}, true},
        {"not with the right button", Qt::RightButton, {30, 30}, {-98, -72}, false},
    };
    ViewViewer viewer({{"big.bmp", CoordinateBmp(600, 400)}, {"small.bmp", CoordinateBmp(4, 2)}});
    viewer.Show("big.bmp");
    ASSERT_EQ(viewer.Origin(), QPoint(-98, -72));
    for (const Case& c : cases) {
        viewer.Drag({200, 120}, c.by, c.button);
        EXPECT_EQ(viewer.Origin(), c.origin) << c.name;
        if (c.atEdge) {
            // Dragged on past the edge it stays, and back it follows at once.
            viewer.Drag({200, 120}, c.by);
            EXPECT_EQ(viewer.Origin(), c.origin) << c.name;
            viewer.Drag({200, 120}, -c.by / 10);
            EXPECT_EQ(viewer.Origin(), c.origin - c.by / 10) << c.name;
        }
        viewer.Press(Qt::Key_0);
        EXPECT_EQ(viewer.Origin(), QPoint(-98, -72)) << c.name;
    }
    // A picture that fits the area stays where the centring rule puts it.
    viewer.Show("small.bmp");
    viewer.Drag({201, 127}, {40, 30});
    EXPECT_EQ(PictureBounds(viewer.Screen()), QRect(200, 127, 4, 2));
    EXPECT_EQ(viewer.App.Failures, std::vector<std::string>{});
}

TEST(View, fitting_shrinks_a_wide_or_tall_picture_smoothly_into_the_area_and_leaves_a_small_one_unscaled)
{
    // Checkers of two colours: halved, every pixel shown is their mean.
    const QRgb mean = qRgb(100, 50, 25);
    struct Case {
        const char* file;
        QRect shown;
        std::string note;
    };
    const Case cases[] = {
        {"wide.bmp", {0, 96, 404, 64}, "shown at 50 %"},
        {"tall.bmp", {177, 0, 50, 256}, "shown at 50 %"},
        {"small.bmp", {192, 123, 20, 10}, ""},
    };
    ViewViewer viewer({{"wide.bmp", CheckerBmp(808, 128)}, {"tall.bmp", CheckerBmp(100, 512)},
                       {"small.bmp", CheckerBmp(20, 10)}});
    viewer.Show("wide.bmp");
    viewer.Press(Qt::Key_F);
    ASSERT_TRUE(viewer.Form->Image1->Fitting());
    // Fitting stays from picture to picture.
    for (const Case& c : cases) {
        viewer.Show(c.file);
        const QImage screen = viewer.Screen();
        EXPECT_EQ(PictureBounds(screen), c.shown) << c.file;
        EXPECT_EQ(viewer.Form->Edit1->HintNote(), c.note) << c.file;
        const bool shrunk = !c.note.empty();
        for (const QPoint at : {c.shown.topLeft(), c.shown.center(), c.shown.bottomRight()}) {
            const QPoint inPicture = at - c.shown.topLeft();
            const QRgb unscaled = (inPicture.x() + inPicture.y()) % 2 ? kLight : kDark;
            EXPECT_EQ(screen.pixel(at), shrunk ? mean : unscaled) << c.file << " at " << at.x() << ", " << at.y();
        }
    }
    // "/" turns fitting off: unscaled and centred by the rule again, the note gone.
    viewer.Show("wide.bmp");
    viewer.Press(Qt::Key_Slash);
    EXPECT_FALSE(viewer.Form->Image1->Fitting());
    EXPECT_EQ(PictureBounds(viewer.Screen()), QRect(-202, 64, 808, 128) & QRect(0, 0, 404, 256));
    EXPECT_EQ(viewer.Screen().pixel(0, 64), kDark); // the picture's pixel (202, 0)
    EXPECT_EQ(viewer.Form->Edit1->HintNote(), "");
    EXPECT_EQ(viewer.App.Failures, std::vector<std::string>{});
}

TEST(View, plus_and_minus_step_through_whole_magnifications_each_pixel_a_square_block)
{
    // 3 x 2 pixels of six colours.
    const std::vector<QRgb> colours{qRgb(200, 0, 0), qRgb(0, 200, 0), qRgb(0, 0, 200),
                                    qRgb(200, 200, 0), qRgb(0, 200, 200), qRgb(200, 0, 200)};
    ViewViewer viewer({{"six.bmp", EncodeBmp(MakeRgba(3, 2, [&](int x, int y) { return Pixel(colours[y * 3 + x]); }))},
                       {"big.bmp", CoordinateBmp(600, 400)}});
    viewer.Show("six.bmp");
    // The block of each pixel at `zoom`, where the centring rule puts the picture.
    const auto expectBlocks = [&](int zoom, const std::string& how) {
        const QImage screen = viewer.Screen();
        const QPoint origin(CenteredOrigin(404, 3 * zoom), CenteredOrigin(256, 2 * zoom));
        EXPECT_EQ(PictureBounds(screen), QRect(origin, QSize(3 * zoom, 2 * zoom))) << how;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                const QPoint block = origin + QPoint(x, y) * zoom;
                for (const QPoint corner : {QPoint(0, 0), QPoint(zoom - 1, zoom - 1)})
                    EXPECT_EQ(screen.pixel(block + corner), colours[std::size_t(y * 3 + x)])
                        << how << ": pixel " << x << ", " << y;
            }
    };
    expectBlocks(1, "at start");
    // "+" as most keyboards type it (with Shift) and as the keypad does.
    for (std::size_t i = 1; i < kZoomSteps.size(); ++i) {
        viewer.Press(Qt::Key_Plus, i % 2 ? Qt::ShiftModifier : Qt::KeypadModifier);
        ASSERT_EQ(viewer.Form->Image1->Zoom(), kZoomSteps[i]);
        expectBlocks(kZoomSteps[i], "+ to " + std::to_string(kZoomSteps[i]));
        EXPECT_EQ(viewer.Form->Edit1->HintNote(), "shown at " + std::to_string(kZoomSteps[i] * 100) + " %");
    }
    viewer.Press(Qt::Key_Plus);
    EXPECT_EQ(viewer.Form->Image1->Zoom(), 32);
    for (std::size_t i = kZoomSteps.size() - 1; i-- > 4;) {
        viewer.Press(Qt::Key_Minus);
        ASSERT_EQ(viewer.Form->Image1->Zoom(), kZoomSteps[i]);
    }
    expectBlocks(6, "- down to 6");
    viewer.Press(Qt::Key_0);
    expectBlocks(1, "0");
    viewer.Press(Qt::Key_Minus);
    expectBlocks(1, "- at 1");
    viewer.Press(Qt::Key_Plus);
    viewer.Press(Qt::Key_Equal);
    expectBlocks(1, "=");
    EXPECT_EQ(viewer.Form->Edit1->HintNote(), "");

    // Ctrl+wheel zooms about the pointer: over a picture larger than the
    // area, the pixel under the pointer stays there.
    viewer.Show("big.bmp");
    const int index = viewer.CurrentIndex();
    const QPoint over(50, 60);
    const std::optional<QPoint> pixel = PixelOf(viewer.Screen().pixel(over));
    ASSERT_EQ(pixel, QPoint(50 + 98, 60 + 72));
    struct Turn {
        int notch, zoom;
    };
    for (const Turn turn : {Turn{1, 2}, Turn{1, 3}, Turn{-1, 2}}) {
        viewer.Wheel(over, turn.notch, Qt::ControlModifier);
        ASSERT_EQ(viewer.Form->Image1->Zoom(), turn.zoom);
        EXPECT_EQ(PixelOf(viewer.Screen().pixel(over)), pixel) << turn.zoom;
    }
    EXPECT_EQ(viewer.CurrentIndex(), index); // no step
    EXPECT_EQ(viewer.App.Failures, std::vector<std::string>{});
}

TEST(View, the_zoom_stays_for_the_next_pictures_until_0_and_every_step_shows_the_next_one_at_rest)
{
    // Two 600 x 400 pictures: at 2x, 1200 x 800 rests at (-398, -272).
    ViewViewer viewer({{"a.bmp", CoordinateBmp(600, 400)}, {"b.bmp", CoordinateBmp(600, 400)}});
    viewer.Show("a.bmp");
    viewer.Press(Qt::Key_Plus);
    ASSERT_EQ(viewer.Origin(), QPoint(-398, -272));
    struct Move {
        const char* name;
        std::function<void()> move;
        QPoint by;
    };
    // The keys look further that way by a tenth of the area (40 x 25).
    const Move moves[] = {
        {"drag", [&] { viewer.Drag({100, 100}, {30, 20}); }, {30, 20}},
        {"Ctrl+Right", [&] { viewer.Press(Qt::Key_Right, Qt::ControlModifier); }, {-40, 0}},
        {"Ctrl+Left", [&] { viewer.Press(Qt::Key_Left, Qt::ControlModifier); }, {40, 0}},
        {"Ctrl+Down", [&] { viewer.Press(Qt::Key_Down, Qt::ControlModifier); }, {0, -25}},
        {"Ctrl+Up", [&] { viewer.Press(Qt::Key_Up, Qt::ControlModifier); }, {0, 25}},
        {"Shift+wheel down", [&] { viewer.Wheel({100, 100}, -1, Qt::ShiftModifier); }, {-40, 0}},
        {"Shift+wheel up", [&] { viewer.Wheel({100, 100}, 1, Qt::ShiftModifier); }, {40, 0}},
    };
    const int index = viewer.CurrentIndex();
    for (const Move& m : moves) {
        const QPoint before = viewer.Origin();
        m.move();
        EXPECT_EQ(viewer.Origin(), before + m.by) << m.name;
        EXPECT_EQ(viewer.CurrentIndex(), index) << m.name << " stepped";
    }
    ASSERT_NE(viewer.Origin(), QPoint(-398, -272));

    // The check box draws the same file again: it stays where it was moved.
    const QPoint moved = viewer.Origin();
    for (int tick = 0; tick < 2; ++tick) {
        static_cast<QCheckBox*>(viewer.Form->CheckBox1->Widget())->click();
        SettleDisplay(*viewer.Form);
        EXPECT_EQ(viewer.Origin(), moved) << "tick " << tick;
    }

    // A step: b.bmp at 2x, at rest.
    viewer.Press(viewer.Form->SpeedButton2->Enabled() ? Qt::Key_Right : Qt::Key_Left);
    ASSERT_EQ(viewer.Form->Edit1->Text(), "b.bmp");
    EXPECT_EQ(viewer.Form->Image1->Zoom(), 2);
    EXPECT_EQ(viewer.Origin(), QPoint(-398, -272));
    viewer.Drag({100, 100}, {-10, 0});
    viewer.Show("a.bmp");
    EXPECT_EQ(viewer.Origin(), QPoint(-398, -272));
    // 0: unscaled, and so on from picture to picture.
    viewer.Press(Qt::Key_0);
    EXPECT_EQ(viewer.Origin(), QPoint(-98, -72));
    viewer.Show("b.bmp");
    EXPECT_EQ(viewer.Form->Image1->Zoom(), 1);
    EXPECT_EQ(viewer.Origin(), QPoint(-98, -72));
    EXPECT_EQ(viewer.App.Failures, std::vector<std::string>{});
}

TEST(View, the_pixel_tooltip_tells_the_files_own_pixel_under_the_pointer_at_every_scale)
{
    // 808 x 400: unscaled at (-202, -72), at 4x (3232 x 1600) at (-1414, -672),
    // fitted at half its size (404 x 200) at (0, 28).
    struct Case {
        const char* name;
        std::vector<Qt::Key> keys;
        QPoint at;
        std::string pixel; // the start of the tip; empty: no tip
    };
    const Case cases[] = {
        {"unscaled", {}, {10, 40}, "x 212, y 112: "},
        {"at 4x", {Qt::Key_Plus, Qt::Key_Plus, Qt::Key_Plus}, {10, 40}, "x 356, y 178: "},
        {"at 4x, the next block", {}, {14, 44}, "x 357, y 179: "},
        {"fitted", {Qt::Key_0, Qt::Key_F}, {10, 40}, "x 21, y 25: "},
        {"fitted, the last pixel", {}, {403, 227}, "x 807, y 399: "},
        {"fitted, above the picture", {}, {10, 27}, ""},
        {"fitted, below it", {}, {10, 228}, ""},
    };
    ViewViewer viewer({{"p.bmp", CoordinateBmp(808, 400)}});
    viewer.Show("p.bmp");
    for (const Case& c : cases) {
        for (const Qt::Key key : c.keys)
            viewer.Press(key);
        QCursor::setPos(viewer.Area()->mapToGlobal(c.at));
        viewer.Mouse(QEvent::MouseMove, c.at, Qt::NoButton, Qt::NoButton);
        QTest::qWait(TImage::kPointerRestMs * 4);
        EXPECT_TRUE(QTest::qWaitFor([&] { return viewer.TipTells(c.pixel); }, 5000))
            << c.name << ": " << viewer.Form->Image1->PointerTip();
    }
    // A change of the view under the resting pointer tells of the pixel now
    // under it: unscaled, (10, 228) shows (212, 300).
    viewer.Press(Qt::Key_0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return viewer.TipTells("x 212, y 300: "); }, 5000))
        << viewer.Form->Image1->PointerTip();
    EXPECT_EQ(viewer.App.Failures, std::vector<std::string>{});
}

TEST(View, the_view_keys_wheel_and_drag_do_nothing_on_an_empty_list)
{
    Gallery viewer;
    std::filesystem::remove(viewer.Folders.Images + "backTexture_02.bmp");
    const TForm1& form = viewer.Open();
    QWidget* area = form.Image1->Widget();
    form.Widget()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.Widget()));
    form.Edit1->Widget()->setFocus(Qt::OtherFocusReason);
    struct Key {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    const Key keys[] = {{Qt::Key_F, Qt::NoModifier},     {Qt::Key_Slash, Qt::NoModifier},
                        {Qt::Key_Plus, Qt::NoModifier},  {Qt::Key_Minus, Qt::NoModifier},
                        {Qt::Key_0, Qt::NoModifier},     {Qt::Key_Equal, Qt::NoModifier},
                        {Qt::Key_Right, Qt::ControlModifier}, {Qt::Key_Down, Qt::ControlModifier}};
    for (const Key& key : keys)
        QTest::keyClick(QApplication::focusWidget(), key.key, key.modifiers);
    for (const Qt::KeyboardModifier modifier : {Qt::ControlModifier, Qt::ShiftModifier}) {
        QWheelEvent wheel(QPointF(100, 100), QPointF(area->mapToGlobal(QPoint(100, 100))), QPoint(), QPoint(0, 120),
                          Qt::NoButton, modifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(area, &wheel);
    }
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(100, 100), QPointF(area->mapToGlobal(QPoint(100, 100))),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(area, &press);
    QMouseEvent move(QEvent::MouseMove, QPointF(150, 120), QPointF(area->mapToGlobal(QPoint(150, 120))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(area, &move);
    EXPECT_FALSE(form.Image1->Fitting());
    EXPECT_EQ(form.Image1->Zoom(), 1);
    EXPECT_EQ(form.Edit1->Text(), "Edit1");
    EXPECT_EQ(form.Edit1->HintNote(), "");
    EXPECT_FALSE(form.Image1->Picture().HasBitmap());
    EXPECT_EQ(viewer.Shown(), Face);
    EXPECT_TRUE(form.Widget()->isVisible());
    EXPECT_EQ(viewer.App.Failures, std::vector<std::string>{});
}
