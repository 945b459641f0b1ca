// "Open data...", and the experiment files that hold a session's runs.
#include "app/analysisexperiments.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QTimer>

#include "analysis/csvimport.h"
#include "app/analysisrecordings.h"
#include "app/analysisrunlist.h"
#include "app/analysiswindow.h"

namespace app {

namespace {

// The first bytes of a recording (bench/recording.h): such a file is held as a recording.
bool IsRecording(const QString& path) {
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) return false;
    return file.read(32).startsWith("time_ms,pass,index,");
}

QString WithSuffix(const QString& name, const char* suffix) {
    if (!QFileInfo(name).suffix().isEmpty()) return name;
    return name + QLatin1Char('.') + QLatin1String(suffix);
}

}  // namespace

AnalysisExperiments::AnalysisExperiments(AnalysisWindow& window)
    : w_(window),
      dataDialog_{QStringLiteral("CSV data|*.csv|All files (*)|*"), 1, {}},
      experimentDialog_{QStringLiteral("Experiment|*.mvx"), 1, {}} {}

bool AnalysisExperiments::OpenData() {
    if (!w_.dialogs_->RunOpenDialog(dataDialog_)) return false;
    const QString path = dataDialog_.fileName;
    const QString name = QFileInfo(path).fileName();
    // A recording is held as the session's are, so a long one is not read whole; one that
    // is refused is read once more for the line that spoils it.
    if (IsRecording(path)) {
        const QString said = w_.status_->text();
        if (w_.AddRecording(path) != 0) return true;
        w_.Say(said);
    }
    analysis::CsvImport imported = analysis::ImportCsvFile(path);
    if (!imported.error.isEmpty()) {
        w_.dialogs_->ShowError(QStringLiteral("%1: %2").arg(name, imported.error));
        return false;
    }
    std::uint64_t first = 0;
    for (analysis::Run& run : imported.runs) {
        run.kept = true;
        const std::uint64_t id = w_.runs_.Add(std::move(run));
        if (first == 0) first = id;
    }
    w_.selectedId_ = first;
    w_.Changed();
    w_.runList_->Sync();
    w_.Redraw();
    if (imported.leftOut > 0)
        w_.Say(QStringLiteral("%1: %2 rows left out").arg(name).arg(imported.leftOut));
    return true;
}

std::optional<analysis::Experiment> AnalysisExperiments::ExperimentToSave() {
    analysis::Experiment e = benchParts_ ? benchParts_() : analysis::Experiment{};
    e.runs.clear();
    e.recordings.clear();
    e.note = w_.note();
    for (const analysis::Run& run : w_.runs_.runs()) {
        const analysis::RecordingHeld* held = w_.recordingOf(run.id);
        if (held == nullptr) {
            e.runs.push_back(run);
            continue;
        }
        if (held->whole) {
            e.recordings.push_back(run);
            continue;
        }
        // A long recording goes into the file whole: read it for the save alone.
        std::optional<analysis::Run> full = w_.recordings_->WholeRecording(run, *held);
        if (!full) return std::nullopt;
        e.recordings.push_back(std::move(*full));
    }
    return e;
}

bool AnalysisExperiments::SaveExperimentFile() {
    if (!w_.dialogs_->RunSaveDialog(experimentDialog_)) return false;
    experimentDialog_.fileName = WithSuffix(experimentDialog_.fileName, "mvx");
    const std::optional<analysis::Experiment> e = ExperimentToSave();
    if (!e) return false;
    const analysis::ExperimentSaved saved =
        analysis::SaveExperiment(experimentDialog_.fileName, *e);
    if (!saved.ok) {
        w_.dialogs_->ShowError(QStringLiteral("The experiment was not saved: %1").arg(saved.error));
        return false;
    }
    w_.unsaved_ = false;
    return true;
}

void AnalysisExperiments::AddOpened(const std::vector<analysis::Run>& runs, bool recordings) {
    for (analysis::Run run : runs) {
        // Kept: a run of an experiment stays whatever the bench's history does.
        run.kept = true;
        run.historySerial = 0;
        const std::uint64_t id = w_.runs_.Add(std::move(run));
        if (w_.selectedId_ == 0) w_.selectedId_ = id;
        // A recording of the file is held whole, with no file behind it.
        if (recordings) w_.recordings_->HoldWhole(id);
    }
}

bool AnalysisExperiments::OpenExperimentFile() {
    if (!w_.dialogs_->RunOpenDialog(experimentDialog_)) return false;
    analysis::ExperimentOpened opened = analysis::OpenExperiment(experimentDialog_.fileName);
    if (!opened.experiment) {
        w_.dialogs_->ShowError(
            QStringLiteral("The experiment was not opened: %1: %2")
                .arg(QFileInfo(experimentDialog_.fileName).fileName(), opened.error));
        return false;
    }
    if (w_.unsaved_ && !w_.runs_.runs().empty() &&
        !w_.dialogs_->Ask(QStringLiteral("The session's runs are not saved in an experiment. "
                                         "Open the experiment in their place?")))
        return false;
    const analysis::Experiment& e = *opened.experiment;
    w_.syncTimer_->stop();
    w_.runs_.Clear();
    w_.recordings_->Clear();
    w_.selectedId_ = 0;
    AddOpened(e.runs, false);
    AddOpened(e.recordings, true);
    w_.SetNote(e.note);
    w_.runList_->Clear();
    w_.runList_->Sync();
    w_.Redraw();
    emit w_.experimentOpened(e);
    // The bench's passes so far, and those it took from the file, are no runs of it.
    w_.runs_.SkipHistory(w_.history_);
    w_.unsaved_ = false;
    return true;
}

}  // namespace app
