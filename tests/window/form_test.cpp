// The main window as created from its layout, the layout reader's checks,
// and the dispatch of control events.

#include "Exceptions.h"
#include "FormFixture.h"
#include "LayoutReader.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPointer>
#include <QStyle>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <utility>

namespace {

// The defaulted equality compares left, top, width and height, so one EXPECT_EQ checks a control's
// whole place at once.
struct Bounds {
    int left, top, width, height;
    friend bool operator==(const Bounds&, const Bounds&) = default;
};

Bounds BoundsOf(const TControl& control)
{
    return {control.Left(), control.Top(), control.Width(), control.Height()};
}

// Stands in the same namespace as Bounds so that GoogleTest finds it by argument-dependent lookup.
// A mismatch then reads as "45,8 23x22" and not as a dump of the struct's bytes.
std::ostream& operator<<(std::ostream& out, const Bounds& b)
{
    return out << b.left << "," << b.top << " " << b.width << "x" << b.height;
}

// UTF-8 bytes, compared as they are with Caption(). Tests that measure the text turn it into a
// QString with fromUtf8 first, since its width depends on characters and not on bytes.
const char* const CheckBoxCaption = "ビットマップの透過色を使用する透過処理";

} // namespace

// The table's order matters as much as its numbers: row i must be the very object at
// Controls()[i], so SpeedButton2 comes before SpeedButton1 although it stands to its right. The
// picture area ends flush with the client area: 73 + 256 = 329.
TEST(MainWindow, controls_stand_where_the_layout_puts_them_in_layout_order)
{
    Viewer viewer;
    TForm1& form = viewer.Open();
    EXPECT_EQ(form.Caption(), "Form1");
    EXPECT_EQ(form.ClientWidth(), 404);
    EXPECT_EQ(form.ClientHeight(), 329);

    struct Case {
        const TControl* control;
        const char* name;
        Bounds bounds;
    };
    const Case cases[] = {
        {form.SpeedButton2, "SpeedButton2", {45, 8, 23, 22}},
        {form.SpeedButton1, "SpeedButton1", {16, 8, 23, 22}},
        {form.Image1, "Image1", {0, 73, 404, 256}},
        {form.Edit1, "Edit1", {17, 36, 365, 25}},
        {form.CheckBox1, "CheckBox1", {89, 9, 288, 17}},
    };
    // Must stop the test on a mismatch, because the loop below indexes Controls() by table row and
    // would read past the end of a shorter list.
    ASSERT_EQ(form.Controls().size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        ASSERT_NE(c.control, nullptr) << c.name;
        EXPECT_EQ(form.Controls()[i].get(), c.control) << c.name << " is not in layout position " << i;
        EXPECT_EQ(c.control->Name(), c.name);
        EXPECT_EQ(BoundsOf(*c.control), c.bounds) << c.name;
        // The bounds are relative to the parent widget, so they mean a place in the window only if
        // that parent is the form's own widget.
        EXPECT_EQ(c.control->Widget()->parentWidget(), form.Widget()) << c.name;
    }
}

