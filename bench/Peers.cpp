#include "Peers.h"

#include "Exceptions.h"
#include "Marker.h"
#include "PngEncode.h"
#include "Probes.h"
#include "Process.h"
#include "Screen.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kGiveUp = std::chrono::seconds(20);
// The picture counts as painted once the marker has stayed this long (a
// viewer that draws a first version and then another is timed to the one
// that stays).
constexpr auto kStable = std::chrono::milliseconds(100);
// Calibration waits for the whole screen to rest this long.
constexpr auto kSettled = std::chrono::milliseconds(500);
constexpr auto kPoll = std::chrono::milliseconds(1);

const char* const kOurs = "seethrough";
const char* const kFeh = "feh";
const char* const kGpicview = "gpicview";
const char* const kQtWindow = "qt-window";

struct Program {
    std::string name;
    std::string path; // empty: not installed
    std::vector<std::string> args;
    ProcessOptions options;
};

struct Spot {
    int x = 0, y = 0;
};

// The programs of a row, all on the suite's own X server, in the order they
// take turns. How each draws the picture (the rows' pictures are RGBA, with
// the marker in the middle):
// - seethrough: unscaled and centred in its 404 × 256 picture area over the
//   texture, the window centred on the screen;
// - feh (plain `feh FILE`): a window of the picture's size up to the
//   screen's, the picture unscaled and centred (of a larger one the middle
//   part), transparency over a checkerboard;
// - gpicview: its own window (about 640 × 480 with a toolbar), a picture
//   larger than the view scaled down to fit, a smaller one unscaled and
//   centred;
// - the minimal Qt window: its own 300 × 200 picture in a QLabel, unscaled.
std::vector<Program> Programs(const PeerRow& row, const std::string& display)
{
    ProcessOptions qt;
    qt.setEnv = {{"DISPLAY", display}, {"QT_QPA_PLATFORM", "xcb"}};
    qt.unsetEnv = {"WAYLAND_DISPLAY"};
    ProcessOptions peer;
    peer.setEnv = {{"DISPLAY", display}};
    peer.unsetEnv = {"WAYLAND_DISPLAY"};

    ProcessOptions ours = qt;
    ours.dir = row.runDir;
    std::vector<Program> programs{
        {kOurs, FindProgram(ProgramDir() + "seethrough"), {}, ours},
        {kFeh, FindProgram("feh"), {row.picture}, peer},
        {kGpicview, FindProgram("gpicview"), {row.picture}, peer},
    };
    if (row.withQtWindow)
        programs.push_back({kQtWindow, FindProgram(ProgramDir() + "seethrough-bench-label-window"), {"--stay"}, qt});
    return programs;
}

void Sleep(std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); }

// Waits until the previous program's windows are gone and `spot` (if given)
// no longer shows the marker, so that the next program starts on the bare
// black root.
void WaitForCleanScreen(XScreen& screen, const std::optional<Spot>& spot)
{
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (screen.TopLevelWindows() != 0 || (spot && IsMarker(screen.Pixel(spot->x, spot->y)))) {
        if (Clock::now() > deadline)
            throw Exception("the screen did not clear after the program ended");
        Sleep(std::chrono::milliseconds(2));
    }
}

void ThrowIfEnded(const Program& program, pid_t pid)
{
    int status = 0;
    if (ProcessEnded(pid, status))
        throw Exception(program.name + " ended before its picture was on screen");
}

// The middle of the marker on a screen image, or nothing when fewer than
// a few pixels show it.
std::optional<Spot> FindMarker(const std::vector<std::uint32_t>& pixels)
{
    int left = XScreen::kWidth, top = XScreen::kHeight, right = -1, bottom = -1, count = 0;
    for (int y = 0; y < XScreen::kHeight; ++y)
        for (int x = 0; x < XScreen::kWidth; ++x)
            if (IsMarker(pixels[std::size_t(y) * XScreen::kWidth + std::size_t(x)])) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
                ++count;
            }
    if (count < 16)
        return std::nullopt;
    const Spot middle{(left + right) / 2, (top + bottom) / 2};
    if (!IsMarker(pixels[std::size_t(middle.y) * XScreen::kWidth + std::size_t(middle.x)]))
        return std::nullopt;
    return middle;
}

