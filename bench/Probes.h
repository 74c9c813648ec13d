#pragma once
// The figures taken on whole processes: the viewer started on a prepared
// picture folder, and a minimal Qt program beside it.

#include "Inputs.h"
#include "Report.h"

#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <vector>

using SetupFn = benchmark::internal::Benchmark* (*)(benchmark::internal::Benchmark*);

// The start directories ("<folder>/run/", beside its "Images/") that the
// processes are started in.
struct ProbeFolders {
    std::string big;          // the 6000 x 4000 RGBA PNG
    std::string empty;        // no pictures at all
    std::string small;        // a 404 x 256 PNG
    std::string repaintSmall; // a 400 x 250 PNG
};

// This program's folder, ending in "/": the other programs of the suite are
// built beside it.
std::string ProgramDir();

// Makes "<name>/run/" and "<name>/Images/" in `scratch`, the latter holding
// the texture and, when given, a hard link to `picture` under a name that
// the folder lists first, so that the viewer shows it at start. Returns the
// run directory.
std::string MakeFolder(const ScratchFolder& scratch, const std::string& name, const std::string& texture,
                       const std::string& picture);

// Makes those folders in `scratch`.
ProbeFolders PrepareProbes(const Inputs& in, const ScratchFolder& scratch);

// Registers start-up, peak memory and repaint measurements.
void RegisterProbes(const ProbeFolders& folders, SetupFn setup);

// The figures of whole processes.
struct ProcessFigures {
    Figure repaint;          // 7: repaint of the big picture over a small one
    Figure zoomRepaint;      // 20: the big picture's repaint at 16x over at 1x
    Figure fitRepaint;       // 21: the same fitted
    Figure dragRepaint;      // 22: a drag's repaint 1920 wide over a frame
    Figure firstFitRepaint;  // the first repaint fitted, for information
    Figure peakMemory;       // 8: peak memory of the big picture less an empty folder's
    Figure startup;          // 10: start-up to first paint on Xvfb
    Figure startupOffscreen; // the same on the offscreen platform, for information
};

ProcessFigures ProbeFigures(const Collector& results);