TEST(MainWindow, controls_start_with_the_layout_settings)
{
    Viewer viewer;
    TForm1& form = viewer.Open();

    EXPECT_TRUE(form.Edit1->ReadOnly());
    EXPECT_FALSE(form.Edit1->AutoSelect());
    EXPECT_EQ(form.Edit1->Text(), "Edit1");
    // QFontInfo describes the font Qt really matched, while QFont only repeats what was asked for.
    // The checks therefore also fail where no fixed-pitch font is there to be matched.
    const QFontInfo editFont(form.Edit1->Widget()->font());
    EXPECT_EQ(editFont.pixelSize(), 15);
    EXPECT_TRUE(editFont.fixedPitch()) << editFont.family().toStdString();

    EXPECT_EQ(QFontInfo(form.Widget()->font()).pixelSize(), 11);
    EXPECT_EQ(QFontInfo(form.CheckBox1->Widget()->font()).pixelSize(), 11);
    // The caption is set by FormCreate, before the window is first shown.
    EXPECT_EQ(form.CheckBox1->Caption(), CheckBoxCaption);
    EXPECT_FALSE(form.CheckBox1->Checked());

    for (const TSpeedButton* button : {form.SpeedButton2, form.SpeedButton1}) {
        EXPECT_TRUE(button->Enabled()) << button->Name();
        EXPECT_EQ(button->NumGlyphs(), 2);
        // A button that took the focus on a click would draw it away from the name field or the
        // check box.
        EXPECT_EQ(button->Widget()->focusPolicy(), Qt::NoFocus) << button->Name();
    }
    EXPECT_EQ(form.Image1->Widget()->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(form.Image1->Align(), alBottom);
}

TEST(MainWindow, the_caption_fits_its_check_box_in_real_glyphs)
{
    Viewer viewer;
    TForm1& form = viewer.Open();
    const QFont font = form.CheckBox1->Widget()->font();
    const QFontMetrics metrics(font);
    const QString caption = QString::fromUtf8(CheckBoxCaption);
    // Going through the caption one QChar at a time works because each of its characters is a
    // single UTF-16 unit. A character outside the basic plane would arrive as two surrogates and
    // be looked up wrongly.
    for (const QChar c : caption)
        EXPECT_TRUE(metrics.inFontUcs4(c.unicode())) << "no glyph for U+" << std::hex << int(c.unicode());
    const int indicator = form.CheckBox1->Widget()->style()->pixelMetric(QStyle::PM_IndicatorWidth);
    EXPECT_LE(indicator + metrics.horizontalAdvance(caption), form.CheckBox1->Width());
    EXPECT_LE(metrics.height(), form.CheckBox1->Height());
}

// Clicks a row of points inside and just outside the control and checks three things after each:
// the state, the number of OnClick calls and the focus. Counting the calls catches a click handled
// twice, which would toggle the box back and look like no click at all.
TEST(MainWindow, a_click_anywhere_in_the_check_box_toggles_it_once_and_gives_it_the_focus)
{
    Viewer viewer;
    TForm1& form = viewer.Open();
    QWidget* window = form.Widget();
    TCheckBox& box = *form.CheckBox1;
    int clicks = 0;
    // The capture copies the present handler before the assignment replaces it, so the handler set
    // by the layout still runs after the count. Capturing the box and calling box.OnClick from
    // inside would call this lambda again without end.
    box.OnClick = [&clicks, handler = box.OnClick](TObject* sender) {
        ++clicks;
        handler(sender);
    };
    // Qt's own check box reacts only up to the caption's end; the control
    // reaches well beyond it.
    const QStyle& style = *box.Widget()->style();
    const int indicator = style.pixelMetric(QStyle::PM_IndicatorWidth);
    const int captionStart = indicator + style.pixelMetric(QStyle::PM_CheckBoxLabelSpacing);
    const int captionEnd =
        captionStart + QFontMetrics(box.Widget()->font()).horizontalAdvance(QString::fromUtf8(CheckBoxCaption));
    // Makes sure there is an empty part to click. With less than 20 pixels after the caption, the
    // rows aimed beyond it would say nothing about the area Qt's own check box ignores.
    ASSERT_LT(captionEnd + 20, box.Width());
    // QRect's right() and bottom() are the last pixels inside: 89 + 288 - 1 = 376 and 9 + 17 - 1 =
    // 25. That is why the rows just outside use right() + 1 = 377 and bottom() + 1 = 26. The
    // middle row is y = 17.
    const QRect bounds(box.Left(), box.Top(), box.Width(), box.Height());
    const int middle = bounds.center().y();
    struct Case {
        const char* name;
        QPoint at;  // in the window's client area
        bool toggles;
    };
    // captionEnd and the box's width both count from the box's left edge, so their mean is the
    // middle of the empty part. Were the caption to end at 230 in the 288 wide box, the click
    // would land 259 pixels from that edge.
    const Case cases[] = {
        {"the left edge", {bounds.left(), middle}, true},
        {"the indicator", {bounds.left() + indicator / 2, middle}, true},
        {"the caption", {bounds.left() + captionStart + 20, middle}, true},
        {"the middle of the empty part", {bounds.left() + (captionEnd + box.Width()) / 2, middle}, true},
        {"the right end", {bounds.right(), middle}, true},
        {"the bottom-right corner", bounds.bottomRight(), true},
        {"just right of it", {bounds.right() + 1, middle}, false},
        {"just above it", {bounds.center().x(), bounds.top() - 1}, false},
        {"just below it", {bounds.center().x(), bounds.bottom() + 1}, false},
    };
    for (const Case& c : cases) {
        // Puts the focus elsewhere before each click. Otherwise the box would still have it from
        // the row before, and the focus check would pass whatever the click did.
        Focus(*form.Edit1);
        // The box is not reset between rows, so its state and the click count are taken afresh and
        // each row is judged by what it changed.
        const bool checked = box.Checked();
        const int before = clicks;
        // Through the window, as the window system delivers a click, to
        // whatever stands at the point.
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, c.at);
        SettleDisplay(form);
        // Comparing the two flags with != works as an exclusive or: a toggling click turns checked
        // into unchecked and back, and a click outside leaves the state as it was.
        EXPECT_EQ(box.Checked(), c.toggles != checked) << c.name;
        EXPECT_EQ(clicks - before, c.toggles ? 1 : 0) << c.name;
        EXPECT_EQ(QApplication::focusWidget(), c.toggles ? box.Widget() : form.Edit1->Widget()) << c.name;
    }
    EXPECT_TRUE(viewer.App.Failures.empty());
}

