// Stepping through the image list with the window's own controls.

#include "Gallery.h"
#include "SysUtils.h"

#include <gtest/gtest.h>

#include <filesystem>

// Steps through the image list with Gallery's Next, Previous and Tick, then compares the things
// that have to agree: the position, the name field, the two buttons and the colour shown. The
// order of the files is not taken for granted, so the tests look entries up by name or ask which
// one is the texture. Several tests delete files while the window is open; an entry leaves the
// list only when a step or a redraw lands on it. The position can therefore stand just outside the
// list, at -1 or at Count.
TEST(Navigation, an_empty_list_keeps_moving_the_position_back_into_range_and_shows_nothing)
{
    Gallery viewer;
    std::filesystem::remove(viewer.Folders.Images + "backTexture_02.bmp");
    const TForm1& form = viewer.Open();
    EXPECT_EQ(viewer.CurrentIndex(), -1);

    struct Step {
        const char* action;
        void (Gallery::*press)() const;
        int index;
    };
    // A position at or past the end goes to Count - 1, which is -1 here, and one below 0 goes to
    // 0. So Next from -1 tries 0 and returns to -1, Previous from -1 tries -2 and gets 0, and a
    // tick, which does not step, still flips 0 to -1 and back.
    const Step steps[] = {
        {"Next", &Gallery::Next, -1},  {"Previous", &Gallery::Previous, 0}, {"tick", &Gallery::Tick, -1},
        {"tick", &Gallery::Tick, 0},   {"Next", &Gallery::Next, -1},        {"Previous", &Gallery::Previous, 0},
        {"Previous", &Gallery::Previous, 0},
    };
    for (const Step& step : steps) {
        (viewer.*step.press)();
        EXPECT_EQ(viewer.CurrentIndex(), step.index) << step.action;
        EXPECT_EQ(form.Edit1->Text(), "Edit1") << step.action;
        // The buttons follow a shown entry; with none to show, both stay enabled.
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
    EXPECT_EQ(Buttons(form), std::make_pair(false, false));
    EXPECT_EQ(viewer.Shown(), TextureColour);
    // The picture does not reach the corner of the area, which keeps the face colour.
    EXPECT_EQ(Grab(*form.Image1).pixel(0, 0), Face);
    EXPECT_TRUE(viewer.App.Failures.empty());
}

TEST(Navigation, the_picture_is_painted_opaque_on_a_surface_with_alpha)
{
    // The composed bitmap's fourth byte is not alpha (the texture's is 0);
    // on a window surface that keeps alpha the picture must still be opaque.
    Gallery viewer;
    TForm1& form = viewer.Open();
    QImage surface(form.Image1->Widget()->size(), QImage::Format_ARGB32_Premultiplied);
    // Starting fully transparent means that an alpha of 255 can only come from the painting.
    surface.fill(Qt::transparent);
    form.Image1->Widget()->render(&surface);
    EXPECT_EQ(qAlpha(surface.pixel(201, 127)), 255);
    // Setting the top byte on both sides leaves only red, green and blue to compare; alpha has its
    // own check above.
    EXPECT_EQ(surface.pixel(201, 127) | 0xFF000000u, viewer.Shown() | 0xFF000000u);
}

TEST(Navigation, the_buttons_step_through_the_list_and_allow_only_possible_steps)
{
    // Upper-case extensions and names that are not UTF-8 are shown too.
    Gallery viewer({{"a.bmp", qRgb(200, 0, 0)}, {"B.BMP", qRgb(0, 200, 0)}, {"caf\xE9.bmp", qRgb(0, 0, 200)}});
    const TForm1& form = viewer.Open();
    const int count = viewer.FileList().Count();
    ASSERT_EQ(count, 4);

    // A failed ASSERT_EQ in here leaves only the lambda, so the checks for that index are skipped
    // and the stepping goes on.
    auto expectAt = [&](int index, const std::string& how) {
        ASSERT_EQ(viewer.CurrentIndex(), index) << how;
        EXPECT_EQ(form.Edit1->Text(), DisplayText(viewer.Entry(index))) << how;
        EXPECT_EQ(viewer.Shown(), viewer.ColourOf(index)) << how << " at " << viewer.Entry(index);
        // With four entries, index 0 allows only Next and index 3 only Previous.
        EXPECT_EQ(Buttons(form), std::make_pair(index > 0, index < count - 1)) << how << " at " << index;
    };
    expectAt(0, "at start");
    for (int i = 1; i < count; ++i) {
        viewer.Next();
        expectAt(i, "Next");
    }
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
    viewer.Folders.Write("key.bmp", SolidBmp(4, 2, qRgb(250, 250, 0)));
    viewer.Open();
    while (viewer.Entry(viewer.CurrentIndex()) != "key.bmp")
        viewer.Next();
    const int index = viewer.CurrentIndex();
    // The ticks alternate: key on shows the texture, key off the bitmap's own colour, key on the
    // texture again.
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
    // Read before the redraw, which drops the vanished entry and moves this one up to its index.
    const std::string following = viewer.Entry(at + 1);
    viewer.Remove(at);

    viewer.Tick();
    EXPECT_EQ(viewer.CurrentIndex(), at);
    ASSERT_EQ(viewer.FileList().Count(), 2);
    EXPECT_EQ(viewer.Entry(at), following);
    EXPECT_EQ(form.Edit1->Text(), following);
    EXPECT_EQ(viewer.Shown(), viewer.ColourOf(at));
    // Two entries are left, so position 0 allows only Next and position 1 only Previous.
    EXPECT_EQ(Buttons(form), std::make_pair(at > 0, at < 1));
}

TEST(Navigation, missing_files_in_a_row_are_dropped_from_the_position_onward_only)
{
    Gallery viewer({{"a.bmp", qRgb(200, 0, 0)}, {"b.bmp", qRgb(0, 200, 0)}, {"c.bmp", qRgb(0, 0, 200)},
                    {"d.bmp", qRgb(200, 200, 0)}, {"e.bmp", qRgb(0, 200, 200)}, {"f.bmp", qRgb(200, 0, 200)}});
    const TForm1& form = viewer.Open();
    const int count = viewer.FileList().Count();
    ASSERT_EQ(count, 7);
    // Three entries in a row that are not the texture, and one more after them.
    int p = 1;
    // The texture can push p to 4 at most: at index 2 it rules out p = 1, 2 and 3. The entry after
    // the three is then p + 2 = 6, still within the seven.
    while (viewer.IsTexture(p - 1) || viewer.IsTexture(p) || viewer.IsTexture(p + 1))
        ++p;
    ASSERT_LT(p + 2, count);
    for (int i = 0; i < p - 1; ++i)
        viewer.Next();
    const std::string before = viewer.Entry(p - 1), survivor = viewer.Entry(p + 2);
    // The file on screen vanishes too: it stands before the new position
    // and is not looked at again.
    viewer.Remove(p - 1);
    viewer.Remove(p);
    viewer.Remove(p + 1);

    // Steps to p, where two missing files are dropped in turn. The survivor moves from p + 2 down
    // to p and the count falls from 7 to 5, while the entry at p - 1 stays although its file is
    // gone.
    viewer.Next();
    EXPECT_EQ(viewer.CurrentIndex(), p);
    ASSERT_EQ(viewer.FileList().Count(), count - 2);
    EXPECT_EQ(viewer.Entry(p - 1), before);
    EXPECT_EQ(viewer.Entry(p), survivor);
    EXPECT_EQ(form.Edit1->Text(), survivor);
    EXPECT_EQ(viewer.Shown(), viewer.ColourOf(p));
    EXPECT_TRUE(viewer.App.Failures.empty());
}

TEST(Navigation, next_onto_a_vanished_last_entry_leaves_the_position_past_the_end)
{
    Gallery viewer({{"a.bmp", qRgb(200, 0, 0)}, {"b.bmp", qRgb(0, 200, 0)}});
    const TForm1& form = viewer.Open();
    ASSERT_EQ(viewer.FileList().Count(), 3);
    viewer.Next();
    const std::string name = form.Edit1->Text();
    const QRgb shown = viewer.Shown();
    viewer.Remove(2);

    viewer.Next();
    // The dropped entry was the last, so the position now equals the count and no entry is shown.
    // Name, picture and buttons remain as they were at index 1 of three.
    EXPECT_EQ(viewer.CurrentIndex(), 2);
    EXPECT_EQ(viewer.FileList().Count(), 2);
    EXPECT_EQ(form.Edit1->Text(), name);
    EXPECT_EQ(viewer.Shown(), shown);
    EXPECT_EQ(Buttons(form), std::make_pair(true, true));

    // Should the vanished entry have been the texture, bring it back for the
    // pictures still to be drawn.
    viewer.RestoreTexture();
    // The first Next brings the position back from past the end to Count - 1 = 1, and the second
    // stays there.
    for (int i = 0; i < 2; ++i) {
        viewer.Next();
        EXPECT_EQ(viewer.CurrentIndex(), 1);
        EXPECT_EQ(form.Edit1->Text(), name);
    }
    viewer.Previous();
    EXPECT_EQ(viewer.CurrentIndex(), 0);
    EXPECT_EQ(form.Edit1->Text(), viewer.Entry(0));
    EXPECT_EQ(viewer.Shown(), viewer.ColourOf(0));
    EXPECT_EQ(Buttons(form), std::make_pair(false, true));
    EXPECT_TRUE(viewer.App.Failures.empty());
}

TEST(Navigation, a_file_that_cannot_be_read_is_reported_after_the_name_and_buttons_move_on)
{
    Gallery viewer;
    // Four bytes with the right signature but far short of the 14-byte BMP file header, so the
    // file is listed but cannot be read.
    viewer.Folders.Write("broken.bmp", Bytes{'B', 'M', 1, 2});
    const TForm1& form = viewer.Open();
    ASSERT_EQ(viewer.FileList().Count(), 2);
    const int broken = viewer.Entry(0) == "broken.bmp" ? 0 : 1;
    const int good = 1 - broken;
    // Start on the readable one.
    if (good == 1) {
        // The broken file came first, so opening the window has already reported it. That report
        // is cleared so that the count below covers only the step made on purpose.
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
    ASSERT_EQ(viewer.App.Failures.size(), 1u);
    EXPECT_NE(viewer.App.Failures[0].find("broken.bmp"), std::string::npos) << viewer.App.Failures[0];
    EXPECT_EQ(form.Edit1->Text(), "broken.bmp");
    EXPECT_EQ(Buttons(form), std::make_pair(broken == 1, broken == 0));
    // The picture is the one part that does not move on: the failure comes after the name and the
    // buttons have changed, and the previous image stays.
    EXPECT_EQ(viewer.Shown(), TextureColour);
}
