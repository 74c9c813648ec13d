#pragma once
// The application object and the form: the top of the window layer. Every
// control event reaches its handler through TApplication::Dispatch, which
// reports a failure leaving the handler in the standard error box and lets
// the event loop go on.

#include "Exceptions.h"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QApplication;
class QWidget;

class TObject {
public:
    virtual ~TObject() = default;
};

// An event handler receives the object that raised the event (or none).
using TNotifyEvent = std::function<void(TObject* Sender)>;

class TComponent : public TObject {
public:
    const std::string& Name() const { return FName; }
    void SetName(std::string name) { FName = std::move(name); }

private:
    std::string FName;
};

class TControl;
class TForm;

class TApplication {
public:
    // Over a QApplication that already exists (the window tests make one).
    TApplication();
    // For the program entry: Initialize makes the QApplication from these.
    TApplication(int& argc, char** argv);
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // Starts the window system (once).
    void Initialize();

    // The main form carries the taskbar button. A top-level Qt window always
    // has one, so the switch is kept for the program entry and nothing else.
    bool MainFormOnTaskBar = false;
    // Title of the error box.
    std::string Title = "seethrough";

    // Creates a form of type T owned by the application and stores it in
    // `reference`; the first form created is the main form.
    template <class T>
    void CreateForm(T*& reference)
    {
        auto form = std::make_unique<T>(*this);
        reference = form.get();
        AddForm(std::move(form));
    }
    TForm* MainForm() const { return FForms.empty() ? nullptr : FForms.front().get(); }

    // Shows the main form and runs the event loop until it is closed; then
    // destroys the forms. Returns the loop's exit code.
    int Run();

    // Runs an event handler; a failure leaving it goes to HandleException.
    void Dispatch(const std::function<void()>& handler);
    // Reports a failure: to OnException when set, else in the error box.
    void HandleException(const std::string& message);
    // The standard error box: modal, titled Title, a stop icon, an OK
    // button and ErrorBoxText(message).
    void ShowException(const std::string& message) const;
    // Replaces the error box (the tests record failures with it).
    std::function<void(const std::string& message)> OnException;

private:
    void AddForm(std::unique_ptr<TForm> form);

    int* FArgc = nullptr;
    char** FArgv = nullptr;
    // What Qt is started with: the program's name and nothing else.
    int FQtArgc = 1;
    std::array<char*, 2> FQtArgv{};
    std::unique_ptr<QApplication> FQtApplication;  // only when Initialize made it
    std::vector<std::unique_ptr<TForm>> FForms;    // destroyed before the QApplication
};

enum TPosition { poDesigned, poMainFormCenter };

// A top-level window whose controls come from a layout resource.
class TForm : public TComponent {
public:
    explicit TForm(TApplication& application);
    ~TForm() override;
    TForm(const TForm&) = delete;
    TForm& operator=(const TForm&) = delete;

    TApplication& Application() const { return FApplication; }

    // A field the layout binds a control to by name; the control must be of
    // the field's class.
    struct TFieldBinding {
        std::string Name;
        std::function<void(TControl&)> Bind;
    };
    // A handler the layout wires an event to by name.
    struct THandlerBinding {
        std::string Name;
        TNotifyEvent Handler;
    };

    std::string Caption() const;
    void SetCaption(const std::string& caption);
    int ClientWidth() const;
    int ClientHeight() const;
    void SetClientSize(int width, int height);
    // Shows the window, centred on its screen for poMainFormCenter.
    void Show();
    void Close();

    TNotifyEvent OnCreate;
    TNotifyEvent OnDestroy;

    // The window's widget: the parent of every control's widget.
    QWidget* Widget() const;
    const std::vector<std::unique_ptr<TControl>>& Controls() const { return FControls; }

protected:
    template <class T>
    static TFieldBinding Field(std::string name, T*& field)
    {
        return {std::move(name), [&field](TControl& control) { field = &BindAs<T>(control); }};
    }
    template <class F>
    THandlerBinding Handler(std::string name, void (F::*method)(TObject*))
    {
        F* self = static_cast<F*>(this);
        return {std::move(name), [self, method](TObject* Sender) { (self->*method)(Sender); }};
    }

    // Reads the layout resource (a JSON description of the form and its
    // controls), sets the form's properties, creates the controls, binds them
    // to `fields` by name and wires their events to `handlers` by name; then
    // runs OnCreate through the dispatcher. A layout naming another form
    // class, an unknown control class, property, field or handler throws.
    void ReadLayout(const std::string& resource, const std::string& className,
                    const std::vector<TFieldBinding>& fields, const std::vector<THandlerBinding>& handlers);

    // Runs OnDestroy once, through the dispatcher. A derived form calls it
    // first in its destructor, while its own fields still live.
    void Destroying();

private:
    friend class TFormWindow;
    template <class T>
    static T& BindAs(TControl& control);
    [[noreturn]] static void FailBind(const TControl& control, const char* expected);
    void Realign();
    void SetProperty(const std::string& name, const class QJsonValue& value, const std::vector<THandlerBinding>& handlers);
    std::unique_ptr<TControl> CreateControl(const class QJsonObject& description,
                                            const std::vector<THandlerBinding>& handlers);

    TApplication& FApplication;
    TPosition FPosition = poDesigned;
    int FDesignLeft = 0, FDesignTop = 0;
    // Client size the controls' design bounds refer to.
    int FDesignWidth = 0, FDesignHeight = 0;
    bool FDestroyed = false;
    std::vector<std::unique_ptr<TControl>> FControls;
    // Declared last, so destroyed first: the widgets go while their wrappers
    // still exist, and no Qt signal can reach a destroyed wrapper.
    std::unique_ptr<QWidget> FWindow;
};

template <class T>
T& TForm::BindAs(TControl& control)
{
    if (T* typed = dynamic_cast<T*>(&control))
        return *typed;
    FailBind(control, T::ClassName);
}