TEST(MainWindow, a_name_longer_than_the_field_is_shown_from_its_start)
{
    Viewer viewer;
    TForm1& form = viewer.Open();
    const std::string name(120, 'n');
    form.Edit1->SetText("start-" + name + ".png");
    const auto* field = static_cast<const QLineEdit*>(form.Edit1->Widget());
    // QLineEdit moves its cursor to the end when its text is set, and scrolls to keep the cursor
    // in view. A 130-character name would then show its tail, so the cursor has to be back at 0.
    EXPECT_EQ(field->cursorPosition(), 0);
    EXPECT_EQ(form.Edit1->Text(), "start-" + name + ".png");
}

TEST(MainWindow, keyboard_focus_goes_from_the_name_field_to_the_check_box)
{
    Viewer viewer;
    TForm1& form = viewer.Open();
    EXPECT_EQ(form.Edit1->TabOrder(), 0);
    EXPECT_EQ(form.CheckBox1->TabOrder(), 1);
    // Qt's focus chain is a ring that also holds widgets which take no focus, so those are stepped
    // over. Stopping at the name field itself keeps the loop finite; if nothing else takes the
    // focus, the comparison below fails.
    QWidget* next = form.Edit1->Widget()->nextInFocusChain();
    while (next != form.Edit1->Widget() && next->focusPolicy() == Qt::NoFocus)
        next = next->nextInFocusChain();
    EXPECT_EQ(next, form.CheckBox1->Widget());
}

