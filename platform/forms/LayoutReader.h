#pragma once
// Building a form from its layout resource: a JSON description of the form
// and its controls, in the order they stand, with their properties and the
// names of their fields and event handlers.

#include "Classes.h"
#include "Controls.h"

#include <functional>
#include <string>
#include <vector>

class TForm;

// A field the layout binds a control to by name; the control must be of the
// field's class.
struct TFieldBinding {
    std::string Name;
    std::function<void(TControl&)> Bind;
};

// A handler the layout wires an event to by name.
struct THandlerBinding {
    std::string Name;
    TNotifyEvent Handler;
};

[[noreturn]] void FailBind(const TControl& control, const char* expected);

template <class T>
TFieldBinding Field(std::string name, T*& field)
{
    return {std::move(name), [&field](TControl& control) {
                if (T* typed = dynamic_cast<T*>(&control))
                    field = typed;
                else
                    FailBind(control, T::ClassName);
            }};
}

template <class F>
THandlerBinding Handler(std::string name, F& form, void (F::*method)(TObject*))
{
    return {std::move(name), [&form, method](TObject* Sender) { (form.*method)(Sender); }};
}

// Reads the layout resource into `form`: sets the form's properties, creates
// the controls, binds them to `fields` by name and wires their events to
// `handlers` by name; then runs OnCreate through the dispatcher. A layout
// naming another form class than `className`, an unknown control class,
// property, field or handler throws Exception "layout: ...".
void ReadLayout(TForm& form, const std::string& resource, const std::string& className,
                const std::vector<TFieldBinding>& fields, const std::vector<THandlerBinding>& handlers);
