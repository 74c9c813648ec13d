#pragma once
// The four controls of the window. Each wraps one Qt widget, which its
// form's window owns, and offers the few properties the window uses; events
// are plain callables that the control runs through its dispatcher.

#include "Classes.h"
#include "Graphics.h"
#include "LayoutValues.h"
#include "PictureView.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QWidget;

enum TAlign { alNone, alBottom };

enum TAnchorKind : unsigned { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };
using TAnchors = unsigned;

class TControl : public TComponent {
public:
    ~TControl() override;

    // Current geometry in the form's client area.
    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;
    // Design bounds: where the control stands at the form's design size.
    void SetBounds(int left, int top, int width, int height);
    TRect DesignBounds() const { return FDesign; }

    TAlign Align() const { return FAlign; }
    void SetAlign(TAlign align) { FAlign = align; }
    TAnchors Anchors() const { return FAnchors; }
    void SetAnchors(TAnchors anchors) { FAnchors = anchors; }

    bool Enabled() const;
    void SetEnabled(bool on);

    // Position in the keyboard focus chain; -1 for controls that take no focus.
    int TabOrder() const { return FTabOrder; }
    void SetTabOrder(int order) { FTabOrder = order; }

    void SetFont(const TFont& font);

    // The tooltip: one line per '\n', each shown as VisibleText makes it,
    // always as plain text; empty for none. Shown, a line wider than the
    // control's window is wrapped to its width (at spaces where it can).
    // Set while the control's tooltip shows, the new hint shows in its
    // place at once (none hides it).
    std::string Hint() const { return FHint; }
    void SetHint(const std::string& hint);
    // A last line shown in the tooltip after the hint's, set apart from the
    // hint so that each can change without the other; empty for none.
    std::string HintNote() const { return FHintNote; }
    void SetHintNote(const std::string& note);

    // The wrapped widget (owned by the form's window).
    QWidget* Widget() const { return FWidget; }

protected:
    TControl(TDispatcher& dispatcher, QWidget* widget);
    // Runs an event with this control as sender, through the dispatcher.
    void Fire(const TNotifyEvent& event);
    TDispatcher& Dispatcher() const { return FDispatcher; }

private:
    class HintShower;
    // The hint's lines and the note's, as shown.
    std::vector<std::string> TipLines() const;
    void UpdateToolTip();
    TDispatcher& FDispatcher;
    QWidget* FWidget;
    HintShower* FHintShower; // owned by the widget
    TRect FDesign;
    TAlign FAlign = alNone;
    TAnchors FAnchors = akLeft | akTop;
    int FTabOrder = -1;
    std::string FHint;
    std::vector<std::string> FHintLines;  // as shown, UTF-8
    std::string FHintNote;
};

// A flat button showing one image of a glyph strip: the left image while
// enabled, the right one while disabled; it takes no keyboard focus.
class TSpeedButton : public TControl {
public:
    static constexpr const char* ClassName = "TSpeedButton";
    TSpeedButton(TDispatcher& dispatcher, QWidget* parent);

    // The strip: NumGlyphs images side by side. Its bottom-left pixel's
    // colour is drawn transparent.
    void SetGlyph(const TBitmap& strip);
    int NumGlyphs() const { return FNumGlyphs; }
    void SetNumGlyphs(int count);

    // What a click with the mouse does: runs OnClick, unless the button is
    // disabled.
    void Click();

    TNotifyEvent OnClick;

private:
    class Button;
    void UpdateImages();
    Button* FButton;
    std::shared_ptr<TBitmap> FStrip;
    int FNumGlyphs = 1;
};

// The picture area: its picture drawn over the window's background colour,
// unscaled (centred when Center is on) as every display starts it, or as
// its view shows it: magnified a whole number of times, or fitted into the
// area, and moved by a pan (PictureView). The zoom or fitting stays from
// picture to picture; a picture put in the area shows at rest, the pan
// undone. At a device pixel ratio above 1 the view is in device pixels:
// unscaled is one picture pixel a device pixel, and a zoom's block a whole
// number of them.
class TImage : public TControl, public TPictureArea {
public:
    static constexpr const char* ClassName = "TImage";
    TImage(TDispatcher& dispatcher, QWidget* parent);