// The name field grows with the window's width. The picture area takes the full width, keeps its
// height of 256 and moves with the bottom edge. At 604 by 429 the field is 365 + 200 = 565 wide
// and the picture area starts at 429 - 256 = 173.
TEST(MainWindow, resizing_stretches_the_name_field_and_the_picture_area_only)
{
    Viewer viewer;
    TForm1& form = viewer.Open();
    struct Case {
        const char* name;
        int width, height;
    };
    // All rows resize the same form, one after the other. The last returns to the starting size
    // and so shows that no rounding or drift is left behind by the earlier steps.
    const Case cases[] = {{"wider and taller", 604, 429}, {"narrower and lower", 300, 290}, {"back", 404, 329}};
    for (const Case& c : cases) {
        form.SetClientSize(c.width, c.height);
        const int dx = c.width - 404;
        EXPECT_EQ(BoundsOf(*form.SpeedButton2), (Bounds{45, 8, 23, 22})) << c.name;
        EXPECT_EQ(BoundsOf(*form.SpeedButton1), (Bounds{16, 8, 23, 22})) << c.name;
        EXPECT_EQ(BoundsOf(*form.CheckBox1), (Bounds{89, 9, 288, 17})) << c.name;
        EXPECT_EQ(BoundsOf(*form.Edit1), (Bounds{17, 36, 365 + dx, 25})) << c.name;
        EXPECT_EQ(BoundsOf(*form.Image1), (Bounds{0, c.height - 256, c.width, 256})) << c.name;
    }
}

TEST(MainWindow, buttons_show_their_arrow_in_each_state)
{
    Viewer viewer;
    TForm1& form = viewer.Open();
    // The glyph (16 × 16) stands centred in the 23 × 22 button at (3, 3).
    // A point inside the right arrow's head, and its mirror inside the left
    // arrow's head; magenta around the arrows shows the button's face.
    const QPoint rightHead(3 + 9, 3 + 4), leftHead(3 + 6, 3 + 4);
    const QRgb green = Rgb(0, 176, 0), grey = Rgb(160, 160, 160), face = Rgb(240, 240, 240);
    const QRgb white = Rgb(255, 255, 255), shadow = Rgb(105, 105, 105);

    struct Case {
        const char* name;
        TSpeedButton* button;
        bool enabled, down;
        QPoint arrow, beside;
        QRgb arrowColour;
    };
    // A pressed button draws its glyph one pixel further right and down, so its rows move both
    // points by (1, 1), for example from (12, 7) to (13, 8).
    const Case cases[] = {
        {"Next", form.SpeedButton2, true, false, rightHead, leftHead, green},
        {"Next disabled", form.SpeedButton2, false, false, rightHead, leftHead, grey},
        {"Next pressed", form.SpeedButton2, true, true, rightHead + QPoint(1, 1), leftHead + QPoint(1, 1), green},
        {"Previous", form.SpeedButton1, true, false, leftHead, rightHead, green},
        {"Previous disabled", form.SpeedButton1, false, false, leftHead, rightHead, grey},
        {"Previous pressed", form.SpeedButton1, true, true, leftHead + QPoint(1, 1), rightHead + QPoint(1, 1), green},
    };
    for (const Case& c : cases) {
        c.button->SetEnabled(c.enabled);
        // setDown gives the button its pressed look without a click, so no OnClick handler runs
        // and the picture shown does not change.
        static_cast<QAbstractButton*>(c.button->Widget())->setDown(c.down);
        const QImage image = Grab(*c.button);
        // The pixels read below go up to (22, 21), the last one in a 23 by 22 image, so another
        // size must end the test here.
        ASSERT_EQ(image.size(), QSize(23, 22)) << c.name;
        EXPECT_EQ(image.pixel(c.arrow), c.arrowColour) << c.name;
        EXPECT_EQ(image.pixel(c.beside), face) << c.name;
        // Raised: light top-left, dark bottom-right; pressed: the other way.
        EXPECT_EQ(image.pixel(0, 0), c.down ? shadow : white) << c.name;
        EXPECT_EQ(image.pixel(22, 21), c.down ? white : shadow) << c.name;
        static_cast<QAbstractButton*>(c.button->Widget())->setDown(false);
        c.button->SetEnabled(true);
    }
}

