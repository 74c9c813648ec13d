// Stepping through the image list with the window's controls, keys and the
// mouse wheel. Where a step lands (the range, vanished files) is the
// navigation rule's, tested on its own; here each way of stepping is wired
// to it and shows what it lands on.

#include "Gallery.h"
#include "SysUtils.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// The wheel turned by `delta` (Qt's eighths of a degree; 120 a notch) with
// the mouse over `control`.
void Wheel(const TControl& control, int delta)
{
    const QPointF at(control.Width() / 2.0, control.Height() / 2.0);
    // The pixel delta is left empty, so the turn is given by the angle delta alone, as an ordinary
    // mouse wheel reports it.
    QWheelEvent event(at, control.Widget()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // sendEvent hands the event straight to the widget and returns once it is handled. It does not
    // take ownership, so the event can live on the stack.
    QApplication::sendEvent(control.Widget(), &event);
}

// Every name the name field is given while this lives, in order.
struct NameChanges {
    // QLineEdit emits textChanged only when the text differs from before, so setting the same name
    // again records nothing. The lambda keeps `this`, which ties the connection to this one object
    // at this address.
    explicit NameChanges(const TForm1& form)
        : Connection(QObject::connect(static_cast<QLineEdit*>(form.Edit1->Widget()), &QLineEdit::textChanged,
                                      [this](const QString& text) { Names.push_back(text.toStdString()); }))
    {
    }
    // The field outlives this object, which lasts for a single step. Without the disconnect, the
    // next name change would write into a destroyed vector.
    ~NameChanges() { QObject::disconnect(Connection); }
    // A copy would get no names of its own, since the lambda goes on filling the original, and its
    // destructor would cut the original's connection.
    NameChanges(const NameChanges&) = delete;
    NameChanges& operator=(const NameChanges&) = delete;
    QMetaObject::Connection Connection;
    std::vector<std::string> Names;
};

} // namespace

