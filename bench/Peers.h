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
    const Result* Find(const std::string& row, const std::string& program) const;
    const Result* FindSteps(const std::string& row, const std::string& program) const;

private:
    XScreen* Screen(std::string& error);

    int FRounds;
    std::unique_ptr<XScreen> FScreen;
    std::string FScreenError;
    std::map<std::string, std::map<std::string, Result>> FResults, FSteps;
};

// Registers one measurement per row (each all the interleaved runs of its row).
void RegisterPeers(const PeerRows& rows, PeerTimes& times);

// Prints every program's time per row, launches and steps, with ours
// divided by each.
void PrintPeerTable(const PeerRows& rows, const PeerTimes& times);

// Figure 11: launches, ours against the fastest peer (the small picture:
// gpicview), and the small picture against feh and the minimal Qt window,
// for information.
std::vector<Figure> PeerFigures(const PeerTimes& times);
// Figure 13: steps, ours against the fastest peer.
std::vector<Figure> StepFigures(const PeerTimes& times);
