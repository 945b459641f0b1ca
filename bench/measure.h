#pragma once

#include <QColor>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "bench/plotexport.h"

namespace bench {

// What the user reads off a pass: the values under the pointer, the difference between two
// cursors, statistics and the legend. Pure functions of the record, so that each can be
// checked without a window. Numbers use a dot whatever the locale, as the CSV does.

// The ADC reference of Label11 in volts: "3,3 V", "5 V", "3.3V"; none for "VDD", "Ext" or
// any text that is not a voltage, so that those traces show raw readings only.
std::optional<double> ReferenceVolts(const QString& label);

// A recorded time as "Save data..." has it: "246.013 ms"; above 10 s "12.345 s".
QString TimeText(double ms);
// A duration to four significant digits: "250.0 µs", "9.970 ms", "1.234 s".
QString DurationText(double ms);
// A frequency to four significant digits: "0.5000 Hz", "50.00 Hz", "1.234 kHz".
QString HertzText(double hz);

// Where sample `index` of a mode lies on the time axis: X(xStep * index). Not for "XY".
int SampleX(PlotMode mode, int index);
// The sample a pointer at p (panel coordinates) points at: in the time modes and the bit
// lanes the drawn sample nearest in x, in "XY" the pair drawn nearest to p; the earlier
// one on a tie. -1 when the record holds no sample.
int SampleAt(const PlotRecord& record, QPoint p);
// Where sample `index` is drawn: one point per trace in the time modes, the pair in "XY",
// the eight lanes' levels in the bit modes.
std::vector<QPoint> SamplePoints(const PlotRecord& record, int index);

// The readout of one sample: its index, its time and every trace's value; volts for the
// analogue traces when the reference is a voltage; each bit in the bit modes. Empty for an
// index the record does not hold.
QString ReadoutText(const PlotRecord& record, int index, std::optional<double> reference);
// Between the samples under two cursors: Δt (second minus first), 1/Δt and each trace's
// change. Empty unless the record holds both.
QString CursorText(const PlotRecord& record, int first, int second,
                   std::optional<double> reference);

struct TraceStats {
    int min = 0;
    int max = 0;
    double mean = 0;
    int peakToPeak = 0;
    // Only for a trace that repeats: at least two crossings of its mean in one direction,
    // at regular intervals (noise crosses its mean too, but at random).
    std::optional<double> periodMs;
    std::optional<double> frequencyHz;
};
// Statistics of one trace from its recorded times (ms, rising) and values.
TraceStats AnalyseTrace(std::span<const double> timesMs, std::span<const int> values);

struct BitStats {
    double shareHigh = 0;  // 0..1, of the recorded time (each sample holds until the next)
    std::optional<double> frequencyHz;  // from at least two rising edges
};
BitStats AnalyseBit(std::span<const double> timesMs, std::span<const int> values, int bit);

// Every trace's statistics as text, also for the clipboard. Empty when the record holds no
// sample.
QString StatisticsText(const PlotRecord& record, std::optional<double> reference);

// Milliseconds per grid division of the time axis from the recorded times (the mean time
// between samples); none for "XY" or fewer than two samples apart in time.
std::optional<double> MsPerDivision(const PlotRecord& record);

struct LegendEntry {
    QString name;
    QColor colour;
};
struct Legend {
    std::vector<LegendEntry> traces;  // each trace's name in the colour it is drawn with
    QStringList axes;                 // time per division and the value scale
    QString text() const;
};
Legend LegendOf(const PlotRecord& record, std::optional<double> reference);

}  // namespace bench
