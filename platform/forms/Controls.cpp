#include "Controls.h"

#include "Exceptions.h"
#include "ScaleOps.h"
#include "SysUtils.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QStringList>
#include <QStyle>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>
#include <QWidget>
#include <qdrawutil.h>

#include <algorithm>
#include <cmath>

// ---- TControl ----

namespace {

// The tooltip text Qt is given for these lines: plain text, or, where Qt
// would take it for markup ("<b>" or "&lt;" in a file name), markup that
// shows it as it stands.
QString TipText(QStringList lines)
{
    QString tip = lines.join(u'\n');
    if (!Qt::mightBeRichText(tip))
        return tip;
    for (QString& line : lines)
        line = line.toHtmlEscaped();
    return "<p style='white-space:pre'>" + lines.join("<br>") + "</p>";
}

// `line` with no-break spaces, one for one, where a number and its unit or
// the numbers of a colour belong together: "96 %", "240 × 160",
// "(0, 191, 191)".
QString KeptTogether(QString line)
{
    static const QRegularExpression unit(QStringLiteral("(\\d) (%|\u00D7 \\d)"));
    static const QRegularExpression numbers(QStringLiteral("\\(\\d+(?:, \\d+)+\\)"));
    line.replace(unit, QStringLiteral("\\1\u00A0\\2"));
    line.replace(QStringLiteral("\u00A0\u00D7 "), QStringLiteral("\u00A0\u00D7\u00A0"));
    for (QRegularExpressionMatchIterator it = numbers.globalMatch(line); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        QString group = match.captured();
        group.replace(QStringLiteral(", "), QStringLiteral(",\u00A0"));
        line.replace(match.capturedStart(), match.capturedLength(), group);
    }
    return line;
}

// `line` broken into lines at most `width` pixels wide in `font`: at spaces
// (but for those KeptTogether keeps), or anywhere in a word wider than that.
QStringList Wrapped(const QString& line, const QFont& font, int width)
{
    // The breaks are found in the text with its no-break spaces, which has
    // the same length; the lines are cut from the text as it is.
    QTextLayout layout(KeptTogether(line), font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine part = layout.createLine(); part.isValid(); part = layout.createLine()) {
        part.setLineWidth(width);
        QString text = line.mid(part.textStart(), part.textLength());
        // The space a line is broken at goes with the break.
        if (part.textStart() + part.textLength() < line.size())
            while (text.endsWith(u' '))
                text.chop(1);
        lines.append(text);
    }
    layout.endLayout();
    return lines.isEmpty() ? QStringList{line} : lines;
}

// Shows `lines` as `widget`'s tooltip near the pointer at `at`, each line
// wrapped to the width the widget's window has at that moment and the tip
// kept within the window's width. It goes when the pointer leaves `area`
// (the widget's coordinates; empty: when Qt decides).
void ShowTipInWindow(QWidget& widget, QPoint at, const QStringList& text, const QRect& area)
{
    const QWidget* window = widget.window();
    // The tooltip's frame and margins (as Qt's tooltip label sets them)
    // lie outside the text.
    const int frame = widget.style()->pixelMetric(QStyle::PM_ToolTipLabelFrameWidth, nullptr, &widget);
    const int outside = 2 * (1 + 2 * frame) + 2;
    const int width = std::max(1, window->width() - outside);
    const QFontMetrics metrics(QToolTip::font());
    QStringList lines;
    int widest = 0;
    for (const QString& line : text)
        for (const QString& part : Wrapped(line, QToolTip::font(), width)) {
            lines.append(part);
            widest = std::max(widest, metrics.horizontalAdvance(part));
        }
    // Qt puts the tooltip just right of the mouse: it is moved left as far
    // as it takes to end at the window's right edge.
    constexpr int mouseOffset = 2;
    const int windowLeft = window->mapToGlobal(QPoint(0, 0)).x();
    const int lastLeft = windowLeft + window->width() - (widest + outside) - mouseOffset;
    at.setX(std::max(windowLeft - mouseOffset, std::min(at.x(), lastLeft)));
    QToolTip::showText(at, TipText(lines), &widget, area);
}

} // namespace

