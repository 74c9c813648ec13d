#pragma once
// The root classes of the window layer: objects, named components and the
// event handler type.

#include <functional>
#include <string>

class TObject {
public:
    virtual ~TObject() = default;
};

// An event handler receives the object that raised the event (or none).
using TNotifyEvent = std::function<void(TObject* Sender)>;

class TComponent : public TObject {
public:
    const std::string& Name() const { return FName; }
    void SetName(std::string name) { FName = std::move(name); }

private:
    std::string FName;
};
