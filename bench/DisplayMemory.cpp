/*
 * Measures how much memory one display of a picture takes at its peak and compares that with the
 * size of the bitmap it composes. PrepareMemoryCases makes the picture files or reuses those on
 * disk. RegisterMemoryCases then adds one benchmark per case, which runs seethrough-bench-display
 * in a process of its own and stores its report in a MemoryTable under the case's name.
 * PrintMemoryTable and MemoryFigures look results up by that same name, so they belong after the
 * benchmarks have run. A case without an entry counts as not run, and one with an unmeasured entry
 * as failed.
 */
#include "DisplayMemory.h"

#include "BmpEncode.h"
#include "Exceptions.h"
#include "IcoEncode.h"
#include "PngEncode.h"
#include "PngStream.h"
#include "Probes.h"
#include "Process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// A composed bitmap of a few pixels would turn any fixed cost of a display
// (the texture, the libraries' first use of their code pages) into a huge
// ratio: sizes below 1 MiB count as 1 MiB, which makes the 4 × 4 bitmap's
// goal "at most 1.1 MiB of extra memory".
constexpr double kFloorBytes = 1 << 20;

void Note(const std::string& what) { std::fprintf(stderr, "  %s\n", what.c_str()); }

void MakeIfMissing(const std::string& path, const std::function<Bytes()>& make)
{
    // Presence is the whole test: after a change to a generator, the old file in a kept folder has
    // to be deleted by hand.
    if (!fs::exists(path))
        WriteFile(path, make());
}

// The few bytes of a 4 × 4 bitmap, then zeros up to one byte short of the
// largest picture file the readers accept (4 GiB): a hole, so it costs no disk.
void MakePaddedBmp(const std::string& path)
{
    constexpr std::uint64_t size = (std::uint64_t(1) << 32) - 1;
    std::error_code ignored;
    // Writing and extending are two steps, so the size is checked too: a file left at its short
    // length by an interrupted run is made again. If file_size fails it returns the largest
    // uintmax_t, which differs from `size` and also leads to a new file.
    if (fs::exists(path) && fs::file_size(path, ignored) == size)
        return;
    WriteFile(path, EncodeBmp(PhotoLike(4, 4, false)));
    if (::truncate(path.c_str(), off_t(size)) != 0)
        throw Exception(path + ": cannot extend the file: " + std::strerror(errno));
}

// An icon of one PNG entry of 16384 × 16384 (the pixel limit): transparent
// but for an opaque grey square in the middle, so it compresses to little.
Bytes BigPngIcon()
{
    // `from` is (16384 - 1024) / 2 = 7680, so the square covers rows and columns 7680 to 8703.
    constexpr std::uint32_t side = 16384, square = 1024, from = (side - square) / 2;
    // A row of 65536 bytes may be asked for in pieces: `offset` is where the piece starts within
    // the row, in bytes, and x is worked out from it. The loop writes four bytes a step, so it
    // relies on pieces of whole pixels.
    const Bytes png = EncodeRgbaPngRows(side, side, 8, [](std::uint32_t y, std::uint64_t offset, std::uint8_t* out,
                                                          std::size_t count) {
        std::memset(out, 0, count);
        if (y < from || y >= from + square)
            return;
        for (std::size_t i = 0; i < count; i += 4) {
            const std::uint64_t x = (offset + i) / 4;
            if (x >= from && x < from + square)
                out[i] = out[i + 1] = out[i + 2] = 0x80, out[i + 3] = 0xff;
        }
    });
    // A directory size of 0 stands for 256; the reader takes the PNG's own.
    return BuildIco({IcoDirectoryEntry{0, 0, 32, png, std::nullopt, std::nullopt}});
}

