// What the window tells besides the picture: tooltips, the wait cursor while
// a picture is read, the name on screen before it, the window's icon, and
// the error box and the window it stands over.

#include "Gallery.h"
#include "NameFieldHint.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <vector>

namespace {

// The text a tooltip shows: rich text as it reads, plain text as it stands.
std::string ShownText(const QString& tip)
{
    if (!Qt::mightBeRichText(tip))
        return tip.toStdString();
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText().toStdString();
}

std::string TipOf(const TControl& control)
{
    return ShownText(control.Widget()->toolTip());
}

} // namespace

TEST(NameFieldHint, says_name_position_and_what_the_display_drew_or_why_not_one_line_each)
{
    struct Case {
        const char* name;
        std::string fileName;
        int index, count;
        DisplayOutcome shown;
        std::string hint;
    };
    const Case cases[] = {
        {"a shown bitmap", "name.bmp", 2, 14, ShownPicture{640, 480, "24-bit bitmap: colour key (255, 0, 255)"},
         "name.bmp\n3 of 14\n640 \u00D7 480 pixels\n24-bit bitmap: colour key (255, 0, 255)"},
        {"the only file", "a.png", 0, 1, ShownPicture{1, 1, "PNG: opaque"},
         "a.png\n1 of 1\n1 \u00D7 1 pixels\nPNG: opaque"},
        {"a display under way", "broken.gif", 13, 14, {}, "broken.gif\n14 of 14"},
        {"a failed display over another file's picture", "broken.gif", 13, 14,
         FailedDisplay{"broken.gif: bad GIF: no image data", "a.png"},
         "broken.gif\n14 of 14\nnot shown: broken.gif: bad GIF: no image data\nthe picture is still that of a.png"},
        {"a failed first display", "a.bmp", 0, 1,
         FailedDisplay{"../Images/backTexture_02.bmp: cannot open the file: No such file or directory", ""},
         "a.bmp\n1 of 1\nnot shown: ../Images/backTexture_02.bmp: cannot open the file: No such file or directory\n"
         "no picture is shown yet"},
        {"a failed redraw of the file shown", "a.bmp", 1, 2, FailedDisplay{"a.bmp: gone", "a.bmp"},
         "a.bmp\n2 of 2\nnot shown: a.bmp: gone\nthe picture is still that of a.bmp"},
        {"a display that says nothing of transparency", "x.ico", 0, 2, ShownPicture{0, 0, ""},
         "x.ico\n1 of 2\n0 \u00D7 0 pixels"},
        // The name's own line break and bytes that are not UTF-8 stay on its line.
        {"a name with a line break", "two\nlines\xE9.bmp", 0, 2, {}, "two\u240Alines\uFFFD.bmp\n1 of 2"},
        {"a failure naming names with line breaks", "x\n.gif", 0, 2, FailedDisplay{"x\n.gif: bad", "y\n.png"},
         "x\u240A.gif\n1 of 2\nnot shown: x\u240A.gif: bad\nthe picture is still that of y\u240A.png"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NameFieldHint(c.fileName, c.index, c.count, c.shown), c.hint) << c.name;
}

TEST(Tooltips, the_buttons_and_the_check_box_say_what_they_do)
{
    Viewer viewer;
    const TForm1& form = viewer.Open();
    EXPECT_EQ(TipOf(*form.SpeedButton1), "Previous picture");
    EXPECT_EQ(TipOf(*form.SpeedButton2), "Next picture");
    // The gloss of the caption, in two lines.
    EXPECT_EQ(TipOf(*form.CheckBox1), "Use the bitmap's transparent colour:\nthe colour of the bottom-left pixel "
                                      "becomes transparent, for bitmaps without an alpha channel");
    // No file shown yet: the name field has no tooltip.
    EXPECT_EQ(TipOf(*form.Edit1), "");
}

TEST(Tooltips, the_name_field_tells_the_file_its_position_and_what_was_drawn)
{
    Gallery viewer({{"a.bmp", qRgb(200, 0, 0)}});
    viewer.Folders.Write("broken.bmp", Bytes{'B', 'M', 1, 2});
    const TForm1& form = viewer.Open();
    ASSERT_EQ(viewer.FileList().Count(), 3);
    // The three files in list order, from the first.
    for (int index = 0; index < 3; ++index) {
        if (index > 0)
            viewer.Next();
        const std::string name = viewer.Entry(index);
        const std::string position = std::string("\n").append(std::to_string(index + 1)).append(" of 3");
        if (name == "broken.bmp") {
            // The picture of the file before (if any) stays, and the tooltip says so.
            const std::string still =
                index > 0 ? "the picture is still that of " + viewer.Entry(index - 1) : "no picture is shown yet";
            EXPECT_EQ(TipOf(*form.Edit1), name + position + "\nnot shown: " + viewer.App.Failures.back() + "\n" + still);
        } else if (name == "a.bmp") {
            EXPECT_EQ(TipOf(*form.Edit1), name + position + "\n4 \u00D7 2 pixels\n24-bit bitmap: opaque");
            // Redrawn with the colour key, it says so.
            viewer.Tick();
            EXPECT_EQ(TipOf(*form.Edit1), name + position + "\n4 \u00D7 2 pixels\n24-bit bitmap: colour key (0, 0, 0)");
            viewer.Tick();
        } else {
            EXPECT_EQ(TipOf(*form.Edit1), name + position + "\n4 \u00D7 4 pixels\n24-bit bitmap: opaque");
        }
        EXPECT_EQ(form.Edit1->Hint(), TipOf(*form.Edit1));
    }
    EXPECT_EQ(viewer.App.Failures.size(), 1u);
}

TEST(Tooltips, a_file_name_shows_every_character_as_it_stands)
{
    struct Case {
        const char* name;
        std::string fileName;
        std::string firstLine;
    };
    const Case cases[] = {
        {"a control character", "tab\tname.bmp", "tab\u2409name.bmp"},
        {"what looks like markup", "<b>bold&lt;.bmp", "<b>bold&lt;.bmp"},
        {"bytes that are not UTF-8", "caf\xE9.bmp", "caf\uFFFD.bmp"},
    };
    for (const Case& c : cases) {
        Gallery viewer;
        std::filesystem::remove(viewer.Folders.Images + "backTexture_02.bmp");
        viewer.Folders.Write(c.fileName, MarkedBmp(4, 2, qRgb(1, 2, 3)));
        const TForm1& form = viewer.Open();
        ASSERT_EQ(viewer.FileList().Count(), 1) << c.name;
        // The texture is gone: the display fails and the tooltip is the name,
        // the position and the failure.
        ASSERT_EQ(viewer.App.Failures.size(), 1u) << c.name;
        EXPECT_EQ(TipOf(*form.Edit1), c.firstLine + "\n1 of 1\nnot shown: " + viewer.App.Failures[0] +
                                          "\nno picture is shown yet")
            << c.name;
    }
}

namespace {

// Asks for the control's tooltip as resting the mouse on it does, and returns
// the tooltip window then shown (null if none).
QWidget* ShowTip(const TControl& control)
{
    QWidget* widget = control.Widget();
    const QPoint centre = widget->rect().center();
    QHelpEvent event(QEvent::ToolTip, centre, widget->mapToGlobal(centre));
    QApplication::sendEvent(widget, &event);
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->inherits("QTipLabel") && top->isVisible())
            return top;
    return nullptr;
}

std::string Unbroken(QString text, const QString& by)
{
    return text.replace(u'\n', by).toStdString();
}

} // namespace