// Shows the control's tooltip wrapped to the width its window has at that
// moment, which a fixed text could not follow, and while it shows, shows
// each new hint in its place.
class TControl::HintShower : public QObject {
public:
    HintShower(TControl& control) : QObject(control.Widget()), FControl(control)
    {
        control.Widget()->installEventFilter(this);
    }

    // The hint has changed: a tooltip of the control's that shows now tells
    // the new one where it stands (or goes, for no hint).
    void HintChanged()
    {
        if (FShown.isEmpty() || !QToolTip::isVisible() || QToolTip::text() != FShown) {
            FShown.clear();
            return;
        }
        if (FControl.TipLines().empty()) {
            QToolTip::hideText();
            FShown.clear();
            return;
        }
        Show();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        const std::vector<std::string> shown = FControl.TipLines();
        if (event->type() != QEvent::ToolTip || shown.empty())
            return false;
        FAt = static_cast<QHelpEvent*>(event)->globalPos();
        Show();
        return true;
    }

private:
    void Show()
    {
        QStringList lines;
        for (const std::string& line : FControl.TipLines())
            lines.append(QString::fromStdString(line));
        ShowTipInWindow(*FControl.Widget(), FAt, lines, FControl.Widget()->rect());
        FShown = QToolTip::text();
    }

    TControl& FControl;
    QPoint FAt;      // where the pointer asked for the tooltip
    QString FShown;  // the tooltip's text as shown last, to know it by
};

TControl::TControl(TDispatcher& dispatcher, QWidget* widget)
    : FDispatcher(dispatcher), FWidget(widget), FHintShower(new HintShower(*this))
{
    // The hint shower is parented to the widget, so it goes with it.
}

// The widget belongs to the form's window, which deletes it.
TControl::~TControl() = default;

int TControl::Left() const { return FWidget->x(); }
int TControl::Top() const { return FWidget->y(); }
int TControl::Width() const { return FWidget->width(); }
int TControl::Height() const { return FWidget->height(); }

void TControl::SetBounds(int left, int top, int width, int height)
{
    FDesign = TRect{left, top, left + width, top + height};
    FWidget->setGeometry(left, top, width, height);
}

bool TControl::Enabled() const { return FWidget->isEnabled(); }
void TControl::SetEnabled(bool on) { FWidget->setEnabled(on); }

void TControl::Fire(const TNotifyEvent& event)
{
    if (event)
        FDispatcher.Dispatch([&] { event(this); });
}

void TControl::SetFont(const TFont& font)
{
    ApplyFont(*FWidget, font);
}

void TControl::SetHint(const std::string& hint)
{
    // Each line is made visible on its own, so that the breaks between them stay.
    QStringList lines;
    FHintLines.clear();
    std::size_t start = 0;
    while (start < hint.size()) {
        std::size_t end = hint.find('\n', start);
        if (end == std::string::npos)
            end = hint.size();
        FHintLines.push_back(VisibleText(std::string_view(hint).substr(start, end - start)));
        lines.append(QString::fromStdString(FHintLines.back()));
        start = end + 1;
    }
    FHint = lines.join(u'\n').toStdString();
    UpdateToolTip();
}

void TControl::SetHintNote(const std::string& note)
{
    FHintNote = VisibleText(note);
    UpdateToolTip();
}

std::vector<std::string> TControl::TipLines() const
{
    std::vector<std::string> lines = FHintLines;
    if (!FHintNote.empty())
        lines.push_back(FHintNote);
    return lines;
}

void TControl::UpdateToolTip()
{
    QStringList lines;
    for (const std::string& line : TipLines())
        lines.append(QString::fromStdString(line));
    // The whole text as it would stand unwrapped; HintShower shows it.
    FWidget->setToolTip(TipText(lines));
    FHintShower->HintChanged();
}

// ---- TSpeedButton ----

class TSpeedButton::Button : public QAbstractButton {
public:
    explicit Button(QWidget* parent) : QAbstractButton(parent)
    {
        setFocusPolicy(Qt::NoFocus);
        // The classic 3-D frame: white light, two greys of shadow.
        QPalette p = palette();
        p.setColor(QPalette::Button, QtColour(clBtnFace));
        p.setColor(QPalette::Light, QColor(255, 255, 255));
        p.setColor(QPalette::Midlight, QColor(227, 227, 227));
        p.setColor(QPalette::Dark, QColor(160, 160, 160));
        p.setColor(QPalette::Shadow, QColor(105, 105, 105));
        setPalette(p);
    }

