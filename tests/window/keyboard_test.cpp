// The keyboard beyond stepping (which the navigation tests press): the
// focus, the check box's own key, Home and End on an empty list, closing.

#include "Gallery.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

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
