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
#include <functional>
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
// Steps: the first picture is looked at this long before the first press,
// and the presses come this far apart (a person looking at each picture),
// or, when a picture takes longer, as soon as it rests.
constexpr auto kStepEvery = std::chrono::seconds(1);
// Pictures in a step folder: the first and one per step of a run.
constexpr int kStepPictures = 5;
constexpr int kStepsPerRun = kStepPictures - 1;
// Runs per program and folder, in rotation: 8 steps each.
constexpr int kStepRounds = 2;
// The steps that change direction: two steps forward, then back and forth
// four times (p0 p1 p2 p1 p2 p1 p2), each of the four timed. Two rounds: 8.
constexpr int kTurnsPerRun = 4;

const char* const kOurs = "seethrough";
const char* const kFeh = "feh";
const char* const kGpicview = "gpicview";
const char* const kNsxiv = "nsxiv";
const char* const kQimgv = "qimgv";
const char* const kQtWindow = "qt-window";
const std::vector<std::string> kPeers{kFeh, kGpicview, kNsxiv, kQimgv};

// The keysyms of the programs' "next" and "previous" keys.
constexpr std::uint32_t kRight = 0xff53;
constexpr std::uint32_t kLeft = 0xff51;
constexpr std::uint32_t kLetterN = 'n';
constexpr std::uint32_t kLetterP = 'p';

struct Program {
    std::string name;
    std::string path; // empty: not installed
    std::vector<std::string> args;
    ProcessOptions options;
    std::uint32_t nextKey = 0;
    std::uint32_t previousKey = 0;
};

// Whether a screen pixel shows the marker of the pictures being timed.
using MarkerTest = bool (*)(std::uint32_t);

struct Spot {
    int x = 0, y = 0;
};

// What the programs are started on: the viewer in `runDir`, whose
// ../Images/ lists the pictures; the other viewers on `file`, or, for the
// steps, on `folder`, which holds the same pictures alone.
struct Start {
    std::string runDir;
    std::string file;
    std::string folder; // empty: the file alone
};

// The programs, all on the suite's own X server, in the order they take
// turns, with their own "next" keys. How each draws the picture (the
// pictures are RGBA, with the marker in the middle):
// - seethrough: unscaled and centred in its 404 × 256 picture area over the
//   texture, the window centred on the screen; next: Right, previous: Left;
// - feh (plain `feh FILE` or `feh FOLDER`): a window of the picture's size up
//   to the screen's, the picture unscaled and centred (of a larger one the
//   middle part), transparency over a checkerboard; next: Right;
// - gpicview: its own window (about 640 × 480 with a toolbar), a picture
//   larger than the view scaled down to fit, a smaller one unscaled and
//   centred; it lists the folder of the file it is opened on; next: Right,
//   previous: Left;
// - nsxiv: an 800 × 600 window, larger pictures scaled down to fit, over
//   black; `nsxiv FOLDER` lists the folder's pictures by name; next: n,
//   previous: p;
// - qimgv: a 900 × 600 window, larger pictures scaled down to fit; it lists
//   the folder of the file it is opened on (and reads the next picture ahead
//   while one is shown); next: Right, previous: Left;
// - the minimal Qt window: its own 300 × 200 picture in a QLabel, unscaled.
std::vector<Program> Programs(const Start& start, const std::string& display, bool withQtWindow)
{
    ProcessOptions qt;
    qt.setEnv = {{"DISPLAY", display}, {"QT_QPA_PLATFORM", "xcb"}};
    qt.unsetEnv = {"WAYLAND_DISPLAY"};
    ProcessOptions peer;
    peer.setEnv = {{"DISPLAY", display}};
    peer.unsetEnv = {"WAYLAND_DISPLAY"};

    ProcessOptions ours = qt;
    ours.dir = start.runDir;
    const std::string& files = start.folder.empty() ? start.file : start.folder;
    std::vector<Program> programs{
        {kOurs, FindProgram(ProgramDir() + "seethrough"), {}, ours, kRight, kLeft},
        {kFeh, FindProgram("feh"), {files}, peer, kRight, kLeft},
        {kGpicview, FindProgram("gpicview"), {start.file}, peer, kRight, kLeft},
        {kNsxiv, FindProgram("nsxiv"), {files}, peer, kLetterN, kLetterP},
        {kQimgv, FindProgram("qimgv"), {start.file}, qt, kRight, kLeft},
    };
    if (withQtWindow)
        programs.push_back({kQtWindow, FindProgram(ProgramDir() + "seethrough-bench-label-window"), {"--stay"}, qt});
    return programs;
}