    QImage EnabledGlyph, DisabledGlyph;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const bool sunken = isDown();
        const QBrush face = palette().brush(QPalette::Button);
        qDrawWinButton(&painter, rect(), palette(), sunken, &face);
        const QImage& glyph = isEnabled() ? EnabledGlyph : DisabledGlyph;
        if (glyph.isNull())
            return;
        // Centred; pressed, it moves one pixel right and down with the frame.
        const int shift = sunken ? 1 : 0;
        painter.drawImage((width() - glyph.width()) / 2 + shift, (height() - glyph.height()) / 2 + shift, glyph);
    }

    void changeEvent(QEvent* event) override
    {
        QAbstractButton::changeEvent(event);
        if (event->type() == QEvent::EnabledChange)
            update();
    }
};

TSpeedButton::TSpeedButton(TDispatcher& dispatcher, QWidget* parent)
    : TControl(dispatcher, new Button(parent))
{
    FButton = static_cast<Button*>(Widget());
    QObject::connect(FButton, &QAbstractButton::clicked, [this] { Fire(OnClick); });
}

void TSpeedButton::SetGlyph(const TBitmap& strip)
{
    auto copy = std::make_shared<TBitmap>();
    copy->Assign(strip);
    FStrip = std::move(copy);
    UpdateImages();
}

void TSpeedButton::SetNumGlyphs(int count)
{
    if (count < 1 || count > 4)
        throw Exception(Name() + ": NumGlyphs must be 1 to 4, not " + std::to_string(count));
    FNumGlyphs = count;
    UpdateImages();
}

void TSpeedButton::UpdateImages()
{
    FButton->EnabledGlyph = QImage();
    FButton->DisabledGlyph = QImage();
    if (!FStrip || FStrip->Width() < FNumGlyphs || FStrip->Height() == 0) {
        FButton->update();
        return;
    }
    // The strip's bottom-left colour is the background of every image.
    const TColor key = FStrip->Canvas().Pixels(0, FStrip->Height() - 1);
    const int w = FStrip->Width() / FNumGlyphs;
    const int h = FStrip->Height();
    auto image = [&](int index) {
        QImage out(w, h, QImage::Format_ARGB32);
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* src = FStrip->ScanLine(y) + std::size_t(index) * std::size_t(w) * 4;
            auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
            for (int x = 0; x < w; ++x, src += 4) {
                const bool transparent = RGB(src[2], src[1], src[0]) == key;
                dst[x] = transparent ? qRgba(0, 0, 0, 0) : qRgb(src[2], src[1], src[0]);
            }
        }
        return out;
    };
    FButton->EnabledGlyph = image(0);
    // Without a second image the disabled look is the first one.
    FButton->DisabledGlyph = image(FNumGlyphs >= 2 ? 1 : 0);
    FButton->update();
}

void TSpeedButton::Click()
{
    // QAbstractButton::click does nothing while the button is disabled.
    FButton->click();
}

// ---- TImage ----

