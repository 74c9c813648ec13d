/*
 * Measures whole programs: each measurement starts a child process in a prepared picture folder,
 * reads the lines it prints and hands a time or a memory peak to Google Benchmark. PrepareProbes
 * comes first, since RegisterProbes copies its folder paths into the benchmarks; ProbeFigures
 * comes after the run and looks the results up by name. Those names are spelled out in both
 * functions, so one changed in a single place leaves its figure without a value. An exception from
 * a probe becomes that benchmark's error in RegisterProcess.
 */
#include "Probes.h"

#include "Exceptions.h"
#include "PngEncode.h"
#include "Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

namespace {

namespace fs = std::filesystem;

// A frame at 60 Hz.
constexpr double kFrameMs = 1000.0 / 60;

struct ProbeRun {
    double secondsToPaint = 0;
    std::map<std::string, double> values; // the "key value" lines
};

// Starts `program` in `dir` on the Qt platform `platform`, times it from the
// start to its "painted" line, reads its other lines, and waits for its end.
ProbeRun RunProbe(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                  const std::string& platform)
{
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        throw Exception("cannot make a pipe");
    ProcessOptions options;
    options.dir = dir;
    options.setEnv = {{"QT_QPA_PLATFORM", platform}};
    options.stdoutFd = out[1];
    // The clock starts before the process does, so the cost of creating it counts in
    // secondsToPaint.
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    try {
        pid = StartProcess(program, args, options);
    } catch (...) {
        ::close(out[0]);
        ::close(out[1]);
        throw;
    }
    ::close(out[1]);

    ProbeRun result;
    std::string text;
    bool painted = false;
    char buffer[4096];
    // End of file arrives only once every write end is closed, which is why this process has just
    // closed its own copy.
    for (;;) {
        pollfd p{out[0], POLLIN, 0};
        // The 60 s count anew for each read, so they limit a silence and not the whole run. The
        // killed child is still reaped below and then reported as an error.
        if (::poll(&p, 1, 60000) <= 0) {
            ::kill(pid, SIGKILL);
            break;
        }
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, std::size_t(n));
        // The whole text is searched because a read may end in the middle of the line; the newline
        // in the pattern makes sure that it is complete.
        if (!painted && text.find("painted\n") != std::string::npos) {
            painted = true;
            result.secondsToPaint = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
    }
    ::close(out[0]);
    // Reaped before either check throws, so that a failed probe leaves no zombie.
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!painted)
        throw Exception(program + " in " + dir + ": ended without painting its window");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw Exception(program + " in " + dir + ": did not end normally");
    std::size_t at = 0;
    // "repaint 0.004" becomes values["repaint"] = 0.004, while "painted" has no space and is
    // dropped. A last line without a newline is taken up to the end of the text; of a repeated key
    // the later value stays.
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        const std::size_t space = line.find(' ');
        if (space != std::string::npos)
            result.values[line.substr(0, space)] = std::strtod(line.c_str() + space + 1, nullptr);
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return result;
}

void RegisterProcess(SetupFn setup, const std::string& name, const std::function<double(benchmark::State&)>& run)
{
    // The seconds that `run` returns count only if `setup` switches the benchmark to manual time.
    setup(benchmark::RegisterBenchmark(name.c_str(), [run](benchmark::State& state) {
        try {
            for (auto _ : state)
                state.SetIterationTime(run(state));
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
        }
    }));
}

} // namespace

std::string ProgramDir()
{
    // The link names the running executable whatever the working directory is; parent_path leaves
    // no "/" at the end, so it is put back.
    return fs::read_symlink("/proc/self/exe").parent_path().string() + "/";
}

std::string MakeFolder(const ScratchFolder& scratch, const std::string& name, const std::string& texture,
                       const std::string& picture)
{
    const std::string run = scratch.MakeFolder(name + "/run");
    const std::string images = scratch.MakeFolder(name + "/Images");
    // Nothing is put into Images in this case, not even the texture.
    if (picture.empty())
        return run;
    fs::copy_file(texture, images + fs::path(texture).filename().string());
    const std::string ext = fs::path(picture).extension().string();
    std::string current = images + "picture-0" + ext;
    // A hard link saves copying the picture, but both folders must be on one file system, or this
    // throws.
    fs::create_hard_link(picture, current);
    // The listing order is the file system's (a hash of the name on some):
    // try other names until the picture comes first.
    for (int attempt = 1; attempt < 64; ++attempt) {
        // The strings can be equal only because `images` ends in "/": the iterator then adds just
        // the file name.
        if (fs::directory_iterator(images)->path().string() == current)
            return run;
        const std::string next = images + "picture-" + std::to_string(attempt) + ext;
        fs::rename(current, next);
        current = next;
    }
    throw Exception(images + ": no file name found that is listed before the texture");
}

