#pragma once

#include <optional>
#include <span>
#include <vector>

namespace analysis {

// What lies between two cursors on one trace: times in s, values in the trace's unit.
struct Between {
    int first = 0;  // index of the first sample in the range
    int last = -1;  // index of the last sample in the range (last < first: none)
    int points = 0;
    double mean = 0;
    // The least-squares slope of the samples in the range, in unit per s (needs 2 points
    // at different times).
    std::optional<double> slope;
    // The area under the trace by trapezoids on the recorded times, in unit·s.
    double area = 0;
};
// The samples whose time lies in [from, to] (either order). The times rise (equal
// neighbours allowed); y in the trace's unit.
Between MeasureBetween(std::span<const double> t, std::span<const double> y, double from,
                       double to);

struct Crossing {
    double t = 0;  // s, interpolated between the samples on both sides
    bool rising = false;
};
// Where the trace crosses the level: rising where previous < level ≤ current, falling where
// previous ≥ level > current, at the time interpolated linearly between the two samples.
// A sample exactly at the level counts as at or above it, so each passage through the level
// is one crossing and rising and falling alternate (a touch from below is a rising and a
// falling at that sample's time; a touch from above is none).
std::vector<Crossing> LevelCrossings(std::span<const double> t, std::span<const double> y,
                                     double level);

}  // namespace analysis