// Runs the probe on one file and reads its lines.
MemoryTable::Result RunDisplayProbe(const std::string& imageDir, const std::string& path)
{
    const std::string probe = ProgramDir() + "seethrough-bench-display";
    int out[2];
    // With O_CLOEXEC neither end leaks into a started program by inheritance. A stray copy of the
    // write end would keep the read loop below from seeing the end of the output.
    if (::pipe2(out, O_CLOEXEC) != 0)
        throw Exception("cannot make a pipe");
    ProcessOptions options;
    options.stdoutFd = out[1];
    pid_t pid = 0;
    try {
        pid = StartProcess(probe, {imageDir, path}, options);
    } catch (...) {
        ::close(out[0]);
        ::close(out[1]);
        throw;
    }
    ::close(out[1]);
    std::string text;
    char buffer[4096];
    // End of file comes once no process holds the write end, which is why this process has just
    // closed its own copy.
    for (;;) {
        pollfd p{out[0], POLLIN, 0};
        // The limit of 300000 ms, five minutes, applies to each wait for output, not to the whole
        // run. After a timeout the text received so far is still parsed.
        if (::poll(&p, 1, 300000) <= 0)
            break;
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, std::size_t(n));
    }
    ::close(out[0]);
    StopProcess(pid, 0);

    MemoryTable::Result result;
    std::istringstream lines(text);
    std::string key;
    bool extra = false, composed = false;
    while (lines >> key) {
        // The probe counts in units of 1024 bytes, the table in MB of 10^6: 1000 becomes 1.024. If
        // the number can't be read, the stream fails, the loop ends and `extra` stays false.
        if (key == "extra_kb" && lines >> result.extraMB)
            result.extraMB *= 1024 / 1e6, extra = true;
        else if (key == "composed_bytes" && lines >> result.composedMB)
            result.composedMB /= 1e6, composed = true;
        else if (key == "error")
            std::getline(lines >> std::ws, result.note);
    }
    // Both numbers are required even from a display that failed. The exception is caught in
    // RegisterMemoryCases and becomes an unmeasured result.
    if (!extra || !composed)
        throw Exception("seethrough-bench-display reported nothing for " + path);
    if (!result.note.empty())
        result.note = "display failed: " + result.note;
    // Also set when the display failed: its peak is real and counts towards the worst case, with
    // the note alongside.
    result.measured = true;
    return result;
}

// The reference size in MB of 10^6 bytes, the unit of extraMB. A 4 × 4 bitmap composes 64 bytes
// and is raised to 1.048576; 6000 × 4000 gives 96. Starting the product with 4.0 keeps it in
// floating point, clear of int overflow.
double Denominator(const MemoryCase& c, const MemoryTable::Result& r)
{
    // A failed display composes nothing: its peak is held against the size
    // it would have composed.
    const double composed = r.composedMB > 0 ? r.composedMB * 1e6 : 4.0 * c.width * c.height;
    return std::max(composed, kFloorBytes) / 1e6;
}

} // namespace

