// seethrough-bench: measures the display step and its parts against plain
// references run in the same process, the viewer against other viewers on
// an X server of its own, and the worst case of a display's memory, and
// prints one table of ratios.
//
//   seethrough-bench [--plot FILE.svg] [--inputs FOLDER] [--benchmark_... options]
//
// --plot names the plot of display time against megapixels (default
// display-time.svg); --inputs keeps the generated pictures in FOLDER and
// reuses them on the next run (default: a scratch folder removed at the end).

#include "Composer.h"
#include "DecoderProbes.h"
#include "DecodeTime.h"
#include "Display.h"
#include "DisplayMemory.h"
#include "FileBytes.h"
#include "Graphics.h"
#include "ImageList.h"
#include "Inputs.h"
#include "Peers.h"
#include "PixelOps.h"
#include "Probes.h"
#include "References.h"
#include "Report.h"

#ifdef SEETHROUGH_BENCH_QT
#include <QImage>
#include <QImageReader>
#include <QString>
#endif

#include <benchmark/benchmark.h>
#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kRepetitions = 5;

// Every measurement: wall time, in milliseconds, repeated; the repetitions
// of all measurements run interleaved.
benchmark::internal::Benchmark* Setup(benchmark::internal::Benchmark* b)
{
    return b->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->MinTime(0.05)->UseRealTime();
}
// A measurement on a whole process: one process per repetition, timed by the
// process's own report.
benchmark::internal::Benchmark* SetupProcess(benchmark::internal::Benchmark* b)
{
    return b->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->Iterations(1)->UseManualTime();
}

// Runs `body` once per iteration; a failure stops the measurement with its message.
void Measure(benchmark::State& state, const std::function<void()>& body)
{
    try {
        for (auto _ : state)
            body();
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}

// The whole display step, as the window runs it: load, backdrop, draw. The
// area keeps the composed bitmap until the next display replaces it.
void RegisterDisplay(const std::string& name, const std::string& imageDir, const std::string& path)
{
    Setup(benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
        THeadlessPictureArea area;
        Measure(state, [&] {
            ShowPicture(area, DisplayRequestFor(path, false, imageDir + TextureFileName));
            benchmark::DoNotOptimize(area.Picture().BitmapOrNull());
        });
    }));
}

// Fills a bitmap from R,G,B,A rows (the fourth byte only for pf32bit).
void FillBitmap(const Rgba& picture, TPixelFormat format, TBitmap& bitmap)
{
    bitmap.Reset(picture.width, picture.height, format);
    const std::uint8_t* in = picture.pixels.data();
    for (int y = 0; y < picture.height; ++y) {
        std::uint8_t* out = bitmap.ScanLine(y);
        for (int x = 0; x < picture.width; ++x, in += 4, out += 4) {
            out[0] = in[2], out[1] = in[1], out[2] = in[0];
            out[3] = format == pf32bit ? in[3] : 0;
        }
    }
}

// Fresh memory of `bytes` and a copy into it: what holding a decoded picture
// costs at the least.
void RegisterAllocCopy(const std::string& name, std::size_t bytes)
{
    Setup(benchmark::RegisterBenchmark(name.c_str(), [bytes](benchmark::State& state) {
        const std::vector<std::uint8_t> source(bytes, 0x5a);
        Measure(state, [&] {
            const auto copy = std::make_unique_for_overwrite<std::uint8_t[]>(bytes);
            std::memcpy(copy.get(), source.data(), bytes);
            benchmark::DoNotOptimize(copy.get());
            benchmark::ClobberMemory();
        });
    }));
}

