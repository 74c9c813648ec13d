#pragma once
// The application object: starts the window system, owns the forms, runs the
// event loop, and is the dispatcher of their events: Dispatch reports a
// failure leaving a handler in the standard error box and lets the event
// loop go on. It sits above the forms, which know only the dispatcher.

#include "Classes.h"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QApplication;
class TForm;

class TApplication : public TDispatcher {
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
    // `reference`; the first form created is the main form. `arguments`
    // follow the application in T's constructor.
    template <class T, class... Arguments>
    void CreateForm(T*& reference, Arguments&&... arguments)
    {
        auto form = std::make_unique<T>(*this, std::forward<Arguments>(arguments)...);
        reference = form.get();
        AddForm(std::move(form));
    }
    TForm* MainForm() const { return FForms.empty() ? nullptr : FForms.front().get(); }

    // Shows the main form and runs the event loop until it is closed; then
    // destroys the forms. Returns the loop's exit code.
    int Run();

    // Runs an event handler; a failure leaving it goes to HandleException.
    void Dispatch(const std::function<void()>& handler) override;
    // Reports a failure: to OnException when set, else in the error box.
    void HandleException(const std::string& message);
    // The standard error box: modal, titled Title, a stop icon, an OK
    // button and ErrorBoxText(message); a transient of the main form's
    // window while that is shown.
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

// The wait cursor over every window of the application for as long as it
// lives, however the scope is left.
class TWaitCursor {
public:
    TWaitCursor();
    ~TWaitCursor();
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;
};
