#pragma once
// Decode time bounded by the picture: interlaced PNG files against the same
// pictures not interlaced, at several depths, and GIF files full of clear
// codes against the time their pixels cost.

#include "Probes.h"
#include "Report.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <vector>

struct DecodeTimeInputs {
    std::string imageDir; // ends in "/", holds the texture
    // Pairs of the same picture, not interlaced and interlaced.
    struct PngPair {
        std::string label; // "1-bit grey 16384x16384"
        std::string plain, interlaced;
    };
    std::vector<PngPair> pngs;
    std::string gifPlain;       // 16384 x 16384, one flat colour, about 200 KB
    std::string gifFlooded;     // the same with about 0.9 MB of clear codes amid its codes
    std::string gifClearsOnly;  // 1 MB of clear codes at code size 0, a pixel now and then; cut short
};

// Writes the inputs into `imageDir` (which holds the texture), keeping those
// that exist already.
DecodeTimeInputs MakeDecodeTimeInputs(const std::string& imageDir);

void RegisterDecodeTime(const DecodeTimeInputs& in, SetupFn setup);

std::vector<Figure> DecodeTimeFigures(const DecodeTimeInputs& in, const Collector& results);
