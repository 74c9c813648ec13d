/*
 * Generates the measured pictures procedurally and stores them as PNG, BMP, GIF and icon files.
 * Per-axis gradient tables plus a position hash give each pixel, so the same dimensions produce
 * the same picture on each run. Those pixels go to an encoder either directly or first reduced to
 * a fixed colour cube, for the palette PNG and the GIFs. MakeInputs drives this and fills in the
 * paths whether or not a file had to be written. One file is derived from another already on disk,
 * so the order of its steps matters.
 */
#include "Inputs.h"

#include "BmpEncode.h"
#include "DecoderProbes.h"
#include "Exceptions.h"
#include "FileBytes.h"
#include "GifEncode.h"
#include "IcoEncode.h"
#include "PngEncode.h"

#include <stdlib.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>

namespace {

// A well-mixed 32-bit hash: the noise of a pixel depends on its position only.
std::uint32_t Mix(std::uint32_t x)
{
    // Xor-shifts and odd multipliers are each reversible in 32 bits, so two different positions
    // never share a hash. Zero maps to zero, which gives the top-left pixel the lowest noise in
    // each channel.
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

// Sums of gradient and noise can leave the byte range: red can reach 30 - 35 - 7 = -12, which must
// become 0, where a bare cast would wrap to 244.
std::uint8_t Clamp(int v) { return std::uint8_t(std::clamp(v, 0, 255)); }

// The smooth part of the picture, per channel, as tables over x and y, so
// that a 64-megapixel picture is made in a fraction of a second.
struct Gradients {
    // The r, g and b tables are added in pairs, one entry by x and one by y. ax and ay hold the
    // squared distance from the centre line, scaled to 0..1000.
    std::vector<int> rx, ry, gx, gy, bx, by, ax, ay;
};

Gradients MakeGradients(int width, int height)
{
    // The sines and cosines are computed once per column or row: a 6000 × 4000 picture needs
    // 10,000 steps here instead of 24 million.
    Gradients g;
    const double pi2 = 2 * std::numbers::pi;
    for (int x = 0; x < width; ++x) {
        // The lower bound of 1 avoids a division by zero for a picture one pixel wide; otherwise u
        // runs from 0 to exactly 1.
        const double u = double(x) / std::max(width - 1, 1);
        // Red's peak matters to Marker.h, which counts on it staying below 224: 180 here, at most
        // 35 from ry and 8 of noise make 223. Raising any of the three could make the photo
        // resemble a marker.
        g.rx.push_back(int(30 + 150 * u));
        g.gx.push_back(int(25 * std::sin(pi2 * 2.5 * u)));
        g.bx.push_back(int(200 - 90 * u));
        const double dx = 2 * u - 1;
        g.ax.push_back(int(1000 * dx * dx));
    }
    for (int y = 0; y < height; ++y) {
        const double v = double(y) / std::max(height - 1, 1);
        g.ry.push_back(int(35 * std::sin(pi2 * 1.5 * v)));
        g.gy.push_back(int(60 + 140 * v));
        g.by.push_back(int(-60 * v + 20 * std::cos(pi2 * 3 * v)));
        const double dy = 2 * v - 1;
        g.ay.push_back(int(1000 * dy * dy));
    }
    return g;
}

// Alpha of the soft vignette: 255 in the middle, 0 in the corners.
std::uint8_t VignetteAlpha(const Gradients& g, int x, int y)
{
    // Full opacity holds while ax + ay is at most 800, and alpha reaches 0 from 1300 on. The
    // middle of the left edge (1000 + 0) gets 300 * 255 / 500 = 153; a corner (2000) goes negative
    // and is clamped.
    return Clamp((1300 - g.ax[std::size_t(x)] - g.ay[std::size_t(y)]) * 255 / 500);
}

std::array<std::uint8_t, 4> PhotoPixel(const Gradients& g, int width, int x, int y, bool alpha)
{
    const std::uint32_t h = Mix(std::uint32_t(y) * std::uint32_t(width) + std::uint32_t(x));
    // Each channel takes four bits from its own byte of the hash, giving -7..8 independently of
    // the other channels.
    const auto noise = [h](int channel) { return int((h >> (8 * channel)) & 15) - 7; };
    const std::size_t ux = std::size_t(x), uy = std::size_t(y);
    return {Clamp(g.rx[ux] + g.ry[uy] + noise(0)), Clamp(g.gx[ux] + g.gy[uy] + noise(1)),
            Clamp(g.bx[ux] + g.by[uy] + noise(2)), alpha ? VignetteAlpha(g, x, y) : std::uint8_t(255)};
}

// A colour cube of 6 × 7 × 6 levels: 252 opaque colours, noise acting as dither.
constexpr int kLevelsR = 6, kLevelsG = 7, kLevelsB = 6;
constexpr int kCubeColours = kLevelsR * kLevelsG * kLevelsB;

int CubeIndex(const std::array<std::uint8_t, 4>& p)
{
    // Scaling by levels / 256 keeps 255 in the top level (255 * 6 / 256 = 5), so the largest index
    // is (5 * 7 + 6) * 6 + 5 = 251. Alpha is ignored; callers deal with it first.
    const int r = p[0] * kLevelsR / 256, g = p[1] * kLevelsG / 256, b = p[2] * kLevelsB / 256;
    return (r * kLevelsG + g) * kLevelsB + b;
}

std::array<std::uint8_t, 3> CubeColour(int index)
{
    // Undoes the packing of CubeIndex: 251 gives b = 5, g = 41 % 7 = 6 and r = 5, which is white.
    // The lowest and highest levels map to exactly 0 and 255.
    const int b = index % kLevelsB, g = index / kLevelsB % kLevelsG, r = index / kLevelsB / kLevelsG;
    return {std::uint8_t(r * 255 / (kLevelsR - 1)), std::uint8_t(g * 255 / (kLevelsG - 1)),
            std::uint8_t(b * 255 / (kLevelsB - 1))};
}

// The photo quantised to the cube, with a fully transparent outside and three
// half-transparent greys on the soft edge between: 256 palette entries, of
// which several are below full opacity (drawn with per-pixel alpha).
Rgba PaletteLike(int width, int height)
{
    const Gradients g = MakeGradients(width, height);
    return MakeRgba(width, height, [&](int x, int y) -> std::array<std::uint8_t, 4> {
        const auto p = PhotoPixel(g, width, x, y, true);
        if (p[3] < 40)
            return {0, 0, 0, 0};
        if (p[3] < 215) {
            // Alphas 40..214 fall into three steps, 64, 128 and 192; 100 gives 64 * (1 + 60 * 3 /
            // 175) = 128. The bound of 215 above matters, since 215 itself would give 256 and wrap
            // to 0. With the transparent entry and the 252 cube colours this fills the palette
            // exactly.
            const std::uint8_t a = std::uint8_t(64 * (1 + (p[3] - 40) * 3 / 175));
            return {128, 128, 128, a};
        }
        const auto c = CubeColour(CubeIndex(p));
        return {c[0], c[1], c[2], 255};
    });
}

// One GIF image of the screen: the photo quantised to the cube, shifted
// `shift` pixels to the left (a slow pan), transparent outside the vignette.
GifFrame PanFrame(const Gradients& g, int width, int height, int shift)
{
    GifFrame frame;
    frame.width = width;
    frame.height = height;
    // The first index after the cube's 0..251, so no opaque colour can collide with it.
    frame.transparentIndex = kCubeColours;
    frame.indices.resize(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Columns pushed out on the left come back on the right. Alpha and noise are also
            // sampled at sx, so the vignette moves with the picture.
            const int sx = (x + shift) % width;
            const auto p = PhotoPixel(g, width, sx, y, true);
            frame.indices[std::size_t(y) * std::size_t(width) + std::size_t(x)] =
                std::uint8_t(p[3] < 128 ? kCubeColours : CubeIndex(p));
        }
    return frame;
}

Bytes MakeGif(int width, int height, int frames)
{
    GifFile file;
    file.screenWidth = width;
    file.screenHeight = height;
    // Entries from 252 on are black filler; 252 is the transparent index, so its colour does not
    // matter.
    for (int i = 0; i < 256; ++i)
        file.globalColours.push_back(i < kCubeColours ? CubeColour(i) : std::array<std::uint8_t, 3>{0, 0, 0});
    const Gradients g = MakeGradients(width, height);
    for (int i = 0; i < frames; ++i)
        file.frames.push_back(PanFrame(g, width, height, 3 * i));
    return EncodeGif(file);
}

void Note(const char* what) { std::fprintf(stderr, "  %s\n", what); }

// Writes the file that `make` gives unless it exists already (a folder kept
// from an earlier run: the inputs are the same every time).
void Make(const std::string& path, const std::function<Bytes()>& make)
{
    // Only existence is checked, so after a change to a generator the old file must be deleted
    // from a kept folder. `make` is not called for a file that is there, which saves the drawing
    // and encoding.
    if (!std::filesystem::exists(path))
        WriteFile(path, make());
}

// The PNG with a tEXt chunk between its image data and IEND, where
// ImageMagick writes its dates.
Bytes WithTextAfterImageData(const Bytes& png)
{
    // The zero byte separates keyword from text. The literal is split because digits right after
    // \0 would be read as part of the octal escape.
    static const char text[] = "date:modify\0" "2026-12-21T10:00:00+00:00";
    // Drops the literal's own terminator but keeps the zero inside.
    const Bytes data(text, text + sizeof text - 1);
    Bytes chunk;
    for (int shift = 24; shift >= 0; shift -= 8)
        chunk.push_back(std::uint8_t(data.size() >> shift));
    chunk.insert(chunk.end(), {'t', 'E', 'X', 't'});
    chunk.insert(chunk.end(), data.begin(), data.end());
    // The checksum covers the chunk's type and data but not its length, hence the skipped 4 bytes.
    const std::uint32_t crc = std::uint32_t(crc32(0, chunk.data() + 4, uInt(chunk.size() - 4)));
    for (int shift = 24; shift >= 0; shift -= 8)
        chunk.push_back(std::uint8_t(crc >> shift));
    // IEND carries no data, so it is 12 bytes: length, type and checksum, 4 each. The input must
    // end with it.
    Bytes out(png.begin(), png.end() - 12); // IEND last
    out.insert(out.end(), chunk.begin(), chunk.end());
    out.insert(out.end(), png.end() - 12, png.end());
    return out;
}

} // namespace

Rgba PhotoLike(int width, int height, bool alpha)
{
    const Gradients g = MakeGradients(width, height);
    return MakeRgba(width, height, [&](int x, int y) { return PhotoPixel(g, width, x, y, alpha); });
}

ScratchFolder::ScratchFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "seethrough-bench-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs the string's own writable buffer.
    if (!::mkdtemp(pattern.data()))
        throw Exception("cannot make a scratch folder in " + std::filesystem::temp_directory_path().string());
    FPath = pattern + "/";
}

