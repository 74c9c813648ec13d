#include "DecodeTime.h"

#include "Display.h"
#include "Exceptions.h"
#include "Graphics.h"
#include "ImageList.h"
#include "Inputs.h"
#include "PngEncode.h"
#include "Preparation.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// The picture whose read-ahead is stopped (figure 17's).
constexpr std::size_t kStoppedPng = 2;
// How long the read-ahead runs before it is stopped: well inside its pass
// reading, which takes some 30 ms.
constexpr std::chrono::milliseconds kStopAfter{10};

void Make(const std::string& path, const std::function<Bytes()>& make)
{
    if (!std::filesystem::exists(path))
        WriteFile(path, make());
}

// The same samples written not interlaced and interlaced.
DecodeTimeInputs::PngPair MakePngPair(const std::string& dir, const std::string& label, const std::string& stem,
                                      const std::function<PngSamples()>& samples, PngOptions options)
{
    DecodeTimeInputs::PngPair pair{label, dir + stem + ".png", dir + stem + "-interlaced.png"};
    if (std::filesystem::exists(pair.plain) && std::filesystem::exists(pair.interlaced))
        return pair;
    std::fprintf(stderr, "  %s, not interlaced and interlaced\n", label.c_str());
    const PngSamples picture = samples();
    options.interlaced = false;
    WriteFile(pair.plain, EncodePngSamples(picture, options));
    options.interlaced = true;
    WriteFile(pair.interlaced, EncodePngSamples(picture, options));
    return pair;
}

PngSamples FromRgba(const Rgba& rgba, int channels, int scale)
{
    PngSamples s{rgba.width, rgba.height, {}, {}, {}};
    s.samples.reserve(std::size_t(rgba.width) * std::size_t(rgba.height) * std::size_t(channels));
    for (std::size_t i = 0; i < rgba.pixels.size(); i += 4)
        for (int c = 0; c < channels; ++c)
            s.samples.push_back(std::uint16_t(rgba.pixels[i + std::size_t(c)] * scale));
    return s;
}

// LZW codes written at the width a GIF decoder reads them: the minimum code
// size + 1 bits after a clear code, a bit more once the next free code no
// longer fits, 12 at most; in sub-blocks of 255 bytes.
class GifCodes {
public:
    explicit GifCodes(int minCodeSize) : FMin(minCodeSize), FClear(1 << minCodeSize) { Restart(); }

    int Clear() const { return FClear; }
    int Next() const { return FNext; }
    void Put(int code)
    {
        FBits |= std::uint64_t(code) << FHeld;
        for (FHeld += FWidth; FHeld >= 8; FHeld -= 8, FBits >>= 8)
            FData.push_back(std::uint8_t(FBits));
        if (code == FClear) {
            Restart();
            return;
        }
        if (FHavePrevious && FNext < 4096)
            ++FNext;
        FHavePrevious = true;
        if (FNext >= 1 << FWidth && FWidth < 12)
            ++FWidth;
    }

    // A GIF of one width × height image whose data is the codes, then the
    // end code, the terminator and the trailer (with `end`), or nothing more.
    Bytes File(int width, int height, bool end)
    {
        if (end)
            Put(FClear + 1);
        if (FHeld > 0)
            FData.push_back(std::uint8_t(FBits));
        Bytes gif = {'G', 'I', 'F', '8', '9', 'a'};
        const auto put16 = [&gif](int v) { gif.insert(gif.end(), {std::uint8_t(v), std::uint8_t(v >> 8)}); };
        put16(width);
        put16(height);
        const int tableBits = std::max(FMin, 1);
        gif.insert(gif.end(), {std::uint8_t(0x80 | (tableBits - 1)), 0, 0});
        for (int i = 0; i < 1 << tableBits; ++i)
            gif.insert(gif.end(), {std::uint8_t(40 + 80 * i), std::uint8_t(120), std::uint8_t(200 - 60 * i)});
        gif.push_back(',');
        put16(0);
        put16(0);
        put16(width);
        put16(height);
        gif.insert(gif.end(), {0, std::uint8_t(FMin)});
        for (std::size_t at = 0; at < FData.size(); at += 255) {
            const std::size_t n = std::min<std::size_t>(255, FData.size() - at);
            gif.push_back(std::uint8_t(n));
            gif.insert(gif.end(), FData.begin() + std::ptrdiff_t(at), FData.begin() + std::ptrdiff_t(at + n));
        }
        if (end)
            gif.insert(gif.end(), {0, ';'});
        return gif;
    }

private:
    void Restart()
    {
        FWidth = FMin + 1;
        FNext = FClear + 2;
        FHavePrevious = false;
    }

