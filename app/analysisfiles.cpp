// The analysis window's files: CSV data opened as runs, the session's recordings (long ones
// read from their file where the view needs them) and experiment files.
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTimer>

#include <algorithm>

#include "analysis/csvimport.h"
#include "app/analysisview.h"
#include "app/analysiswindow.h"

namespace app {

namespace {

// The first bytes of a recording (bench/recording.h): such a file is held as a recording.
bool IsRecording(const QString& path) {
    QFile file(path);
    // Tested before opening, so that a folder or a device is not read from.
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) return false;
    // The text is 19 characters long, so 32 bytes are enough; a shorter or empty file does not
    // match.
    return file.read(32).startsWith("time_ms,pass,index,");
}

QString WithSuffix(const QString& name, const char* suffix) {
    if (!QFileInfo(name).suffix().isEmpty()) return name;
    return name + QLatin1Char('.') + QLatin1String(suffix);
}

}  // namespace

// nullptr tells the callers that the run is no recording and that its record is all there is.
const analysis::RecordingHeld* AnalysisWindow::recordingOf(std::uint64_t runId) const {
    const auto it = recordings_.find(runId);
    return it == recordings_.end() ? nullptr : &it->second;
}

bool AnalysisWindow::ShowsOverview(const analysis::Run& run) const {
    return run.overview;
}

// Gives a run's rows between two times as they were recorded. A run that is no recording comes
// back unchanged, and cut is then not written, so the caller has to set it beforehand. A
// recording's rows are read from its file into exact_, which holds one slice: the next call for
// another file or range replaces it, so the pointer should not be kept across calls. nullptr means
// the file could not be read.
const analysis::Run* AnalysisWindow::ExactRows(const analysis::Run& run, double fromS, double toS,
                                               bool* cut) const {
    const analysis::RecordingHeld* held = recordingOf(run.id);
    if (held == nullptr) return &run;
    // The bounds must match exactly for the slice to be used again; a range moved by the least
    // amount is read anew.
    if (!exact_ || exact_->path != held->path || exact_->fromS != fromS || exact_->toS != toS) {
        analysis::RecordingSlice slice = analysis::ReadRecordingSlice(
            held->path, fromS * 1000.0, toS * 1000.0, analysis::kExactRows);
        if (!slice.error.isEmpty() || !slice.run) {
            status_->setText(slice.error);
            return nullptr;
        }
        exact_ = Exact{held->path, fromS, toS, std::move(*slice.run), slice.cut};
        // The slice stands in for the run, so it takes over its id.
        exact_->run.id = run.id;
    }
    if (cut != nullptr) *cut = exact_->cut;
    return &exact_->run;
}

// Returns the id of the recording's run, or 0 when the file was refused. A path not held yet gets
// a new run, which is selected; a path already held only has its contents renewed, and the
// selection stays where it is.
std::uint64_t AnalysisWindow::AddRecording(const QString& path, std::optional<bench::PlotMode> mode,
                                           const QString& reference) {
    analysis::RecordingLoaded loaded = analysis::LoadRecording(path);
    const QFileInfo file(path);
    // Only a file of 0 bytes, and only when the caller gives a mode, turns the loading error into
    // an empty run. Other errors are said and leave the runs as they were.
    if (!loaded.error.isEmpty() && mode && file.isFile() && file.size() == 0) {
        // Just begun: nothing written yet.
        loaded = analysis::RecordingLoaded{};
        loaded.held.path = path;
        loaded.run.name = file.fileName();
        loaded.run.record.Begin(*mode, 0);
        loaded.run.record.SetReference(reference);
    }
    if (!loaded.error.isEmpty()) {
        Say(QStringLiteral("%1: %2").arg(QFileInfo(path).fileName(), loaded.error));
        return 0;
    }
    // The file may have grown, and ExactRows compares only path and range, so it would go on
    // giving the old rows.
    exact_.reset();
    for (auto& [id, held] : recordings_) {
        if (held.path != path) continue;
        // Read anew: the run keeps its place, name, ticks and fits.
        analysis::Run* run = runs_.Find(id);
        // The run is used without a null test: whatever has an entry in recordings_ must also be
        // in runs_.
        held = std::move(loaded.held);
        run->record = std::move(loaded.run.record);
        run->overview = loaded.run.overview;
        // Only the selected run has a stretch in view to fetch again; for another run the new
        // record is just stored.
        if (id != selectedId_) return id;
        Redraw(true);
        FollowStretch();
        return id;
    }
    loaded.run.kept = true;
    const std::uint64_t id = runs_.Add(std::move(loaded.run));
    // Entered before the list and the plot are refreshed, so that recordingOf already finds it by
    // then.
    recordings_[id] = std::move(loaded.held);
    selectedId_ = id;
    Changed();
    SyncList();
    Redraw();
    return id;
}

