#include "LayoutValues.h"

#include <QWidget>

#include <algorithm>

QColor QtColour(TColor colour)
{
    return QColor(GetRValue(colour), GetGValue(colour), GetBValue(colour));
}

void ApplyFont(QWidget& widget, const TFont& font)
{
    QFont qfont = widget.font();
    if (!font.Name.empty())
        qfont.setFamily(QString::fromStdString(font.Name));
    // A negative height is the character height, which Qt's pixel size is; a
    // positive one includes the internal leading, which the faces used here
    // put at about a fifth of the cell.
    if (font.Height < 0)
        qfont.setPixelSize(-font.Height);
    else if (font.Height > 0)
        qfont.setPixelSize(std::max(1, font.Height * 4 / 5));
    widget.setFont(qfont);
    if (font.Color) {
        QPalette palette = widget.palette();
        palette.setColor(QPalette::WindowText, QtColour(*font.Color));
        palette.setColor(QPalette::Text, QtColour(*font.Color));
        widget.setPalette(palette);
    }
}
