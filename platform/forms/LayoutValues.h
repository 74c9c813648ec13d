#pragma once
// Reading layout values and embedded resources (inside the window layer).

#include "Graphics.h"

#include <QByteArray>
#include <QColor>

#include <string>

class QJsonValue;
class QWidget;

// Throws Exception "layout: <what>".
[[noreturn]] void FailLayout(const std::string& what);

int IntValue(const std::string& name, const QJsonValue& value);
bool BoolValue(const std::string& name, const QJsonValue& value);
std::string StringValue(const std::string& name, const QJsonValue& value);
// A colour the layout names ("clBtnFace", "clWindowText").
TColor ColourValue(const std::string& name, const QJsonValue& value);
QColor QtColour(TColor colour);

// Sets the widget's font from {"Name", "Height", "Charset", "Color"}. Height
// is negative for a character height in pixels; the face is requested by
// name and fontconfig substitutes what is installed.
void ApplyFont(QWidget& widget, const QJsonValue& value);

// The bytes of an embedded resource (":/..."); throws when there is none.
QByteArray ReadResource(const std::string& path);
