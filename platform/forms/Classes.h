#pragma once
// The root classes of the window layer: objects, named components, the event
// handler type and the dispatcher that runs handlers.

#include <functional>
#include <string>

class TObject {
public:
    virtual ~TObject() = default;
};

// An event handler receives the object that raised the event (or none).
using TNotifyEvent = std::function<void(TObject* Sender)>;

// The one way from an event to its handler. Controls and forms run every
// handler through it; the application implements it, reporting a failure
// that leaves a handler, so that the window layer depends on nothing above.
class TDispatcher {
public:
    virtual void Dispatch(const std::function<void()>& handler) = 0;

protected:
    ~TDispatcher() = default;
};

class TComponent : public TObject {
public:
    const std::string& Name() const { return FName; }
    void SetName(std::string name) { FName = std::move(name); }

private:
    std::string FName;
};
