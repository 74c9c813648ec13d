#include "Forms.h"

#include "Controls.h"
#include "Exceptions.h"
#include "SysUtils.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDropEvent>
#include <QFile>
#include <QIcon>
#include <QImageReader>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMimeData>
#include <QResizeEvent>
#include <QScreen>
#include <QUrl>
#include <QWidget>

#include <algorithm>

// ---- the form's window ----

namespace {

// The local files a drag holds, as the bytes of their paths. A file URL
// carries a path's bytes percent-encoded, and they are decoded as bytes, so
// that a name that is not UTF-8 comes through as it is on disk (Qt's own
// conversion to a file name would make text of it).
std::vector<std::string> LocalPaths(const QMimeData* data)
{
    std::vector<std::string> paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile() || !(url.host().isEmpty() || url.host() == "localhost"))
            continue;
        const QByteArray path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
        if (!path.isEmpty())
            paths.emplace_back(path.constData(), std::size_t(path.size()));
    }
    return paths;
}

} // namespace

// Realigns the controls when resized, sees every key pressed in the window
// or any of its controls before they do, and takes files dropped on either.
class TFormWindow : public QWidget {
public:
    explicit TFormWindow(TForm& form) : FForm(form)
    {
        installEventFilter(this);
        // Controls that take no drops of their own pass them to the window.
        setAcceptDrops(true);
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        FForm.Realign();
    }

    void closeEvent(QCloseEvent* event) override
    {
        QWidget::closeEvent(event);
        if (event->isAccepted())
            FForm.WindowClosed();
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
            return Key(*static_cast<const QKeyEvent*>(event));
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            return Drag(*static_cast<QDropEvent*>(event));
        default:
            return QWidget::eventFilter(watched, event);
        }
    }

private:
    bool Key(const QKeyEvent& key)
    {
        // The arrows and page keys of the keypad are the same keys.
        const auto modifiers = key.modifiers() & ~Qt::KeypadModifier;
        return FForm.ShortCut(QKeyCombination(modifiers, Qt::Key(key.key())).toCombined());
    }

    // A drag over the window or a control: taken when it holds local files
    // and the form wants them; anything else goes on to the control (text
    // into a field that takes it).
    bool Drag(QDropEvent& event)
    {
        if (!FForm.OnDropFiles)
            return false;
        std::vector<std::string> paths = LocalPaths(event.mimeData());
        if (paths.empty())
            return false;
        event.setDropAction(Qt::CopyAction);
        event.accept();
        if (event.type() == QEvent::Drop)
            FForm.QueueDropFiles(std::move(paths));
        return true;
    }

    TForm& FForm;
};

// ---- TForm ----

TForm::TForm(TDispatcher& dispatcher) : FDispatcher(dispatcher), FWindow(std::make_unique<TFormWindow>(*this))
{
    FWindow->setAutoFillBackground(true);
    // The layout fixes the text colours (clWindowText) rather than taking
    // the desktop theme's, so the fields they are written on (the name
    // field, the check box's box) are fixed too, to clWindow: under a dark
    // theme black text would otherwise stand on the theme's dark ground.
    QPalette palette = FWindow->palette();
    palette.setColor(QPalette::Base, QtColour(clWindow));
    FWindow->setPalette(palette);
}

TForm::~TForm()
{
    Destroying();
}

void TForm::DoCreate()
{
    FCreated = true;
    if (OnCreate)
        FDispatcher.Dispatch([this] { OnCreate(this); });
}

void TForm::Destroying()
{
    // A form whose building failed part way was never created, and its
    // derived part is gone already.
    if (FDestroyed || !FCreated)
        return;
    FDestroyed = true;
    if (OnDestroy)
        FDispatcher.Dispatch([this] { OnDestroy(this); });
}

QWidget* TForm::Widget() const
{
    return FWindow.get();
}

std::string TForm::Caption() const
{
    return FWindow->windowTitle().toStdString();
}

void TForm::SetCaption(const std::string& caption)
{
    FWindow->setWindowTitle(QString::fromUtf8(VisibleText(caption)));
}

void TForm::SetColor(TColor colour)
{
    QPalette palette = FWindow->palette();
    palette.setColor(QPalette::Window, QtColour(colour));
    FWindow->setPalette(palette);
}

void TForm::SetFont(const TFont& font)
{
    ApplyFont(*FWindow, font);
}

void TForm::SetIcon(const std::vector<std::string>& resources)
{
    QIcon icon;
    for (const std::string& resource : resources) {
        const QString path = QString::fromStdString(resource);
        if (!QFile::exists(path))
            throw Exception(resource + ": no such resource in the program");
        // Given its size, the icon reads a picture only when it is drawn.
        const QSize size = QImageReader(path).size();
        if (!size.isValid())
            throw Exception(resource + ": not a picture");
        icon.addFile(path, size);
    }
    FWindow->setWindowIcon(icon);
}