void AnalysisWindow::RecordingGrew(const QString& path) {
    if (!grown_.contains(path)) grown_ << path;
    // Starting a running timer would begin its wait again, and a recording that grows steadily
    // could then put off its own reading without end.
    if (!growTimer_->isActive()) growTimer_->start();
}

void AnalysisWindow::ReadGrown() {
    // Emptied before the reading starts, so a path reported meanwhile goes into the next round.
    const QStringList grown = std::exchange(grown_, {});
    // Times all the files together: three that take 100 ms each make the next wait at least 6000
    // ms.
    QElapsedTimer took;
    took.start();
    for (const QString& path : grown) AddRecording(path);
    // An hour's file takes a tenth of a second or more to read again: wait twenty times as
    // long before the next, so that following it costs the window's thread at most 5%.
    growTimer_->setInterval(int(std::max<qint64>(kGrowMs, 20 * took.elapsed())));
}

// Gives the selected recording the record that suits the time range in view. Without a selection,
// or for a run that is no recording, nothing happens; when no record comes back, the one shown
// stays.
void AnalysisWindow::FollowStretch() {
    const analysis::Run* selected = selectedRun();
    if (selected == nullptr) return;
    const auto it = recordings_.find(selected->id);
    if (it == recordings_.end()) return;
    const auto [from, to] = view_->shownTime();
    QString error;
    std::optional<bench::PlotRecord> record =
        analysis::RecordForStretch(it->second, from * 1000.0, to * 1000.0, &error);
    if (!error.isEmpty()) Say(error);
    if (!record) return;
    // The selection is const here, so the run is looked up again to be changed.
    analysis::Run* run = runs_.Find(selected->id);
    run->record = std::move(*record);
    // Set together with the record: the flag decides whether the samples may be read as rows or
    // only drawn as an envelope.
    run->overview = it->second.showsOverview();
    Redraw(true);
}

// Puts the overview held in memory back in place of a stretch, without reading the file. The view
// is widened last, when the run covers its whole time again. Without a stretch the record is left
// as it is.
void AnalysisWindow::ShowWholeData() {
    const analysis::Run* selected = selectedRun();
    const auto it = selected ? recordings_.find(selected->id) : recordings_.end();
    if (it != recordings_.end() && it->second.stretch) {
        it->second.stretch.reset();
        analysis::Run* run = runs_.Find(selected->id);
        run->record = it->second.overview;
        run->overview = true;
        Redraw(true);
    }
    view_->WholeData();
}

bool AnalysisWindow::OpenData() {
    if (!dialogs_->RunOpenDialog(dataDialog_)) return false;
    const QString path = dataDialog_.fileName;
    const QString name = QFileInfo(path).fileName();
    // A recording is held as the session's are, so a long one is not read whole; one that
    // is refused is read once more for the line that spoils it.
    if (IsRecording(path)) {
        // A refused recording leaves its error in the status line. The import that follows reports
        // in a dialog, so the earlier text is put back first.
        const QString said = status_->text();
        if (AddRecording(path) != 0) return true;
        Say(said);
    }
    analysis::CsvImport imported = analysis::ImportCsvFile(path);
    if (!imported.error.isEmpty()) {
        dialogs_->ShowError(QStringLiteral("%1: %2").arg(name, imported.error));
        return false;
    }
    // Ids start at 1, so 0 means that none has been added yet. The first run of the file becomes
    // the selected one.
    std::uint64_t first = 0;
    for (analysis::Run& run : imported.runs) {
        run.kept = true;
        const std::uint64_t id = runs_.Add(std::move(run));
        if (first == 0) first = id;
    }
    selectedId_ = first;
    Changed();
    SyncList();
    Redraw();
    if (imported.leftOut > 0)
        Say(QStringLiteral("%1: %2 rows left out").arg(name).arg(imported.leftOut));
    return true;
}

QString AnalysisWindow::note() const {
    return note_->toPlainText();
}

void AnalysisWindow::SetNote(const QString& note) {
    // Setting the text emits textChanged just as typing does; the flag marks the change as the
    // program's own.
    syncing_ = true;
    note_->setPlainText(note);
    syncing_ = false;
}

// ---------------------------------------------------------------------------------------
// Experiments

std::optional<analysis::Run> AnalysisWindow::WholeRecording(
    const analysis::Run& run, const analysis::RecordingHeld& held) const {
    analysis::CsvImport whole = analysis::ImportCsvFile(held.path);
    // A file without runs counts as a failure even when no error is given, since front() needs
    // one.
    if (!whole.error.isEmpty() || whole.runs.empty()) {
        dialogs_->ShowError(QStringLiteral("%1 was not read again: %2")
                                .arg(QFileInfo(held.path).fileName(), whole.error));
        return std::nullopt;
    }
    analysis::Run full = std::move(whole.runs.front());
    // The file supplies the samples; the id, name, marks and fits belong to the session's run and
    // are carried over.
    full.id = run.id;
    full.name = run.name;
    full.kept = run.kept;
    full.ticked = run.ticked;
    full.fits = run.fits;
    return full;
}

