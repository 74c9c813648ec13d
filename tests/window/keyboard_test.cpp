// Stepping through the image list and closing the window from the keyboard
// and with the mouse wheel.

#include "Gallery.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// Gives the control the keyboard focus in its active window.
void Focus(const TControl& control)
{
    QWidget* window = control.Widget()->window();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    control.Widget()->setFocus(Qt::OtherFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), control.Widget());
}

// A key pressed and released on the widget that has the focus, as a user's
// is, and the display it asks for to its end.
void Press(const Viewer& viewer, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    QTest::keyClick(focused, key, modifiers);
    SettleDisplay(*viewer.Form);
}

} // namespace

TEST(Keyboard, arrow_page_and_backspace_keys_step_like_the_buttons_whichever_control_has_the_focus)
{
    struct Step {
        const char* key;
        Qt::Key code;
        int index;  // where the position is after the key
    };
    // Three pictures and the texture; at either end the key's button is
    // disabled and the key does nothing.
    const Step steps[] = {
        {"Right", Qt::Key_Right, 1}, {"Page Down", Qt::Key_PageDown, 2}, {"Right", Qt::Key_Right, 3},
        {"Right at the end", Qt::Key_Right, 3}, {"Page Down at the end", Qt::Key_PageDown, 3},
        {"Left", Qt::Key_Left, 2}, {"Page Up", Qt::Key_PageUp, 1}, {"BackSpace", Qt::Key_Backspace, 0},
        {"Left at the start", Qt::Key_Left, 0}, {"Page Up at the start", Qt::Key_PageUp, 0},
        {"BackSpace at the start", Qt::Key_Backspace, 0}, {"Right", Qt::Key_Right, 1}, {"Left", Qt::Key_Left, 0},
    };
    for (const char* focus : {"Edit1", "CheckBox1"}) {
        Gallery viewer({{"a.bmp", qRgb(200, 0, 0)}, {"b.bmp", qRgb(0, 200, 0)}, {"c.bmp", qRgb(0, 0, 200)}});
        const TForm1& form = viewer.Open();
        const int count = viewer.FileList().Count();
        ASSERT_EQ(count, 4);
        const TControl& focused = *(focus == std::string("Edit1") ? static_cast<const TControl*>(form.Edit1)
                                                                   : form.CheckBox1);
        Focus(focused);
        for (const Step& step : steps) {
            Press(viewer, step.code);
            const std::string how = std::string(step.key) + " with the focus on " + focus;
            ASSERT_EQ(viewer.CurrentIndex(), step.index) << how;
            EXPECT_EQ(form.Edit1->Text(), viewer.Entry(step.index)) << how;
            EXPECT_EQ(viewer.Shown(), viewer.ColourOf(step.index)) << how;
            EXPECT_EQ(Buttons(form), std::make_pair(step.index > 0, step.index < count - 1)) << how;
            // The focused control saw nothing of the key.
            EXPECT_EQ(QApplication::focusWidget(), focused.Widget()) << how;
            EXPECT_FALSE(form.CheckBox1->Checked()) << how;
        }
        EXPECT_EQ(viewer.FileList().Count(), count);
        EXPECT_TRUE(viewer.App.Failures.empty()) << focus;
    }
}

TEST(Keyboard, tab_moves_to_the_check_box_and_space_toggles_it)
{
    // A one-colour bitmap: with the colour key on, the texture shows through.
    Gallery viewer;
    viewer.Folders.Write("key.bmp", SolidBmp(4, 2, qRgb(250, 250, 0)));
    const TForm1& form = viewer.Open();
    ASSERT_EQ(viewer.FileList().Count(), 2);
    if (viewer.Entry(0) != "key.bmp")
        viewer.Next();
    const int index = viewer.CurrentIndex();
    Focus(*form.Edit1);

    Press(viewer, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), form.CheckBox1->Widget());
    const QRgb expected[] = {TextureColour, qRgb(250, 250, 0)};
    for (const QRgb colour : expected) {
        Press(viewer, Qt::Key_Space);
        EXPECT_EQ(form.CheckBox1->Checked(), colour == TextureColour);
        EXPECT_EQ(viewer.CurrentIndex(), index);
        EXPECT_EQ(viewer.Shown(), colour);
    }
    Press(viewer, Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), form.Edit1->Widget());
    EXPECT_TRUE(viewer.App.Failures.empty());
}

