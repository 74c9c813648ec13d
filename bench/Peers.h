#pragma once
// The viewer against four other picture viewers (feh, gpicview, nsxiv,
// qimgv), all timed the same way from the screen of an X server of the
// suite's own, interleaved: from launch to the picture on screen, and from
// a press of the "next" key to the next picture on screen.

#include "Inputs.h"
#include "Report.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class XScreen;

// One picture that every program is launched on.
struct PeerRow {
    std::string name;    // "6000x4000"
    std::string runDir;  // the viewer starts here: its ../Images/ lists the picture first
    std::string picture; // the same file, named to the other viewers
    bool withQtWindow = false; // also time the minimal Qt window (for information)
};

// One folder of pictures of one size that every program steps through.
struct StepRow {
    std::string name;   // "6000x4000"
    std::string runDir; // the viewer starts here: its ../Images/ lists the pictures, the texture last
    std::string folder; // the same pictures alone, for the other viewers
    std::string first;  // the folder's first picture by name
};

// The step folder whose steps that change direction are timed too.
inline constexpr const char* kTurnRow = "6000x4000";

struct PeerRows {
    std::vector<PeerRow> launch;
    std::vector<StepRow> steps;
};

// Writes the marked pictures (kept in the inputs folder) and the programs'
// folders in `scratch`.
PeerRows PreparePeers(const Inputs& in, const ScratchFolder& scratch);

// The programs' times, per row; owns the X server, started on first use.
class PeerTimes {
public:
    struct Result {
        std::vector<double> ms; // one per launch that showed the picture, or per step
        std::string note;       // why it was not measured (or not every time)
        std::optional<double> Fastest() const;
        std::optional<double> Median() const;
    };

    explicit PeerTimes(int rounds);
    ~PeerTimes();

    // Finds where each program shows the picture, then times the launches
    // in rotation, `rounds` times each. Failures become the results' notes.
    void Measure(const PeerRow& row);
    // Times each program's steps through the folder, in rotation.
    void MeasureSteps(const StepRow& row);
    // Times each program's steps that change direction (after two steps
    // forward, back and forth), where a viewer that reads ahead in the
    // direction of travel has nothing ready.
    void MeasureTurns(const StepRow& row);
    const Result* Find(const std::string& row, const std::string& program) const;
    const Result* FindSteps(const std::string& row, const std::string& program) const;
    const Result* FindTurns(const std::string& row, const std::string& program) const;

private:
    XScreen* Screen(std::string& error);
    // Runs of `keys` (true: "next") in rotation, the presses after the
    // first `untimed` counted.
    void MeasureKeys(const StepRow& row, const std::vector<bool>& keys, std::size_t untimed, const char* what,
                     std::map<std::string, Result>& results);

    int FRounds;
    std::unique_ptr<XScreen> FScreen;
    std::string FScreenError;
    std::map<std::string, std::map<std::string, Result>> FResults, FSteps, FTurns;
};

// Registers one measurement per row (each all the interleaved runs of its row).
void RegisterPeers(const PeerRows& rows, PeerTimes& times);

// Prints every program's time per row, launches and steps, with ours
// divided by each.
void PrintPeerTable(const PeerRows& rows, const PeerTimes& times);

// Figure 11: launches, ours against the fastest peer; the small picture
// against gpicview, feh and the minimal Qt window, for information.
std::vector<Figure> PeerFigures(const PeerTimes& times);
// Figure 13: steps, ours against the fastest peer.
std::vector<Figure> StepFigures(const PeerTimes& times);
// Figure 20: steps that change direction, ours against the fastest peer.
std::vector<Figure> TurnFigures(const PeerTimes& times);