TEST(Tooltips, a_tooltip_wider_than_the_window_is_wrapped_to_its_width_when_shown)
{
    Gallery viewer;
    const std::string longName = std::string(120, 'n') + ".bmp";
    viewer.Folders.Write(longName, MarkedBmp(4, 2, qRgb(1, 2, 3)));
    TForm1& form = viewer.Open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.Widget()));
    if (viewer.Entry(0) != longName)
        viewer.Next();
    ASSERT_EQ(form.Edit1->Text(), longName);
    struct Case {
        const char* name;
        const TControl* control;
        QString joiner;  // what a wrapped break stands for
    };
    const Case cases[] = {
        {"the check box, broken at spaces", form.CheckBox1, " "},
        {"a long name, broken inside it", form.Edit1, ""},
    };
    for (const int width : {404, 300}) {
        form.SetClientSize(width, 329);
        for (const Case& c : cases) {
            QToolTip::hideText();
            QWidget* tip = ShowTip(*c.control);
            ASSERT_NE(tip, nullptr) << c.name;
            EXPECT_LE(tip->width(), width) << c.name << " at " << width;
            // And it stands within the window, across.
            const int left = form.Widget()->mapToGlobal(QPoint(0, 0)).x();
            EXPECT_GE(tip->x(), left) << c.name << " at " << width;
            EXPECT_LE(tip->x() + tip->width(), left + width) << c.name << " at " << width;
            // The text is all there, only broken into more lines.
            const QString shown = QToolTip::text();
            EXPECT_GT(shown.count(u'\n'), QString::fromStdString(c.control->Hint()).count(u'\n')) << c.name;
            EXPECT_EQ(Unbroken(shown, c.joiner), Unbroken(QString::fromStdString(c.control->Hint()), c.joiner))
                << c.name;
        }
    }
    QToolTip::hideText();
}

