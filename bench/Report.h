#pragma once
// Collecting the measurements and turning them into the figures table.

#include <benchmark/benchmark.h>

#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

// What one measurement gave: its repetitions' times per iteration (seconds)
// and counters, or the error that stopped it.
struct Measurement {
    std::vector<double> seconds;
    std::map<std::string, std::vector<double>> counters;
    std::string error;
    // The fastest repetition's time and the counters' medians; nullopt when
    // nothing was measured.
    std::optional<double> Seconds() const;
    std::optional<double> Counter(const std::string& name) const;
};

// Receives every repetition of every benchmark (by registered name) and
// prints a short progress line for each to stderr.
class Collector : public benchmark::BenchmarkReporter {
public:
    bool ReportContext(const Context& context) override;
    void ReportRuns(const std::vector<Run>& runs) override;
    const Measurement* Find(const std::string& name) const;
    // The measurement's time in milliseconds; nullopt when it was not run or
    // failed.
    std::optional<double> Ms(const std::string& name) const;
    // Why the first of `names` without a time has none, for the table's
    // note; empty when every one has a time.
    std::string Why(std::initializer_list<std::string> names) const;

private:
    std::map<std::string, Measurement> FResults;
};

// One line of the table: ours ÷ reference against a goal (no goal: shown for
// information and not counted).
struct Figure {
    std::string name;
    std::optional<double> ours, reference;
    std::string unit; // "ms", "ms/MP" or "MB"
    std::optional<double> goal;
    std::string note; // why a value is missing
};

// Prints the table and, as the last line, "goals met: K/N".
void PrintTable(const std::vector<Figure>& figures);

// A small SVG of display time against megapixels, with the proportional fit
// (constant time per megapixel) for comparison.
std::string DisplayTimePlot(const std::vector<double>& megapixels, const std::vector<double>& milliseconds,
                            const std::string& title);