std::vector<MemoryCase> PrepareMemoryCases(const Inputs& in)
{
    Note("the worst-case memory files");
    const std::string dir = in.imageDir;
    std::vector<MemoryCase> cases;

    // 2^28 pixels, as many as 16384 × 16384, in a single row. At 16-bit RGBA that row takes 2 GiB,
    // twice the 1 GiB of its composed bitmap, so a display that held it whole at file depth would
    // miss the goal of 1.1.
    constexpr std::uint32_t longRow = std::uint32_t(1) << 28;
    cases.push_back({"png16-268435456x1", dir + "memory-png16-268435456x1.png", int(longRow), 1, false});
    MakeIfMissing(cases.back().path, [] {
        return EncodeRgbaPngRows(longRow, 1, 16, [](std::uint32_t, std::uint64_t, std::uint8_t* out,
                                                   std::size_t count) { std::memset(out, 0, count); });
    });

    cases.push_back({"png-8000x8000", dir + "memory-png-8000x8000.png", 8000, 8000, false});
    MakeIfMissing(cases.back().path, [] { return EncodePng(PhotoLike(8000, 8000, true)); });

    // The last field, true here, sends the case to the separate interlaced figure in
    // MemoryFigures.
    cases.push_back({"png-interlaced-4000x4000", dir + "memory-png-interlaced-4000x4000.png", 4000, 4000, true});
    MakeIfMissing(cases.back().path, [] {
        PngOptions interlaced;
        interlaced.interlaced = true;
        return EncodePng(PhotoLike(4000, 4000, true), interlaced);
    });

    // The deepest interlaced picture, of the same size: 8 bytes a pixel at the
    // file's depth.
    cases.push_back({"png16-ilaced-4000x4000", dir + "memory-png16-ilaced-4000x4000.png", 4000, 4000, true});
    MakeIfMissing(cases.back().path, [] {
        const Rgba photo = PhotoLike(4000, 4000, true);
        PngSamples rgba{4000, 4000, std::vector<std::uint16_t>(photo.pixels.size()), {}, {}};
        // Times 257 repeats the byte in both halves of the sample, 0x5a becoming 0x5a5a. The added
        // term varies with the index, and the cast keeps the low 16 bits of the sum.
        for (std::size_t i = 0; i < photo.pixels.size(); ++i)
            rgba.samples[i] = std::uint16_t(photo.pixels[i] * 257 + (i * 2654435761u >> 24));
        PngOptions options;
        options.bitDepth = 16;
        options.interlaced = true;
        return EncodePngSamples(rgba, options);
    });

    // A long interlaced row of 16-bit grey: 2 bytes a pixel at its depth.
    cases.push_back({"png16-ilaced-268435456x1", dir + "memory-png16-ilaced-268435456x1.png",
                     int(longRow), 1, true});
    MakeIfMissing(cases.back().path, [] {
        PngSamples grey{int(longRow), 1, std::vector<std::uint16_t>(longRow), {}, {}};
        // The shift makes a ramp that exactly fills 16 bits: each value lasts 4096 pixels, and the
        // last pixel gets 65535.
        for (std::uint32_t x = 0; x < longRow; ++x)
            grey.samples[x] = std::uint16_t(x >> 12);
        PngOptions options;
        options.colourType = PngOptions::Grey;
        options.bitDepth = 16;
        options.interlaced = true;
        return EncodePngSamples(grey, options);
    });

    cases.push_back({"ico-png-16384x16384", dir + "memory-ico-png-16384x16384.ico", 16384, 16384, false});
    MakeIfMissing(cases.back().path, BigPngIcon);

    // Against the 1 MiB floor, a display that read the whole file into memory would show a ratio
    // of about 4096.
    cases.push_back({"bmp-4x4-in-4GiB", dir + "memory-bmp-4x4-in-4GiB.bmp", 4, 4, false});
    MakePaddedBmp(cases.back().path);

    cases.push_back({"bmp32-6000x4000", in.bmp32, kBigWidth, kBigHeight, false});
    cases.push_back({"gif-1000x1000", in.gifOne, 1000, 1000, false});
    return cases;
}

const MemoryTable::Result* MemoryTable::Find(const std::string& name) const
{
    // Null means that the case never ran, for instance because a benchmark filter left it out.
    // Otherwise the pointer leads into the table and is good no longer than its entry.
    const auto it = FResults.find(name);
    return it == FResults.end() ? nullptr : &it->second;
}

void RegisterMemoryCases(const std::vector<MemoryCase>& cases, const std::string& imageDir, MemoryTable& table)
{
    // The case and folder are copied into the lambda, but the table is held by reference and must
    // outlive the benchmark run. One iteration and one repetition give one process per file.
    for (const MemoryCase& c : cases)
        benchmark::RegisterBenchmark(("display-memory/" + c.name).c_str(),
                                     [c, imageDir, &table](benchmark::State& state) {
                                         for (auto _ : state) {
                                             const auto start = std::chrono::steady_clock::now();
                                             MemoryTable::Result r;
                                             // A failure is stored as a note instead of stopping
                                             // the benchmark, so the tables can give the reason.
                                             try {
                                                 r = RunDisplayProbe(imageDir, c.path);
                                             } catch (const std::exception& e) {
                                                 r.note = e.what();
                                             }
                                             table.Set(c.name, r);
                                             state.SetIterationTime(std::chrono::duration<double>(
                                                 std::chrono::steady_clock::now() - start).count());
                                         }
                                     })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->Repetitions(1)
            ->UseManualTime();
}