ScratchFolder::~ScratchFolder()
{
    std::error_code ignored;
    // The error_code overload reports failure without throwing, which a destructor must not do.
    std::filesystem::remove_all(FPath, ignored);
}

std::string ScratchFolder::MakeFolder(const std::string& name) const
{
    std::filesystem::create_directories(FPath + name);
    return FPath + name + "/";
}

void WriteFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out)
        throw Exception(path + ": cannot write the file");
}

Size FourByThree(double megapixels)
{
    // The height is derived from the rounded width, to stay close to the requested area: 1
    // megapixel gives 1155 × 866, 12 give 4000 × 3000.
    const int width = int(std::lround(std::sqrt(megapixels * 1e6 * 4 / 3)));
    return {width, int(std::lround(megapixels * 1e6 / width))};
}

Inputs MakeInputs(const std::string& folder)
{
    Inputs in;
    in.imageDir = folder + "Images/";
    std::filesystem::create_directories(in.imageDir);
    // A texture of the usual kind: a small opaque tile.
    Make(in.imageDir + "backTexture_02.bmp", [] { return EncodeBmp(PhotoLike(160, 120, false)); });

    Note("the 6000 x 4000 pictures");
    in.rgbaPng = in.imageDir + "big-rgba.png";
    in.bmp32 = in.imageDir + "big-32.bmp";
    in.bmp24 = in.imageDir + "big-24.bmp";
    in.palettePng = in.imageDir + "big-palette.png";
    Make(in.rgbaPng, [] { return EncodePng(PhotoLike(kBigWidth, kBigHeight, true)); });
    Make(in.bmp32, [] {
        BmpOptions bits32;
        bits32.bitsPerPixel = 32;
        return EncodeBmp(PhotoLike(kBigWidth, kBigHeight, true), bits32);
    });
    Make(in.bmp24, [] { return EncodeBmp(PhotoLike(kBigWidth, kBigHeight, true)); });
    Make(in.palettePng, [] {
        PngOptions palette;
        palette.colourType = PngOptions::Palette;
        return EncodePng(PaletteLike(kBigWidth, kBigHeight), palette);
    });

    Note("the 4000 x 3000 RGB pictures, without and with a tEXt chunk after the image data");
    in.rgbPng = in.imageDir + "rgb-4000x3000.png";
    in.rgbPngText = in.imageDir + "rgb-4000x3000-text.png";
    Make(in.rgbPng, [] {
        PngOptions rgb;
        rgb.colourType = PngOptions::Rgb;
        return EncodePng(PhotoLike(4000, 3000, false), rgb);
    });
    // Reads the plain file back, so that one must be made first; the two then differ only by the
    // inserted chunk.
    Make(in.rgbPngText, [&in] { return WithTextAfterImageData(ReadPictureFile(in.rgbPng)); });

    Note("the GIF and icon files");
    in.gifOne = in.imageDir + "one-frame.gif";
    in.gifMany = in.imageDir + "hundred-frames.gif";
    in.icon = in.imageDir + "icon-256.ico";
    Make(in.gifOne, [] { return MakeGif(1000, 1000, 1); });
    Make(in.gifMany, [] { return MakeGif(1000, 1000, 100); });
    Make(in.icon, [] {
        IcoEntry icon;
        icon.picture = PhotoLike(256, 256, true);
        return EncodeIco({icon});
    });

    Note("the 1, 4, 16 and 64 megapixel PNG files");
    for (const double mp : {1.0, 4.0, 16.0, 64.0}) {
        const Size size = FourByThree(mp);
        const std::string path = in.imageDir + "scale-" + std::to_string(int(mp)) + "mp.png";
        Make(path, [size] { return EncodePng(PhotoLike(size.width, size.height, true)); });
        in.scalingPngs.push_back(path);
        // Records the area actually drawn, such as 1.00023 for 1155 × 866, and stays index for
        // index with scalingPngs.
        in.scalingMegapixels.push_back(double(size.width) * size.height / 1e6);
    }
    return in;
}
