// The main window's recording and experiment files: "Record..." in the plot's menu, the
// recording's words in the plot status, the undersampling note in its tooltip, and what an
// experiment file takes from and gives back to the bench.
#include <QAction>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>

#include <algorithm>

#include "analysis/experiment.h"
#include "app/analysiswindow.h"
#include "app/form1.h"
#include "app/guide.h"
#include "app/plotrecorder.h"
#include "bench/modefacts.h"
#include "bench/recording.h"
#include "editor/lines.h"

namespace app {

namespace {

// The bench's entry fields an experiment keeps, by the names it keeps them under: the two
// time fields by their labels, the set fields by their own.
struct BenchField {
    const char* key;
    const char* objectName;
};
constexpr BenchField kBenchFields[] = {
    {"s", "Edit21"},      {"s/div", "Edit10"},  {"Edit11", "Edit11"}, {"Edit12", "Edit12"},
    {"Edit13", "Edit13"}, {"Edit14", "Edit14"}, {"Edit15", "Edit15"}, {"Edit16", "Edit16"},
    {"Edit17", "Edit17"}, {"Edit18", "Edit18"}, {"Edit19", "Edit19"}, {"Edit20", "Edit20"},
};

QAction* PlotMenuEntry(QMenu* menu, QWidget* panel, const char* name, const QString& text,
                       const QKeySequence& key = {}) {
    QAction* action = menu->addAction(text);
    action->setObjectName(QLatin1String(name));
    if (!key.isEmpty()) {
        action->setShortcut(key);
        // As the plot menu's other keys: whichever bench control has the focus.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        panel->addAction(action);
    }
    return action;
}

}  // namespace

void TForm1::BuildRecordEntries() {
    recorder_ = new PlotRecorder(
        {[this](const QString& text) {
             ActionRecord->setText(recorder_->recording() ? QStringLiteral("Stop recording")
                                                          : QStringLiteral("Record..."));
             guide_->ShowRecording(text);
         },
         [this](const QString& message) { ShowError(message); },
         [this](const PlotRecorder::Taken& taken) {
             if (analysis_) analysis_->AddRecording(taken.path, taken.mode, taken.reference);
         },
         [this](const QString& path) {
             if (analysis_) analysis_->RecordingGrew(path);
         },
         [this](const QString& path) {
             if (analysis_) analysis_->AddRecording(path);
         }},
        this);
    ActionRecord = PlotMenuEntry(PlotMenu, Panel1, "ActionRecord", QStringLiteral("Record..."),
                                 QKeySequence(Qt::CTRL | Qt::Key_R));
    connect(ActionRecord, &QAction::triggered, this, &TForm1::ToggleRecording);
    QAction* save = PlotMenuEntry(PlotMenu, Panel1, "ActionSaveExperiment",
                                  QStringLiteral("Save experiment..."));
    QAction* open = PlotMenuEntry(PlotMenu, Panel1, "ActionOpenExperiment",
                                  QStringLiteral("Open experiment..."));
    connect(save, &QAction::triggered, this, [this] {
        ShowAnalysis();
        analysis_->SaveExperimentFile();
    });
    connect(open, &QAction::triggered, this, [this] {
        ShowAnalysis();
        analysis_->OpenExperimentFile();
    });
}

void TForm1::ToggleRecording() {
    if (recorder_->recording()) {
        recorder_->Stop();
        return;
    }
    if (!dialogs_->RunSaveDialog(recordDialog_)) return;
    // A new name without an extension gets the one of its kind; a file that is there (a
    // device, a pipe) is taken as named.
    const QFileInfo chosen(recordDialog_.fileName);
    if (chosen.suffix().isEmpty() && !chosen.exists())
        recordDialog_.fileName += QStringLiteral(".csv");
    recorder_->Start(recordDialog_.fileName, Label11->text());
}

void TForm1::ShowPassNotes(const bench::PlotRecord& record) {
    if (!record.mode() || !bench::FactsOf(*record.mode()).polled) return;
    QStringList notes;
    for (int t = 0; t < bench::FactsOf(*record.mode()).values; ++t) {
        const QString note = bench::UndersamplingNote(record, t);
        if (!note.isEmpty()) notes << note;
    }
    guide_->ShowPassNote(notes.join(QLatin1Char('\n')));
}

void TForm1::WireAnalysis() {
    analysis_->SetBenchParts([this] { return BenchParts(); });
    connect(analysis_, &AnalysisWindow::experimentOpened, this, &TForm1::TakeExperiment);
    for (const PlotRecorder::Taken& taken : recorder_->taken())
        analysis_->AddRecording(taken.path, taken.mode, taken.reference);
}

analysis::Experiment TForm1::BenchParts() const {
    analysis::Experiment e;
    e.listing = editor_.lines();
    e.board = ComboBox1->currentText();
    e.port = ComboBox2->currentText();
    e.pwm1 = ScrollBar1->value();
    e.pwm2 = ScrollBar2->value();
    e.reference = ScrollBar3->value();
    for (const BenchField& f : kBenchFields) {
        if (const auto* field = findChild<QLineEdit*>(QLatin1String(f.objectName)))
            e.fields.insert(QLatin1String(f.key), field->text());
    }
    return e;
}

void TForm1::TakeExperiment(const analysis::Experiment& experiment) {
    // The newest single passes go into the bench's history as they were drawn; a
    // recording's overview is no pass.
    std::vector<std::pair<bench::PlotRecord, int>> passes;
    for (const analysis::Run& run : experiment.runs)
        if (!run.overview && run.record.mode() && !run.record.samples().empty())
            passes.emplace_back(run.record, run.pass);
    const std::size_t keep = std::min(passes.size(), bench::PlotHistory::kCapacity);
    passes.erase(passes.begin(), passes.end() - static_cast<std::ptrdiff_t>(keep));
    measuring_->TakeIn(passes);
    for (const BenchField& f : kBenchFields) {
        auto* field = findChild<QLineEdit*>(QLatin1String(f.objectName));
        const auto it = experiment.fields.find(QLatin1String(f.key));
        if (field != nullptr && it != experiment.fields.end()) field->setText(*it);
    }
    // The listing as one step the user can undo; the port, the board and the bars stay as
    // they are, and nothing goes to the board.
    if (!experiment.listing.isEmpty()) {
        // As "Open" loads a listing file: its lines between the markers, labels resolved.
        QList<QByteArray> lines = experiment.listing;
        lines.removeIf([](const QByteArray& line) {
            return line == editor::kStartMarker || line == editor::kEndMarker;
        });
        const auto step = keeper_->Change();
        editor_.LoadListing(lines);
        SyncListBox();
    }
}

}  // namespace app
