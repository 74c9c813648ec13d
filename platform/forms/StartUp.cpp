#include "StartUp.h"

#include "SysUtils.h"

#include <QString>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>  // program_invocation_short_name
#include <cstdio>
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

std::string NoDisplayMessage(const char* program, const char* display, const char* waylandDisplay,
                             const char* platform)
{
    std::string line = program;
    line.append(": cannot open the window: no display could be opened (");
    const auto value = [&line](const char* name, const char* v) {
        line.append(name);
        if (v)
            line.append("=").append(TerminalText(v));
        else
            line.append(" not set");
    };
    value("DISPLAY", display);
    line.append(", ");
    value("WAYLAND_DISPLAY", waylandDisplay);
    if (platform) {
        line.append(", ");
        value("QT_QPA_PLATFORM", platform);
    }
    return line.append(")");
}

namespace {

void StartUpMessage(QtMsgType type, const QMessageLogContext&, const QString&)
{
    if (type == QtFatalMsg) {
        const std::string line = NoDisplayMessage(program_invocation_short_name, std::getenv("DISPLAY"),
                                                  std::getenv("WAYLAND_DISPLAY"), std::getenv("QT_QPA_PLATFORM"));
        std::fprintf(stderr, "%s\n", line.c_str());
        // No window, file or picture is open yet: the process may end here.
        std::_Exit(1);
    }
    // Other messages while a platform starts are about the platforms tried
    // ("qt.qpa.xcb: could not connect to display", "Failed to create
    // wl_display"): either a later one works or the line above says it all.
}

} // namespace

TPlatformStartGuard::TPlatformStartGuard() : FPrevious(qInstallMessageHandler(StartUpMessage)) {}

TPlatformStartGuard::~TPlatformStartGuard()
{
    qInstallMessageHandler(FPrevious);
}
