/*
 * Builds a form from JSON text held in an embedded resource, refusing unknown names instead of
 * skipping them. ReadLayout first checks the class, then hands the form's own keys to
 * SetFormProperty and each entry of "controls" to ReadControl, which creates the control and sets
 * its properties and events. Property values pass through small typed readers, so a value of the
 * wrong JSON type throws with the property's name in the message. Binding, tab order and design
 * bounds come before DoCreate, so OnCreate finds the form complete. A throw undoes nothing:
 * properties already set and controls already inserted stay in the form.
 */
#include "LayoutReader.h"

#include "Exceptions.h"
#include "Forms.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>
#include <cstdint>
#include <span>

// Stands outside the unnamed namespace because the Field template in the header calls it from
// whichever source file instantiates it.
void FailBind(const TControl& control, const char* expected)
{
    throw Exception("layout: control " + control.Name() + " is not a " + expected);
}

namespace {

// ---- values ----

[[noreturn]] void FailLayout(const std::string& what)
{
    // As this never returns, functions such as ColourValue and FindHandler can end in a call to it
    // without a return statement after it.
    throw Exception("layout: " + what);
}

int IntValue(const std::string& name, const QJsonValue& value)
{
    if (!value.isDouble())
        FailLayout(name + " is not a number");
    // toInt gives 0 for a number that is not whole or does not fit an int, so 12.5 reads as 0.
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
    // A key missing from a JSON object yields an undefined value, which is no string either, so
    // required texts such as "name" and "class" are checked here too.
    if (!value.isString())
        FailLayout(name + " is not a text");
    return value.toString().toStdString();
}

std::vector<std::string> StringList(const std::string& name, const QJsonValue& value)
{
    if (!value.isArray())
        FailLayout(name + " is not a list");
    std::vector<std::string> items;
    // Items are checked one by one, so a single entry that is not a text rejects the whole list;
    // an empty list is accepted.
    for (const QJsonValue& item : value.toArray())
        items.push_back(StringValue(name, item));
    return items;
}

// Colours are matched by exact name, so a new one needs a branch here besides its constant in
// LayoutValues.h.
TColor ColourValue(const std::string& name, const QJsonValue& value)
{
    const std::string colour = StringValue(name, value);
    if (colour == "clBtnFace")
        return clBtnFace;
    if (colour == "clWindowText")
        return clWindowText;
    FailLayout(name + ": unknown colour " + colour);
}

// {"Name", "Height", "Charset", "Color"}.
TFont FontValue(const QJsonValue& value)
{
    if (!value.isObject())
        FailLayout("Font is not an object");
    const QJsonObject description = value.toObject();
    // Keys the layout leaves out keep TFont's defaults (empty name, height 0, no colour), which
    // ApplyFont takes as "leave the widget's own".
    TFont font;
    for (auto it = description.begin(); it != description.end(); ++it) {
        const std::string key = "Font." + it.key().toStdString();
        if (it.key() == "Name")
            font.Name = StringValue(key, it.value());
        else if (it.key() == "Height") {
            // Height 0 already means "unchanged" in TFont, so a layout may not write it. ApplyFont
            // turns -13 into 13 pixels and 15 into 15 * 4 / 5 = 12.
            font.Height = IntValue(key, it.value());
            if (font.Height == 0)
                FailLayout(key + " is 0");
        } else if (it.key() == "Charset") {
            // Qt picks glyphs per character across installed faces, so the
            // character set only has to be one the layout may name.
            const std::string charset = StringValue(key, it.value());
            if (charset != "DEFAULT_CHARSET" && charset != "ANSI_CHARSET")
                FailLayout(key + ": unknown character set " + charset);
        } else if (it.key() == "Color")
            font.Color = ColourValue(key, it.value());
        else
            FailLayout("a font has no property " + it.key().toStdString());
    }
    return font;
}

// The bytes of an embedded resource (":/..."); throws when there is none.
QByteArray ReadResource(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    // The message begins with the path and lacks the "layout: " prefix; both the layout itself and
    // glyph pictures are read through here.
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(path + ": no such resource in the program");
    return file.readAll();
}

template <class Binding>
const Binding* FindByName(const std::vector<Binding>& bindings, const std::string& name)
{
    const auto it = std::find_if(bindings.begin(), bindings.end(), [&](const Binding& b) { return b.Name == name; });
    // The result points into the caller's vector and holds only while that vector is unchanged; of
    // several equal names the first wins.
    return it == bindings.end() ? nullptr : &*it;
}

TNotifyEvent FindHandler(const std::string& name, const std::vector<THandlerBinding>& handlers)
{
    if (const auto* binding = FindByName(handlers, name))
        return binding->Handler;
    FailLayout("unknown handler " + name);
}

// ---- control properties, most derived class first ----

void SetProperty(TControl& control, const std::string& name, const QJsonValue& value)
{
    // Each of the four bounds keys arrives in a call of its own, so it replaces one number and
    // passes the other three back. With Left 8, Top 8, width 75 and height 25, "Width": 100
    // becomes SetBounds(8, 8, 100, 25).
    const TRect d = control.DesignBounds();
    if (name == "Left")
        control.SetBounds(IntValue(name, value), d.Top, d.Width(), d.Height());
    else if (name == "Top")
        control.SetBounds(d.Left, IntValue(name, value), d.Width(), d.Height());
    else if (name == "Width")
        control.SetBounds(d.Left, d.Top, IntValue(name, value), d.Height());
    else if (name == "Height")
        control.SetBounds(d.Left, d.Top, d.Width(), IntValue(name, value));
    else if (name == "Align") {
        const std::string align = StringValue(name, value);
        if (align == "alBottom")
            control.SetAlign(alBottom);
        else if (align == "alNone")
            control.SetAlign(alNone);
        else
            FailLayout(control.Name() + ": unknown alignment " + align);
    } else if (name == "Anchors") {
        // The set starts empty and replaces the control's anchors as a whole: ["akLeft",
        // "akRight"] gives just those two, and [] gives none.
        TAnchors anchors = 0;
        for (const std::string& kind : StringList(name, value)) {
            if (kind == "akLeft")
                anchors |= akLeft;
            else if (kind == "akTop")
                anchors |= akTop;
            else if (kind == "akRight")
                anchors |= akRight;
            else if (kind == "akBottom")
                anchors |= akBottom;
            else
                FailLayout(control.Name() + ": unknown anchor " + kind);
        }
        control.SetAnchors(anchors);
    } else if (name == "Enabled")
        control.SetEnabled(BoolValue(name, value));
    else if (name == "TabOrder")
        control.SetTabOrder(IntValue(name, value));
    else if (name == "Hint")
        control.SetHint(StringValue(name, value));
    else if (name == "Font")
        control.SetFont(FontValue(value));
    else if (name == "ParentFont") {
        // A control of the layout either names its own Font or takes the form's.
        BoolValue(name, value);
    } else
        FailLayout(control.Name() + " has no property " + name);
}

// Keys not handled here go on to the TControl overload. The cast is what selects it; without it
// the call would resolve to this same function and recurse without end.
void SetProperty(TSpeedButton& button, const std::string& name, const QJsonValue& value)
{
    if (name == "Glyph") {
        const std::string resource = StringValue(name, value);
        const QByteArray bytes = ReadResource(resource);
        TBitmap strip;
        // The span only points into bytes, which must therefore live at least until LoadFromBytes
        // returns.
        strip.LoadFromBytes(std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())),
                            resource);
        button.SetGlyph(strip);
    } else if (name == "NumGlyphs")
        button.SetNumGlyphs(IntValue(name, value));
    else
        SetProperty(static_cast<TControl&>(button), name, value);
}