ProbeFolders PrepareProbes(const Inputs& in, const ScratchFolder& scratch)
{
    const std::string texture = in.imageDir + "backTexture_02.bmp";
    const std::string small = in.imageDir + "small-404x256.png";
    const std::string repaintSmall = in.imageDir + "small-400x250.png";
    // The small pictures stay in the image folder and are reused while they exist, so a change to
    // how they are made shows only once the old files are deleted.
    if (!fs::exists(small))
        WriteFile(small, EncodePng(PhotoLike(404, 256, true)));
    if (!fs::exists(repaintSmall))
        WriteFile(repaintSmall, EncodePng(PhotoLike(400, 250, true)));
    // The members are filled by position and all are strings, so the order has to follow
    // ProbeFolders.
    return {MakeFolder(scratch, "probe-big", texture, in.rgbaPng), MakeFolder(scratch, "probe-empty", texture, ""),
            MakeFolder(scratch, "probe-small", texture, small),
            MakeFolder(scratch, "probe-repaint-small", texture, repaintSmall)};
}

void RegisterProbes(const ProbeFolders& f, SetupFn setup)
{
    const std::string viewer = ProgramDir() + "seethrough-bench-viewer";
    const std::string label = ProgramDir() + "seethrough-bench-label-window";

    std::vector<std::string> platforms{"offscreen"};
    if (std::getenv("DISPLAY"))
        platforms.push_back("xcb");
    for (const std::string& platform : platforms) {
        // [=] copies the folders behind the reference `f` and the platform's name, so the
        // benchmarks can run after this function has returned.
        RegisterProcess(setup, "startup-" + platform + "/viewer", [=](benchmark::State&) {
            return RunProbe(viewer, {}, f.small, platform).secondsToPaint;
        });
        RegisterProcess(setup, "startup-" + platform + "/label-window", [=](benchmark::State&) {
            return RunProbe(label, {}, f.small, platform).secondsToPaint;
        });
    }
    const auto peak = [=](const std::string& dir) {
        return [=](benchmark::State& state) {
            const ProbeRun run = RunProbe(viewer, {}, dir, "offscreen");
            const auto it = run.values.find("peak_kb");
            // The viewer prints -1 when it cannot find its peak, so zero and below count as no
            // report.
            if (it == run.values.end() || it->second <= 0)
                throw Exception("the viewer reported no peak memory");
            // From units of 1024 bytes to megabytes of 1e6 bytes: 93750 becomes 96.
            state.counters["peak_mb"] = it->second * 1024 / 1e6;
            return run.secondsToPaint;
        };
    };
    RegisterProcess(setup, "peak-memory/viewer-big-png", peak(f.big));
    RegisterProcess(setup, "peak-memory/viewer-empty-folder", peak(f.empty));
    const auto repaint = [=](const std::string& dir, const std::vector<std::string>& view = {}) {
        return [=](benchmark::State& state) {
            // The viewer reads its options in pairs, so `view` has to hold a value after each
            // name. The time returned is the fastest of the 20 repaints as the viewer timed them,
            // without its start-up.
            std::vector<std::string> args{"--repaint", "20"};
            args.insert(args.end(), view.begin(), view.end());
            const ProbeRun run = RunProbe(viewer, args, dir, "offscreen");
            const auto it = run.values.find("repaint");
            if (it == run.values.end())
                throw Exception("the viewer reported no repaint time");
            if (const auto first = run.values.find("first_repaint"); first != run.values.end())
                state.counters["first_ms"] = first->second * 1000;
            return it->second;
        };
    };
    RegisterProcess(setup, "repaint/6000x4000", repaint(f.big));
    RegisterProcess(setup, "repaint/400x250", repaint(f.repaintSmall));
    RegisterProcess(setup, "repaint-16x/6000x4000", repaint(f.big, {"--view", "zoom16"}));
    RegisterProcess(setup, "repaint-fit/6000x4000", repaint(f.big, {"--view", "fit"}));
    RegisterProcess(setup, "repaint-drag/1920x256", repaint(f.big, {"--view", "drag", "--width", "1920"}));
}

