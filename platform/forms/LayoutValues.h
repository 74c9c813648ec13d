#pragma once
// The values a layout speaks in: named colours and fonts, and how they are
// given to Qt widgets.

#include "Graphics.h"

#include <QColor>

#include <optional>
#include <string>

class QWidget;

// The colours the layout names (as on a default Windows desktop).
inline constexpr TColor clBtnFace = RGB(240, 240, 240);
inline constexpr TColor clWindowText = clBlack;
inline constexpr TColor clWindow = clWhite;

// A font as a layout gives it; what it leaves out the widget keeps.
struct TFont {
    std::string Name;  // the face, requested by name (fontconfig substitutes)
    // Negative: the character height in pixels; positive: the cell height,
    // internal leading included; 0: unchanged.
    int Height = 0;
    std::optional<TColor> Color;
};

QColor QtColour(TColor colour);

// Sets the widget's font and text colour from `font`.
void ApplyFont(QWidget& widget, const TFont& font);