class TImage::Area : public QWidget {
public:
    Area(TImage& image, QWidget* parent) : QWidget(parent), FImage(image)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setMouseTracking(true);
        FRest.setSingleShot(true);
        FRest.setInterval(kPointerRestMs);
        QObject::connect(&FRest, &QTimer::timeout, this, [this] {
            if (FImage.OnMouseRest)
                FImage.Dispatcher().Dispatch([&] { FImage.OnMouseRest(FPointer.x(), FPointer.y()); });
        });
    }

    // Where the pointer was last seen over the area, and whether it is there.
    QPoint Pointer() const { return FPointer; }
    bool PointerInside() const { return FPointerInside; }
    // Whether the pointer is moving, reported as such once the move is handled.
    bool PointerMoving() const { return FMoving; }

    // The area's size in device pixels.
    QSize DeviceSize() const
    {
        const qreal ratio = devicePixelRatioF();
        return QSize(qRound(width() * ratio), qRound(height() * ratio));
    }

    // The shrunk picture of fitting is made again before it is next drawn.
    void DropShrunk() { FShrunk = QImage(); }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton && event->button() != Qt::MiddleButton)
            return QWidget::mousePressEvent(event);
        FDragButton = event->button();
        FDragFrom = event->position().toPoint();
        if (FImage.Picture().HasBitmap() && FImage.View().CanPan())
            setCursor(Qt::ClosedHandCursor);
        event->accept();
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() != FDragButton)
            return QWidget::mouseReleaseEvent(event);
        FDragButton = Qt::NoButton;
        unsetCursor();
        event->accept();
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        FPointer = event->position().toPoint();
        FPointerInside = rect().contains(FPointer);
        FRest.start();
        FMoving = true;
        if (FDragButton != Qt::NoButton && (event->buttons() & FDragButton)) {
            const QPoint by = FPointer - FDragFrom;
            FDragFrom = FPointer;
            if (!by.isNull() && FImage.OnMouseDrag)
                FImage.Dispatcher().Dispatch([&] { FImage.OnMouseDrag(by.x(), by.y()); });
        }
        FMoving = false;
        if (FImage.OnMouseMove)
            FImage.Dispatcher().Dispatch([&] { FImage.OnMouseMove(FPointer.x(), FPointer.y()); });
        QWidget::mouseMoveEvent(event);
    }

    void leaveEvent(QEvent* event) override
    {
        FRest.stop();
        FPointerInside = false;
        if (FImage.OnMouseLeave)
            FImage.Dispatcher().Dispatch([&] { FImage.OnMouseLeave(); });
        QWidget::leaveEvent(event);
    }

    bool event(QEvent* event) override
    {
        // The area has no tooltip of its own: the pointer's tip stays as it is.
        if (event->type() == QEvent::ToolTip && !FImage.FPointerTip.empty())
            return true;
        return QWidget::event(event);
    }

    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        FImage.ShowViewChange();
    }

    void wheelEvent(QWheelEvent* event) override
    {
        // Qt counts a notch as 120; finer wheels and touchpads send parts of
        // one, which add up here, for each of the three kinds of turn apart.
        constexpr int notch = 120;
        event->accept();
        const Qt::KeyboardModifiers keys = event->modifiers();
        const QPoint at = event->position().toPoint();
        int turned = event->angleDelta().y();
        Turn kind = Turn::Plain;
        if ((keys & Qt::ControlModifier) && FImage.OnCtrlMouseWheel) {
            kind = Turn::Ctrl;
        } else if ((keys & Qt::ShiftModifier) && FImage.OnShiftMouseWheel) {
            kind = Turn::Shift;
            // Some systems turn a wheel with Shift held into a sideways one.
            if (turned == 0)
                turned = event->angleDelta().x();
        }
        int& wheel = FWheel[int(kind)];
        wheel += turned;
        while (wheel >= notch || wheel <= -notch) {
            const int direction = wheel > 0 ? 1 : -1;
            wheel -= direction * notch;
            FImage.Dispatcher().Dispatch([&] {
                if (kind == Turn::Ctrl)
                    FImage.OnCtrlMouseWheel(direction, at.x(), at.y());
                else if (kind == Turn::Shift)
                    FImage.OnShiftMouseWheel(direction);
                else if (FImage.OnMouseWheel)
                    FImage.OnMouseWheel(direction);
            });
        }
    }

    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        painter.fillRect(event->rect(), palette().window());
        const TBitmap* bitmap = FImage.Picture().BitmapOrNull();
        if (!bitmap || bitmap->Width() == 0 || bitmap->Height() == 0)
            return;
        // The view is in device pixels: the exposed rectangle is taken to
        // them, and what is drawn there is drawn at one image pixel a device
        // pixel.
        const qreal ratio = devicePixelRatioF();
        const QRect exposed = event->rect();
        const QRect exposedPixels(QPoint(int(std::floor(exposed.left() * ratio)), int(std::floor(exposed.top() * ratio))),
                                  QPoint(int(std::ceil((exposed.right() + 1) * ratio)) - 1,
                                         int(std::ceil((exposed.bottom() + 1) * ratio)) - 1));
        const TRect shown = FImage.View().Shown();
        const QRect visible = QRect(shown.Left, shown.Top, shown.Width(), shown.Height()) & exposedPixels &
                              QRect(QPoint(0, 0), DeviceSize());
        if (visible.isEmpty())
            return;
        const TRect part{visible.left() - shown.Left, visible.top() - shown.Top, visible.right() + 1 - shown.Left,
                         visible.bottom() + 1 - shown.Top};
        const QPointF at(visible.left() / ratio, visible.top() / ratio);
        // The composed bitmap's fourth byte is not alpha, and Qt's RGB32
        // wants it 0xFF (a window surface with alpha would otherwise show
        // the picture see-through): the loops set it.
        if (shown.Width() < bitmap->Width() || shown.Height() < bitmap->Height()) {
            // Fitting shows the whole picture: it is shrunk once, and drawn
            // from that until the picture or its shown size changes.
            if (FShrunk.size() != QSize(shown.Width(), shown.Height())) {
                FShrunk = QImage(shown.Width(), shown.Height(), QImage::Format_RGB32);
                DrawShrunk(bitmap->Pixels(), shown.Width(), shown.Height(), {0, 0, shown.Width(), shown.Height()},
                           FShrunk.bits(), FShrunk.bytesPerLine());
            }
            painter.drawImage(QRectF(at, QSizeF(visible.size()) / ratio), FShrunk,
                              QRectF(part.Left, part.Top, part.Width(), part.Height()));
            return;
        }
        // Unscaled or magnified: only the visible part is drawn.
        QImage view(visible.size(), QImage::Format_RGB32);
        DrawMagnified(bitmap->Pixels(), shown.Width() / bitmap->Width(), part, view.bits(), view.bytesPerLine());
        view.setDevicePixelRatio(ratio);
        painter.drawImage(at, view);
    }