void TForm::SetDesignBounds(int left, int top, int clientWidth, int clientHeight)
{
    FDesignLeft = left;
    FDesignTop = top;
    FDesignWidth = clientWidth;
    FDesignHeight = clientHeight;
    SetClientSize(clientWidth, clientHeight);
}

int TForm::ClientWidth() const
{
    return FWindow->width();
}

int TForm::ClientHeight() const
{
    return FWindow->height();
}

void TForm::SetClientSize(int width, int height)
{
    FWindow->resize(width, height);
    Realign();
}

void TForm::Show()
{
    if (FPosition == poMainFormCenter) {
        // Centred on the screen the window opens on, whatever its design position.
        if (QScreen* screen = FWindow->screen()) {
            const QRect area = screen->availableGeometry();
            FWindow->move(area.left() + (area.width() - ClientWidth()) / 2,
                          area.top() + (area.height() - ClientHeight()) / 2);
        }
    } else {
        FWindow->move(FDesignLeft, FDesignTop);
    }
    FWindow->show();
}

void TForm::Close()
{
    FWindow->close();
}

void TForm::Repaint()
{
    FWindow->repaint();
}

void TForm::WindowClosed()
{
    if (OnClose)
        FDispatcher.Dispatch([this] { OnClose(this); });
}

TControl& TForm::InsertControl(std::unique_ptr<TControl> control)
{
    control->Widget()->installEventFilter(FWindow.get());
    FControls.push_back(std::move(control));
    return *FControls.back();
}

void TForm::UpdateTabOrder()
{
    std::vector<TControl*> chain;
    for (const auto& control : FControls)
        if (control->TabOrder() >= 0)
            chain.push_back(control.get());
    std::stable_sort(chain.begin(), chain.end(),
                     [](const TControl* a, const TControl* b) { return a->TabOrder() < b->TabOrder(); });
    for (std::size_t i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1]->Widget(), chain[i]->Widget());
}

void TForm::AddShortCut(const std::string& key, std::function<void()> action)
{
    const QKeySequence sequence = QKeySequence::fromString(QString::fromStdString(key), QKeySequence::PortableText);
    if (sequence.count() != 1 || sequence[0].key() == Qt::Key_unknown)
        throw Exception(Name() + ": " + key + " is not a key");
    FShortCuts.push_back({sequence[0].toCombined(), std::move(action)});
}

bool TForm::ShortCut(int key)
{
    const auto find = [this](int combined) {
        return std::find_if(FShortCuts.begin(), FShortCuts.end(),
                            [combined](const TShortCut& s) { return s.Key == combined; });
    };
    auto it = find(key);
    // A sign typed with Shift ("+" on most layouts) is its key without it;
    // letters and named keys keep Shift as part of their combination.
    const QKeyCombination combination = QKeyCombination::fromCombined(key);
    const int code = int(combination.key());
    if (it == FShortCuts.end() && (combination.keyboardModifiers() & Qt::ShiftModifier) && code < Qt::Key_Escape &&
        !(code >= Qt::Key_A && code <= Qt::Key_Z))
        it = find(QKeyCombination(combination.keyboardModifiers() & ~Qt::ShiftModifier, combination.key()).toCombined());
    if (it == FShortCuts.end())
        return false;
    FDispatcher.Dispatch(it->Action);
    return true;
}

void TForm::QueueDropFiles(std::vector<std::string> paths)
{
    QMetaObject::invokeMethod(
        FWindow.get(),
        [this, paths = std::move(paths)] {
            if (OnDropFiles)
                FDispatcher.Dispatch([&] { OnDropFiles(paths); });
        },
        Qt::QueuedConnection);
}

void TForm::Realign()
{
    // Each control keeps its design distance to the edges it is anchored
    // to; alBottom spans the width at the bottom edge, keeping its height.
    const int dx = ClientWidth() - FDesignWidth;
    const int dy = ClientHeight() - FDesignHeight;
    for (const auto& control : FControls) {
        const TRect design = control->DesignBounds();
        int left = design.Left, top = design.Top, width = design.Width(), height = design.Height();
        if (control->Align() == alBottom) {
            left = 0;
            width = ClientWidth();
            top = ClientHeight() - height;
        } else {
            const TAnchors anchors = control->Anchors();
            if (anchors & akRight) {
                if (anchors & akLeft)
                    width += dx;
                else
                    left += dx;
            }
            if (anchors & akBottom) {
                if (anchors & akTop)
                    height += dy;
                else
                    top += dy;
            }
        }
        control->Widget()->setGeometry(left, top, std::max(width, 0), std::max(height, 0));
    }
}