TEST(Tooltips, a_wrapped_tooltip_keeps_a_number_with_its_unit_and_a_colours_numbers_together)
{
    Gallery viewer;
    TForm1& form = viewer.Open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.Widget()));
    std::string hint;
    for (int i = 0; i < 30; ++i)
        hint += "alpha 96 % over (0, 191, 191) at 240 \u00D7 160 and ";
    form.Edit1->SetHint(hint);
    for (const int width : {404, 300, 250}) {
        form.SetClientSize(width, 329);
        QToolTip::hideText();
        ASSERT_NE(ShowTip(*form.Edit1), nullptr) << width;
        const QStringList lines = QToolTip::text().split(u'\n');
        EXPECT_GT(lines.size(), 1) << width;
        for (const QString& line : lines) {
            EXPECT_EQ(line.count(u'('), line.count(u')')) << line.toStdString();
            EXPECT_FALSE(line.startsWith(u'%') || line.startsWith(u'\u00D7') || line.endsWith(u'\u00D7'))
                << line.toStdString();
        }
        // Only the breaks differ from the hint: the spaces stay spaces.
        EXPECT_EQ(Unbroken(QToolTip::text(), " "), hint) << width;
    }
    QToolTip::hideText();
}

namespace {

// The colour of the picture the picture area holds (its pixel (1, 0)).
std::optional<QRgb> HeldPicture(const TForm1& form)
{
    const TBitmap* bitmap = form.Image1->Picture().BitmapOrNull();
    if (!bitmap)
        return std::nullopt;
    const std::uint8_t* pixel = bitmap->ScanLine(0) + 4;
    return qRgb(pixel[2], pixel[1], pixel[0]);
}

// Each paint of the name field: what it showed, whether the wait cursor was
// on, and the colour of the picture the picture area held meanwhile.
class NamePaints : public QObject {
public:
    struct Paint {
        std::string Text;
        bool WaitCursor;
        std::optional<QRgb> Picture;
    };
    explicit NamePaints(const TForm1& form) : FForm(form) { form.Edit1->Widget()->installEventFilter(this); }
    std::vector<Paint> Paints;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            const QCursor* cursor = QApplication::overrideCursor();
            Paints.push_back({FForm.Edit1->Text(), cursor && cursor->shape() == Qt::WaitCursor, HeldPicture(FForm)});
        }
        return false;
    }

private:
    const TForm1& FForm;
};

} // namespace

TEST(Feedback, the_new_name_is_painted_under_the_wait_cursor_before_the_picture_is_read)
{
    Gallery viewer({{"a.bmp", qRgb(200, 0, 0)}, {"b.bmp", qRgb(0, 200, 0)}});
    viewer.Folders.Write("broken.bmp", Bytes{'B', 'M', 1, 2});
    // Every failure is to be reported once the cursor is back.
    std::vector<bool> waitingAtFailure;
    viewer.App.Application.OnException = [&](const std::string&) {
        waitingAtFailure.push_back(QApplication::overrideCursor() != nullptr);
    };
    const TForm1& form = viewer.Open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.Widget()));
    const int count = viewer.FileList().Count();
    ASSERT_EQ(count, 4);
    waitingAtFailure.clear();

    // To the end and back, so that every file is stepped onto in the shown window.
    std::size_t failures = 0;
    for (int step = 1; step < 2 * count - 1; ++step) {
        const int index = step < count ? step : 2 * count - 2 - step;
        const std::optional<QRgb> before = HeldPicture(form);
        NamePaints paints(form);
        if (step < count)
            viewer.Next();
        else
            viewer.Previous();
        // Right after the handler, before the event loop runs again.
        const std::string name = viewer.Entry(index);
        ASSERT_FALSE(paints.Paints.empty()) << name << " was not painted before the handler returned";
        const NamePaints::Paint& paint = paints.Paints.front();
        EXPECT_EQ(paint.Text, name);
        EXPECT_TRUE(paint.WaitCursor) << name;
        EXPECT_EQ(paint.Picture, before) << name << ": the picture was read before the name was painted";
        if (name == "broken.bmp")
            ++failures;
        else
            EXPECT_EQ(HeldPicture(form), viewer.ColourOf(index)) << name << " was not shown";
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << name;
    }
    EXPECT_EQ(waitingAtFailure, std::vector<bool>(failures, false));
}

TEST(Feedback, the_window_has_the_program_icon_in_every_size)
{
    Viewer viewer;
    const TForm1& form = viewer.Open();
    const QIcon icon = form.Widget()->windowIcon();
    std::vector<int> sizes;
    for (const QSize& size : icon.availableSizes()) {
        EXPECT_EQ(size.width(), size.height());
        sizes.push_back(size.width());
        EXPECT_EQ(icon.pixmap(size).size(), size) << size.width();
    }
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 128, 256}));
}

namespace {

// Every error box opened while it lives, as it stood while it was open; each
// is closed with its OK button once seen.
class ErrorBoxes {
public:
    struct Box {
        const QWidget* parent;
        const QWindow* transientParent;
        Qt::WindowModality modality;
        bool activeModal;
        std::string title;
        std::string text;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
        QRect frame;
    };
    std::vector<Box> Seen;