private:
    enum class Turn { Plain, Shift, Ctrl };
    TImage& FImage;
    int FWheel[3] = {};  // turned so far towards the next notch, by kind
    QPoint FPointer;
    bool FPointerInside = false;
    bool FMoving = false;
    QTimer FRest;
    // The button of a drag under way, and where it was last reported.
    Qt::MouseButton FDragButton = Qt::NoButton;
    QPoint FDragFrom;
    QImage FShrunk;
};

TImage::TImage(TDispatcher& dispatcher, QWidget* parent) : TControl(dispatcher, new Area(*this, parent))
{
    FArea = static_cast<Area*>(Widget());
}

void TImage::ShowPointerTip(const std::string& text)
{
    FPointerTip = text;
    if (text.empty()) {
        // Only the area's own tip goes: another control's may be showing.
        if (QToolTip::isVisible() && !FPointerTipShown.empty() && QToolTip::text().toStdString() == FPointerTipShown)
            QToolTip::hideText();
        FPointerTipShown.clear();
        FArea->setAccessibleDescription(QString());
        return;
    }
    const QString tip = QString::fromStdString(VisibleText(text));
    FArea->setAccessibleDescription(tip);
    // Qt places the tip just below the point, leaving the pixel pointed at
    // in view; a line wider than the window is wrapped.
    ShowTipInWindow(*FArea, FArea->mapToGlobal(FArea->Pointer()), {tip}, QRect());
    FPointerTipShown = QToolTip::text().toStdString();
}

void TImage::Queue(std::function<void()> action)
{
    QMetaObject::invokeMethod(
        FArea, [this, action = std::move(action)] { Dispatcher().Dispatch(action); }, Qt::QueuedConnection);
}

PictureView& TImage::View() const
{
    const QSize size = FArea->DeviceSize();
    FView.SetAreaSize(size.width(), size.height());
    FView.SetPictureSize(Picture().Width(), Picture().Height());
    FView.SetCentred(Center());
    return FView;
}

bool TImage::Fitting() const { return FView.Fitting(); }
int TImage::Zoom() const { return FView.Zoom(); }
double TImage::Scale() const { return View().Scale(); }

void TImage::SetFitting(bool on)
{
    if (Picture().HasBitmap() && View().SetFitting(on))
        ViewChanged();
}

void TImage::ZoomBy(int steps)
{
    if (!Picture().HasBitmap())
        return;
    if (View().ZoomBy(steps))
        ViewChanged();
}

