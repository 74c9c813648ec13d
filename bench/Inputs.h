#pragma once
// The pictures the suite measures, made by the suite itself: deterministic,
// photo-like (smooth gradients with sensor-like noise, so that they compress
// like photographs and not like flat colour), written to a scratch folder.

#include "Encode.h"

#include <string>
#include <vector>

// width × height R,G,B,A: gradients plus noise; with `alpha`, an opaque
// middle fading softly to transparent corners, else A = 255 everywhere.
Rgba PhotoLike(int width, int height, bool alpha);

// A folder made for one run and removed with everything in it afterwards.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    // Ends in "/".
    const std::string& Path() const { return FPath; }
    // Makes a sub-folder (and its parents) and returns its path ending in "/".
    std::string MakeFolder(const std::string& name) const;

private:
    std::string FPath;
};

// Writes the bytes to `path`; throws Exception on failure.
void WriteFile(const std::string& path, const Bytes& bytes);

// Width and height of a 4:3 picture of about `megapixels` million pixels.
struct Size {
    int width = 0;
    int height = 0;
};
Size FourByThree(double megapixels);

// The picture folder ("Images/" of a given folder, with the texture) and the
// paths of the files in it.
struct Inputs {
    std::string imageDir;   // ends in "/", holds the texture
    std::string rgbaPng;    // 6000 × 4000, colour type 6
    std::string palettePng; // 6000 × 4000, colour type 3 with tRNS
    std::string rgbPng;     // 4000 × 3000, colour type 2
    std::string rgbPngText; // the same with a tEXt chunk after its image data
    std::string bmp32;      // 6000 × 4000, 32 bits with alpha
    std::string bmp24;      // 6000 × 4000, 24 bits
    std::string gifOne;     // 1000 × 1000, one image
    std::string gifMany;    // 1000 × 1000, 100 images
    std::string icon;       // one 256 × 256 entry, 32 bits
    std::vector<std::string> scalingPngs; // 1, 4, 16 and 64 megapixels
    std::vector<double> scalingMegapixels;
};

inline constexpr int kBigWidth = 6000;
inline constexpr int kBigHeight = 4000;

// Writes every input into "Images/" of `folder` (ending in "/"), keeping
// those that exist already; prints progress to stderr.
Inputs MakeInputs(const std::string& folder);