namespace {

// Every name the name field is given while this lives, in order.
struct NameChanges {
    explicit NameChanges(const TForm1& form)
        : Connection(QObject::connect(static_cast<QLineEdit*>(form.Edit1->Widget()), &QLineEdit::textChanged,
                                      [this](const QString& text) { Names.push_back(text.toStdString()); }))
    {
    }
    ~NameChanges() { QObject::disconnect(Connection); }
    NameChanges(const NameChanges&) = delete;
    NameChanges& operator=(const NameChanges&) = delete;
    QMetaObject::Connection Connection;
    std::vector<std::string> Names;
};

} // namespace

TEST(Keyboard, home_and_end_go_to_the_first_and_last_entry_in_one_step)
{
    Gallery viewer({{"a.bmp", qRgb(200, 0, 0)}, {"b.bmp", qRgb(0, 200, 0)}, {"c.bmp", qRgb(0, 0, 200)},
                    {"d.bmp", qRgb(200, 200, 0)}});
    const TForm1& form = viewer.Open();
    const int count = viewer.FileList().Count();
    ASSERT_EQ(count, 5);
    Focus(*form.Edit1);
    viewer.Next();
    struct Step {
        const char* key;
        Qt::Key code;
        int index;
        bool shown;  // whether the key showed a file
    };
    const Step steps[] = {
        {"End", Qt::Key_End, count - 1, true}, {"End at the end", Qt::Key_End, count - 1, false},
        {"Home", Qt::Key_Home, 0, true}, {"Home at the start", Qt::Key_Home, 0, false},
        {"End", Qt::Key_End, count - 1, true},
    };
    for (const Step& step : steps) {
        const NameChanges changes(form);
        Press(viewer, step.code);
        ASSERT_EQ(viewer.CurrentIndex(), step.index) << step.key;
        // No picture on the way is shown: the name changes once, if at all.
        EXPECT_EQ(changes.Names, step.shown ? std::vector{viewer.Entry(step.index)} : std::vector<std::string>{})
            << step.key;
        EXPECT_EQ(viewer.Shown(), viewer.ColourOf(step.index)) << step.key;
        EXPECT_EQ(Buttons(form), std::make_pair(step.index > 0, step.index < count - 1)) << step.key;
    }
    EXPECT_TRUE(viewer.App.Failures.empty());
}

TEST(Keyboard, home_and_end_drop_a_vanished_file_at_the_target_as_a_button_does)
{
    Gallery viewer({{"a.bmp", qRgb(200, 0, 0)}, {"b.bmp", qRgb(0, 200, 0)}, {"c.bmp", qRgb(0, 0, 200)}});
    const TForm1& form = viewer.Open();
    ASSERT_EQ(viewer.FileList().Count(), 4);
    Focus(*form.Edit1);
    viewer.Next();
    viewer.Next();
    ASSERT_EQ(viewer.CurrentIndex(), 2);

    // The first file is gone: Home drops it and shows the one that moved up.
    const std::string first = viewer.Entry(0), second = viewer.Entry(1);
    viewer.Remove(0);
    Press(viewer, Qt::Key_Home);
    ASSERT_EQ(viewer.FileList().Count(), 3);
    EXPECT_EQ(viewer.CurrentIndex(), 0);
    EXPECT_EQ(form.Edit1->Text(), second);
    EXPECT_EQ(viewer.Shown(), viewer.ColourOf(0));

    // The last file is gone: End drops it and, with nothing after it, shows
    // nothing; the name, the picture and the buttons stay.
    const std::string last = viewer.Entry(2);
    viewer.Remove(2);
    const QRgb before = viewer.Shown();
    Press(viewer, Qt::Key_End);
    EXPECT_EQ(viewer.FileList().Count(), 2);
    EXPECT_EQ(viewer.CurrentIndex(), 2);
    EXPECT_EQ(form.Edit1->Text(), second);
    EXPECT_EQ(viewer.Shown(), before);
    EXPECT_EQ(Buttons(form), std::make_pair(false, true));
    // End again lands on the new last entry.
    Press(viewer, Qt::Key_End);
    EXPECT_EQ(viewer.CurrentIndex(), 1);
    EXPECT_EQ(viewer.Shown(), viewer.ColourOf(1));
    EXPECT_TRUE(viewer.App.Failures.empty());
}