// The rows form one walk: each starts where the row before it ended, so adding, removing or
// reordering a row changes what the later ones must expect.
TEST(Navigation, every_button_key_and_wheel_turn_takes_its_step_and_shows_where_it_lands)
{
    enum class Input { Next, Previous, CheckBox, Key, Wheel, WheelOverName };
    struct Step {
        const char* name;
        Input input;
        Qt::Key key;   // for Key
        // A negative delta steps forward, a positive one back. Parts of a notch add up: from 2, a
        // turn of 60 stays at 2 and the next 60 makes 120 and lands on 1; then 40 stays at 1 and
        // 80 more lands on 0.
        int delta;     // for the wheel
        int index;     // where the position is afterwards
        // False only for the turn of -360, which goes from 1 to 3 and may show entry 2 on the way.
        // Its three notches would reach 4, but the last index is 3.
        bool oneStep;  // the name changes at most once: no picture on the way is shown
    };
    // Three pictures and the texture, from the first entry on. At either end
    // the step's button is disabled and its key does nothing.
    const Step steps[] = {
        {"Next", Input::Next, {}, 0, 1, true},
        {"Previous", Input::Previous, {}, 0, 0, true},
        {"Previous at the start", Input::Previous, {}, 0, 0, true},
        {"Right", Input::Key, Qt::Key_Right, 0, 1, true},
        {"Page Down", Input::Key, Qt::Key_PageDown, 0, 2, true},
        {"Right", Input::Key, Qt::Key_Right, 0, 3, true},
        {"Right at the end", Input::Key, Qt::Key_Right, 0, 3, true},
        {"Page Down at the end", Input::Key, Qt::Key_PageDown, 0, 3, true},
        {"Next at the end", Input::Next, {}, 0, 3, true},
        {"Left", Input::Key, Qt::Key_Left, 0, 2, true},
        {"Page Up", Input::Key, Qt::Key_PageUp, 0, 1, true},
        {"BackSpace", Input::Key, Qt::Key_Backspace, 0, 0, true},
        {"Left at the start", Input::Key, Qt::Key_Left, 0, 0, true},
        {"Page Up at the start", Input::Key, Qt::Key_PageUp, 0, 0, true},
        {"BackSpace at the start", Input::Key, Qt::Key_Backspace, 0, 0, true},
        {"End", Input::Key, Qt::Key_End, 0, 3, true},
        {"End at the end", Input::Key, Qt::Key_End, 0, 3, true},
        {"Home", Input::Key, Qt::Key_Home, 0, 0, true},
        {"Home at the start", Input::Key, Qt::Key_Home, 0, 0, true},
        {"the check box redraws", Input::CheckBox, {}, 0, 0, true},
        {"and again", Input::CheckBox, {}, 0, 0, true},
        {"a notch down", Input::Wheel, {}, -120, 1, true},
        {"three notches at once", Input::Wheel, {}, -360, 3, false},
        {"down at the end", Input::Wheel, {}, -120, 3, true},
        {"a notch up", Input::Wheel, {}, 120, 2, true},
        {"half a notch up", Input::Wheel, {}, 60, 2, true},
        {"the other half", Input::Wheel, {}, 60, 1, true},
        {"a touchpad's small steps", Input::Wheel, {}, 40, 1, true},
        {"up to a notch", Input::Wheel, {}, 80, 0, true},
        {"up at the start", Input::Wheel, {}, 120, 0, true},
        {"a notch over the name field", Input::WheelOverName, {}, -120, 0, true},
    };
    // The keys step whichever control has the focus, and it sees nothing of them.
    for (const char* focus : {"Edit1", "CheckBox1"}) {
        // A new viewer for each focus, because the table expects to start at entry 0 with the box
        // unticked.
        Gallery viewer({{"a.bmp", qRgb(200, 0, 0)}, {"b.bmp", qRgb(0, 200, 0)}, {"c.bmp", qRgb(0, 0, 200)}});
        const TForm1& form = viewer.Open();
        const int count = viewer.FileList().Count();
        ASSERT_EQ(count, 4);
        // The std::string makes this a comparison of contents, not of pointers. The cast gives
        // both branches of the conditional the common type const TControl*.
        const TControl& focused = *(focus == std::string("Edit1") ? static_cast<const TControl*>(form.Edit1)
                                                                   : form.CheckBox1);
        Focus(focused);
        for (const Step& step : steps) {
            const std::string how = std::string(step.name) + " with the focus on " + focus;
            // Taken before the input is sent: whether the position moves decides below if a name
            // change is expected.
            const int from = viewer.CurrentIndex();
            // Created anew in each pass, so it holds the names of this step alone.
            const NameChanges changes(form);
            switch (step.input) {
            case Input::Next: viewer.Next(); break;
            case Input::Previous: viewer.Previous(); break;
            case Input::CheckBox: viewer.Tick(); break;
            // The key goes to whatever has the focus now, not to `focused`, so a button click in
            // an earlier row that moved the focus would show up in the check after this key.
            case Input::Key: QTest::keyClick(QApplication::focusWidget(), step.key); break;
            case Input::Wheel: Wheel(*form.Image1, step.delta); break;
            case Input::WheelOverName: Wheel(*form.Edit1, step.delta); break;
            }
            SettleDisplay(form);
            // Fatal, because every later row counts from this position.
            ASSERT_EQ(viewer.CurrentIndex(), step.index) << how;
            EXPECT_EQ(form.Edit1->Text(), viewer.Entry(step.index)) << how;
            if (step.oneStep) {
                // A step that moves must set the name exactly once, to the entry it lands on; one
                // that stays must not touch it. From 0 to 1 the list is {Entry(1)}, and for half a
                // notch at 2 it is empty.
                EXPECT_EQ(changes.Names, step.index != from ? std::vector{viewer.Entry(step.index)}
                                                            : std::vector<std::string>{})
                    << how;
            }
            EXPECT_EQ(viewer.Shown(), viewer.ColourOf(step.index)) << how;
            // The pair is Previous, then Next. With four entries, index 0 gives (false, true),
            // index 3 gives (true, false) and those between give (true, true).
            EXPECT_EQ(Buttons(form), std::make_pair(step.index > 0, step.index < count - 1)) << how;
            if (step.input == Input::Key) {
                EXPECT_EQ(QApplication::focusWidget(), focused.Widget()) << how;
            }
        }
        // The two check box rows cancel out, and no key may have toggled the box while it had the
        // focus.
        EXPECT_FALSE(form.CheckBox1->Checked()) << focus;
        EXPECT_EQ(viewer.FileList().Count(), count) << focus;
        EXPECT_TRUE(viewer.App.Failures.empty()) << focus;
    }
}