    int FMin, FClear;
    int FWidth = 0, FNext = 0;
    bool FHavePrevious = false;
    Bytes FData;
    std::uint64_t FBits = 0;
    int FHeld = 0;
};

// `pixels` pixels of index 0 at code size 0, from a clear table: the table
// filled with ever longer runs of it, then its longest run again and again.
void FlatRun(GifCodes& codes, std::uint64_t pixels)
{
    std::uint64_t run = 1; // the pixels of the code put last
    codes.Put(0);
    while (pixels >= run) {
        pixels -= run;
        if (codes.Next() < 4096) {
            run += 1;
            if (pixels < run)
                break;
            codes.Put(codes.Next());
        } else {
            codes.Put(4095);
        }
    }
    // What is left, one pixel at a time.
    for (; pixels > 0; --pixels)
        codes.Put(0);
}

constexpr int kGifSide = 16384;

Bytes FlatGif(std::size_t floodBytes)
{
    GifCodes codes(0);
    const std::uint64_t pixels = std::uint64_t(kGifSide) * kGifSide;
    codes.Put(codes.Clear());
    FlatRun(codes, pixels / 2);
    // After the first, each clear code takes 1 bit; the second half starts
    // from a clear table in both files.
    for (std::size_t i = 0; i < floodBytes * 8; ++i)
        codes.Put(codes.Clear());
    codes.Put(codes.Clear());
    FlatRun(codes, pixels - pixels / 2);
    return codes.File(kGifSide, kGifSide, true);
}

// A pixel, then 12 clear codes (15 bits in all, within the 2 bytes a pixel
// that the reader allows), again and again for a megabyte; the file ends
// there, long before its 16384 x 16384 pixels.
Bytes ClearsOnlyGif()
{
    GifCodes codes(0);
    for (std::size_t bits = 0; bits < (std::size_t(1) << 20) * 8; bits += 15) {
        codes.Put(0);
        for (int i = 0; i < 13; ++i)
            codes.Put(codes.Clear());
    }
    return codes.File(kGifSide, kGifSide, false);
}

double MegabytesOf(const std::string& path)
{
    return double(std::filesystem::file_size(path)) / 1e6;
}

} // namespace

DecodeTimeInputs MakeDecodeTimeInputs(const std::string& imageDir)
{
    DecodeTimeInputs in;
    in.imageDir = imageDir;
    std::fprintf(stderr, "  the decode-time pictures\n");
    PngOptions grey1{PngOptions::Grey, 1, false, {}};
    in.pngs.push_back(MakePngPair(imageDir, "1-bit grey PNG 16384x16384", "decode-grey1-16384", [] {
        PngSamples s{16384, 16384, {}, {}, {}};
        s.samples.resize(std::size_t(16384) * 16384);
        for (int y = 0; y < 16384; ++y)
            for (int x = 0; x < 16384; ++x)
                s.samples[std::size_t(y) * 16384 + std::size_t(x)] = std::uint16_t(((x >> 6) ^ (y >> 6)) & 1);
        return s;
    }, grey1));
    PngOptions rgb8{PngOptions::Rgb, 8, false, {}};
    in.pngs.push_back(MakePngPair(imageDir, "8-bit RGB PNG 4000x3000", "decode-rgb8-4000x3000",
                                  [] { return FromRgba(PhotoLike(4000, 3000, false), 3, 1); }, rgb8));
    PngOptions rgba16{PngOptions::RgbAlpha, 16, false, {}};
    in.pngs.push_back(MakePngPair(imageDir, "16-bit RGBA PNG 2000x1500", "decode-rgba16-2000x1500",
                                  [] { return FromRgba(PhotoLike(2000, 1500, true), 4, 257); }, rgba16));
    in.gifPlain = imageDir + "decode-flat-16384.gif";
    in.gifFlooded = imageDir + "decode-flat-16384-clears.gif";
    in.gifClearsOnly = imageDir + "decode-clears-only.gif";
    Make(in.gifPlain, [] { return FlatGif(0); });
    Make(in.gifFlooded, [] { return FlatGif(std::size_t(900) << 10); });
    Make(in.gifClearsOnly, ClearsOnlyGif);
    return in;
}

