/*
 * Holds, by run id, what is known of each recording's file, while the runs themselves stay in the
 * window's list. Add loads a file and either makes a new run or replaces the record of the run
 * already held for that path. Grew gathers paths and a timer reads them again through Add.
 * FollowStretch and ShowWholeData swap the selected run's record between a stretch and the
 * overview. ExactRows keeps one slice in exact_, which Add and Clear drop.
 */
#include "app/analysisrecordings.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QTimer>

#include <algorithm>

#include "analysis/csvimport.h"
#include "app/analysisrunlist.h"
#include "app/analysisview.h"
#include "app/analysiswindow.h"

namespace app {

// The timer fires once per start, so a new wait begins only when Grew asks for it. The window owns
// the timer, and the callback uses this object, which must still be there when it fires.
AnalysisRecordings::AnalysisRecordings(AnalysisWindow& window) : w_(window) {
    growTimer_ = new QTimer(&window);
    growTimer_->setSingleShot(true);
    growTimer_->setInterval(int(kGrowMs));
    QObject::connect(growTimer_, &QTimer::timeout, &window, [this] { ReadGrown(); });
}

const analysis::RecordingHeld* AnalysisRecordings::Of(std::uint64_t runId) const {
    const auto it = recordings_.find(runId);
    return it == recordings_.end() ? nullptr : &it->second;
}

void AnalysisRecordings::Clear() {
    recordings_.clear();
    exact_.reset();
}

// Returns the run itself when it is not held here, and then leaves cut untouched, so the caller
// must set it beforehand. Otherwise the pointer leads into exact_ and holds only until another
// range is read or Add or Clear runs.
const analysis::Run* AnalysisRecordings::ExactRows(const analysis::Run& run, double fromS,
                                                   double toS, bool* cut) const {
    const analysis::RecordingHeld* held = Of(run.id);
    if (held == nullptr) return &run;
    // Exact comparison is enough: unmoved cursors give the same times, and a repeated readout does
    // not open the file again.
    if (!exact_ || exact_->path != held->path || exact_->fromS != fromS || exact_->toS != toS) {
        analysis::RecordingSlice slice = analysis::ReadRecordingSlice(
            held->path, fromS * 1000.0, toS * 1000.0, analysis::kExactRows);
        // A failed read leaves the earlier slice in place and returns null; callers need not
        // report it themselves.
        if (!slice.error.isEmpty() || !slice.run) {
            w_.status_->setText(slice.error);
            return nullptr;
        }
        exact_ = Exact{held->path, fromS, toS, std::move(*slice.run), slice.cut};
        exact_->run.id = run.id;
    }
    if (cut != nullptr) *cut = exact_->cut;
    return &exact_->run;
}

// Returns the run's id, or 0 when the file cannot be loaded. A mode lets an empty file count as a
// recording just begun; without one, its load error is reported.
std::uint64_t AnalysisRecordings::Add(const QString& path, std::optional<bench::PlotMode> mode,
                                      const QString& reference) {
    analysis::RecordingLoaded loaded = analysis::LoadRecording(path);
    const QFileInfo file(path);
    if (!loaded.error.isEmpty() && mode && file.isFile() && file.size() == 0) {
        // Just begun: nothing written yet.
        loaded = analysis::RecordingLoaded{};
        loaded.held.path = path;
        loaded.run.name = file.fileName();
        loaded.run.record.Begin(*mode, 0);
        loaded.run.record.SetReference(reference);
    }
    if (!loaded.error.isEmpty()) {
        w_.Say(QStringLiteral("%1: %2").arg(QFileInfo(path).fileName(), loaded.error));
        return 0;
    }
    // The slice is known by path and times only, so it would not notice that the file has grown.
    exact_.reset();
    for (auto& [id, held] : recordings_) {
        if (held.path != path) continue;
        // Read anew: the run keeps its place, name, ticks and fits.
        analysis::Run* run = w_.runs_.Find(id);
        // Each id in recordings_ must still name a run in the list, since the run found is used
        // unchecked.
        held = std::move(loaded.held);
        run->record = std::move(loaded.run.record);
        run->overview = loaded.run.overview;
        if (id != w_.selectedId_) return id;
        w_.Redraw(true);
        // The range in view may need other rows than those just loaded, so the stretch is chosen
        // again after the redraw.
        FollowStretch();
        return id;
    }
    loaded.run.kept = true;
    const std::uint64_t id = w_.runs_.Add(std::move(loaded.run));
    recordings_[id] = std::move(loaded.held);
    // Set before Sync, which puts the list's current row on this id.
    w_.selectedId_ = id;
    w_.Changed();
    w_.runList_->Sync();
    w_.Redraw();
    return id;
}

// A path waits once however often its file grows. A running timer is not restarted, or steady
// growth would put off the reading for ever.
void AnalysisRecordings::Grew(const QString& path) {
    if (!grown_.contains(path)) grown_ << path;
    if (!growTimer_->isActive()) growTimer_->start();
}

void AnalysisRecordings::ReadGrown() {
    // Emptied before the reading, so growth reported from here on goes to the next round.
    const QStringList grown = std::exchange(grown_, {});
    // The time taken sets the next wait: 150 ms of reading gives 3000 ms, while 30 ms would give
    // 600 and stays at 1000.
    QElapsedTimer took;
    took.start();
    for (const QString& path : grown) Add(path, {}, {});
    // An hour's file takes a tenth of a second or more to read again: wait twenty times as
    // long before the next, so that following it costs the window's thread at most 5%.
    growTimer_->setInterval(int(std::max<qint64>(kGrowMs, 20 * took.elapsed())));
}

void AnalysisRecordings::FollowStretch() {
    const analysis::Run* selected = w_.selectedRun();
    if (selected == nullptr) return;
    const auto it = recordings_.find(selected->id);
    if (it == recordings_.end()) return;
    const auto [from, to] = w_.view_->shownTime();
    QString error;
    std::optional<bench::PlotRecord> record =
        analysis::RecordForStretch(it->second, from * 1000.0, to * 1000.0, &error);
    if (!error.isEmpty()) w_.Say(error);
    // Without a new record the run and the plot stay as they are.
    if (!record) return;
    analysis::Run* run = w_.runs_.Find(selected->id);
    run->record = std::move(*record);
    // Set together with the record, as DrawTimeRun draws an overview differently.
    run->overview = it->second.showsOverview();
    w_.Redraw(true);
}

void AnalysisRecordings::ShowWholeData() {
    const analysis::Run* selected = w_.selectedRun();
    const auto it = selected ? recordings_.find(selected->id) : recordings_.end();
    if (it != recordings_.end() && it->second.stretch) {
        it->second.stretch.reset();
        analysis::Run* run = w_.runs_.Find(selected->id);
        // Copied, not moved: the held overview is needed again after the next zoom.
        run->record = it->second.overview;
        run->overview = true;
        w_.Redraw(true);
    }
    w_.view_->WholeData();
}

std::optional<analysis::Run> AnalysisRecordings::WholeRecording(
    const analysis::Run& run, const analysis::RecordingHeld& held) const {
    analysis::CsvImport whole = analysis::ImportCsvFile(held.path);
    // An import with no runs counts as a failure too, since front() needs at least one.
    if (!whole.error.isEmpty() || whole.runs.empty()) {
        w_.dialogs_->ShowError(QStringLiteral("%1 was not read again: %2")
                                   .arg(QFileInfo(held.path).fileName(), whole.error));
        return std::nullopt;
    }
    analysis::Run full = std::move(whole.runs.front());
    full.id = run.id;
    full.name = run.name;
    full.kept = run.kept;
    full.ticked = run.ticked;
    full.fits = run.fits;
    return full;
}

}  // namespace app
