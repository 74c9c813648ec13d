#include "Forms.h"

#include "Controls.h"
#include "Exceptions.h"
#include "LayoutValues.h"
#include "StartUp.h"
#include "SysUtils.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QResizeEvent>
#include <QScreen>
#include <QWidget>

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <thread>

// ---- TApplication ----


TApplication::TApplication() = default;

TApplication::TApplication(int& argc, char** argv) : FArgc(&argc), FArgv(argv) {}

TApplication::~TApplication() = default;

void TApplication::Initialize()
{
    if (QApplication::instance())
        return;
    if (!FArgc)
        throw Exception("the application has no command line to start the window system with");
    // The viewer takes no command line: Qt sees only the program's name, so
    // options that Qt would act on (-qwindowtitle, -qwindowgeometry, -reverse
    // ...) cannot change the window.
    FQtArgv = {*FArgc > 0 ? FArgv[0] : nullptr, nullptr};
    FQtArgc = FQtArgv[0] ? 1 : 0;
    PrepareQtEnvironment();
    // Loading fontconfig's configuration and font caches takes milliseconds,
    // and the first control with text waits for it; here it runs while Qt
    // connects to the window system, and Qt's own FcInit finds it loaded.
    // Meanwhile the locale and the environment, which fontconfig reads, must
    // stay as they are: the locale is set now, as Qt sets it first thing, and
    // with a startup notification id, which Qt takes out of the environment,
    // the loading is left to Qt.
    std::setlocale(LC_ALL, "");
    std::jthread fontconfig;
    if (!std::getenv("DESKTOP_STARTUP_ID"))
        fontconfig = std::jthread([] { FcInit(); });
    FQtApplication = std::make_unique<QApplication>(FQtArgc, FQtArgv.data());
}

void TApplication::AddForm(std::unique_ptr<TForm> form)
{
    FForms.push_back(std::move(form));
}

int TApplication::Run()
{
    int code = 0;
    if (TForm* main = MainForm()) {
        main->Show();
        code = QApplication::exec();
    }
    // The forms go newest first, each running its OnDestroy.
    while (!FForms.empty())
        FForms.pop_back();
    return code;
}

void TApplication::Dispatch(const std::function<void()>& handler)
{
    // Nothing may leave an event handler into Qt: every failure stops here.
    try {
        handler();
    } catch (const std::exception& e) {
        HandleException(e.what());
    } catch (...) {
        HandleException("unknown failure");
    }
}

void TApplication::HandleException(const std::string& message)
{
    if (OnException)
        OnException(message);
    else
        ShowException(message);
}

void TApplication::ShowException(const std::string& message) const
{
    QMessageBox box(QMessageBox::Critical, QString::fromUtf8(VisibleText(Title)),
                    QString::fromUtf8(VisibleText(ErrorBoxText(message))), QMessageBox::Ok);
    box.exec();
}

// ---- the form's window ----

class TFormWindow : public QWidget {
public:
    explicit TFormWindow(TForm& form) : FForm(form) {}

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        FForm.Realign();
    }

private:
    TForm& FForm;
};

// ---- TForm ----

TForm::TForm(TApplication& application) : FApplication(application), FWindow(std::make_unique<TFormWindow>(*this))
{
    FWindow->setAutoFillBackground(true);
}

TForm::~TForm()
{
    Destroying();
}

