#pragma once
// Settings Qt is started with that leave the window as it is and only spare
// work before its first paint.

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