void TImage::ZoomBy(int steps, int x, int y)
{
    if (!Picture().HasBitmap())
        return;
    // The middle of the point's pixel, in device pixels.
    const qreal ratio = FArea->devicePixelRatioF();
    if (View().ZoomBy(steps, (x + 0.5) * ratio, (y + 0.5) * ratio))
        ViewChanged();
}

void TImage::PanBy(int dx, int dy)
{
    const qreal ratio = FArea->devicePixelRatioF();
    if (Picture().HasBitmap() && View().PanBy(qRound(dx * ratio), qRound(dy * ratio)))
        ViewChanged();
}

void TImage::ResetView()
{
    if (Picture().HasBitmap() && View().Reset())
        ViewChanged();
}

std::optional<TPoint> TImage::PixelAt(int x, int y) const
{
    if (!Picture().HasBitmap())
        return std::nullopt;
    const qreal ratio = FArea->devicePixelRatioF();
    return View().PixelAt({int(std::floor((x + 0.5) * ratio)), int(std::floor((y + 0.5) * ratio))});
}

void TImage::ViewChanged()
{
    ShowViewChange();
    // The pointer is over another place of the picture now; during a move
    // that place is reported with the move itself.
    if (FArea->PointerInside() && !FArea->PointerMoving() && OnMouseMove) {
        const QPoint at = FArea->Pointer();
        Dispatcher().Dispatch([&] { OnMouseMove(at.x(), at.y()); });
    }
}

void TImage::ShowViewChange()
{
    Widget()->update();
    if (OnViewChange)
        Dispatcher().Dispatch(OnViewChange);
}

void TImage::SetPanKept(bool kept)
{
    FKeptPlace.reset();
    if (kept && Picture().HasBitmap())
        FKeptPlace = View().Shown();
}

void TImage::PictureChanged()
{
    FArea->DropShrunk();
    FView.ResetPan();
    if (FKeptPlace && Picture().HasBitmap()) {
        // As far as the clamp lets the new picture stand where the old one did.
        const TRect rest = View().Shown();
        FView.PanBy(FKeptPlace->Left - rest.Left, FKeptPlace->Top - rest.Top);
    }
    ShowViewChange();
}

// ---- TEdit ----

class TEdit::Field : public QLineEdit {
public:
    Field(TEdit& edit, QWidget* parent) : QLineEdit(parent), FEdit(edit) {}

protected:
    void focusInEvent(QFocusEvent* event) override
    {
        QLineEdit::focusInEvent(event);
        // Qt selects the whole text when the field is reached by keyboard;
        // without AutoSelect the text stays unselected.
        if (!FEdit.AutoSelect())
            deselect();
    }

private:
    TEdit& FEdit;
};

TEdit::TEdit(TDispatcher& dispatcher, QWidget* parent) : TControl(dispatcher, new Field(*this, parent))
{
    FField = static_cast<Field*>(Widget());
}

std::string TEdit::Text() const { return FField->text().toStdString(); }
void TEdit::SetText(const std::string& text)
{
    FField->setText(QString::fromUtf8(VisibleText(text)));
    // Qt leaves the cursor after the last character, which scrolls a long
    // name to its end; a name is read from its start.
    FField->setCursorPosition(0);
}
bool TEdit::ReadOnly() const { return FField->isReadOnly(); }
void TEdit::SetReadOnly(bool on) { FField->setReadOnly(on); }

// ---- TCheckBox ----

class TCheckBox::Box : public QCheckBox {
public:
    using QCheckBox::QCheckBox;

protected:
    // A press anywhere in the control's rectangle toggles it, the empty part
    // after the caption included; Qt's own hit area is the indicator and the
    // caption only.
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

TCheckBox::TCheckBox(TDispatcher& dispatcher, QWidget* parent) : TControl(dispatcher, new Box(parent))
{
    FBox = static_cast<Box*>(Widget());
    QObject::connect(FBox, &QCheckBox::toggled, [this] { Fire(OnClick); });
}

std::string TCheckBox::Caption() const { return FBox->text().toStdString(); }
void TCheckBox::SetCaption(const std::string& caption) { FBox->setText(QString::fromUtf8(VisibleText(caption))); }
bool TCheckBox::Checked() const { return FBox->isChecked(); }
void TCheckBox::SetChecked(bool on) { FBox->setChecked(on); }
