#pragma once
// The form: a top-level window holding controls, which keep their design
// distances to the window's edges when it is resized, and the keys that act
// on the whole window whichever control has the focus.

#include "Classes.h"
#include "LayoutValues.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QWidget;
class TControl;

enum TPosition { poDesigned, poMainFormCenter };

class TForm : public TComponent {
public:
    // Events run through `dispatcher`, which outlives the form.
    explicit TForm(TDispatcher& dispatcher);
    ~TForm() override;
    TForm(const TForm&) = delete;
    TForm& operator=(const TForm&) = delete;

    TDispatcher& Dispatcher() const { return FDispatcher; }

    std::string Caption() const;
    void SetCaption(const std::string& caption);
    void SetColor(TColor colour);
    void SetFont(const TFont& font);
    // The window's icon: one picture per size, from embedded resources
    // (":/..."); throws for one that is missing or not a picture.
    void SetIcon(const std::vector<std::string>& resources);
    TPosition Position() const { return FPosition; }
    void SetPosition(TPosition position) { FPosition = position; }

    // The design position and client size, which the controls' design
    // bounds refer to; the client area takes that size.
    void SetDesignBounds(int left, int top, int clientWidth, int clientHeight);
    int ClientWidth() const;
    int ClientHeight() const;
    void SetClientSize(int width, int height);
    // Shows the window, centred on its screen for poMainFormCenter.
    void Show();
    void Close();
    // Paints the window now rather than when the event loop next runs.
    void Repaint();
    // Takes a control whose widget the window parents, in layout order.
    TControl& InsertControl(std::unique_ptr<TControl> control);
    const std::vector<std::unique_ptr<TControl>>& Controls() const { return FControls; }
    // Chains the controls in the keyboard focus order their TabOrder gives;
    // controls without one take no focus.
    void UpdateTabOrder();

    // Runs `action` through the dispatcher whenever `key` is pressed while
    // the window is active, whichever of its controls has the focus; the
    // control does not see the key. Keys are named as in "Right", "PgDown",
    // "Ctrl+Q"; a name that is not one key throws. A sign that the keyboard
    // types with Shift ("+", "/" on some layouts) is found by its name alone.
    void AddShortCut(const std::string& key, std::function<void()> action);

    // Files and folders dropped on the window, on any of its controls: their
    // local paths as byte strings, in the order the drop lists them. While
    // it is set, the window takes drops that hold local files (what else
    // they hold is left out), as copies, so that the source never deletes
    // what was dropped; the handler runs through the dispatcher once the
    // drop is over, so that the source does not wait for it.
    std::function<void(const std::vector<std::string>& paths)> OnDropFiles;

    TNotifyEvent OnCreate;
    TNotifyEvent OnDestroy;
    // The window has been closed (it is hidden; the form lives on until the
    // application destroys it).
    TNotifyEvent OnClose;
    // Runs OnCreate through the dispatcher, once the form is built.
    void DoCreate();

    // The window's widget: the parent of every control's widget.
    QWidget* Widget() const;

protected:
    // Runs OnDestroy once, through the dispatcher, if DoCreate has run. A
    // derived form calls it first in its destructor, while its own fields
    // still live.
    void Destroying();

private:
    friend class TFormWindow;
    void Realign();
    void WindowClosed();
    // Runs the action of a key (a Qt key combination); false when it has none.
    bool ShortCut(int key);
    // Runs OnDropFiles with these paths, after the events waiting now.
    void QueueDropFiles(std::vector<std::string> paths);

    struct TShortCut {
        int Key;
        std::function<void()> Action;
    };

    TDispatcher& FDispatcher;
    TPosition FPosition = poDesigned;
    int FDesignLeft = 0, FDesignTop = 0;
    // Client size the controls' design bounds refer to.
    int FDesignWidth = 0, FDesignHeight = 0;
    bool FCreated = false;
    bool FDestroyed = false;
    std::vector<TShortCut> FShortCuts;
    std::vector<std::unique_ptr<TControl>> FControls;
    // Declared last, so destroyed first: the widgets go while their wrappers
    // still exist, and no Qt signal can reach a destroyed wrapper.
    std::unique_ptr<QWidget> FWindow;
};