void Sleep(std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); }

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Waits until the previous program's windows are gone and `spot` (if given)
// no longer shows a marker, so that the next program starts on the bare
// black root.
void WaitForCleanScreen(XScreen& screen, const std::optional<Spot>& spot, MarkerTest marker)
{
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (screen.TopLevelWindows() != 0 || (spot && marker(screen.Pixel(spot->x, spot->y)))) {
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
// a few pixels show it: the median column and row of the pixels in its
// colours, which the solid block outnumbers by far (a toolbar's icons may
// hold a few pixels of them too).
std::optional<Spot> FindMarker(const std::vector<std::uint32_t>& pixels, MarkerTest marker)
{
    std::vector<int> xs, ys;
    for (int y = 0; y < XScreen::kHeight; ++y)
        for (int x = 0; x < XScreen::kWidth; ++x)
            if (marker(pixels[std::size_t(y) * XScreen::kWidth + std::size_t(x)]))
                xs.push_back(x), ys.push_back(y);
    if (xs.size() < 16)
        return std::nullopt;
    const auto median = [](std::vector<int>& v) {
        std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    const Spot middle{median(xs), median(ys)};
    if (!marker(pixels[std::size_t(middle.y) * XScreen::kWidth + std::size_t(middle.x)]))
        return std::nullopt;
    return middle;
}

// Waits until the whole screen of the started program has rested with a
// marker on it: where the marker's middle is, it is watched from then on.
Spot WaitForRestingMarker(XScreen& screen, const Program& program, pid_t pid, MarkerTest marker)
{
    const auto start = Clock::now();
    std::vector<std::uint32_t> last;
    auto since = start;
    for (;;) {
        if (Clock::now() - start > kGiveUp)
            throw Exception(program.name + ": the picture was not on screen within 20 s");
        ThrowIfEnded(program, pid);
        std::vector<std::uint32_t> now = screen.Read(0, 0, XScreen::kWidth, XScreen::kHeight);
        if (now != last) {
            last = std::move(now);
            since = Clock::now();
        } else if (Clock::now() - since >= kSettled) {
            if (const std::optional<Spot> spot = FindMarker(last, marker))
                return *spot;
        }
        Sleep(std::chrono::milliseconds(20));
    }
}

// Starts the program once and notes where it shows the marker.
Spot Calibrate(XScreen& screen, const Program& program)
{
    WaitForCleanScreen(screen, std::nullopt, IsMarker);
    const pid_t pid = StartProcess(program.path, program.args, program.options);
    Spot spot;
    try {
        spot = WaitForRestingMarker(screen, program, pid, IsMarker);
    } catch (...) {
        StopProcess(pid);
        throw;
    }
    StopProcess(pid);
    WaitForCleanScreen(screen, spot, IsMarker);
    return spot;
}

// One timed run: from just before the program is started to the first poll
// of the polls that then showed the marker at `spot` for kStable.
double TimeToPicture(XScreen& screen, const Program& program, Spot spot)
{
    WaitForCleanScreen(screen, spot, IsMarker);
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
    return Ms(shown - start);
}

// One run through a step folder: the program is started, its first picture
// left to rest and looked at for kStepEvery, its window given the focus, and
// its keys pressed as `keys` says (true: "next", false: "previous"),
// kStepEvery apart (later only when a picture takes longer to rest). A step counts from just before its press
// to the last change of the marker's pixel before that pixel rests, for
// kStable, on a marker of another colour than before the press: the last
// change, so that a viewer that draws the picture in stages is timed to the
// stage that stays.
std::vector<double> TimeSteps(XScreen& screen, const Program& program, const std::vector<bool>& keys)
{
    WaitForCleanScreen(screen, std::nullopt, IsStepMarker);
    const pid_t pid = StartProcess(program.path, program.args, program.options);
    std::vector<double> ms;
    Spot spot;
    try {
        spot = WaitForRestingMarker(screen, program, pid, IsStepMarker);
        screen.FocusLargestWindow();
        const std::uint8_t next = screen.Keycode(program.nextKey), previous = screen.Keycode(program.previousKey);
        auto press = Clock::now() + kStepEvery;
        for (const bool forward : keys) {
            std::this_thread::sleep_until(press);
            const std::uint32_t before = screen.Pixel(spot.x, spot.y);
            const auto start = Clock::now();
            screen.PressKey(forward ? next : previous);
            std::uint32_t last = before;
            auto changed = start;
            for (;;) {
                const auto now = Clock::now();
                if (now - start > kGiveUp)
                    throw Exception(program.name + ": the next picture was not on screen within 20 s");
                const std::uint32_t pixel = screen.Pixel(spot.x, spot.y);
                if (pixel != last) {
                    last = pixel, changed = now;
                } else if (now - changed >= kStable && IsStepMarker(pixel) &&
                           StepMarkerOf(pixel) != StepMarkerOf(before)) {
                    break;
                }
                ThrowIfEnded(program, pid);
                Sleep(kPoll);
            }
            ms.push_back(Ms(changed - start));
            press = std::max(start + kStepEvery, Clock::now());
        }
    } catch (...) {
        StopProcess(pid);
        throw;
    }
    StopProcess(pid);
    WaitForCleanScreen(screen, spot, IsStepMarker);
    return ms;
}

Rgba Marked(Rgba picture, std::uint32_t rgb)
{
    const MarkerRect m = MarkerOf(picture.width, picture.height);
    for (int y = m.y; y < m.y + m.height; ++y)
        for (int x = m.x; x < m.x + m.width; ++x) {
            std::uint8_t* p = &picture.pixels[(std::size_t(y) * std::size_t(picture.width) + std::size_t(x)) * 4];
            p[0] = rgb >> 16 & 0xff, p[1] = rgb >> 8 & 0xff, p[2] = rgb & 0xff, p[3] = 255;
        }
    return picture;
}

// Makes "<name>/run/", "<name>/Images/" holding the texture and hard links to
// the pictures, listed before the texture (the viewer lists the folder in
// the file system's order, so that it would otherwise step onto the
// texture), and "<name>/pictures/" with the pictures alone.
StepRow MakeStepFolder(const ScratchFolder& scratch, const std::string& name, const std::string& texture,
                       const std::vector<std::string>& pictures)
{
    StepRow row;
    row.name = name;
    row.runDir = scratch.MakeFolder("step-" + name + "/run");
    const std::string images = scratch.MakeFolder("step-" + name + "/Images");
    row.folder = scratch.MakeFolder("step-" + name + "/pictures");
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        fs::create_hard_link(pictures[i], row.folder + "p" + std::to_string(i) + ".png");
        fs::create_hard_link(pictures[i], images + "p" + std::to_string(i) + ".png");
    }
    row.first = row.folder + "p0.png";
    const std::string textureName = fs::path(texture).filename().string();
    fs::copy_file(texture, images + textureName);
    // The order is a hash of the name on some file systems: pictures listed
    // after the texture take new names until none is.
    int renamed = 0;
    for (int attempt = 0; attempt < 10000; ++attempt) {
        std::vector<std::string> listed;
        for (const fs::directory_entry& entry : fs::directory_iterator(images))
            listed.push_back(entry.path().filename().string());
        const auto at = std::find(listed.begin(), listed.end(), textureName);
        if (at == listed.end())
            throw Exception(images + ": the texture is not listed");
        if (at + 1 == listed.end())
            return row;
        for (auto after = at + 1; after != listed.end(); ++after)
            fs::rename(images + *after, images + "q" + std::to_string(++renamed) + ".png");
    }
    throw Exception(images + ": no file names found that are listed before the texture");
}

// How a program's times on a row are summed up: a launch by the fastest of
// its runs, as the other figures (other work on the machine only adds
// time); the steps, and the steps that change direction, by their median,
// since steps differ in what a viewer has ready for them, not only in how
// much they were disturbed.
enum class Kind { Launch, Step, Turn };

const PeerTimes::Result* Find(const PeerTimes& times, Kind kind, const std::string& row, const std::string& program)
{
    switch (kind) {
    case Kind::Launch: return times.Find(row, program);
    case Kind::Step: return times.FindSteps(row, program);
    case Kind::Turn: break;
    }
    return times.FindTurns(row, program);
}

std::optional<double> Value(const PeerTimes& times, Kind kind, const std::string& row, const std::string& program)
{
    const PeerTimes::Result* r = Find(times, kind, row, program);
    if (!r)
        return std::nullopt;
    return kind == Kind::Launch ? r->Fastest() : r->Median();
}

std::string Note(const PeerTimes& times, Kind kind, const std::string& row, const std::string& program)
{
    const PeerTimes::Result* r = Find(times, kind, row, program);
    if (!r)
        return (kind == Kind::Launch ? "peers/" : kind == Kind::Step ? "steps/" : "turns/") + row + " not run";
    return r->note;
}

void AddNote(std::string& notes, const std::string& note)
{
    if (!note.empty() && notes.find(note) == std::string::npos)
        notes += (notes.empty() ? "" : "; ") + note;
}

// Ours against the fastest of the peers measured; the note names that peer
// and says why any other was not measured.
Figure AgainstFastestPeer(const PeerTimes& times, Kind kind, std::string label, const std::string& row,
                          double goal)
{
    Figure f{std::move(label), Value(times, kind, row, kOurs), std::nullopt, "ms", goal,
             Note(times, kind, row, kOurs)};
    std::string fastest, missing;
    for (const std::string& peer : kPeers) {
        const auto t = Value(times, kind, row, peer);
        if (!t)
            AddNote(missing, Note(times, kind, row, peer));
        else if (!f.reference || *t < *f.reference)
            f.reference = t, fastest = peer;
    }
    AddNote(f.note, fastest);
    AddNote(f.note, missing);
    return f;
}

Figure AgainstPeer(const PeerTimes& times, Kind kind, std::string label, const std::string& row,
                   const std::string& peer, std::optional<double> goal)
{
    std::string note = Note(times, kind, row, kOurs);
    AddNote(note, Note(times, kind, row, peer));
    return {std::move(label), Value(times, kind, row, kOurs), Value(times, kind, row, peer), "ms", goal, note};
}

// One table of the programs' times per row, with ours divided by each in
// brackets.
void PrintTimes(const std::string& title, const std::vector<std::string>& rows,
                const std::vector<std::string>& programs, const PeerTimes& times, Kind kind)
{
    std::string notes;
    bool any = false;
    for (const std::string& row : rows) {
        if (!Find(times, kind, row, kOurs))
            continue;
        if (!any) {
            std::printf("%s\n%-10s", title.c_str(), "picture");
            for (const std::string& p : programs)
                std::printf("  %13s", p.c_str());
            std::printf("\n");
            any = true;
        }
        std::printf("%-10s", row.c_str());
        const auto ours = Value(times, kind, row, kOurs);
        for (const std::string& p : programs) {
            const PeerTimes::Result* r = Find(times, kind, row, p);
            const auto value = Value(times, kind, row, p);
            std::string cell = r ? "failed" : "—";
            if (value) {
                char text[64];
                if (p != kOurs && ours && *value > 0)
                    std::snprintf(text, sizeof text, "%.0f (%.2f)", *value, *ours / *value);
                else
                    std::snprintf(text, sizeof text, "%.0f", *value);
                cell = text;
            }
            std::printf("  %13s", cell.c_str());
            if (r && !r->note.empty())
                AddNote(notes, row + " " + r->note);
        }
        std::printf("\n");
    }
    if (!notes.empty())
        std::printf("(%s)\n", notes.c_str());
    if (any)
        std::printf("\n");
}

} // namespace

PeerRows PreparePeers(const Inputs& in, const ScratchFolder& scratch)
{
    const std::string texture = in.imageDir + "backTexture_02.bmp";
    PeerRows rows;
    for (const auto& [width, height] : {std::pair{6000, 4000}, std::pair{1920, 1080}, std::pair{300, 200}}) {
        const std::string name = std::to_string(width) + "x" + std::to_string(height);
        const std::string picture = in.imageDir + "peer-" + name + ".png";
        if (!fs::exists(picture))
            WriteFile(picture, EncodePng(Marked(PhotoLike(width, height, true), kMarkerRgb)));
        PeerRow row;
        row.name = name;
        row.runDir = MakeFolder(scratch, "peer-" + name, texture, picture);
        // MakeFolder lists the picture first, under a name of its choosing.
        row.picture = fs::directory_iterator(row.runDir + "../Images/")->path().string();
        row.withQtWindow = width == 300;
        rows.launch.push_back(row);
    }
    // The step folders: the same photo-like picture, each file with its own
    // marker colour.
    for (const auto& [width, height] : {std::pair{6000, 4000}, std::pair{1920, 1080}}) {
        const std::string name = std::to_string(width) + "x" + std::to_string(height);
        std::vector<std::string> pictures;
        std::optional<Rgba> photo;
        for (int i = 0; i < kStepPictures; ++i) {
            const std::string picture = in.imageDir + "step-" + name + "-" + std::to_string(i) + ".png";
            if (!fs::exists(picture)) {
                if (!photo) {
                    std::fprintf(stderr, "  the %s step pictures\n", name.c_str());
                    photo = PhotoLike(width, height, true);
                }
                WriteFile(picture, EncodePng(Marked(*photo, kStepMarkerRgb[std::size_t(i)])));
            }
            pictures.push_back(picture);
        }
        rows.steps.push_back(MakeStepFolder(scratch, name, texture, pictures));
    }
    return rows;
}

std::optional<double> PeerTimes::Result::Fastest() const
{
    if (ms.empty())
        return std::nullopt;
    return *std::min_element(ms.begin(), ms.end());
}

std::optional<double> PeerTimes::Result::Median() const
{
    if (ms.empty())
        return std::nullopt;
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();
    return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
}

PeerTimes::PeerTimes(int rounds) : FRounds(rounds) {}

PeerTimes::~PeerTimes() = default;

XScreen* PeerTimes::Screen(std::string& error)
{
    if (!FScreen && FScreenError.empty()) {
        try {
            FScreen = std::make_unique<XScreen>();
        } catch (const std::exception& e) {
            FScreenError = e.what();
        }
    }
    error = FScreenError;
    return FScreen.get();
}

void PeerTimes::Measure(const PeerRow& row)
{
    std::map<std::string, Result>& results = FResults[row.name];
    results.clear();
    std::string error;
    XScreen* const screen = Screen(error);
    const std::vector<Program> programs =
        Programs({row.runDir, row.picture, ""}, screen ? screen->Display() : "", row.withQtWindow);
    if (!screen) {
        for (const Program& p : programs)
            results[p.name].note = error;
        return;
    }

    std::map<std::string, Spot> spots;
    for (const Program& p : programs) {
        if (p.path.empty()) {
            results[p.name].note = p.name + " not found (not installed or not built)";
            continue;
        }
        try {
            const Spot spot = Calibrate(*screen, p);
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
                result.ms.push_back(TimeToPicture(*screen, p, spots[p.name]));
            } catch (const std::exception& e) {
                result.note = e.what();
            }
        }
}

void PeerTimes::MeasureSteps(const StepRow& row)
{
    MeasureKeys(row, std::vector<bool>(kStepsPerRun, true), 0, "steps", FSteps[row.name]);
}

void PeerTimes::MeasureTurns(const StepRow& row)
{
    std::vector<bool> keys{true, true};
    for (int i = 0; i < kTurnsPerRun; ++i)
        keys.push_back(i % 2 == 1);
    MeasureKeys(row, keys, 2, "turns", FTurns[row.name]);
}

void PeerTimes::MeasureKeys(const StepRow& row, const std::vector<bool>& keys, std::size_t untimed, const char* what,
                            std::map<std::string, Result>& results)
{
    results.clear();
    std::string error;
    XScreen* const screen = Screen(error);
    const std::vector<Program> programs =
        Programs({row.runDir, row.first, row.folder}, screen ? screen->Display() : "", false);
    for (const Program& p : programs) {
        if (!screen)
            results[p.name].note = error;
        else if (p.path.empty())
            results[p.name].note = p.name + " not found (not installed or not built)";
    }
    // Runs in rotation, as for the launches.
    for (int round = 0; screen && round < kStepRounds; ++round)
        for (const Program& p : programs) {
            Result& result = results[p.name];
            if (!result.note.empty())
                continue;
            try {
                const std::vector<double> ms = TimeSteps(*screen, p, keys);
                result.ms.insert(result.ms.end(), ms.begin() + std::ptrdiff_t(untimed), ms.end());
                std::fprintf(stderr, "  %s/%s: %s, round %d:", what, row.name.c_str(), p.name.c_str(), round + 1);
                for (const double t : ms)
                    std::fprintf(stderr, " %.0f", t);
                std::fprintf(stderr, " ms\n");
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

const PeerTimes::Result* PeerTimes::FindSteps(const std::string& row, const std::string& program) const
{
    const auto r = FSteps.find(row);
    if (r == FSteps.end())
        return nullptr;
    const auto p = r->second.find(program);
    return p == r->second.end() ? nullptr : &p->second;
}

const PeerTimes::Result* PeerTimes::FindTurns(const std::string& row, const std::string& program) const
{
    const auto r = FTurns.find(row);
    if (r == FTurns.end())
        return nullptr;
    const auto p = r->second.find(program);
    return p == r->second.end() ? nullptr : &p->second;
}

namespace {

void RegisterRow(const std::string& name, const std::function<void()>& measure)
{
    benchmark::RegisterBenchmark(name.c_str(),
                                 [measure](benchmark::State& state) {
                                     for (auto _ : state) {
                                         const auto start = Clock::now();
                                         measure();
                                         state.SetIterationTime(
                                             std::chrono::duration<double>(Clock::now() - start).count());
                                     }
                                 })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(1)
        ->UseManualTime();
}

} // namespace

void RegisterPeers(const PeerRows& rows, PeerTimes& times)
{
    for (const PeerRow& row : rows.launch)
        RegisterRow("peers/" + row.name, [row, &times] { times.Measure(row); });
    for (const StepRow& row : rows.steps) {
        RegisterRow("steps/" + row.name, [row, &times] { times.MeasureSteps(row); });
        if (row.name == kTurnRow)
            RegisterRow("turns/" + row.name, [row, &times] { times.MeasureTurns(row); });
    }
}

void PrintPeerTable(const PeerRows& rows, const PeerTimes& times)
{
    std::vector<std::string> launches, steps;
    for (const PeerRow& row : rows.launch)
        launches.push_back(row.name);
    for (const StepRow& row : rows.steps)
        steps.push_back(row.name);
    std::vector<std::string> programs{kOurs};
    programs.insert(programs.end(), kPeers.begin(), kPeers.end());
    PrintTimes("step to the next picture on screen (ms, median of the steps; in brackets ours ÷ that program)", steps,
               programs, times, Kind::Step);
    PrintTimes("step that changes direction (ms, median of the steps; in brackets ours ÷ that program)", {kTurnRow},
               programs, times, Kind::Turn);
    programs.push_back(kQtWindow);
    PrintTimes("launch to picture on screen (ms, fastest of the rounds; in brackets ours ÷ that program)", launches,
               programs, times, Kind::Launch);
}

std::vector<Figure> PeerFigures(const PeerTimes& times)
{
    const std::string small = "300x200";
    return {
        AgainstFastestPeer(times, Kind::Launch, "11 launch to picture, PNG 6000x4000 / fastest peer", "6000x4000", 0.6),
        AgainstFastestPeer(times, Kind::Launch, "11 launch to picture, PNG 1920x1080 / fastest peer", "1920x1080", 0.75),
        AgainstPeer(times, Kind::Launch, "- launch to picture, PNG 300x200 / gpicview", small, kGpicview, std::nullopt),
        AgainstPeer(times, Kind::Launch, "- launch to picture, PNG 300x200 / feh", small, kFeh, std::nullopt),
        AgainstPeer(times, Kind::Launch, "- launch to picture, PNG 300x200 / minimal Qt window", small, kQtWindow,
                    std::nullopt),
    };
}

std::vector<Figure> StepFigures(const PeerTimes& times)
{
    return {
        AgainstFastestPeer(times, Kind::Step, "13 step to next picture, PNG 6000x4000 / fastest peer", "6000x4000", 0.5),
        AgainstFastestPeer(times, Kind::Step, "13 step to next picture, PNG 1920x1080 / fastest peer", "1920x1080", 0.5),
    };
}

std::vector<Figure> TurnFigures(const PeerTimes& times)
{
    return {AgainstFastestPeer(times, Kind::Turn, "23 step changing direction, PNG 6000x4000 / fastest peer", kTurnRow,
                               0.5)};
}
