/*
 * Gathers the times and counters of benchmark runs, then turns finished figures into a text table
 * and display times into an SVG plot. The benchmark library hands runs to ReportRuns, which files
 * them by function name in FResults, and the lookups read that map afterwards. A missing or failed
 * measurement travels on as nullopt, which the table shows as "n/a". Progress and failures go to
 * stderr, so stdout carries just the table.
 */
#include "Report.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <sstream>

namespace {

// Takes its own copy, so sorting leaves the caller's repetitions in their order. An even count
// averages the middle two: 4, 1, 3, 2 gives 2.5.
std::optional<double> Median(std::vector<double> values)
{
    if (values.empty())
        return std::nullopt;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string Format(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string Value(const std::optional<double>& value, const std::string& unit)
{
    if (!value)
        return "n/a";
    // Keeps about three significant digits: 123.4 prints as 123, 12.34 as 12.3 and 1.234 as 1.23.
    return Format(*value >= 100 ? "%.0f" : *value >= 10 ? "%.1f" : "%.2f", *value) + " " + unit;
}

} // namespace

// The least disturbed repetition: on a shared machine, other work only ever
// adds time, so the minimum is the steadiest estimate of the work itself.
std::optional<double> Measurement::Seconds() const
{
    if (seconds.empty())
        return std::nullopt;
    return *std::min_element(seconds.begin(), seconds.end());
}

std::optional<double> Measurement::Counter(const std::string& name) const
{
    const auto it = counters.find(name);
    // An unknown counter and one without values both come out as nullopt.
    return it == counters.end() ? std::nullopt : Median(it->second);
}

// Returning true lets the library go on to run the benchmarks; false would stop it here.
bool Collector::ReportContext(const Context&) { return true; }

void Collector::ReportRuns(const std::vector<Run>& runs)
{
    for (const Run& run : runs) {
        // With repetitions, the library also reports aggregates such as mean and deviation, which
        // would distort the minimum and medians if they were stored as runs.
        if (run.run_type != Run::RT_Iteration)
            continue;
        // Creates the entry even for a failed run, so that Why can tell a failure from a benchmark
        // that was not run.
        Measurement& m = FResults[run.run_name.function_name];
        if (run.error_occurred) {
            m.error = run.error_message;
            std::fprintf(stderr, "  %-36s failed: %s\n", run.run_name.function_name.c_str(),
                         run.error_message.c_str());
            continue;
        }
        // The library gives the total over all iterations: 0.5 s over 10 iterations is stored as
        // 0.05 and printed as 50.00 ms.
        const double seconds = run.iterations ? run.real_accumulated_time / double(run.iterations) : 0;
        m.seconds.push_back(seconds);
        for (const auto& [name, counter] : run.counters)
            m.counters[name].push_back(counter.value);
        std::fprintf(stderr, "  %-36s %9.2f ms\n", run.run_name.function_name.c_str(), seconds * 1e3);
    }
}

// The pointer stays valid while further results come in, because a std::map does not move its
// entries.
const Measurement* Collector::Find(const std::string& name) const
{
    const auto it = FResults.find(name);
    return it == FResults.end() ? nullptr : &it->second;
}

std::optional<double> Collector::Ms(const std::string& name) const
{
    const Measurement* m = Find(name);
    const auto s = m ? m->Seconds() : std::nullopt;
    return s ? std::optional(*s * 1e3) : std::nullopt;
}

std::string Collector::Why(std::initializer_list<std::string> names) const
{
    for (const std::string& name : names) {
        const Measurement* m = Find(name);
        if (!m)
            return name + " not run";
        // Times decide, not the error: a benchmark with one failed and one good repetition has a
        // time and is passed over here.
        if (m->seconds.empty())
            return name + ": " + m->error;
    }
    return {};
}

void PrintTable(const std::vector<Figure>& figures)
{
    // Starts at the width of the heading "figure", so the column never gets narrower than its
    // title.
    std::size_t nameWidth = 6;
    for (const Figure& f : figures)
        nameWidth = std::max(nameWidth, f.name.size());
    const auto line = [&](const std::string& a, const std::string& b, const std::string& c, const std::string& d,
                          const std::string& e, const std::string& f) {
        std::printf("%-*s  %12s  %12s  %7s  %7s  %s\n", int(nameWidth), a.c_str(), b.c_str(), c.c_str(), d.c_str(),
                    e.c_str(), f.c_str());
    };
    line("figure", "ours", "reference", "ratio", "goal", "result");
    int counted = 0, met = 0;
    for (const Figure& f : figures) {
        std::optional<double> ratio;
        // A zero reference gives no ratio, which avoids a division by zero.
        if (f.ours && f.reference && *f.reference > 0)
            ratio = *f.ours / *f.reference;
        std::string result;
        if (f.goal) {
            ++counted;
            // The goal is an upper limit, checked on the unrounded ratio: 1.254 against 1.25 is
            // not met, though both print as 1.25. A goal without a ratio still counts, as not met.
            if (ratio && *ratio <= *f.goal) {
                ++met;
                result = "met";
            } else {
                result = "not met";
            }
        } else {
            result = "(information)";
        }
        if (!f.note.empty())
            result += " — " + f.note;
        line(f.name, Value(f.ours, f.unit), Value(f.reference, f.unit), ratio ? Format("%.2f", *ratio) : "n/a",
             f.goal ? "≤ " + Format("%.2f", *f.goal) : "—", result);
    }
    std::printf("goals met: %d/%d\n", met, counted);
    std::fflush(stdout);
}

// The two lists are paired by index and must be equally long and not empty, since their largest
// elements are read straight away.
std::string DisplayTimePlot(const std::vector<double>& megapixels, const std::vector<double>& milliseconds,
                            const std::string& title)
{
    const double w = 480, h = 320, left = 60, right = 20, top = 40, bottom = 50;
    // The floor of 1.0 keeps the scale from dividing by zero, and the factors leave some room
    // beyond the largest point.
    const double maxX = std::max(1.0, *std::max_element(megapixels.begin(), megapixels.end())) * 1.05;
    const double maxY = std::max(1.0, *std::max_element(milliseconds.begin(), milliseconds.end())) * 1.1;
    // The margins leave 400 × 230 units for the plot. SVG's y grows downwards, so py subtracts: 0
    // lands at 270 and maxY at 40.
    const auto px = [&](double x) { return left + x / maxX * (w - left - right); };
    const auto py = [&](double y) { return h - bottom - y / maxY * (h - top - bottom); };
    // The proportional fit (least squares through the origin): where the
    // points leave it, time per megapixel is not constant.
    double sxy = 0, sxx = 0;
    // For the points (10, 20) and (20, 50), sxy is 1200 and sxx 500, a slope of 2.4 ms per
    // megapixel.
    for (std::size_t i = 0; i < megapixels.size(); ++i) {
        sxy += megapixels[i] * milliseconds[i];
        sxx += megapixels[i] * megapixels[i];
    }
    const double slope = sxx > 0 ? sxy / sxx : 0;

    std::ostringstream svg;
    svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << w << "\" height=\"" << h
        << "\" font-family=\"sans-serif\" font-size=\"12\">\n"
        << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
        << "<text x=\"" << w / 2 << "\" y=\"20\" text-anchor=\"middle\" font-size=\"14\">" << title << "</text>\n"
        << "<line x1=\"" << left << "\" y1=\"" << py(0) << "\" x2=\"" << w - right << "\" y2=\"" << py(0)
        << "\" stroke=\"black\"/>\n"
        << "<line x1=\"" << left << "\" y1=\"" << py(0) << "\" x2=\"" << left << "\" y2=\"" << top
        << "\" stroke=\"black\"/>\n"
        << "<text x=\"" << (left + w - right) / 2 << "\" y=\"" << h - 12
        << "\" text-anchor=\"middle\">megapixels</text>\n"
        << "<text x=\"16\" y=\"" << (top + h - bottom) / 2 << "\" text-anchor=\"middle\" transform=\"rotate(-90 16 "
        << (top + h - bottom) / 2 << ")\">display time (ms)</text>\n";
    for (int i = 0; i <= 4; ++i) {
        // Dividing the headroom out again puts the last tick on the largest value: with 40
        // megapixels the ticks read 0, 10, 20, 30 and 40.
        const double x = maxX / 1.05 * i / 4, y = maxY / 1.1 * i / 4;
        svg << "<text x=\"" << px(x) << "\" y=\"" << py(0) + 16 << "\" text-anchor=\"middle\">"
            << Format("%.0f", x) << "</text>\n"
            << "<text x=\"" << left - 6 << "\" y=\"" << py(y) + 4 << "\" text-anchor=\"end\">" << Format("%.0f", y)
            << "</text>\n"
            << "<line x1=\"" << left << "\" y1=\"" << py(y) << "\" x2=\"" << w - right << "\" y2=\"" << py(y)
            << "\" stroke=\"#ddd\"/>\n";
    }
    svg << "<line x1=\"" << px(0) << "\" y1=\"" << py(0) << "\" x2=\"" << px(maxX / 1.05) << "\" y2=\""
        << py(slope * maxX / 1.05) << "\" stroke=\"#999\" stroke-dasharray=\"4 3\"/>\n"
        << "<polyline fill=\"none\" stroke=\"#1f77b4\" stroke-width=\"2\" points=\"";
    // The line joins the points in the order given, so they should come sorted by megapixels.
    for (std::size_t i = 0; i < megapixels.size(); ++i)
        svg << px(megapixels[i]) << "," << py(milliseconds[i]) << " ";
    svg << "\"/>\n";
    // Each label is the point's own rate, to be compared with the fitted slope: 50 ms at 20
    // megapixels reads 2.5 ms/MP.
    for (std::size_t i = 0; i < megapixels.size(); ++i)
        svg << "<circle cx=\"" << px(megapixels[i]) << "\" cy=\"" << py(milliseconds[i])
            << "\" r=\"4\" fill=\"#1f77b4\"/>\n"
            << "<text x=\"" << px(megapixels[i]) + 8 << "\" y=\"" << py(milliseconds[i]) - 6 << "\">"
            << Format("%.1f", milliseconds[i] / megapixels[i]) << " ms/MP</text>\n";
    svg << "<text x=\"" << w - right << "\" y=\"" << top << "\" text-anchor=\"end\" fill=\"#999\">dashed: "
        << Format("%.1f", slope) << " ms per megapixel</text>\n"
        << "</svg>\n";
    return svg.str();
}