void SetProperty(TEdit& edit, const std::string& name, const QJsonValue& value)
{
    if (name == "Text")
        edit.SetText(StringValue(name, value));
    else if (name == "ReadOnly")
        edit.SetReadOnly(BoolValue(name, value));
    else if (name == "AutoSelect")
        edit.SetAutoSelect(BoolValue(name, value));
    else
        SetProperty(static_cast<TControl&>(edit), name, value);
}

void SetProperty(TCheckBox& box, const std::string& name, const QJsonValue& value)
{
    if (name == "Caption")
        box.SetCaption(StringValue(name, value));
    else if (name == "Checked")
        box.SetChecked(BoolValue(name, value));
    else
        SetProperty(static_cast<TControl&>(box), name, value);
}

// The event of that name, or nullptr.
TNotifyEvent* EventOf(TControl&, const std::string&)
{
    // Reached for TImage and TEdit, which have no overload of their own, so ReadControl rejects
    // any "On..." key for them.
    return nullptr;
}

TNotifyEvent* EventOf(TSpeedButton& button, const std::string& name)
{
    // Gives the address of the control's own member, so ReadControl can assign the handler through
    // it.
    return name == "OnClick" ? &button.OnClick : nullptr;
}

TNotifyEvent* EventOf(TCheckBox& box, const std::string& name)
{
    return name == "OnClick" ? &box.OnClick : nullptr;
}