    ErrorBoxes()
    {
        FTimer.callOnTimeout([this] { CloseOpenBoxes(); });
        FTimer.start(5);
    }

private:
    void CloseOpenBoxes()
    {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(top);
            if (!box || !box->isVisible())
                continue;
            const QWindow* handle = box->windowHandle();
            Seen.push_back({box->parentWidget(), handle ? handle->transientParent() : nullptr, box->windowModality(),
                            QApplication::activeModalWidget() == box, box->windowTitle().toStdString(),
                            box->text().toStdString(), box->icon(), box->standardButtons(), box->frameGeometry()});
            if (QAbstractButton* ok = box->button(QMessageBox::Ok))
                ok->click();
            else
                box->reject();
        }
    }
    QTimer FTimer;
};

void ExpectStandardBox(const ErrorBoxes::Box& box, const char* when)
{
    EXPECT_EQ(box.title, "seethrough") << when;
    EXPECT_EQ(box.icon, QMessageBox::Critical) << when;
    EXPECT_EQ(box.buttons, QMessageBox::Ok) << when;
    EXPECT_EQ(box.modality, Qt::ApplicationModal) << when;
    EXPECT_TRUE(box.activeModal) << when;
}

} // namespace

TEST(ErrorBox, a_failure_while_the_window_is_created_shows_a_box_of_its_own)
{
    const ViewerFolders folders(false);
    const WorkingDirectory cwd(folders.Run);
    TApplication application;
    const ErrorBoxes boxes;
    TForm1* Form1 = nullptr;
    application.CreateForm(Form1);
    ASSERT_EQ(boxes.Seen.size(), 1u);
    const ErrorBoxes::Box& box = boxes.Seen[0];
    ExpectStandardBox(box, "at creation");
    EXPECT_EQ(box.text, "../Images/ (" + std::filesystem::current_path().string() +
                            "/../Images): the specified path was not found.");
    EXPECT_EQ(box.parent, nullptr);
    EXPECT_EQ(box.transientParent, nullptr);
    // Creation went on past the box.
    EXPECT_EQ(Form1->CheckBox1->Caption(), "ビットマップの透過色を使用する透過処理");
}

TEST(ErrorBox, a_failure_in_the_shown_window_shows_a_box_over_it_and_the_program_goes_on)
{
    const ViewerFolders folders;
    folders.Write("backTexture_02.bmp", SolidBmp(4, 4, TextureColour));
    folders.Write("a.bmp", SolidBmp(4, 2, qRgb(200, 0, 0)));
    folders.Write("broken.bmp", Bytes{'B', 'M', 1, 2});
    const WorkingDirectory cwd(folders.Run);
    TApplication application;
    ErrorBoxes boxes;  // from the start, should the first file be the broken one
    TForm1* Form1 = nullptr;
    application.CreateForm(Form1);
    Form1->Show();
    QWidget* window = Form1->Widget();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    SettleDisplay(*Form1);
    // Away from the screen's middle, where a box of its own would stand.
    const QRect screen = window->screen()->availableGeometry();
    window->move(screen.topLeft() + QPoint(10, 10));
    boxes.Seen.clear();

    // To the end and back: every file is stepped onto in the shown window.
    int broken = 0;
    for (TSpeedButton* button : {Form1->SpeedButton2, Form1->SpeedButton1})
        while (button->Enabled()) {
            button->Click();
            SettleDisplay(*Form1);
            if (Form1->Edit1->Text() == "broken.bmp")
                ++broken;
        }
    ASSERT_GT(broken, 0);
    ASSERT_EQ(boxes.Seen.size(), std::size_t(broken));
    for (const ErrorBoxes::Box& box : boxes.Seen) {
        ExpectStandardBox(box, "at a step");
        EXPECT_TRUE(box.text.starts_with("../Images/broken.bmp: ")) << box.text;
        EXPECT_EQ(box.parent, window);
        EXPECT_EQ(box.transientParent, window->windowHandle());
        // Placed over the window (centred on it, within the screen).
        EXPECT_TRUE(box.frame.contains(window->frameGeometry().center()))
            << "the box stands at " << box.frame.x() << "," << box.frame.y();
    }
    // Past the boxes the window goes on: a step onto a.bmp shows it.
    while (Form1->Edit1->Text() != "a.bmp" && Form1->SpeedButton2->Enabled()) {
        Form1->SpeedButton2->Click();
        SettleDisplay(*Form1);
    }
    ASSERT_EQ(Form1->Edit1->Text(), "a.bmp");
    EXPECT_EQ(Grab(*Form1->Image1).pixel(201, 127), qRgb(200, 0, 0));
}
