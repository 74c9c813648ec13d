#include "StartUp.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

TBusLookup CurrentBusLookup()
{
    return {std::getenv("DBUS_SESSION_BUS_ADDRESS"), std::getenv("AT_SPI_BUS_ADDRESS"), std::getenv("XDG_RUNTIME_DIR"),
            std::getenv("PATH")};
}

bool SessionBusReachable(const TBusLookup& lookup)
{
    if (lookup.SessionBusAddress || lookup.AccessibilityBusAddress)
        return true;
    struct stat info {};
    if (lookup.RuntimeDir && *lookup.RuntimeDir &&
        ::stat((std::string(lookup.RuntimeDir) + "/bus").c_str(), &info) == 0)
        return true;
    const auto launcherIn = [](std::string_view dir) {
        const std::string launcher = std::string(dir.empty() ? "." : dir) + "/dbus-launch";
        return ::access(launcher.c_str(), X_OK) == 0;
    };
    if (launcherIn(lookup.LauncherDir))
        return true;
    if (!lookup.Path)
        return false;
    for (std::string_view path = lookup.Path;;) {
        const std::size_t colon = path.find(':');
        if (launcherIn(path.substr(0, colon)))
            return true;
        if (colon == std::string_view::npos)
            return false;
        path.remove_prefix(colon + 1);
    }
}

void PrepareQtEnvironment()
{
    // No control takes typed text (the name field is read-only), so no input
    // method is ever engaged; "none" spares loading the compose plugin. A
    // user's own choice still wins.
    setenv("QT_IM_MODULE", "none", 0);
    // The first control asks whether a screen reader listens, which Qt finds
    // out through the session bus. Where no bus can be reached, libdbus would
    // still spawn its launcher search and Qt would wait for it to fail;
    // "disabled:" fails at once, with the same outcome.
    if (!SessionBusReachable(CurrentBusLookup()))
        setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0);
}