TEST(Navigation, an_empty_list_keeps_moving_the_position_back_into_range_and_shows_nothing)
{
    Gallery viewer;
    // The texture is the only picture this gallery has, so removing it before Open leaves the list
    // empty.
    std::filesystem::remove(viewer.Folders.Images + "backTexture_02.bmp");
    const TForm1& form = viewer.Open();
    EXPECT_EQ(viewer.CurrentIndex(), -1);

    struct Step {
        const char* action;
        void (Gallery::*press)() const;
        int index;
    };
    // The values are what one correction after each move gives: a position above the last index,
    // here 0 - 1 = -1, becomes -1; otherwise one below 0 becomes 0. Next from -1 reaches 0 and
    // falls back to -1, while Previous reaches -2 and becomes 0. A tick does not move, yet is
    // corrected too, so it swaps 0 and -1.
    const Step steps[] = {
        {"Next", &Gallery::Next, -1},  {"Previous", &Gallery::Previous, 0}, {"tick", &Gallery::Tick, -1},
        {"tick", &Gallery::Tick, 0},   {"Next", &Gallery::Next, -1},        {"Previous", &Gallery::Previous, 0},
        {"Previous", &Gallery::Previous, 0},
    };
    for (const Step& step : steps) {
        (viewer.*step.press)();
        EXPECT_EQ(viewer.CurrentIndex(), step.index) << step.action;
        EXPECT_EQ(form.Edit1->Text(), "Edit1") << step.action;
        // Unlike a list of one file, where both buttons are disabled, the empty list leaves both
        // enabled.
        EXPECT_EQ(Buttons(form), std::make_pair(true, true)) << step.action;
    }
    EXPECT_FALSE(form.Image1->Picture().HasBitmap());
    EXPECT_EQ(viewer.Shown(), Face);
    EXPECT_TRUE(viewer.App.Failures.empty());
}

TEST(Navigation, one_file_is_shown_at_start_with_both_buttons_disabled)
{
    Gallery viewer;
    const TForm1& form = viewer.Open();
    EXPECT_EQ(viewer.CurrentIndex(), 0);
    EXPECT_EQ(form.Edit1->Text(), "backTexture_02.bmp");
    // Index 0 is both the first and the last entry, so neither direction has a step.
    EXPECT_EQ(Buttons(form), std::make_pair(false, false));
    EXPECT_EQ(viewer.Shown(), TextureColour);
    // The corner lies outside the picture, so the backdrop shows there while the middle shows the
    // texture.
    EXPECT_EQ(Grab(*form.Image1).pixel(0, 0), Face);
    EXPECT_TRUE(viewer.App.Failures.empty());
}

TEST(Navigation, the_picture_is_painted_opaque_on_a_surface_with_alpha)
{
    // The composed bitmap's fourth byte is not alpha (the texture's is 0);
    // on a window surface that keeps alpha the picture must still be opaque.
    Gallery viewer;
    TForm1& form = viewer.Open();
    // Starting from full transparency, a pixel painted with its fourth byte taken as alpha would
    // stay see-through and fail the check for 255.
    QImage surface(form.Image1->Widget()->size(), QImage::Format_ARGB32_Premultiplied);
    surface.fill(Qt::transparent);
    form.Image1->Widget()->render(&surface);
    EXPECT_EQ(qAlpha(surface.pixel(201, 127)), 255);
    // Alpha is forced to 255 on both sides, so this compares red, green and blue only; the line
    // above has checked alpha.
    EXPECT_EQ(surface.pixel(201, 127) | 0xFF000000u, viewer.Shown() | 0xFF000000u);
}

TEST(Navigation, the_buttons_step_through_the_list_and_allow_only_possible_steps)
{
    // Upper-case extensions and names that are not UTF-8 are shown too.
    Gallery viewer({{"a.bmp", qRgb(200, 0, 0)}, {"B.BMP", qRgb(0, 200, 0)}, {"caf\xE9.bmp", qRgb(0, 0, 200)}});
    const TForm1& form = viewer.Open();
    const int count = viewer.FileList().Count();
    ASSERT_EQ(count, 4);

    // The ASSERT inside leaves only this lambda, not the test, so the loops below go on after a
    // wrong position.
    auto expectAt = [&](int index, const std::string& how) {
        ASSERT_EQ(viewer.CurrentIndex(), index) << how;
        // The entry holds the file name's raw bytes, and \xE9 alone is not valid UTF-8, so the
        // field is compared with the name as converted for display.
        EXPECT_EQ(form.Edit1->Text(), DisplayText(viewer.Entry(index))) << how;
        EXPECT_EQ(viewer.Shown(), viewer.ColourOf(index)) << how << " at " << viewer.Entry(index);
        EXPECT_EQ(Buttons(form), std::make_pair(index > 0, index < count - 1)) << how << " at " << index;
    };
    expectAt(0, "at start");
    for (int i = 1; i < count; ++i) {
        viewer.Next();
        expectAt(i, "Next");
    }
    // The loop above ended on the last entry, 3, so the first Previous must land on count - 2 = 2.
    for (int i = count - 2; i >= 0; --i) {
        viewer.Previous();
        expectAt(i, "Previous");
    }
    EXPECT_EQ(viewer.FileList().Count(), count);
    EXPECT_TRUE(viewer.App.Failures.empty());
}

