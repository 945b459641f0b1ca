#pragma once

#include <QString>

#include <optional>
#include <utility>

#include "analysis/run.h"
#include "bench/plotexport.h"

namespace analysis {

// A recording held as a run without holding the recording. Up to kExactRows rows it is read
// whole; a longer one keeps only its overview (kOverviewBuckets buckets, each drawn as its
// rows' minimum and maximum), and a view that shows a stretch of fewer than kExactRows rows
// gets that stretch's rows read exactly from the file. Memory stays bounded by the overview
// and one stretch, whatever the recording's length.
inline constexpr qint64 kExactRows = 100'000;
inline constexpr int kOverviewBuckets = 2000;

struct RecordingHeld {
    QString path;        // empty: held whole in memory with no file behind it
    qint64 samples = 0;  // rows in the file
    double firstMs = 0;
    double lastMs = 0;
    bool whole = true;           // every row is in the run
    bench::PlotRecord overview;  // when not whole: two samples per bucket, min then max
    // The stretch (ms) whose exact rows the run holds now; none while it shows the overview.
    std::optional<std::pair<double, double>> stretch;

    // The run holds the overview, not rows of the file.
    bool showsOverview() const { return !whole && !stretch; }
};

struct RecordingLoaded {
    QString error;  // why the file is no recording; empty when read
    RecordingHeld held;
    Run run;  // named after the file; its samples whole, or the overview
};
// Reads (or reads again) a recording file.
RecordingLoaded LoadRecording(const QString& path);

// The record a view showing fromMs..toMs should draw: the exact rows around that stretch
// (at most kExactRows) once it holds fewer than kExactRows rows, the overview again once it
// holds more. Nothing when what the run holds already serves (and for a whole recording).
// error: the system's words when the stretch could not be read (the run is left as it is).
std::optional<bench::PlotRecord> RecordForStretch(RecordingHeld& held, double fromMs, double toMs,
                                                  QString* error);

}  // namespace analysis