void TForm::Destroying()
{
    if (FDestroyed)
        return;
    FDestroyed = true;
    if (OnDestroy)
        FApplication.Dispatch([this] { OnDestroy(this); });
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

void TForm::FailBind(const TControl& control, const char* expected)
{
    throw Exception("layout: control " + control.Name() + " is not a " + expected);
}

// ---- the layout ----

namespace {

template <class Binding>
const Binding* FindByName(const std::vector<Binding>& bindings, const std::string& name)
{
    const auto it = std::find_if(bindings.begin(), bindings.end(), [&](const Binding& b) { return b.Name == name; });
    return it == bindings.end() ? nullptr : &*it;
}

TNotifyEvent FindHandler(const std::string& name, const std::vector<TForm::THandlerBinding>& handlers)
{
    if (const auto* binding = FindByName(handlers, name))
        return binding->Handler;
    FailLayout("unknown handler " + name);
}

} // namespace

void TForm::SetProperty(const std::string& name, const QJsonValue& value, const std::vector<THandlerBinding>& handlers)
{
    if (name == "Left")
        FDesignLeft = IntValue(name, value);
    else if (name == "Top")
        FDesignTop = IntValue(name, value);
    else if (name == "ClientWidth")
        FDesignWidth = IntValue(name, value);
    else if (name == "ClientHeight")
        FDesignHeight = IntValue(name, value);
    else if (name == "Caption")
        SetCaption(StringValue(name, value));
    else if (name == "Color") {
        QPalette palette = FWindow->palette();
        palette.setColor(QPalette::Window, QtColour(ColourValue(name, value)));
        FWindow->setPalette(palette);
    } else if (name == "Font")
        ApplyFont(*FWindow, value);
    else if (name == "Position") {
        const std::string position = StringValue(name, value);
        if (position == "poMainFormCenter")
            FPosition = poMainFormCenter;
        else if (position == "poDesigned")
            FPosition = poDesigned;
        else
            FailLayout("unknown position " + position);
    } else if (name == "BorderStyle") {
        // Qt's top-level windows have a sizeable border; no other style is offered.
        if (StringValue(name, value) != "bsSizeable")
            FailLayout("unknown border style " + StringValue(name, value));
    } else if (name == "OnCreate")
        OnCreate = FindHandler(StringValue(name, value), handlers);
    else if (name == "OnDestroy")
        OnDestroy = FindHandler(StringValue(name, value), handlers);
    else
        FailLayout("the form has no property " + name);
}

std::unique_ptr<TControl> TForm::CreateControl(const QJsonObject& description,
                                               const std::vector<THandlerBinding>& handlers)
{
    const std::string name = StringValue("name", description["name"]);
    const std::string className = StringValue("class", description["class"]);
    std::unique_ptr<TControl> control;
    if (className == TSpeedButton::ClassName)
        control = std::make_unique<TSpeedButton>(*this, FWindow.get());
    else if (className == TImage::ClassName)
        control = std::make_unique<TImage>(*this, FWindow.get());
    else if (className == TEdit::ClassName)
        control = std::make_unique<TEdit>(*this, FWindow.get());
    else if (className == TCheckBox::ClassName)
        control = std::make_unique<TCheckBox>(*this, FWindow.get());
    else
        FailLayout(name + ": unknown control class " + className);
    control->SetName(name);
    for (auto it = description.begin(); it != description.end(); ++it) {
        const std::string key = it.key().toStdString();
        if (key == "name" || key == "class")
            continue;
        if (key.starts_with("On")) {
            TNotifyEvent* event = control->Event(key);
            if (!event)
                FailLayout(name + " has no event " + key);
            *event = FindHandler(StringValue(key, it.value()), handlers);
        } else {
            control->SetProperty(key, it.value());
        }
    }
    return control;
}

void TForm::ReadLayout(const std::string& resource, const std::string& className,
                       const std::vector<TFieldBinding>& fields, const std::vector<THandlerBinding>& handlers)
{
    const QByteArray bytes = ReadResource(resource);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (document.isNull())
        FailLayout(resource + ": " + error.errorString().toStdString());
    const QJsonObject form = document.object();
    if (StringValue("class", form["class"]) != className)
        FailLayout(resource + " describes a " + StringValue("class", form["class"]) + ", not a " + className);
    SetName(StringValue("name", form["name"]));

    for (auto it = form.begin(); it != form.end(); ++it) {
        const std::string key = it.key().toStdString();
        if (key != "name" && key != "class" && key != "controls")
            SetProperty(key, it.value(), handlers);
    }

    std::vector<const TFieldBinding*> unbound;
    for (const auto& field : fields)
        unbound.push_back(&field);
    for (const QJsonValue& entry : form["controls"].toArray()) {
        auto control = CreateControl(entry.toObject(), handlers);
        const auto field = std::find_if(unbound.begin(), unbound.end(),
                                        [&](const TFieldBinding* f) { return f->Name == control->Name(); });
        if (field == unbound.end())
            FailLayout("the form has no field " + control->Name());
        (*field)->Bind(*control);
        unbound.erase(field);
        FControls.push_back(std::move(control));
    }
    if (!unbound.empty())
        FailLayout("no control for the field " + unbound.front()->Name);

    // Keyboard focus follows TabOrder; controls without one take no focus.
    std::vector<TControl*> chain;
    for (const auto& control : FControls)
        if (control->TabOrder() >= 0)
            chain.push_back(control.get());
    std::stable_sort(chain.begin(), chain.end(),
                     [](const TControl* a, const TControl* b) { return a->TabOrder() < b->TabOrder(); });
    for (std::size_t i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1]->Widget(), chain[i]->Widget());

    SetClientSize(FDesignWidth, FDesignHeight);
    if (OnCreate)
        FApplication.Dispatch([this] { OnCreate(this); });
}