// Starts the program once and waits until the whole screen has rested with
// the marker on it: where the marker's middle is, it is watched from then on.
Spot Calibrate(XScreen& screen, const Program& program)
{
    WaitForCleanScreen(screen, std::nullopt);
    const pid_t pid = StartProcess(program.path, program.args, program.options);
    const auto start = Clock::now();
    std::vector<std::uint32_t> last;
    auto since = start;
    std::optional<Spot> spot;
    try {
        for (;;) {
            if (Clock::now() - start > kGiveUp)
                throw Exception(program.name + ": the picture was not on screen within 20 s");
            ThrowIfEnded(program, pid);
            std::vector<std::uint32_t> now = screen.Read(0, 0, XScreen::kWidth, XScreen::kHeight);
            if (now != last) {
                last = std::move(now);
                since = Clock::now();
            } else if (Clock::now() - since >= kSettled && (spot = FindMarker(last))) {
                break;
            }
            Sleep(std::chrono::milliseconds(20));
        }
    } catch (...) {
        StopProcess(pid);
        throw;
    }
    StopProcess(pid);
    WaitForCleanScreen(screen, spot);
    return *spot;
}

// One timed run: from just before the program is started to the first poll
// of the polls that then showed the marker at `spot` for kStable.
double TimeToPicture(XScreen& screen, const Program& program, Spot spot)
{
    WaitForCleanScreen(screen, spot);
    const auto start = Clock::now();
    const pid_t pid = StartProcess(program.path, program.args, program.options);
    bool showing = false;
    Clock::time_point shown = start;
    try {
        for (;;) {
            const auto now = Clock::now();
            if (now - start > kGiveUp)
                throw Exception(program.name + ": the picture was not on screen within 20 s");
            if (IsMarker(screen.Pixel(spot.x, spot.y))) {
                if (!showing)
                    showing = true, shown = now;
                else if (now - shown >= kStable)
                    break;
            } else {
                showing = false;
                ThrowIfEnded(program, pid);
            }
            Sleep(kPoll);
        }
    } catch (...) {
        StopProcess(pid);
        throw;
    }
    StopProcess(pid);
    return std::chrono::duration<double, std::milli>(shown - start).count();
}

Rgba Marked(int width, int height)
{
    Rgba picture = PhotoLike(width, height, true);
    const MarkerRect m = MarkerOf(width, height);
    for (int y = m.y; y < m.y + m.height; ++y)
        for (int x = m.x; x < m.x + m.width; ++x) {
            std::uint8_t* p = &picture.pixels[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
            p[0] = kMarkerRgb >> 16 & 0xff, p[1] = kMarkerRgb >> 8 & 0xff, p[2] = kMarkerRgb & 0xff, p[3] = 255;
        }
    return picture;
}

std::optional<double> Fastest(const PeerTimes& times, const std::string& row, const std::string& program)
{
    const PeerTimes::Result* r = times.Find(row, program);
    return r ? r->Fastest() : std::nullopt;
}

std::string Note(const PeerTimes& times, const std::string& row, const std::string& program)
{
    const PeerTimes::Result* r = times.Find(row, program);
    if (!r)
        return "peers/" + row + " not run";
    return r->note;
}

void AddNote(std::string& notes, const std::string& note)
{
    if (!note.empty() && notes.find(note) == std::string::npos)
        notes += (notes.empty() ? "" : "; ") + note;
}

} // namespace

std::vector<PeerRow> PreparePeers(const Inputs& in, const ScratchFolder& scratch)
{
    const std::string texture = in.imageDir + "backTexture_02.bmp";
    std::vector<PeerRow> rows;
    for (const auto& [width, height] : {std::pair{6000, 4000}, std::pair{1920, 1080}, std::pair{300, 200}}) {
        const std::string name = std::to_string(width) + "x" + std::to_string(height);
        const std::string picture = in.imageDir + "peer-" + name + ".png";
        if (!fs::exists(picture))
            WriteFile(picture, EncodePng(Marked(width, height)));
        PeerRow row;
        row.name = name;
        row.runDir = MakeFolder(scratch, "peer-" + name, texture, picture);
        // MakeFolder lists the picture first, under a name of its choosing.
        row.picture = fs::directory_iterator(row.runDir + "../Images/")->path().string();
        row.withQtWindow = width == 300;
        rows.push_back(row);
    }
    return rows;
}

std::optional<double> PeerTimes::Result::Fastest() const
{
    if (ms.empty())
        return std::nullopt;
    return *std::min_element(ms.begin(), ms.end());
}

PeerTimes::PeerTimes(int rounds) : FRounds(rounds) {}

PeerTimes::~PeerTimes() = default;