// ---- controls ----

template <class T>
std::unique_ptr<TControl> ReadControl(TForm& form, const std::string& name, const QJsonObject& description,
                                      const std::vector<THandlerBinding>& handlers)
{
    // The SetProperty and EventOf overloads are chosen by the static type T. They have to be
    // declared above this template: one added below it would not be found, and the TControl
    // version would be taken silently.
    auto control = std::make_unique<T>(form.Dispatcher(), form.Widget());
    control->SetName(name);
    // QJsonObject iterates in key order, not in the order of the text, so Glyph is set before
    // NumGlyphs however the layout lists them.
    for (auto it = description.begin(); it != description.end(); ++it) {
        const std::string key = it.key().toStdString();
        if (key == "name" || key == "class")
            continue;
        // The prefix alone decides: a key starting with "On" is looked up as an event and never
        // reaches SetProperty.
        if (key.starts_with("On")) {
            TNotifyEvent* event = EventOf(*control, key);
            if (!event)
                FailLayout(name + " has no event " + key);
            *event = FindHandler(StringValue(key, it.value()), handlers);
        } else {
            SetProperty(*control, key, it.value());
        }
    }
    return control;
}

std::unique_ptr<TControl> ReadControl(TForm& form, const QJsonObject& description,
                                      const std::vector<THandlerBinding>& handlers)
{
    // An entry of "controls" that is not an object arrives here as an empty one and fails on its
    // missing name.
    const std::string name = StringValue("name", description["name"]);
    const std::string className = StringValue("class", description["class"]);
    if (className == TSpeedButton::ClassName)
        return ReadControl<TSpeedButton>(form, name, description, handlers);
    // TImage has no SetProperty overload, so it accepts just the properties common to all
    // controls.
    if (className == TImage::ClassName)
        return ReadControl<TImage>(form, name, description, handlers);
    if (className == TEdit::ClassName)
        return ReadControl<TEdit>(form, name, description, handlers);
    if (className == TCheckBox::ClassName)
        return ReadControl<TCheckBox>(form, name, description, handlers);
    FailLayout(name + ": unknown control class " + className);
}

// ---- the form ----

// Where the form stands and its client size, given as four properties and
// set at once.
struct TDesignBounds {
    // A key the layout omits stays 0.
    int Left = 0, Top = 0, ClientWidth = 0, ClientHeight = 0;
};

