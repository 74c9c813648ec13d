// Stepping through the image list and closing the window from the keyboard.

#include "Gallery.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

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

// A key pressed and released on the widget that has the focus, as a user's is.
void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    QTest::keyClick(focused, key, modifiers);
}

} // namespace

TEST(Keyboard, arrow_and_page_keys_step_like_the_buttons_whichever_control_has_the_focus)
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
        {"Left", Qt::Key_Left, 2}, {"Page Up", Qt::Key_PageUp, 1}, {"Left", Qt::Key_Left, 0},
        {"Left at the start", Qt::Key_Left, 0}, {"Page Up at the start", Qt::Key_PageUp, 0},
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
            Press(step.code);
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

    Press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), form.CheckBox1->Widget());
    const QRgb expected[] = {TextureColour, qRgb(250, 250, 0)};
    for (const QRgb colour : expected) {
        Press(Qt::Key_Space);
        EXPECT_EQ(form.CheckBox1->Checked(), colour == TextureColour);
        EXPECT_EQ(viewer.CurrentIndex(), index);
        EXPECT_EQ(viewer.Shown(), colour);
    }
    Press(Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), form.Edit1->Widget());
    EXPECT_TRUE(viewer.App.Failures.empty());
}

TEST(Keyboard, ctrl_q_and_ctrl_w_close_the_window)
{
    for (const Qt::Key key : {Qt::Key_Q, Qt::Key_W}) {
        Gallery viewer({{"a.bmp", qRgb(200, 0, 0)}});
        const TForm1& form = viewer.Open();
        Focus(*form.Edit1);
        // Without Ctrl the letter does nothing.
        Press(key);
        ASSERT_TRUE(form.Widget()->isVisible()) << char(key);
        Press(key, Qt::ControlModifier);
        EXPECT_FALSE(form.Widget()->isVisible()) << "Ctrl+" << char(key);
        EXPECT_TRUE(viewer.App.Failures.empty());
    }
}