void RegisterDecodeTime(const DecodeTimeInputs& in, SetupFn setup)
{
    // The whole display step, as the window runs it; a file that is refused
    // is timed up to its refusal.
    const auto display = [&in, setup](const std::string& name, const std::string& path, bool refused) {
        const std::string texture = in.imageDir + TextureFileName;
        setup(benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
            THeadlessPictureArea area;
            for (auto _ : state) {
                try {
                    ShowPicture(area, DisplayRequestFor(path, false, texture));
                    if (refused) {
                        state.SkipWithError("shown, though it should be refused");
                        return;
                    }
                } catch (const Exception& e) {
                    if (!refused) {
                        state.SkipWithError(e.what());
                        return;
                    }
                }
                benchmark::DoNotOptimize(area.Picture().BitmapOrNull());
            }
        }));
    };
    for (std::size_t i = 0; i < in.pngs.size(); ++i) {
        display("decode/png-" + std::to_string(i), in.pngs[i].plain, false);
        display("decode/png-" + std::to_string(i) + "-interlaced", in.pngs[i].interlaced, false);
    }
    // A read-ahead stopped a while after it started, as a step away does:
    // from the stop to the reading's end, which is what the step waits for.
    const auto stopped = [&in](const std::string& name, const std::string& path) {
        const std::string texture = in.imageDir + TextureFileName;
        benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
            for (auto _ : state) {
                Preparation ahead(DisplayRequestFor(path, false, texture), Preparation::Purpose::Ahead);
                std::this_thread::sleep_for(kStopAfter);
                if (ahead.Finished()) {
                    state.SkipWithError("read whole before the stop");
                    return;
                }
                const auto start = std::chrono::steady_clock::now();
                ahead.Stop();
                ahead.WaitFor(std::chrono::seconds(60));
                state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            }
        })->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(10)->UseManualTime();
    };
    stopped("stop/png-plain", in.pngs[kStoppedPng].plain);
    stopped("stop/png-interlaced", in.pngs[kStoppedPng].interlaced);
    display("decode/gif-flat", in.gifPlain, false);
    display("decode/gif-flat-clears", in.gifFlooded, false);
    display("decode/gif-clears-only", in.gifClearsOnly, true);
}

std::vector<Figure> DecodeTimeFigures(const DecodeTimeInputs& in, const Collector& results)
{
    std::vector<Figure> figures;
    int number = 15;
    for (std::size_t i = 0; i < in.pngs.size(); ++i) {
        const std::string plain = "decode/png-" + std::to_string(i), interlaced = plain + "-interlaced";
        figures.push_back({std::to_string(number++) + " display " + in.pngs[i].label + ", interlaced / not",
                           results.Ms(interlaced), results.Ms(plain), "ms", 2.0,
                           results.Why({interlaced, plain})});
    }
    // What the clear codes add, against a second for each megabyte of the file.
    const auto flooded = results.Ms("decode/gif-flat-clears"), plain = results.Ms("decode/gif-flat");
    Figure added{std::to_string(number++) + " GIF 16384x16384 with 0.9 MB of clear codes: added / 1 s a MB",
                 std::nullopt, MegabytesOf(in.gifFlooded) * 1000, "ms", 1.0,
                 results.Why({"decode/gif-flat-clears", "decode/gif-flat"})};
    if (flooded && plain)
        added.ours = std::max(*flooded - *plain, 0.0);
    figures.push_back(added);
    figures.push_back({std::to_string(number++) + " GIF of 1 MB of clear codes, refused / 1 s a MB",
                       results.Ms("decode/gif-clears-only"), MegabytesOf(in.gifClearsOnly) * 1000, "ms", 1.0,
                       results.Why({"decode/gif-clears-only"})});
    figures.push_back({"- display GIF 16384x16384 with 0.9 MB of clear codes / without", flooded, plain, "ms",
                       std::nullopt, results.Why({"decode/gif-flat-clears", "decode/gif-flat"})});
    figures.push_back({"24 stop a read-ahead of " + in.pngs[kStoppedPng].label + ", interlaced / a frame at 60 Hz",
                       results.Ms("stop/png-interlaced"), 1000.0 / 60, "ms", 0.25, results.Why({"stop/png-interlaced"})});
    figures.push_back({"- stop a read-ahead of " + in.pngs[kStoppedPng].label + ", not interlaced / a frame at 60 Hz",
                       results.Ms("stop/png-plain"), 1000.0 / 60, "ms", std::nullopt, results.Why({"stop/png-plain"})});
    return figures;
}