void RegisterAll(const Inputs& in, const ProbeFolders& probes)
{
    RegisterDisplay("display/png-rgba", in.imageDir, in.rgbaPng);
    Setup(benchmark::RegisterBenchmark("libspng/png-rgba", [&in](benchmark::State& state) {
        Measure(state, [&] { benchmark::DoNotOptimize(SpngDecodeRgba8(in.rgbaPng)); });
    }));
    Setup(benchmark::RegisterBenchmark("zlib-inflate/png-rgba", [&in](benchmark::State& state) {
        const Bytes stream = IdatStream(ReadPictureFile(in.rgbaPng));
        Measure(state, [&] { benchmark::DoNotOptimize(Inflate(stream)); });
    }));
    Setup(benchmark::RegisterBenchmark("isal-inflate/png-rgba", [&in](benchmark::State& state) {
        const Bytes stream = IdatStream(ReadPictureFile(in.rgbaPng));
        Measure(state, [&] { benchmark::DoNotOptimize(IsalInflate(stream)); });
    }));
#ifdef SEETHROUGH_BENCH_QT
    Setup(benchmark::RegisterBenchmark("qimagereader/png-rgba", [&in](benchmark::State& state) {
        Measure(state, [&] {
            QImageReader reader(QString::fromStdString(in.rgbaPng));
            const QImage image = reader.read();
            if (image.isNull())
                throw std::runtime_error("QImageReader: " + reader.errorString().toStdString());
            benchmark::DoNotOptimize(image.constBits());
        });
    }));
#endif

    RegisterDisplay("display/bmp-32", in.imageDir, in.bmp32);
    RegisterDisplay("display/bmp-24", in.imageDir, in.bmp24);
    RegisterAllocCopy("alloc-copy/6000x4000", std::size_t(kBigWidth) * kBigHeight * 4);

    // Composition alone, into a bitmap that exists already, as the display
    // draws each row: the tiled texture with the premultiplied picture
    // blended over it.
    Setup(benchmark::RegisterBenchmark("compose/6000x4000", [](benchmark::State& state) {
        TBitmap composed, texture, picture;
        composed.SetSize(kBigWidth, kBigHeight);
        FillBitmap(PhotoLike(160, 120, false), pf24bit, texture);
        FillBitmap(PhotoLike(kBigWidth, kBigHeight, true), pf32bit, picture);
        for (int y = 0; y < kBigHeight; ++y)
            PremultiplyRow(picture.ScanLine(y), kBigWidth);
        composed.ScanLine(0); // writes SetSize's white: the bitmap's memory is in use before the timing
        Measure(state, [&] {
            for (int y = 0; y < kBigHeight; ++y)
                BlendOverTexture(composed.ScanLine(y), picture.ScanLine(y), texture, y, 0, kBigWidth, true);
            benchmark::ClobberMemory();
        });
    }));
    Setup(benchmark::RegisterBenchmark("memcpy/6000x4000", [](benchmark::State& state) {
        const std::size_t bytes = std::size_t(kBigWidth) * kBigHeight * 4;
        const std::vector<std::uint8_t> source(bytes, 0x5a);
        std::vector<std::uint8_t> target(bytes, 0);
        Measure(state, [&] {
            std::memcpy(target.data(), source.data(), bytes);
            benchmark::ClobberMemory();
        });
    }));

    RegisterDisplay("display/gif-100-frames", in.imageDir, in.gifMany);
    RegisterDisplay("display/gif-1-frame", in.imageDir, in.gifOne);

    RegisterDisplay("display/png-rgb", in.imageDir, in.rgbPng);
    RegisterDisplay("display/png-rgb-text-after", in.imageDir, in.rgbPngText);
    RegisterDisplay("display/png-palette", in.imageDir, in.palettePng);
    Setup(benchmark::RegisterBenchmark("libspng/png-palette", [&in](benchmark::State& state) {
        Measure(state, [&] { benchmark::DoNotOptimize(SpngDecodeRgba8(in.palettePng)); });
    }));
    RegisterDisplay("display/icon-256", in.imageDir, in.icon);
    RegisterAllocCopy("alloc-copy/256x256", 256 * 256 * 4);

    for (std::size_t i = 0; i < in.scalingPngs.size(); ++i)
        RegisterDisplay("display/scale-" + std::to_string(i), in.imageDir, in.scalingPngs[i]);

    RegisterProbes(probes, SetupProcess);
}

// A figure of two timed measurements: ours over the reference.
Figure Time(const Collector& results, std::string label, const std::string& ours, const std::string& reference,
            std::optional<double> goal)
{
    return {std::move(label), results.Ms(ours), results.Ms(reference), "ms", goal, results.Why({ours, reference})};
}

std::string CpuModel()
{
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line))
        if (line.rfind("model name", 0) == 0)
            return line.substr(line.find(':') + 2);
    return "unknown CPU";
}