TEST(MainWindow, a_missing_image_folder_is_reported_and_the_window_opens_with_an_empty_list)
{
    Viewer viewer(false);
    TForm1& form = viewer.Open();
    // Stops the test unless there is exactly one failure, since the next check reads element 0.
    ASSERT_EQ(viewer.App.Failures.size(), 1u);
    // The folder as the program names it, and where that is from the working directory.
    EXPECT_EQ(viewer.App.Failures[0],
              "../Images/ (" + std::filesystem::current_path().string() + "/../Images): the specified path was not found");
    // The list has to exist although the folder could not be read. The count is read from it next,
    // so a null pointer ends the test here.
    ASSERT_NE(TForm1Peer::FileList(form), nullptr);
    EXPECT_EQ(viewer.FileList().Count(), 0);
    EXPECT_EQ(TForm1Peer::FileDir(form), "../Images/");
    // Creation went on past the failure.
    EXPECT_TRUE(form.Widget()->isVisible());
    EXPECT_EQ(form.CheckBox1->Caption(), CheckBoxCaption);
    EXPECT_EQ(form.Edit1->Text(), "Edit1");
}

// ---- the layout reader and the dispatcher, on layouts of their own ----

namespace {

// A form with two fields and two handlers, read from a layout file.
class TTestForm : public TForm {
public:
    // The pointers' nullptr initialisers run after the base constructor but before this body, so
    // what ReadLayout stores in them stays. The tables tie the names in the layout file to
    // members: a control named "Box" goes into Box, and "OnClick": "Fail" finds the method Fail.
    TTestForm(TApplication& application, const std::string& layout) : TForm(application)
    {
        ReadLayout(*this, layout, "TTestForm", {Field("Button", Button), Field("Box", Box)},
                   {Handler("Fail", *this, &TTestForm::Fail), Handler("Count", *this, &TTestForm::Count)});
    }
    TSpeedButton* Button = nullptr;
    TCheckBox* Box = nullptr;
    int Calls = 0;
    TObject* LastSender = nullptr;

    void Fail(TObject*) { throw Exception("broken.bmp: bad BMP: the file ends early"); }
    void Count(TObject* Sender)
    {
        ++Calls;
        LastSender = Sender;
    }
};

// Builds the layout text for TTestForm. Each extra is pasted in right after the last property of
// its object, so it must bring its own leading comma, as in , "OnClick": "Fail". An empty extra
// leaves the JSON valid.
std::string Layout(const std::string& formExtra, const std::string& buttonExtra, const std::string& boxClass = "TCheckBox")
{
    return R"({"name": "TestForm", "class": "TTestForm", "ClientWidth": 100, "ClientHeight": 50)" + formExtra +
           R"(, "controls": [{"name": "Button", "class": "TSpeedButton", "Left": 1, "Top": 2, "Width": 23, "Height": 22)" +
           buttonExtra + R"(}, {"name": "Box", "class": ")" + boxClass + R"(", "Left": 30, "Top": 2, "Width": 60, "Height": 17}]})";
}

} // namespace

TEST(Layout, names_that_do_not_fit_the_form_fail_loudly)
{
    struct Case {
        const char* name;
        std::string layout;
        const char* message;
    };
    // Each row breaks one thing in an otherwise matching layout and names the part of the message
    // that must appear. The "Width": "wide" row puts a second Width after the 22-high button's
    // valid one, so it relies on the later entry being looked at.
    const Case cases[] = {
        {"another form's layout", R"({"name": "F", "class": "TOther", "controls": []})", "not a TTestForm"},
        {"an unknown control class", Layout("", "", "TTrackBar"), "unknown control class TTrackBar"},
        {"a control class that does not fit the field", Layout("", "", "TEdit"), "Box is not a TCheckBox"},
        {"an unknown handler", Layout("", R"(, "OnClick": "Missing")"), "unknown handler Missing"},
        {"an unknown event", Layout("", R"(, "OnDblClick": "Count")"), "no event OnDblClick"},
        {"an unknown property", Layout("", R"(, "Flat": true)"), "Button has no property Flat"},
        {"an unknown form property", Layout(R"(, "AlphaBlend": true)", ""), "no property AlphaBlend"},
        {"a property of the wrong kind", Layout("", R"(, "Width": "wide")"), "Width is not a number"},
        {"an icon that is not in the program", Layout(R"(, "Icon": [":/resources/none.png"])", ""),
         ":/resources/none.png: no such resource"},
        {"a control without a field",
         R"({"name": "F", "class": "TTestForm", "controls": [{"name": "Other", "class": "TEdit"}]})",
         "no field Other"},
        {"a field without a control", R"({"name": "F", "class": "TTestForm", "controls": []})", "no control for the field Button"},
        {"not JSON", "{", "layout:"},
    };
    RecordingApplication app;
    for (const Case& c : cases) {
        const TempDir dir;
        const std::string path = dir.Write("layout.json", c.layout);
        try {
            // The form reads its layout while it is constructed, so a bad layout has to throw from
            // here. Getting past this line is itself the failure.
            TTestForm form(app.Application, path);
            ADD_FAILURE() << c.name << ": no failure";
        } catch (const Exception& e) {
            EXPECT_NE(e.Message().find(c.message), std::string::npos) << c.name << ": " << e.Message();
        }
    }
    // Layout errors go to the caller as exceptions and must not also be reported through the
    // application, as failures in event handlers are.
    EXPECT_TRUE(app.Failures.empty());
}