void PrintMemoryTable(const std::vector<MemoryCase>& cases, const MemoryTable& table)
{
    bool any = false;
    for (const MemoryCase& c : cases) {
        const MemoryTable::Result* r = table.Find(c.name);
        if (!r)
            continue;
        // The heading waits for the first case that has a result, so a run without memory cases
        // prints nothing here.
        if (!any)
            std::printf("peak extra memory of one display (fresh process each)\n%-26s  %10s  %12s  %6s\n", "file",
                        "extra MB", "composed MB", "ratio");
        any = true;
        if (!r->measured) {
            std::printf("%-26s  %10s  %12s  %6s  %s\n", c.name.c_str(), "n/a", "n/a", "n/a", r->note.c_str());
            continue;
        }
        std::printf("%-26s  %10.1f  %12.1f  %6.2f%s%s\n", c.name.c_str(), r->extraMB, r->composedMB,
                    r->extraMB / Denominator(c, *r), r->note.empty() ? "" : "  ", r->note.c_str());
    }
    if (any)
        std::printf("(ratio: extra ÷ max(composed, 1 MiB))\n\n");
}

std::vector<Figure> MemoryFigures(const std::vector<MemoryCase>& cases, const MemoryTable& table)
{
    struct Worst {
        Figure figure;
        std::string file, missing, failed;
    };
    Worst plain{{"12 display peak memory / composed, worst file", std::nullopt, std::nullopt, "MB", 1.1, {}}, {}, {}, {}};
    Worst interlaced{
        {"12 display peak memory / composed, interlaced PNG", std::nullopt, std::nullopt, "MB", 1.1, {}}, {}, {}, {}};
    const auto add = [](std::string& notes, const std::string& note) { notes += (notes.empty() ? "" : "; ") + note; };
    for (const MemoryCase& c : cases) {
        Worst& w = c.interlaced ? interlaced : plain;
        const MemoryTable::Result* r = table.Find(c.name);
        // Both kinds of gap void the figure later; the note tells a case that never ran from one
        // whose probe failed.
        if (!r || !r->measured) {
            add(w.missing, "display-memory/" + c.name + (r ? ": " + r->note : " not run"));
            continue;
        }
        if (!r->note.empty())
            add(w.failed, c.name + ": " + r->note);
        const double reference = Denominator(c, *r);
        // Ratios are compared, not megabytes: 2.1 MB against 1.05 (2.0) is worse than 105.6 MB
        // against 96 (1.1). `ours` and `reference` are set together, so testing one covers both.
        if (!w.figure.ours || r->extraMB / reference > *w.figure.ours / *w.figure.reference)
            w.figure.ours = r->extraMB, w.figure.reference = reference, w.file = c.name;
    }
    std::vector<Figure> figures;
    // If no case ran at all, one short note replaces the list of every missing name.
    const bool noneRun = std::none_of(cases.begin(), cases.end(), [&](const MemoryCase& c) { return table.Find(c.name); });
    for (Worst* w : {&plain, &interlaced}) {
        // The worst of an incomplete set is no worst: a file not measured voids it.
        if (noneRun)
            w->figure.ours.reset(), w->figure.note = "display-memory not run";
        else if (!w->missing.empty())
            w->figure.ours.reset(), w->figure.note = w->missing;
        else
            w->figure.note = w->file;
        // Failed displays are named after whichever note was chosen, since their peaks took part
        // in the comparison.
        if (!w->failed.empty())
            add(w->figure.note, w->failed);
        figures.push_back(w->figure);
    }
    return figures;
}