int UsableCpus()
{
    cpu_set_t set;
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::string plotPath = "display-time.svg";
    std::string inputFolder;
    // Interleave the repetitions of all measurements, so that a machine's
    // drift during the run touches ours and the references alike.
    std::vector<char*> args{argv[0], const_cast<char*>("--benchmark_enable_random_interleaving=true")};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--plot") == 0 && i + 1 < argc)
            plotPath = argv[++i];
        else if (std::strcmp(argv[i], "--inputs") == 0 && i + 1 < argc)
            inputFolder = std::string(argv[++i]) + "/";
        else
            args.push_back(argv[i]);
    }
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 2;

    std::printf("seethrough-bench on %s, %d usable CPUs\n", CpuModel().c_str(), UsableCpus());
    std::fflush(stdout);
    try {
        const ScratchFolder scratch;
        if (inputFolder.empty())
            inputFolder = scratch.Path();
        std::fprintf(stderr, "Making the inputs in %s\n", inputFolder.c_str());
        const Inputs in = MakeInputs(inputFolder);
        RegisterAll(in, PrepareProbes(in, scratch));
        const PeerRows peerRows = PreparePeers(in, scratch);
        PeerTimes peers(kRepetitions);
        RegisterPeers(peerRows, peers);
        const std::vector<MemoryCase> memoryCases = PrepareMemoryCases(in);
        MemoryTable memory;
        RegisterMemoryCases(memoryCases, in.imageDir, memory);
        const DecodeTimeInputs decodeTime = MakeDecodeTimeInputs(in.imageDir);
        RegisterDecodeTime(decodeTime, Setup);

        std::fprintf(stderr, "Measuring (%d repetitions each, interleaved)\n", kRepetitions);
        Collector results;
        benchmark::RunSpecifiedBenchmarks(&results);

        std::vector<Figure> table;
        table.push_back(Time(results, "1 display PNG 6000x4000 / libspng decode", "display/png-rgba", "libspng/png-rgba", 0.4));
        table.push_back(Time(results, "2 display PNG 6000x4000 / ISA-L inflate", "display/png-rgba", "isal-inflate/png-rgba", 1.15));
        table.push_back(Time(results, "- display PNG 6000x4000 / zlib inflate", "display/png-rgba", "zlib-inflate/png-rgba", {}));
        table.push_back(Time(results, "3 display PNG 6000x4000 / QImageReader", "display/png-rgba", "qimagereader/png-rgba", 1.1));
        table.push_back(Time(results, "4 display BMP 32-bit / fresh alloc + copy", "display/bmp-32", "alloc-copy/6000x4000", 1.3));
        table.push_back(Time(results, "5 compose into bitmap / memcpy", "compose/6000x4000", "memcpy/6000x4000", 1.5));
        table.push_back(Time(results, "6 GIF 100 frames / 1 frame", "display/gif-100-frames", "display/gif-1-frame", 1.1));
        const ProcessFigures processes = ProbeFigures(results);
        table.push_back(processes.repaint);
        table.push_back(processes.peakMemory);

        // Scaling: the worst time per megapixel over the best.
        std::vector<double> mps, ms;
        Figure scaling{"9 display ms/MP, 1-64 MP: worst / best", std::nullopt, std::nullopt, "ms/MP", 1.2, {}};
        for (std::size_t i = 0; i < in.scalingPngs.size(); ++i) {
            const std::string name = "display/scale-" + std::to_string(i);
            if (const auto t = results.Ms(name)) {
                mps.push_back(in.scalingMegapixels[i]);
                ms.push_back(*t);
            } else {
                scaling.note = results.Why({name});
            }
        }
        if (scaling.note.empty() && !ms.empty()) {
            std::vector<double> perMp;
            for (std::size_t i = 0; i < ms.size(); ++i)
                perMp.push_back(ms[i] / mps[i]);
            scaling.ours = *std::max_element(perMp.begin(), perMp.end());
            scaling.reference = *std::min_element(perMp.begin(), perMp.end());
        }
        table.push_back(scaling);
        table.push_back(processes.startup);
        table.push_back(processes.startupOffscreen);
        for (const Figure& figure : PeerFigures(peers))
            table.push_back(figure);
        for (const Figure& figure : MemoryFigures(memoryCases, memory))
            table.push_back(figure);
        for (const Figure& figure : StepFigures(peers))
            table.push_back(figure);
        for (const Figure& figure : TurnFigures(peers))
            table.push_back(figure);
        table.push_back(Time(results, "14 display PNG 4000x3000, tEXt after IDAT / without", "display/png-rgb-text-after",
                             "display/png-rgb", 1.15));
        for (const Figure& figure : DecodeTimeFigures(decodeTime, results))
            table.push_back(figure);
        table.push_back(processes.zoomRepaint);
        table.push_back(processes.fitRepaint);
        table.push_back(processes.dragRepaint);
        table.push_back(processes.firstFitRepaint);

        table.push_back(Time(results, "- display palette PNG / libspng decode", "display/png-palette", "libspng/png-palette", {}));
        table.push_back(Time(results, "- display BMP 24-bit / fresh alloc + copy", "display/bmp-24", "alloc-copy/6000x4000", {}));
        table.push_back(Time(results, "- display icon 256x256 / fresh alloc + copy", "display/icon-256", "alloc-copy/256x256", {}));

        if (!ms.empty()) {
            std::ofstream(plotPath) << DisplayTimePlot(mps, ms, "Display step of an RGBA PNG");
            std::fprintf(stderr, "Plot written to %s\n", plotPath.c_str());
        }
        std::printf("\n");
        PrintPeerTable(peerRows, peers);
        PrintMemoryTable(memoryCases, memory);
        PrintTable(table);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "seethrough-bench: %s\n", e.what());
        return 1;
    }
    benchmark::Shutdown();
    return 0;
}
