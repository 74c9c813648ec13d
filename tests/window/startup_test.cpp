// Whether the start-up settings count a D-Bus session bus as reachable: the
// accessibility bridge is only spared its bus search when none is.

#include "FormFixture.h"
#include "StartUp.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

// Each row fills one TBusLookup and leaves the other ways closed, so a true answer can come only
// from the way under test. The lookup takes raw char pointers into the strings declared at the
// top, so those strings must outlive every call. Addresses need only be set: even an empty one
// counts.
TEST(StartUp, a_session_bus_counts_as_reachable_by_every_way_libdbus_has)
{
    const TempDir root;
    const std::string empty = root.MakeFolder("empty");
    const std::string runtime = root.MakeFolder("runtime");
    // The entry is an ordinary file of no bytes, with nothing listening, so the row expects the
    // name bus being there to be enough.
    root.Write("runtime/bus", "");
    const std::string launcher = root.MakeFolder("launcher");
    ::chmod(root.Write("launcher/dbus-launch", "#!/bin/sh\n").c_str(), 0755);
    const std::string notExecutable = root.MakeFolder("not-executable");
    ::chmod(root.Write("not-executable/dbus-launch", "#!/bin/sh\n").c_str(), 0644);
    // The rows that expect false mostly search this list, so they also pass a dbus-launch without
    // its execute bit.
    const std::string emptyPath = empty + ":" + notExecutable;
    const std::string launcherSecond = empty + ":" + launcher;
    const std::string emptyEntry = empty + "::" + notExecutable;

    struct Case {
        const char* what;
        TBusLookup lookup;
        bool reachable;
    };
    const Case cases[] = {
        {"nothing to find", {nullptr, nullptr, nullptr, emptyPath.c_str(), empty}, false},
        {"no PATH at all", {nullptr, nullptr, nullptr, nullptr, empty}, false},
        {"session bus address", {"unix:path=/nowhere", nullptr, nullptr, emptyPath.c_str(), empty}, true},
        {"empty session bus address", {"", nullptr, nullptr, emptyPath.c_str(), empty}, true},
        {"accessibility bus address", {nullptr, "unix:path=/nowhere", nullptr, emptyPath.c_str(), empty}, true},
        {"bus socket in the runtime directory", {nullptr, nullptr, runtime.c_str(), emptyPath.c_str(), empty}, true},
        {"runtime directory without a bus", {nullptr, nullptr, empty.c_str(), emptyPath.c_str(), empty}, false},
        {"empty runtime directory name", {nullptr, nullptr, "", emptyPath.c_str(), empty}, false},
        {"launcher in libdbus's own directory", {nullptr, nullptr, nullptr, emptyPath.c_str(), launcher}, true},
        {"launcher in the second PATH entry", {nullptr, nullptr, nullptr, launcherSecond.c_str(), empty}, true},
        {"launcher that is not executable", {nullptr, nullptr, nullptr, notExecutable.c_str(), empty}, false},
    };
    // The row's text is printed on a mismatch, as all rows share one assertion.
    for (const Case& c : cases)
        EXPECT_EQ(SessionBusReachable(c.lookup), c.reachable) << c.what;

    // An empty PATH entry stands for the working directory.
    const TBusLookup emptyEntryLookup{nullptr, nullptr, nullptr, emptyEntry.c_str(), empty};
    {
        // Both blocks use the same lookup; only the working directory differs, so the opposite
        // answers must come from the empty entry between the two colons.
        const WorkingDirectory cwd(launcher);
        EXPECT_TRUE(SessionBusReachable(emptyEntryLookup)) << "launcher in the working directory";
    }
    {
        const WorkingDirectory cwd(empty);
        EXPECT_FALSE(SessionBusReachable(emptyEntryLookup)) << "no launcher in the working directory";
    }
}