void SetFormProperty(TForm& form, TDesignBounds& bounds, const std::string& name, const QJsonValue& value,
                     const std::vector<THandlerBinding>& handlers)
{
    // The four bounds are only collected here; ReadLayout applies them together once the controls
    // are in.
    if (name == "Left")
        bounds.Left = IntValue(name, value);
    else if (name == "Top")
        bounds.Top = IntValue(name, value);
    else if (name == "ClientWidth")
        bounds.ClientWidth = IntValue(name, value);
    else if (name == "ClientHeight")
        bounds.ClientHeight = IntValue(name, value);
    else if (name == "Caption")
        form.SetCaption(StringValue(name, value));
    else if (name == "Color")
        form.SetColor(ColourValue(name, value));
    else if (name == "Font")
        form.SetFont(FontValue(value));
    else if (name == "Icon")
        form.SetIcon(StringList(name, value));
    else if (name == "Position") {
        const std::string position = StringValue(name, value);
        if (position == "poMainFormCenter")
            form.SetPosition(poMainFormCenter);
        else if (position == "poDesigned")
            form.SetPosition(poDesigned);
        else
            FailLayout("unknown position " + position);
    } else if (name == "BorderStyle") {
        // Qt's top-level windows have a sizeable border; no other style is offered.
        if (StringValue(name, value) != "bsSizeable")
            FailLayout("unknown border style " + StringValue(name, value));
    } else if (name == "OnCreate")
        form.OnCreate = FindHandler(StringValue(name, value), handlers);
    else if (name == "OnDestroy")
        form.OnDestroy = FindHandler(StringValue(name, value), handlers);
    else
        FailLayout("the form has no property " + name);
}

} // namespace

void ReadLayout(TForm& form, const std::string& resource, const std::string& className,
                const std::vector<TFieldBinding>& fields, const std::vector<THandlerBinding>& handlers)
{
    const QByteArray bytes = ReadResource(resource);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // Only text that does not parse stops here. A top-level array parses, but object() is then
    // empty and the class check below throws.
    if (document.isNull())
        FailLayout(resource + ": " + error.errorString().toStdString());
    const QJsonObject description = document.object();
    // Checked before anything is set, so a layout for another form class leaves the form
    // untouched.
    if (StringValue("class", description["class"]) != className)
        FailLayout(resource + " describes a " + StringValue("class", description["class"]) + ", not a " + className);
    form.SetName(StringValue("name", description["name"]));

    TDesignBounds bounds;
    for (auto it = description.begin(); it != description.end(); ++it) {
        const std::string key = it.key().toStdString();
        if (key != "name" && key != "class" && key != "controls")
            SetFormProperty(form, bounds, key, it.value(), handlers);
    }

    // Holds the fields still waiting for a control. The pointers refer to elements of the caller's
    // vector, which does not change during the loop.
    std::vector<const TFieldBinding*> unbound;
    for (const auto& field : fields)
        unbound.push_back(&field);
    for (const QJsonValue& entry : description["controls"].toArray()) {
        auto control = ReadControl(form, entry.toObject(), handlers);
        const auto field = std::find_if(unbound.begin(), unbound.end(),
                                        [&](const TFieldBinding* f) { return f->Name == control->Name(); });
        // Bound fields have left the list, so a second control of the same name fails here just
        // like one with no field at all.
        if (field == unbound.end())
            FailLayout("the form has no field " + control->Name());
        (*field)->Bind(*control);
        unbound.erase(field);
        // Moving the unique_ptr hands over ownership without moving the control, so the pointer
        // that Bind stored in the field remains valid.
        form.InsertControl(std::move(control));
    }
    // With the check in the loop, this makes fields and controls match one to one. A missing
    // "controls" list reads as empty and fails here if the form has any fields.
    if (!unbound.empty())
        FailLayout("no control for the field " + unbound.front()->Name);

    // Needs every control inserted, since it chains them by their TabOrder values.
    form.UpdateTabOrder();
    form.SetDesignBounds(bounds.Left, bounds.Top, bounds.ClientWidth, bounds.ClientHeight);
    form.DoCreate();
}
