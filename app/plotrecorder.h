#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "bench/plot.h"
#include "bench/plotmode.h"
#include "bench/recording.h"

class QTimer;

namespace app {

// "Record...": every sample of every pass of one plot into a CSV file (bench/recording.h),
// from the next pass on. The plot is the one that runs when the recording starts, or else the
// next one to start. It is fed every batch the link announces, whatever the area shows, and
// ends with its plot, at Stop (the user, a view switch, the closing), or when the file takes
// no more (the plot goes on).
class PlotRecorder final : public QObject {
    Q_OBJECT
  public:
    // A file recorded this session, with what it takes.
    struct Taken {
        QString path;
        bench::PlotMode mode = bench::PlotMode::Plotter;
        QString reference;
    };
    struct Hooks {
        // "recording 00:49, 12,345 samples"; empty once it ended.
        std::function<void(const QString&)> showStatus;
        // The recording ended on a failure: the words for the box.
        std::function<void(const QString&)> failed;
        std::function<void(const Taken&)> started;  // the file is open, nothing written yet
        std::function<void(const QString& path)> grew;
        std::function<void(const QString& path)> ended;
    };
    PlotRecorder(Hooks hooks, QObject* parent);
    ~PlotRecorder() override;

    // Records into path what the reference label says (the running plot from its next pass,
    // or the next plot). False, with the box, when the file cannot be made.
    bool Start(const QString& path, const QString& reference);
    // Ends the recording, or the wait for a plot to record.
    void Stop();
    // Recording, or waiting for a plot to record.
    bool recording() const { return pending_.has_value() || writer_.active(); }
    const std::vector<Taken>& taken() const { return taken_; }
    const bench::RecordingWriter& writer() const { return writer_; }

    // From the window: a plot was asked for; the area moved on and no plot runs (a view
    // switch); the link announced a batch.
    void PlotStarted(quint64 serial, bench::PlotMode mode);
    void PlotDropped() { running_ = false; }
    void Batch(quint64 serial, const bench::PlotBatch& batch);

  private:
    bool Begin(quint64 serial, bench::PlotMode mode);
    void Tick();
    void End(bool failed);

    Hooks hooks_;
    bench::RecordingWriter writer_;
    QTimer* flush_ = nullptr;
    std::optional<Taken> pending_;  // chosen, waiting for a plot
    std::vector<Taken> taken_;
    quint64 serial_ = 0;  // of the plot recorded
    // The last plot asked for, and whether it still runs.
    quint64 lastSerial_ = 0;
    bench::PlotMode lastMode_ = bench::PlotMode::Plotter;
    bool running_ = false;
};

}  // namespace app
