#pragma once
// The four controls of the window. Each wraps one Qt widget, which its
// form's window owns, and offers the few properties the window uses; events
// are plain callables that the control runs through the application's
// dispatcher.

#include "Forms.h"
#include "Graphics.h"

#include <memory>
#include <string>

class QJsonValue;
class QWidget;

enum TAlign { alNone, alBottom };

enum TAnchorKind : unsigned { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };
using TAnchors = unsigned;

// The colours the layout names (as on a default Windows desktop).
inline constexpr TColor clBtnFace = RGB(240, 240, 240);
inline constexpr TColor clWindowText = clBlack;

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

    // The wrapped widget (owned by the form's window).
    QWidget* Widget() const { return FWidget; }

    // Sets one layout property; throws for a name the control does not have.
    virtual void SetProperty(const std::string& name, const QJsonValue& value);
    // The event of that name, or nullptr.
    virtual TNotifyEvent* Event(const std::string& name);

protected:
    TControl(TForm& owner, QWidget* widget);
    // Runs an event with this control as sender, through the dispatcher.
    void Fire(const TNotifyEvent& event);
    TForm& Owner() const { return FOwner; }

private:
    TForm& FOwner;
    QWidget* FWidget;
    TRect FDesign;
    TAlign FAlign = alNone;
    TAnchors FAnchors = akLeft | akTop;
    int FTabOrder = -1;
};

// A flat button showing one image of a glyph strip: the left image while
// enabled, the right one while disabled; it takes no keyboard focus.
class TSpeedButton : public TControl {
public:
    static constexpr const char* ClassName = "TSpeedButton";
    TSpeedButton(TForm& owner, QWidget* parent);

    // The strip: NumGlyphs images side by side. Its bottom-left pixel's
    // colour is drawn transparent.
    void SetGlyph(const TBitmap& strip);
    int NumGlyphs() const { return FNumGlyphs; }
    void SetNumGlyphs(int count);

    TNotifyEvent OnClick;

    void SetProperty(const std::string& name, const QJsonValue& value) override;
    TNotifyEvent* Event(const std::string& name) override;

private:
    class Button;
    void UpdateImages();
    Button* FButton;
    std::shared_ptr<TBitmap> FStrip;
    int FNumGlyphs = 1;
};

// The picture area: its picture drawn unscaled (centred when Center is on)
// over the window's background colour.
class TImage : public TControl, public TPictureArea {
public:
    static constexpr const char* ClassName = "TImage";
    TImage(TForm& owner, QWidget* parent);

protected:
    void PictureChanged() override;

private:
    class Area;
};

// A one-line text field.
class TEdit : public TControl {
public:
    static constexpr const char* ClassName = "TEdit";
    TEdit(TForm& owner, QWidget* parent);

    // The text as UTF-8. Setting takes any bytes; what is not UTF-8 is
    // shown as replacement characters.
    std::string Text() const;
    void SetText(const std::string& text);
    bool ReadOnly() const;
    void SetReadOnly(bool on);
    // Whether the text is selected when the field gets focus by keyboard.
    bool AutoSelect() const { return FAutoSelect; }
    void SetAutoSelect(bool on) { FAutoSelect = on; }

    void SetProperty(const std::string& name, const QJsonValue& value) override;

private:
    class Field;
    Field* FField;
    bool FAutoSelect = true;
};

// A check box; OnClick runs whenever Checked changes.
class TCheckBox : public TControl {
public:
    static constexpr const char* ClassName = "TCheckBox";
    TCheckBox(TForm& owner, QWidget* parent);

    std::string Caption() const;
    void SetCaption(const std::string& caption);
    bool Checked() const;
    void SetChecked(bool on);

    TNotifyEvent OnClick;

    void SetProperty(const std::string& name, const QJsonValue& value) override;
    TNotifyEvent* Event(const std::string& name) override;

private:
    class Box;
    Box* FBox;
};