ProcessFigures ProbeFigures(const Collector& results)
{
    ProcessFigures figures;
    figures.repaint = {"7 repaint Image1 6000x4000 / 400x250", results.Ms("repaint/6000x4000"),
                       results.Ms("repaint/400x250"), "ms", 1.5, results.Why({"repaint/6000x4000", "repaint/400x250"})};

    // The view: magnified and fitted against the same area unscaled, and a
    // drag's repaint against a frame at 60 Hz.
    figures.zoomRepaint = {"20 repaint Image1 6000x4000 at 16x / at 1x", results.Ms("repaint-16x/6000x4000"),
                           results.Ms("repaint/6000x4000"), "ms", 1.5,
                           results.Why({"repaint-16x/6000x4000", "repaint/6000x4000"})};
    figures.fitRepaint = {"21 repaint Image1 6000x4000 fitted / at 1x", results.Ms("repaint-fit/6000x4000"),
                          results.Ms("repaint/6000x4000"), "ms", 1.5,
                          results.Why({"repaint-fit/6000x4000", "repaint/6000x4000"})};
    // The reference is a constant of about 16.67 ms, so the goal of 0.25 stands for about 4.17 ms
    // a repaint.
    figures.dragRepaint = {"22 drag repaint Image1 1920x256, 6000x4000 / a frame at 60 Hz",
                           results.Ms("repaint-drag/1920x256"), kFrameMs, "ms", 0.25,
                           results.Why({"repaint-drag/1920x256"})};
    figures.firstFitRepaint = {"- first repaint fitted (shrinking 6000x4000) / a frame at 60 Hz", std::nullopt,
                               kFrameMs, "ms", std::nullopt, results.Why({"repaint-fit/6000x4000"})};
    // Taken from the counter, because the benchmark's own time is that of the repaints after the
    // first.
    if (const Measurement* fit = results.Find("repaint-fit/6000x4000"))
        figures.firstFitRepaint.ours = fit->Counter("first_ms");

    Figure& memory = figures.peakMemory;
    memory = {"8 peak memory (big PNG - empty) / decoded", std::nullopt, std::nullopt, "MB", 1.1,
              results.Why({"peak-memory/viewer-big-png", "peak-memory/viewer-empty-folder"})};
    const Measurement* big = results.Find("peak-memory/viewer-big-png");
    const Measurement* none = results.Find("peak-memory/viewer-empty-folder");
    // The empty folder's peak stands for what the viewer takes without a picture; if either run is
    // missing, both values stay nullopt.
    if (big && none && big->Counter("peak_mb") && none->Counter("peak_mb")) {
        memory.ours = *big->Counter("peak_mb") - *none->Counter("peak_mb");
        // At 6000x4000 and four bytes a pixel this is 96 MB, so the goal of 1.1 stands for 105.6
        // MB.
        memory.reference = double(kBigWidth) * kBigHeight * 4 / 1e6;
    }

    const auto startup = [&results](const std::string& platform, std::string label, std::optional<double> goal) {
        const std::string ours = "startup-" + platform + "/viewer";
        const std::string reference = "startup-" + platform + "/label-window";
        std::string why = results.Why({ours, reference});
        // Replaces the collector's reason, since without DISPLAY RegisterProbes does not register
        // the xcb benchmarks at all.
        if (platform == "xcb" && !std::getenv("DISPLAY"))
            why = "no X server: run under Xvfb";
        return Figure{std::move(label), results.Ms(ours), results.Ms(reference), "ms", goal, why};
    };
    figures.startup = startup("xcb", "10 start-up to first paint / Qt window with picture, Xvfb", 1.25);
    figures.startupOffscreen =
        startup("offscreen", "- start-up to first paint / Qt window with picture, offscreen", std::nullopt);
    return figures;
}
