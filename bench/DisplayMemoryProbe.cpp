// One display step in a fresh process, for the worst-case memory figure:
//
//   seethrough-bench-display IMAGEDIR PATH
//
// shows PATH once on a headless picture area, over the texture of IMAGEDIR
// (ending in "/"), and prints "extra_kb N", the peak resident memory of the
// display above what the process held before it, and "composed_bytes N",
// the composed bitmap's size (width × height × 4). A display that fails
// prints "error MESSAGE" as well; the exit status is 0 whenever the lines
// were printed.

#include "Display.h"
#include "ImageList.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

// A "VmXXX:" line of /proc/self/status, in KB; -1 when missing.
long StatusKB(const std::string& key)
{
    std::ifstream status("/proc/self/status");
    std::string word;
    long value = 0;
    while (status >> word) {
        if (word == key && status >> value)
            return value;
        status.ignore(1 << 20, '\n');
    }
    return -1;
}

// Resets the high-water mark to the current resident size, so that VmHWM
// afterwards is the display's own peak (only the process's own pages count).
bool ResetPeak()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return bool(clear);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: seethrough-bench-display IMAGEDIR PATH\n");
        return 2;
    }
    const std::string imageDir = argv[1], path = argv[2];
    THeadlessPictureArea area;
    // Without the reset, the peak before the display stands in for the base:
    // what start-up held at most, never less than what it holds now.
    const long base = ResetPeak() ? StatusKB("VmRSS:") : StatusKB("VmHWM:");
    std::string error;
    try {
        ShowPicture(area, DisplayRequestFor(path, false, imageDir + TextureFileName));
    } catch (const std::exception& e) {
        error = e.what();
    }
    const long peak = StatusKB("VmHWM:");
    if (base < 0 || peak < 0) {
        std::fprintf(stderr, "seethrough-bench-display: no VmRSS or VmHWM in /proc/self/status\n");
        return 1;
    }
    std::printf("extra_kb %ld\n", peak - base);
    std::printf("composed_bytes %llu\n",
                4ull * (unsigned long long)area.Picture().Width() * (unsigned long long)area.Picture().Height());
    if (!error.empty())
        std::printf("error %s\n", error.c_str());
    return 0;
}