// Starts from what the bench adds, then puts in the session's runs, recordings and note. One long
// recording that cannot be read again gives no experiment at all, so that none is saved with a
// recording left out.
std::optional<analysis::Experiment> AnalysisWindow::ExperimentToSave() {
    analysis::Experiment e = benchParts_ ? benchParts_() : analysis::Experiment{};
    // Whatever runs and recordings the bench's part carries are dropped, so the lists hold the
    // session's alone.
    e.runs.clear();
    e.recordings.clear();
    e.note = note();
    for (const analysis::Run& run : runs_.runs()) {
        const analysis::RecordingHeld* held = recordingOf(run.id);
        if (held == nullptr) {
            e.runs.push_back(run);
            continue;
        }
        // The record in memory is already complete, so the file is not needed.
        if (held->whole) {
            e.recordings.push_back(run);
            continue;
        }
        // A long recording goes into the file whole: read it for the save alone.
        std::optional<analysis::Run> full = WholeRecording(run, *held);
        if (!full) return std::nullopt;
        e.recordings.push_back(std::move(*full));
    }
    return e;
}

bool AnalysisWindow::SaveExperimentFile() {
    if (!dialogs_->RunSaveDialog(experimentDialog_)) return false;
    // The completed name goes back into the dialog's state, so the next save or open starts from
    // it.
    experimentDialog_.fileName = WithSuffix(experimentDialog_.fileName, "mvx");
    const std::optional<analysis::Experiment> e = ExperimentToSave();
    if (!e) return false;
    const analysis::ExperimentSaved saved =
        analysis::SaveExperiment(experimentDialog_.fileName, *e);
    if (!saved.ok) {
        dialogs_->ShowError(QStringLiteral("The experiment was not saved: %1").arg(saved.error));
        return false;
    }
    // Reached only after a successful write. A cancelled or failed save leaves the flag, and
    // OpenExperimentFile still asks before replacing the runs.
    unsaved_ = false;
    return true;
}

void AnalysisWindow::AddOpened(const std::vector<analysis::Run>& runs, bool recordings) {
    // A copy of each run, because the marks set below and the move must not touch the experiment,
    // which is still handed on by experimentOpened.
    for (analysis::Run run : runs) {
        // Kept: a run of an experiment stays whatever the bench's history does.
        run.kept = true;
        // A serial from the file counts passes of another session and could match an unrelated one
        // in this history.
        run.historySerial = 0;
        const std::uint64_t id = runs_.Add(std::move(run));
        // The first run added is selected, which works only because the caller has set selectedId_
        // to 0.
        if (selectedId_ == 0) selectedId_ = id;
        // A recording of the file is held whole, with no file behind it.
        if (recordings) recordings_[id] = analysis::RecordingHeld{};
    }
}

// The file is read and the question asked before anything is cleared, so an unreadable file or a
// No leaves the session untouched.
bool AnalysisWindow::OpenExperimentFile() {
    if (!dialogs_->RunOpenDialog(experimentDialog_)) return false;
    analysis::ExperimentOpened opened = analysis::OpenExperiment(experimentDialog_.fileName);
    if (!opened.experiment) {
        dialogs_->ShowError(
            QStringLiteral("The experiment was not opened: %1: %2")
                .arg(QFileInfo(experimentDialog_.fileName).fileName(), opened.error));
        return false;
    }
    if (unsaved_ && !runs_.runs().empty() &&
        !dialogs_->Ask(QStringLiteral("The session's runs are not saved in an experiment. "
                                      "Open the experiment in their place?")))
        return false;
    const analysis::Experiment& e = *opened.experiment;
    // A timeout still pending was meant for the runs about to go.
    syncTimer_->stop();
    runs_.Clear();
    // The entries are keyed by the ids of the runs just dropped, and exact_ holds rows of one of
    // those recordings, so both go with them.
    recordings_.clear();
    exact_.reset();
    selectedId_ = 0;
    // Ordinary runs come first, so a recording is selected only when the file has no other run.
    AddOpened(e.runs, false);
    AddOpened(e.recordings, true);
    SetNote(e.note);
    list_->clear();
    SyncList();
    Redraw();
    // Directly connected slots run inside this call, so passes they add to the history are there
    // when SkipHistory marks them seen. In the other order Follow would add them as runs.
    emit experimentOpened(e);
    // The bench's passes so far, and those it took from the file, are no runs of it.
    runs_.SkipHistory(history_);
    unsaved_ = false;
    return true;
}

}  // namespace app