TEST(Keyboard, home_and_end_on_an_empty_list_show_nothing)
{
    Gallery viewer;
    std::filesystem::remove(viewer.Folders.Images + "backTexture_02.bmp");
    const TForm1& form = viewer.Open();
    Focus(*form.Edit1);
    for (const Qt::Key key : {Qt::Key_Home, Qt::Key_End, Qt::Key_Home}) {
        Press(viewer, key);
        EXPECT_EQ(form.Edit1->Text(), "Edit1") << key;
        EXPECT_EQ(form.Image1->Picture().BitmapOrNull(), nullptr) << key;
        EXPECT_EQ(Buttons(form), std::make_pair(true, true)) << key;
    }
    EXPECT_TRUE(viewer.App.Failures.empty());
}

namespace {

// The wheel turned by `delta` (Qt's eighths of a degree; 120 a notch) with
// the mouse over the picture area.
void Wheel(const TControl& area, int delta)
{
    const QPointF centre(area.Width() / 2.0, area.Height() / 2.0);
    QWheelEvent event(centre, area.Widget()->mapToGlobal(centre), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(area.Widget(), &event);
}

} // namespace

TEST(MouseWheel, one_notch_over_the_picture_area_is_one_step_down_for_the_next)
{
    struct Turn {
        const char* name;
        int delta;
        int index;
    };
    const Turn turns[] = {
        {"a notch down", -120, 1},
        {"three notches at once", -360, 3},
        {"down at the end", -120, 3},
        {"a notch up", 120, 2},
        {"half a notch up", 60, 2},
        {"the other half", 60, 1},
        {"a touchpad's small steps", 40, 1},
        {"up to a notch", 80, 0},
        {"up at the start", 120, 0},
    };
    Gallery viewer({{"a.bmp", qRgb(200, 0, 0)}, {"b.bmp", qRgb(0, 200, 0)}, {"c.bmp", qRgb(0, 0, 200)}});
    const TForm1& form = viewer.Open();
    const int count = viewer.FileList().Count();
    ASSERT_EQ(count, 4);
    for (const Turn& turn : turns) {
        Wheel(*form.Image1, turn.delta);
        ASSERT_EQ(viewer.CurrentIndex(), turn.index) << turn.name;
        EXPECT_EQ(viewer.Shown(), viewer.ColourOf(turn.index)) << turn.name;
        EXPECT_EQ(Buttons(form), std::make_pair(turn.index > 0, turn.index < count - 1)) << turn.name;
    }
    // Over the name field the wheel steps nothing.
    QWheelEvent event(QPointF(5, 5), form.Edit1->Widget()->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(form.Edit1->Widget(), &event);
    EXPECT_EQ(viewer.CurrentIndex(), 0);
    EXPECT_TRUE(viewer.App.Failures.empty());
}

TEST(Keyboard, escape_q_ctrl_q_and_ctrl_w_close_the_window)
{
    struct Close {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    const Close closes[] = {
        {"Escape", Qt::Key_Escape, Qt::NoModifier},
        {"q", Qt::Key_Q, Qt::NoModifier},
        {"Ctrl+Q", Qt::Key_Q, Qt::ControlModifier},
        {"Ctrl+W", Qt::Key_W, Qt::ControlModifier},
    };
    for (const Close& close : closes) {
        Gallery viewer({{"a.bmp", qRgb(200, 0, 0)}});
        const TForm1& form = viewer.Open();
        Focus(*form.Edit1);
        // Other letters do nothing.
        Press(viewer, Qt::Key_W);
        Press(viewer, Qt::Key_X);
        ASSERT_TRUE(form.Widget()->isVisible()) << close.name;
        Press(viewer, close.key, close.modifiers);
        EXPECT_FALSE(form.Widget()->isVisible()) << close.name;
        EXPECT_TRUE(viewer.App.Failures.empty());
    }
}