TEST(Dispatch, a_failing_handler_is_reported_and_the_next_event_is_handled)
{
    const TempDir dir;
    const std::string path = dir.Write("layout.json", Layout("", R"(, "OnClick": "Fail")"));
    RecordingApplication app;
    TTestForm form(app.Application, path);
    // Layout() has no place for a handler on the box, so it is set by hand. The box then serves as
    // the next event after the button's failures.
    form.Box->OnClick = [&form](TObject* Sender) { form.Count(Sender); };
    form.Show();

    auto* button = static_cast<QAbstractButton*>(form.Button->Widget());
    // Clicked twice to show that a handler which has thrown stays connected and that each failure
    // is reported separately.
    button->click();
    button->click();
    static_cast<QCheckBox*>(form.Box->Widget())->click();
    ASSERT_EQ(app.Failures.size(), 2u);
    EXPECT_EQ(app.Failures[0], "broken.bmp: bad BMP: the file ends early");
    EXPECT_EQ(form.Calls, 1);
    EXPECT_EQ(form.LastSender, form.Box);
}

TEST(Dispatch, a_failure_in_OnCreate_is_reported_and_creation_completes)
{
    const TempDir dir;
    // OnCreate stands before both the caption and the controls in the layout text. Finding both in
    // place afterwards shows that the failing handler did not cut creation short.
    const std::string path = dir.Write("layout.json", Layout(R"(, "OnCreate": "Fail", "Caption": "T")", ""));
    RecordingApplication app;
    TTestForm form(app.Application, path);
    ASSERT_EQ(app.Failures.size(), 1u);
    EXPECT_NE(form.Button, nullptr);
    EXPECT_EQ(form.Caption(), "T");
}

TEST(Application, closing_the_main_window_ends_the_loop_and_destroys_the_form)
{
    const ViewerFolders folders;
    // Declared before the application, so it is destroyed after it. The working directory matters
    // because the form looks for its pictures under the relative path ../Images/.
    const WorkingDirectory cwd(folders.Run);
    RecordingApplication app;
    TForm1* Form1 = nullptr;
    app.Application.Initialize();
    app.Application.MainFormOnTaskBar = true;
    app.Application.CreateForm(Form1);
    ASSERT_EQ(app.Application.MainForm(), Form1);
    // QPointer turns null when its widget is destroyed, so it can be asked after Run(). Form1 is a
    // plain pointer and must not be followed once the form is gone.
    const QPointer<QWidget> window = Form1->Widget();

    QTimer close;
    close.setSingleShot(true);
    QObject::connect(&close, &QTimer::timeout, [&] { Form1->Close(); });
    // A zero timeout fires only when the event loop runs, so the window is closed from within
    // Run() and not before it.
    close.start(0);
    // Should closing not end the loop, this ends it with a code of its own.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    guard.start(5000);

    EXPECT_EQ(app.Application.Run(), 0);
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(app.Application.MainForm(), nullptr);
    EXPECT_TRUE(app.Failures.empty());
}

