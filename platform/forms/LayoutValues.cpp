#include "LayoutValues.h"

#include "Controls.h"
#include "Exceptions.h"

#include <QFile>
#include <QJsonObject>
#include <QJsonValue>
#include <QWidget>

#include <cstdlib>

void FailLayout(const std::string& what)
{
    throw Exception("layout: " + what);
}

int IntValue(const std::string& name, const QJsonValue& value)
{
    if (!value.isDouble())
        FailLayout(name + " is not a number");
    return value.toInt();
}

bool BoolValue(const std::string& name, const QJsonValue& value)
{
    if (!value.isBool())
        FailLayout(name + " is not true or false");
    return value.toBool();
}

std::string StringValue(const std::string& name, const QJsonValue& value)
{
    if (!value.isString())
        FailLayout(name + " is not a text");
    return value.toString().toStdString();
}

TColor ColourValue(const std::string& name, const QJsonValue& value)
{
    const std::string colour = StringValue(name, value);
    if (colour == "clBtnFace")
        return clBtnFace;
    if (colour == "clWindowText")
        return clWindowText;
    FailLayout(name + ": unknown colour " + colour);
}

QColor QtColour(TColor colour)
{
    return QColor(GetRValue(colour), GetGValue(colour), GetBValue(colour));
}

void ApplyFont(QWidget& widget, const QJsonValue& value)
{
    if (!value.isObject())
        FailLayout("Font is not an object");
    const QJsonObject font = value.toObject();
    QFont qfont = widget.font();
    QPalette palette = widget.palette();
    for (auto it = font.begin(); it != font.end(); ++it) {
        const std::string key = "Font." + it.key().toStdString();
        if (it.key() == "Name")
            qfont.setFamily(QString::fromStdString(StringValue(key, it.value())));
        else if (it.key() == "Height") {
            const int height = IntValue(key, it.value());
            if (height == 0)
                FailLayout(key + " is 0");
            // A negative height is the character height, which Qt's pixel
            // size is; a positive one includes the internal leading, which
            // the faces used here put at about a fifth of the cell.
            qfont.setPixelSize(height < 0 ? -height : std::max(1, height * 4 / 5));
        } else if (it.key() == "Charset") {
            // Qt picks glyphs per character across installed faces, so the
            // character set only has to be one the layout may name.
            const std::string charset = StringValue(key, it.value());
            if (charset != "DEFAULT_CHARSET" && charset != "ANSI_CHARSET")
                FailLayout(key + ": unknown character set " + charset);
        } else if (it.key() == "Color")
            palette.setColor(QPalette::WindowText, QtColour(ColourValue(key, it.value()))),
                palette.setColor(QPalette::Text, QtColour(ColourValue(key, it.value())));
        else
            FailLayout("a font has no property " + it.key().toStdString());
    }
    widget.setFont(qfont);
    widget.setPalette(palette);
}

QByteArray ReadResource(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(path + ": no such resource in the program");
    return file.readAll();
}
