#pragma once
// Settings Qt is started with that leave the window as it is and only spare
// work before its first paint.

#include <QtGlobal>

#include <string>
#include <string_view>

// What libdbus consults, in this order, to find the D-Bus session bus: the
// address in the environment, the socket "bus" in the runtime directory, and
// else dbus-launch (from its own directory, then along PATH) to start one.
// The accessibility bridge reaches a screen reader only through that bus,
// unless the accessibility bus address is given directly.
struct TBusLookup {
    const char* SessionBusAddress = nullptr;        // DBUS_SESSION_BUS_ADDRESS
    const char* AccessibilityBusAddress = nullptr;  // AT_SPI_BUS_ADDRESS
    const char* RuntimeDir = nullptr;               // XDG_RUNTIME_DIR
    const char* Path = nullptr;                     // PATH
    std::string_view LauncherDir = "/usr/bin";
};

// The lookup as this process's environment describes it.
TBusLookup CurrentBusLookup();

// Whether any of the lookup's ways could lead to a session bus (an empty PATH
// entry is the working directory).
bool SessionBusReachable(const TBusLookup& lookup);

// Sets, for this process only, the environment Qt is then started with.
void PrepareQtEnvironment();

// The one line that says no window could be opened, naming what Qt was
// given to find a display with (each variable's value, or that it is unset).
std::string NoDisplayMessage(const char* program, const char* display, const char* waylandDisplay,
                             const char* platform);

// While it lives (around starting Qt), Qt's failure to open any platform,
// which it reports as a fatal message and then aborts, instead ends the
// program with NoDisplayMessage on standard error and exit status 1. Qt's
// other messages meanwhile, about each platform it tried, are left out: the
// line says what matters, and a start that succeeds by a later platform
// needs none of them.
class TPlatformStartGuard {
public:
    TPlatformStartGuard();
    ~TPlatformStartGuard();
    TPlatformStartGuard(const TPlatformStartGuard&) = delete;
    TPlatformStartGuard& operator=(const TPlatformStartGuard&) = delete;

private:
    QtMessageHandler FPrevious;
};
