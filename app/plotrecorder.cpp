/*
 * Writes one plot's batches to a file and reports progress through hooks. A start either opens the
 * file at once for the running plot or leaves a request that the next plot picks up. Batches are
 * matched by serial, a timer flushes while the file is open, and every ending but destruction goes
 * through one routine.
 */
#include "app/plotrecorder.h"

#include <QTimer>

#include <utility>

namespace app {

namespace {

// What is gathered reaches the file at least this often, and the status line follows.
constexpr int kFlushMs = 500;

bool EndsPlot(const bench::PlotBatch& batch) {
    for (const bench::PlotEvent& e : batch)
        if (e.kind == bench::PlotEvent::Kind::Status && bench::IsEnd(e.status.phase)) return true;
    return false;
}

}  // namespace

PlotRecorder::PlotRecorder(Hooks hooks, QObject* parent)
    : QObject(parent), hooks_(std::move(hooks)), flush_(new QTimer(this)) {
    flush_->setInterval(kFlushMs);
    connect(flush_, &QTimer::timeout, this, &PlotRecorder::Tick);
}

PlotRecorder::~PlotRecorder() {
    // Closes the file without calling any hook, unlike Stop.
    writer_.Close();
}

bool PlotRecorder::Start(const QString& path, const QString& reference) {
    // Must come before pending_ is set, since Stop clears it.
    Stop();
    pending_ = Taken{path, lastMode_, reference};
    if (running_) return Begin(lastSerial_, lastMode_);
    hooks_.showStatus(QStringLiteral("recording 00:00, 0 samples"));
    return true;
}

bool PlotRecorder::Begin(quint64 serial, bench::PlotMode mode) {
    // Taking the request out first means a failed open leaves nothing waiting.
    Taken taken = std::move(*pending_);
    pending_.reset();
    taken.mode = mode;
    if (!writer_.Open(taken.path, mode, taken.reference)) {
        hooks_.showStatus({});
        hooks_.failed(QStringLiteral("The recording did not start: ") + writer_.error());
        return false;
    }
    serial_ = serial;
    // Added only once the file is open, so Tick and End can take the last entry as the current
    // file.
    taken_.push_back(taken);
    flush_->start();
    hooks_.started(taken);
    hooks_.showStatus(writer_.StatusText());
    return true;
}

void PlotRecorder::PlotStarted(quint64 serial, bench::PlotMode mode) {
    // A new plot ends the one before it, and with it its recording.
    if (writer_.active()) End(false);
    lastSerial_ = serial;
    lastMode_ = mode;
    running_ = true;
    if (pending_) Begin(serial, mode);
}

void PlotRecorder::Batch(quint64 serial, const bench::PlotBatch& batch) {
    const bool ends = EndsPlot(batch);
    // A late batch that ends an older plot must not mark the newer one as finished. This is
    // tracked even while nothing is recorded.
    if (ends && serial == lastSerial_) running_ = false;
    if (!writer_.active() || serial != serial_) return;
    if (!writer_.Append(batch)) {
        // A refusal without error text is an ordinary end; with one it is reported as a failure.
        End(!writer_.error().isEmpty());
        return;
    }
    // Ends after the append, so the last batch is in the file.
    if (ends) End(false);
}

void PlotRecorder::Tick() {
    if (!writer_.Flush()) {
        End(true);
        return;
    }
    hooks_.grew(taken_.back().path);
    hooks_.showStatus(writer_.StatusText());
}

void PlotRecorder::Stop() {
    pending_.reset();
    if (writer_.active()) {
        End(false);
        return;
    }
    hooks_.showStatus({});
}

void PlotRecorder::End(bool failed) {
    // Stopped first, so no tick reaches a closed writer.
    flush_->stop();
    const bool closed = writer_.Close();
    hooks_.showStatus({});
    if (!taken_.empty()) hooks_.ended(taken_.back().path);
    // A failed close is reported even when the plot ended normally.
    if (failed || !closed)
        hooks_.failed(QStringLiteral("The recording stopped: ") + writer_.error());
}

}  // namespace app