void PeerTimes::Measure(const PeerRow& row)
{
    std::map<std::string, Result>& results = FResults[row.name];
    results.clear();
    if (!FScreen && FScreenError.empty()) {
        try {
            FScreen = std::make_unique<XScreen>();
        } catch (const std::exception& e) {
            FScreenError = e.what();
        }
    }
    const std::vector<Program> programs = Programs(row, FScreen ? FScreen->Display() : "");
    if (!FScreen) {
        for (const Program& p : programs)
            results[p.name].note = FScreenError;
        return;
    }

    std::map<std::string, Spot> spots;
    for (const Program& p : programs) {
        if (p.path.empty()) {
            results[p.name].note = p.name + " not found (not installed or not built)";
            continue;
        }
        try {
            const Spot spot = Calibrate(*FScreen, p);
            spots[p.name] = spot;
            std::fprintf(stderr, "  peers/%s: %s shows the marker at (%d, %d)\n", row.name.c_str(), p.name.c_str(),
                         spot.x, spot.y);
        } catch (const std::exception& e) {
            results[p.name].note = e.what();
        }
    }
    // Rounds of one run each, in the same order, so that drift in the
    // machine's load touches every program alike.
    for (int round = 0; round < FRounds; ++round)
        for (const Program& p : programs) {
            Result& result = results[p.name];
            if (!spots.contains(p.name) || !result.note.empty())
                continue;
            try {
                result.ms.push_back(TimeToPicture(*FScreen, p, spots[p.name]));
            } catch (const std::exception& e) {
                result.note = e.what();
            }
        }
}

const PeerTimes::Result* PeerTimes::Find(const std::string& row, const std::string& program) const
{
    const auto r = FResults.find(row);
    if (r == FResults.end())
        return nullptr;
    const auto p = r->second.find(program);
    return p == r->second.end() ? nullptr : &p->second;
}

void RegisterPeers(const std::vector<PeerRow>& rows, PeerTimes& times)
{
    for (const PeerRow& row : rows)
        benchmark::RegisterBenchmark(("peers/" + row.name).c_str(),
                                     [row, &times](benchmark::State& state) {
                                         for (auto _ : state) {
                                             const auto start = Clock::now();
                                             times.Measure(row);
                                             state.SetIterationTime(
                                                 std::chrono::duration<double>(Clock::now() - start).count());
                                         }
                                     })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->Repetitions(1)
            ->UseManualTime();
}

void PrintPeerTable(const std::vector<PeerRow>& rows, const PeerTimes& times)
{
    const std::vector<std::string> programs{kOurs, kFeh, kGpicview, kQtWindow};
    std::string notes;
    bool any = false;
    for (const PeerRow& row : rows) {
        if (!times.Find(row.name, kOurs))
            continue;
        if (!any) {
            std::printf("launch to picture on screen (ms, fastest of the rounds)\n%-12s", "picture");
            for (const std::string& p : programs)
                std::printf("  %10s", p.c_str());
            std::printf("\n");
            any = true;
        }
        std::printf("%-12s", row.name.c_str());
        for (const std::string& p : programs) {
            const PeerTimes::Result* r = times.Find(row.name, p);
            const auto best = r ? r->Fastest() : std::nullopt;
            std::printf("  %10s", best ? std::to_string(int(*best + 0.5)).c_str() : r ? "failed" : "—");
            if (r && !r->note.empty())
                AddNote(notes, row.name + " " + r->note);
        }
        std::printf("\n");
    }
    if (!notes.empty())
        std::printf("(%s)\n", notes.c_str());
    if (any)
        std::printf("\n");
}

std::vector<Figure> PeerFigures(const PeerTimes& times)
{
    std::vector<Figure> figures;
    for (const auto& [row, goal] : {std::pair{"6000x4000", 0.7}, std::pair{"1920x1080", 0.8}}) {
        Figure f{std::string("11 launch to picture, PNG ") + row + " / faster peer", Fastest(times, row, kOurs),
                 std::nullopt, "ms", goal, Note(times, row, kOurs)};
        const auto feh = Fastest(times, row, kFeh), gpicview = Fastest(times, row, kGpicview);
        if (feh && (!gpicview || *feh <= *gpicview))
            f.reference = feh, AddNote(f.note, "feh");
        else if (gpicview)
            f.reference = gpicview, AddNote(f.note, "gpicview");
        // Only one peer measured: the figure is against that one, and says why.
        if (!feh)
            AddNote(f.note, Note(times, row, kFeh));
        if (!gpicview)
            AddNote(f.note, Note(times, row, kGpicview));
        figures.push_back(f);
    }
    const std::string small = "300x200";
    std::string note = Note(times, small, kOurs);
    AddNote(note, Note(times, small, kGpicview));
    figures.push_back({"11 launch to picture, PNG 300x200 / gpicview", Fastest(times, small, kOurs),
                       Fastest(times, small, kGpicview), "ms", 1.2, note});
    note = Note(times, small, kOurs);
    AddNote(note, Note(times, small, kFeh));
    figures.push_back({"- launch to picture, PNG 300x200 / feh", Fastest(times, small, kOurs),
                       Fastest(times, small, kFeh), "ms", std::nullopt, note});
    note = Note(times, small, kOurs);
    AddNote(note, Note(times, small, kQtWindow));
    figures.push_back({"- launch to picture, PNG 300x200 / minimal Qt window", Fastest(times, small, kOurs),
                       Fastest(times, small, kQtWindow), "ms", std::nullopt, note});
    return figures;
}