    // The mouse wheel turned over the area, once per whole notch: +1 for a
    // notch away from the user (up), -1 for one towards the user (down).
    // A wheel with finer steps adds them up to whole notches.
    std::function<void(int notch)> OnMouseWheel;
    // The same with Shift held (the wheel's sideways turns too), and with
    // Ctrl held, at the pointer's place (x, y). While one is unset, its turns
    // go to OnMouseWheel.
    std::function<void(int notch)> OnShiftMouseWheel;
    std::function<void(int notch, int x, int y)> OnCtrlMouseWheel;
    // The pointer moved by dx, dy with the left or middle button held down
    // since the button was pressed over the area (or since the last report).
    std::function<void(int dx, int dy)> OnMouseDrag;

    // The mouse pointer over the area, in the area's coordinates: every move,
    // once when it has rested (not moved for kPointerRestMs), and leaving.
    // A change of the view under a pointer that stays reports it as moved.
    static constexpr int kPointerRestMs = 30;
    std::function<void(int x, int y)> OnMouseMove;
    std::function<void(int x, int y)> OnMouseRest;
    std::function<void()> OnMouseLeave;
    // Shows `text` in a tooltip beside the pointer (wrapped to the window's
    // width and kept within it, as the hints are), following it, and makes it
    // the area's accessible description; empty hides the tooltip and clears
    // the description.
    void ShowPointerTip(const std::string& text);
    std::string PointerTip() const { return FPointerTip; }
    // Runs `action` through the dispatcher on the window's thread; callable
    // from any thread. An action still waiting when the area goes is dropped.
    void Queue(std::function<void()> action);

    // The view. Coordinates are the area's; while the area holds no picture
    // none of these changes anything.
    bool Fitting() const;
    void SetFitting(bool on);
    // The magnification while not fitting, one of kZoomSteps.
    int Zoom() const;
    // Steps through kZoomSteps (positive: larger), keeping the picture's
    // point at the area's middle, or at (x, y), in its place.
    void ZoomBy(int steps);
    void ZoomBy(int steps, int x, int y);
    // Moves the picture by dx, dy, as far as the clamp lets it.
    void PanBy(int dx, int dy);
    // Unscaled and at rest, as a display starts.
    void ResetView();
    // While kept, a picture put in the area keeps the pan of the one before
    // (a redraw of the same file); else it shows at rest, centred again.
    void SetPanKept(bool kept);
    // The scale the picture is shown at (1: unscaled).
    double Scale() const;
    // The picture's pixel shown at (x, y); none outside the picture.
    std::optional<TPoint> PixelAt(int x, int y) const;
    // Whenever what the view shows may have changed: the scale, the pan,
    // the picture or the area's size.
    std::function<void()> OnViewChange;

protected:
    void PictureChanged() override;

private:
    class Area;
    // The view brought up to date with the area's size and picture.
    PictureView& View() const;
    // After a change of the view that was asked for: ShowViewChange, and the
    // pointer's new place over the picture reported as a move.
    void ViewChanged();
    // Repaints and runs OnViewChange.
    void ShowViewChange();
    Area* FArea;
    mutable PictureView FView;
    // Where the picture stood when the pan was to be kept, while it is.
    std::optional<TRect> FKeptPlace;
    std::string FPointerTip;
    std::string FPointerTipShown; // the tooltip's text as shown (wrapped), while it shows
};

// A one-line text field.
class TEdit : public TControl {
public:
    static constexpr const char* ClassName = "TEdit";
    TEdit(TDispatcher& dispatcher, QWidget* parent);

    // The text as UTF-8. Setting takes any bytes, shown as VisibleText
    // makes them.
    std::string Text() const;
    void SetText(const std::string& text);
    bool ReadOnly() const;
    void SetReadOnly(bool on);
    // Whether the text is selected when the field gets focus by keyboard.
    bool AutoSelect() const { return FAutoSelect; }
    void SetAutoSelect(bool on) { FAutoSelect = on; }

private:
    class Field;
    Field* FField;
    bool FAutoSelect = true;
};

// A check box; a click anywhere in its bounds toggles it. OnClick runs
// whenever Checked changes.
class TCheckBox : public TControl {
public:
    static constexpr const char* ClassName = "TCheckBox";
    TCheckBox(TDispatcher& dispatcher, QWidget* parent);

    std::string Caption() const;
    void SetCaption(const std::string& caption);
    bool Checked() const;
    void SetChecked(bool on);

    TNotifyEvent OnClick;

private:
    class Box;
    Box* FBox;
};
