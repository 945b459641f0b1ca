#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

#include <array>
#include <span>

#include "bench/plotmode.h"

namespace bench {

// How a mode lays its samples out in the plot area.
enum class PlotLayout {
    Time,   // sample i at X(xStep * i), each trace at Y(value)
    Pairs,  // "XY": each sample a point (H(x), Y(y))
    Lanes,  // eight bit lanes at X(xStep * i), LaneY(bit, value)
};

// One trace of a mode: one value of every sample.
struct TraceFacts {
    const char* name;  // as the mode's buttons, the I/O console and the CSV header say it
    QRgb colour;       // the pen it is drawn with
    char letter;       // the query that asks for it ('E' ... 'H'); 0 when the board streams it
    int position;      // its place in the sample: the order of the requests or of the stream
    bool analogue;     // an ADC reading (volts = raw * reference / 255)
};

// Everything a mode is: what its button, the run, the drawing, the export, the legend and the
// readout know of it.
struct ModeFacts {
    PlotMode mode;
    const char* caption;      // the mode's button
    const char* button;       // that button's object name in the window
    const char* explanation;  // what the button says when the mouse rests on it
    bool polled;              // the bench asks for each sample; otherwise the board streams
    PlotLayout layout;
    int xStep;         // time scale steps per sample (X(xStep * i)); 0 for "XY"
    int shownSamples;  // samples a full pass draws
    int passSamples;   // samples a full pass reads ("Plotter" reads six it does not draw)
    int penWidth;
    int values;  // values per sample, one per trace
    std::array<TraceFacts, 3> traces;
    // With more than one trace: each sample draws every trace as a vertical step at its own
    // x, from the trace's last value; otherwise as a segment from the last sample's x.
    bool steps = false;
    // A pause and a second purge after the first, before the first request: whatever the
    // board was still sending is gone before the first sample is asked for.
    bool purgesTwice = false;
    // Each pass's values go to the program's 256 samples ("[Dat]", "Save" as *.dat).
    bool keepsSamples = false;
    // A sample after the first that is read after a stop request is neither drawn nor kept
    // ("XY": the pass shows only the pairs taken before the stop).
    bool dropsAfterStop = false;
};

// Every mode in the order of their buttons, one entry per name of PlotMode, in its order.
std::span<const ModeFacts> AllModeFacts();
// The facts of a mode; std::out_of_range for a value that names no mode.
const ModeFacts& FactsOf(PlotMode mode);

// The trace names of a mode, in sample order.
QStringList TraceNames(const ModeFacts& facts);

}  // namespace bench