namespace {

// A dark theme's palette for the whole application while it lives.
class DarkPalette {
public:
    // The old palette is saved in the initialiser list, before the body sets the dark one.
    DarkPalette() : FPrevious(QApplication::palette())
    {
        QPalette dark;
        const QColor window(53, 53, 53), base(35, 35, 35), text(230, 230, 230);
        // All three groups get the same colours, so the result does not depend on whether the
        // test's window happens to be active.
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            dark.setColor(group, QPalette::Window, window);
            dark.setColor(group, QPalette::Button, window);
            dark.setColor(group, QPalette::Base, base);
            dark.setColor(group, QPalette::AlternateBase, window);
            dark.setColor(group, QPalette::WindowText, text);
            dark.setColor(group, QPalette::Text, text);
            dark.setColor(group, QPalette::ButtonText, text);
        }
        QApplication::setPalette(dark);
    }
    ~DarkPalette() { QApplication::setPalette(FPrevious); }
    DarkPalette(const DarkPalette&) = delete;
    DarkPalette& operator=(const DarkPalette&) = delete;

private:
    QPalette FPrevious;
};

// How far apart two colours are in brightness (0 to 255).
int Contrast(QRgb a, QRgb b)
{
    // qGray weighs green most and blue least, close to how bright the eye finds them. White
    // against black gives 255, two equal greys give 0.
    return std::abs(qGray(a) - qGray(b));
}

// The most common colour of `image` (the ground text is written on) and the
// colour farthest from it in brightness (the text).
std::pair<QRgb, QRgb> GroundAndText(const QImage& image)
{
    // Counts each exact colour. The image must have at least one pixel, because with an empty map
    // max_element returns end(), which must not be dereferenced.
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    const QRgb ground = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                            return a.second < b.second;
                        })->first;
    // Starting from the ground means that an image of one colour returns it twice, a contrast of
    // 0, so text that cannot be seen fails the caller's check. The half tones at the edges of
    // smoothed letters lose to the full text colour.
    QRgb text = ground;
    for (const auto& [colour, count] : counts)
        if (Contrast(colour, ground) > Contrast(text, ground))
            text = colour;
    return {ground, text};
}

} // namespace

TEST(MainWindow, the_name_and_the_check_box_are_readable_under_a_light_and_a_dark_theme)
{
    for (const bool darkTheme : {false, true}) {
        // Declared before the viewer, so the palette is in force when the window is made and is
        // put back only after the window is gone. In the light run it stays empty and the
        // application's palette is left alone.
        std::optional<DarkPalette> dark;
        if (darkTheme)
            dark.emplace();
        Viewer viewer;
        TForm1& form = viewer.Open();
        form.Edit1->SetText("picture.png");
        const char* theme = darkTheme ? "dark theme" : "light theme";
        // Inside the field's frame, and the check box's caption.
        const QImage field = Grab(*form.Edit1).copy(3, 3, form.Edit1->Width() - 6, form.Edit1->Height() - 6);
        // Leaves out the leftmost 20 pixels, where the indicator is drawn, so that its frame is
        // not taken for the text.
        const QImage caption = Grab(*form.CheckBox1).copy(20, 0, form.CheckBox1->Width() - 20, form.CheckBox1->Height());
        for (const auto& [what, image] : {std::pair{"name field", field}, std::pair{"check box caption", caption}}) {
            const auto [ground, text] = GroundAndText(image);
            // The dark palette's own text on its window colour would reach only 230 - 53 = 177 and
            // fail, so the caption needs a stronger pair of colours than those two.
            EXPECT_GE(Contrast(ground, text), 180) << what << " under a " << theme;
        }
        // The name field is white with black text, as the layout gives it.
        EXPECT_EQ(GroundAndText(field), std::make_pair(Rgb(255, 255, 255), Rgb(0, 0, 0))) << theme;
    }
}
