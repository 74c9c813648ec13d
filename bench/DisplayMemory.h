#pragma once
// The worst-case memory figure: the peak extra memory of one display step,
// each file in a fresh process, against the composed bitmap's size.

#include "Inputs.h"
#include "Report.h"

#include <map>
#include <string>
#include <vector>

struct MemoryCase {
    std::string name; // "png16-268435456x1"
    std::string path;
    int width = 0, height = 0; // the picture's, as written
    bool interlaced = false;   // judged against its own goal
};

// Writes the table's files into the inputs' folder (kept for the next run;
// mostly-zero files made sparse where the format allows) and lists them
// with the suite's 32-bit BMP and one-image GIF.
std::vector<MemoryCase> PrepareMemoryCases(const Inputs& in);

// What the display probe reported per case.
class MemoryTable {
public:
    struct Result {
        double extraMB = 0;
        double composedMB = 0;
        std::string note; // the display's error, or why nothing was measured
        bool measured = false;
    };
    void Set(const std::string& name, Result result) { FResults[name] = std::move(result); }
    const Result* Find(const std::string& name) const;

private:
    std::map<std::string, Result> FResults;
};

// One measurement per case: the probe run once in a fresh process (the peak
// of a display is the same every time, so it is not repeated).
void RegisterMemoryCases(const std::vector<MemoryCase>& cases, const std::string& imageDir, MemoryTable& table);

// Prints one line per case.
void PrintMemoryTable(const std::vector<MemoryCase>& cases, const MemoryTable& table);

// Figure 12: the worst ratio of the non-interlaced files, and the interlaced PNG's.
std::vector<Figure> MemoryFigures(const std::vector<MemoryCase>& cases, const MemoryTable& table);
