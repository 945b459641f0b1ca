#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <optional>
#include <vector>

#include "bench/plot.h"
#include "bench/plotmode.h"

namespace bench {

// The columns of a recording of this mode: "time_ms,pass,index", the mode's channels in
// counts as "Save data..." names them, then "<channel>_V" for each analogue channel when the
// reference label is a voltage ("3,3 V"; "VDD" and "Ext" give counts only).
QStringList RecordingColumns(PlotMode mode, const QString& reference);

// Records every sample of every pass of one plot into a CSV file, gap-free: the header of
// RecordingColumns, then one row per sample, the passes back to back. time_ms runs on one
// time axis across passes, from 0 at the first recorded sample, with three decimals (the
// link clock's microseconds, as "Save data..." writes its times); pass counts the recorded
// passes from 1; index is the sample's place in its pass. Volts have four decimals, as the
// analysis window's export writes them. A dot whatever the locale, CR LF after each row.
//
// Rows are gathered in a buffer and handed to the system whole, so a killed program leaves
// a file of whole rows (the kernel may still cut a write it is in the middle of; the import
// leaves a torn last line out). They reach the file when the oldest unwritten one is a second
// old (checked at every Append), when the buffer is full, and at every Flush, which the owner
// calls from a timer so that a plot waiting for the board loses nothing either. A write that
// fails ends the recording: the file is cut back to its last whole row and error() holds the
// system's words ("No space left on device"); the plot goes on without it.
//
// Samples before the first pass begins are not recorded (their place in a pass is unknown):
// a recording started during a pass begins with the next one. A pass of another mode ends
// the recording.
//
// On the window's thread: Open with the file the user chose, the running mode and the
// reference label; hand it each PlotBatch the painter gets (Append returns false once it has
// ended: then an error() that is not empty goes into a box); call Flush and show StatusText
// from a timer; Close when the user stops it or the plot ends. It writes about 40 bytes a
// sample from a 64 KiB buffer, so a slow disk costs one write a second, not one a row.
class RecordingWriter {
  public:
    RecordingWriter();
    ~RecordingWriter();
    RecordingWriter(const RecordingWriter&) = delete;
    RecordingWriter& operator=(const RecordingWriter&) = delete;

    // Creates or empties path. False with error() set (the system's words) when refused.
    bool Open(const QString& path, PlotMode mode, const QString& reference);
    // Records into an open descriptor (taken over, closed by the writer).
    bool OpenFd(int fd, PlotMode mode, const QString& reference);

    // The plot's events as the painter gets them. False once the recording has ended.
    bool Append(const PlotBatch& batch);
    bool Append(const PlotEvent& event);
    // Hands what is gathered to the system. False when the recording failed.
    bool Flush();
    // Flushes and closes; the recording has ended. False when that failed.
    bool Close();

    // Recording now: opened, not closed, not failed.
    bool active() const { return fd_ >= 0; }
    // Why the recording ended, in the system's words; empty when it did not fail.
    const QString& error() const { return error_; }
    qint64 samples() const { return samples_; }
    // From the first recorded sample to the last, in ms.
    double durationMs() const { return lastMs_; }
    // "recording 00:49, 12,345 samples" ("1:02:03" past an hour, "1 sample").
    QString StatusText() const;

    // The clock of the one-second rule (ms, any origin); the steady clock by default.
    void SetClock(std::function<double()> clock) { clock_ = std::move(clock); }

  private:
    void BeginPass(const PlotEvent& event);
    void AddSample(const PlotEvent& event);
    void AppendRow(const char* row, std::size_t size);
    bool Fail(int error);

    int fd_ = -1;
    PlotMode mode_ = PlotMode::Plotter;
    int values_ = 1;
    std::vector<double> voltScale_;  // per channel: volts per count, 0 where counts only
    std::vector<char> buffer_;
    std::size_t used_ = 0;
    std::optional<double> oldestUnwritten_;  // clock time of the oldest row in the buffer
    qint64 fileBytes_ = 0;                   // bytes of whole rows in the file
    std::optional<double> originMs_;         // the first recorded sample's time
    double lastMs_ = 0;
    int pass_ = 0;   // recorded passes so far; 0 until the first begins
    int index_ = 0;  // of the next sample in its pass
    qint64 samples_ = 0;
    QString error_;
    std::function<double()> clock_;
};

// Whether a trace's successive steps reverse direction so often that the interval misses what
// happens between its samples. Only steps larger than a tenth of the trace's peak to peak
// count: a step reverses when it and the previous nonzero step are both that large and of
// opposite sign (a step of 0 neither reverses nor separates the two around it). When more
// than a third of all steps reverse, the note says "AD0 may change faster than this interval
// can follow: shorten s/div" with the trace's name; otherwise it is empty. Fewer than three
// values or a flat trace give no note.
QString UndersamplingNote(const QString& trace, const std::vector<double>& values);
// The same for one trace of a kept pass, named as the bench names it.
QString UndersamplingNote(const PlotRecord& record, int trace);

}  // namespace bench
