#pragma once
// Launch to picture on screen: the viewer against two other picture viewers
// (feh, gpicview) started on the same file, all timed the same way from the
// screen of an X server of the suite's own, interleaved.

#include "Inputs.h"
#include "Report.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class XScreen;

// One picture that every program is timed on.
struct PeerRow {
    std::string name;    // "6000x4000"
    std::string runDir;  // the viewer starts here: its ../Images/ lists the picture first
    std::string picture; // the same file, named to the other viewers
    bool withQtWindow = false; // also time the minimal Qt window (for information)
};

// Writes the marked pictures (kept in the inputs folder) and the viewer's
// folders in `scratch`.
std::vector<PeerRow> PreparePeers(const Inputs& in, const ScratchFolder& scratch);

// The programs' times, per row; owns the X server, started on first use.
class PeerTimes {
public:
    struct Result {
        std::vector<double> ms; // one per round that showed the picture
        std::string note;       // why it was not measured (or not every round)
        std::optional<double> Fastest() const;
    };

    explicit PeerTimes(int rounds);
    ~PeerTimes();

    // Finds where each program shows the picture, then times the programs in
    // rotation, `rounds` times each. Failures become the results' notes.
    void Measure(const PeerRow& row);
    const Result* Find(const std::string& row, const std::string& program) const;

private:
    int FRounds;
    std::unique_ptr<XScreen> FScreen;
    std::string FScreenError;
    std::map<std::string, std::map<std::string, Result>> FResults;
};

// Registers one measurement per row (each all the interleaved runs of its row).
void RegisterPeers(const std::vector<PeerRow>& rows, PeerTimes& times);

// Prints every program's fastest time per row.
void PrintPeerTable(const std::vector<PeerRow>& rows, const PeerTimes& times);

// Figure 11: ours against the faster peer (the small picture: gpicview), and
// the small picture against the minimal Qt window, for information.
std::vector<Figure> PeerFigures(const PeerTimes& times);