TEST(Navigation, ticking_the_check_box_redraws_the_current_bitmap_with_its_colour_key)
{
    // A one-colour bitmap: its bottom-left colour is all of it, so with the
    // key on the texture shows through everywhere.
    Gallery viewer({{"key.bmp", qRgb(250, 250, 0)}});
    // Replaces the gallery's own key.bmp, and does so before Open, so the viewer reads the
    // one-colour picture.
    viewer.Folders.Write("key.bmp", SolidBmp(4, 2, qRgb(250, 250, 0)));
    viewer.Open();
    while (viewer.Entry(viewer.CurrentIndex()) != "key.bmp")
        viewer.Next();
    const int index = viewer.CurrentIndex();
    // The box starts unticked: the first tick turns the key on, the second off, the third on
    // again.
    const QRgb expected[] = {TextureColour, qRgb(250, 250, 0), TextureColour};
    for (const QRgb colour : expected) {
        viewer.Tick();
        EXPECT_EQ(viewer.CurrentIndex(), index);
        EXPECT_EQ(viewer.Shown(), colour);
    }
    EXPECT_TRUE(viewer.App.Failures.empty());
}

TEST(Navigation, a_deleted_current_file_gives_way_to_the_next_entry_when_redrawn)
{
    Gallery viewer({{"a.bmp", qRgb(200, 0, 0)}, {"b.bmp", qRgb(0, 200, 0)}});
    const TForm1& form = viewer.Open();
    ASSERT_EQ(viewer.FileList().Count(), 3);
    // The first entry that is not the texture, with one after it.
    const int at = viewer.IsTexture(0) ? 1 : 0;
    for (int i = 0; i < at; ++i)
        viewer.Next();
    // Read before the file goes, because the redraw drops the entry and moves the later ones down
    // by one.
    const std::string following = viewer.Entry(at + 1);
    viewer.Remove(at);

    viewer.Tick();
    EXPECT_EQ(viewer.CurrentIndex(), at);
    ASSERT_EQ(viewer.FileList().Count(), 2);
    EXPECT_EQ(viewer.Entry(at), following);
    EXPECT_EQ(form.Edit1->Text(), following);
    EXPECT_EQ(viewer.Shown(), viewer.ColourOf(at));
    // Two entries are left, so the last index is 1 and Next is possible only from 0.
    EXPECT_EQ(Buttons(form), std::make_pair(at > 0, at < 1));
}

TEST(Navigation, a_file_that_cannot_be_read_is_reported_after_the_name_and_buttons_move_on)
{
    Gallery viewer;
    // The bytes begin with the BMP signature but end long before a full header, so the file is
    // listed by its name and fails only when read.
    viewer.Folders.Write("broken.bmp", Bytes{'B', 'M', 1, 2});
    const TForm1& form = viewer.Open();
    ASSERT_EQ(viewer.FileList().Count(), 2);
    // The order of the two files is not assumed; with two entries, the other one is at 1 - broken.
    const int broken = viewer.Entry(0) == "broken.bmp" ? 0 : 1;
    const int good = 1 - broken;
    // Start on the readable one.
    if (good == 1) {
        // Here the broken file came first and was already tried on opening. Clearing that report
        // leaves the count below to the step alone.
        viewer.App.Failures.clear();
        viewer.Next();
    }
    ASSERT_EQ(viewer.CurrentIndex(), good);
    ASSERT_EQ(viewer.Shown(), TextureColour);
    ASSERT_TRUE(viewer.App.Failures.empty());

    if (broken == 1)
        viewer.Next();
    else
        viewer.Previous();
    EXPECT_EQ(viewer.CurrentIndex(), broken);
    // Fatal, since the next line reads element 0.
    ASSERT_EQ(viewer.App.Failures.size(), 1u);
    EXPECT_NE(viewer.App.Failures[0].find("broken.bmp"), std::string::npos) << viewer.App.Failures[0];
    EXPECT_EQ(form.Edit1->Text(), "broken.bmp");
    EXPECT_EQ(Buttons(form), std::make_pair(broken == 1, broken == 0));
    // The name and the buttons have moved to the broken file, but the picture read last stays on
    // screen.
    EXPECT_EQ(viewer.Shown(), TextureColour);
}
