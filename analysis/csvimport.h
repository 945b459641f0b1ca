#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

#include "analysis/run.h"
#include "bench/plotmode.h"

namespace analysis {

// The CSV files the program writes, told apart by their header:
enum class CsvKind {
    Recording,       // "time_ms,pass,index,<channels>[,<channel>_V...]" (bench/recording.h)
    SavedPass,       // "index,time_ms,<channels>" with CR LF: the bench's "Save data..."
    Log,             // "index,time_ms,<columns>[,wall_time][,port]" with LF: morvane-cli log
    AnalysisExport,  // "run,index,time_s,<trace>[,<trace>_V]...": the analysis window's CSV
};

// What a file holds as runs. The channels must be one plot mode's traces, in any order (a
// log of "--query A" has no mode to show it in and is refused). With volts columns a run is
// in volts: its reference is worked out as volts / count × 255 from the sample with the
// largest count, rounded to 10 mV ("3,3 V"); without them, or when every count is 0, it is in
// counts. A recording is one run on its time axis, its passes back to back; a log is one run
// per port of its port column; an export one run per name in its run column. Lines end in
// CR LF, LF or CR; reading stops at Ctrl-Z. A log's rows with an empty cell (a reply that
// did not come) and a torn last line (a recording killed inside a write) are left out and
// counted; anything else that is not a row of the file's kind refuses the whole file.
struct CsvImport {
    std::vector<Run> runs;  // none when refused
    CsvKind kind = CsvKind::SavedPass;
    QString error;       // "line 7: ..." (or the system's words) when refused
    qint64 leftOut = 0;  // rows left out
};

// name: the runs' name (the file's); a log's port or an export's run name goes with it.
CsvImport ImportCsv(const QByteArray& bytes, const QString& name);
// Reads the file (a regular file only); the run is named after the file.
CsvImport ImportCsvFile(const QString& path);

// A long recording is read back from its file without holding it: one streaming pass gives
// its overview for drawing it decimated (after a look at the file's tail for its last time,
// so that the buckets are known before the first row), and ReadRecordingSlice the rows of a
// stretch of it.
// Memory is bounded by the buckets and the slice, whatever the file's length.
struct CountRange {
    int min = 256;  // no sample in the bucket: min > max
    int max = -1;
    bool empty() const { return min > max; }
};
struct RecordingOverview {
    QString error;  // why the file is no recording; empty when read
    bench::PlotMode mode = bench::PlotMode::AD0;
    QString reference;  // worked out from its volts columns, empty when in counts
    qint64 samples = 0;
    double firstMs = 0;  // time_ms of the first and the last row
    double lastMs = 0;
    // Per channel (in the mode's trace order), per bucket: the counts' range. Bucket i holds
    // the rows with firstMs + i × w <= time_ms < firstMs + (i + 1) × w, w = span / buckets;
    // the last bucket also holds the last row.
    std::vector<std::vector<CountRange>> ranges;
};
RecordingOverview ReadRecordingOverview(const QString& path, int buckets);

// The rows with fromMs <= time_ms <= toMs, at most maxRows (the first of them), as a run in
// the recording's units; found by bisecting the file on its rising times, so a stretch near
// the end costs no more than one near the start.
struct RecordingSlice {
    QString error;
    std::optional<Run> run;
    bool cut = false;  // more rows lay in the stretch than maxRows
};
RecordingSlice ReadRecordingSlice(const QString& path, double fromMs, double toMs, qint64 maxRows);

}  // namespace analysis
