/*
 * Joins the plot recorder, the analysis window and experiment files to the bench's form. Build
 * must run first, since it makes the recorder and the menu entries that the other methods use. The
 * recorder's callbacks pass recordings on to the analysis window when there is one, and
 * WireAnalysis hands a new window those already taken. Experiments go both ways: BenchParts
 * gathers the form's state for saving, and TakeExperiment puts an opened one's passes, fields and
 * listing back.
 */
#include <QAction>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QScrollBar>

#include <algorithm>

#include "analysis/experiment.h"
#include "app/analysiswindow.h"
#include "app/benchrecording.h"
#include "app/editorview.h"
#include "app/errorbox.h"
#include "app/guide.h"
#include "app/plotcontroller.h"
#include "app/plotmeasuring.h"
#include "app/plotrecorder.h"
#include "bench/modefacts.h"
#include "bench/recording.h"
#include "editor/lines.h"
#include "ui_form1.h"

namespace app {

namespace {

// The bench's entry fields an experiment keeps, by the names it keeps them under: the two
// time fields by their labels, the set fields by their own.
struct BenchField {
    // The name in the experiment's fields; with another key, the value in an experiment saved
    // earlier would no longer be found.
    const char* key;
    // What findChild looks for, so it must match the widget's object name in the form.
    const char* objectName;
};
// BenchParts and TakeExperiment both run over this table, so a row added here is saved and
// restored alike.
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
        // A shortcut of this context works only in the widgets its action was added to and their
        // children. In the menu alone the key would not reach the bench's panel.
        panel->addAction(action);
    }
    return action;
}

}  // namespace

BenchRecording::BenchRecording(const FormParts& parts, editor::UserDialogs* dialogs,
                               PlotController& plot, EditorView& editorView,
                               const editor::ListingEditor& listing)
    : parts_(parts),
      ui_(parts.ui),
      dialogs_(dialogs),
      plot_(plot),
      editorView_(editorView),
      listing_(listing) {}

void BenchRecording::Build(QMenu* plotMenu) {
    PlotController& plot = plot_;
    // The first callback uses recorder_ and ActionRecord, both of which get their values only
    // during Build, so it must not be called from within PlotRecorder's constructor.
    recorder_ = new PlotRecorder(
        {[this](const QString& text) {
             // The entry's wording follows the recorder's state, not the text passed in, so it
             // matches what ToggleRecording will do next.
             ActionRecord->setText(recorder_->recording() ? QStringLiteral("Stop recording")
                                                          : QStringLiteral("Record..."));
             parts_.guide->ShowRecording(text);
         },
         [this](const QString& message) { parts_.errors.Show(message); },
         [&plot](const PlotRecorder::Taken& taken) {
             // Without an analysis window the recording is not lost to it: WireAnalysis goes
             // through taken() when a window comes.
             if (AnalysisWindow* analysis = plot.analysisWindow())
                 analysis->AddRecording(taken.path, taken.mode, taken.reference);
         },
         [&plot](const QString& path) {
             if (AnalysisWindow* analysis = plot.analysisWindow()) analysis->RecordingGrew(path);
         },
         [&plot](const QString& path) {
             // The path goes alone here, so the file itself must say its mode; AddRecording
             // refuses one that holds nothing yet.
             if (AnalysisWindow* analysis = plot.analysisWindow()) analysis->AddRecording(path);
         }},
        &parts_.window);
    QWidget* Panel1 = ui_.Panel1;
    QObject* context = &parts_.window;
    ActionRecord = PlotMenuEntry(plotMenu, Panel1, "ActionRecord", QStringLiteral("Record..."),
                                 QKeySequence(Qt::CTRL | Qt::Key_R));
    QObject::connect(ActionRecord, &QAction::triggered, context, [this] { ToggleRecording(); });
    QAction* save = PlotMenuEntry(plotMenu, Panel1, "ActionSaveExperiment",
                                  QStringLiteral("Save experiment..."));
    QAction* open = PlotMenuEntry(plotMenu, Panel1, "ActionOpenExperiment",
                                  QStringLiteral("Open experiment..."));
    QObject::connect(save, &QAction::triggered, context, [&plot] {
        // ShowAnalysis has to come first: analysisWindow() may be null until then, and the next
        // line uses it unchecked.
        plot.ShowAnalysis();
        plot.analysisWindow()->SaveExperimentFile();
    });
    // The experiment does not come back through this call: the window emits experimentOpened,
    // which WireAnalysis has tied to TakeExperiment.
    QObject::connect(open, &QAction::triggered, context, [&plot] {
        plot.ShowAnalysis();
        plot.analysisWindow()->OpenExperimentFile();
    });
}

void BenchRecording::ToggleRecording() {
    if (recorder_->recording()) {
        recorder_->Stop();
        return;
    }
    // Cancelling changes nothing on the link or in the recorder. recordDialog_ is a member, so the
    // name chosen, with any extension added below, is still in it at the next recording.
    if (!dialogs_->RunSaveDialog(recordDialog_)) return;
    // A new name without an extension gets the one of its kind; a file that is there (a
    // device, a pipe) is taken as named.
    const QFileInfo chosen(recordDialog_.fileName);
    // A new "run1" becomes "run1.csv", while "run1.dat" stays, and so does "run.1", whose suffix
    // is "1".
    if (chosen.suffix().isEmpty() && !chosen.exists())
        recordDialog_.fileName += QStringLiteral(".csv");
    // Label11 is the text ScrollBar3 sets, taken as it reads at the start; moving the bar later
    // does not change what was passed.
    recorder_->Start(recordDialog_.fileName, ui_.Label11->text());
}

void BenchRecording::ShowPassNotes(const bench::PlotRecord& record) {
    // Leaving here keeps the note of an earlier pass on show. A polled pass without notes goes on
    // to the end and replaces it with an empty text.
    if (!record.mode() || !bench::FactsOf(*record.mode()).polled) return;
    QStringList notes;
    for (int t = 0; t < bench::FactsOf(*record.mode()).values; ++t) {
        const QString note = bench::UndersamplingNote(record, t);
        if (!note.isEmpty()) notes << note;
    }
    parts_.guide->ShowPassNote(notes.join(QLatin1Char('\n')));
}

void BenchRecording::WireAnalysis(AnalysisWindow& analysis) {
    // The window gets a function, not a copy, so the form is read when the experiment needs it and
    // not when the window is wired.
    analysis.SetBenchParts([this] { return BenchParts(); });
    QObject::connect(&analysis, &AnalysisWindow::experimentOpened, &parts_.window,
                     [this](const analysis::Experiment& e) { TakeExperiment(e); });
    for (const PlotRecorder::Taken& taken : recorder_->taken())
        analysis.AddRecording(taken.path, taken.mode, taken.reference);
}

analysis::Experiment BenchRecording::BenchParts() const {
    analysis::Experiment e;
    e.listing = listing_.lines();
    e.board = ui_.ComboBox1->currentText();
    e.port = ui_.ComboBox2->currentText();
    e.pwm1 = ui_.ScrollBar1->value();
    e.pwm2 = ui_.ScrollBar2->value();
    e.reference = ui_.ScrollBar3->value();
    // A field the window does not have is left out rather than stored empty, so TakeExperiment
    // will not blank it.
    for (const BenchField& f : kBenchFields) {
        if (const auto* field = parts_.window.findChild<QLineEdit*>(QLatin1String(f.objectName)))
            e.fields.insert(QLatin1String(f.key), field->text());
    }
    return e;
}

void BenchRecording::TakeExperiment(const analysis::Experiment& experiment) {
    // The newest single passes go into the bench's history as they were drawn; a
    // recording's overview is no pass.
    std::vector<std::pair<bench::PlotRecord, int>> passes;
    for (const analysis::Run& run : experiment.runs)
        if (!run.overview && run.record.mode() && !run.record.samples().empty())
            passes.emplace_back(run.record, run.pass);
    // The newest runs are expected last, so the surplus goes from the front: with three passes
    // more than kCapacity, the first three are dropped. With fewer, keep is the whole count and
    // nothing is erased.
    const std::size_t keep = std::min(passes.size(), bench::PlotHistory::kCapacity);
    passes.erase(passes.begin(), passes.end() - static_cast<std::ptrdiff_t>(keep));
    // This has to happen before the method returns: only passes put into the history while
    // experimentOpened is handled are kept from being added again as runs.
    plot_.measuring().TakeIn(passes);
    for (const BenchField& f : kBenchFields) {
        auto* field = parts_.window.findChild<QLineEdit*>(QLatin1String(f.objectName));
        const auto it = experiment.fields.find(QLatin1String(f.key));
        // A field missing from the experiment keeps its text. setText fires textChanged, so the
        // set fields' tint follows, but sending still needs their buttons.
        if (field != nullptr && it != experiment.fields.end()) field->setText(*it);
    }
    // The listing as one step the user can undo; the port, the board and the bars stay as
    // they are, and nothing goes to the board.
    if (!experiment.listing.isEmpty()) {
        // As "Open" loads a listing file: its lines between the markers, labels resolved.
        QList<QByteArray> lines = experiment.listing;
        // Works on a copy, so the experiment keeps its markers. A listing of markers alone is not
        // empty and loads as no lines, while an empty one leaves the editor untouched.
        lines.removeIf([](const QByteArray& line) {
            return line == editor::kStartMarker || line == editor::kEndMarker;
        });
        editorView_.LoadListing(lines);
    }
}

}  // namespace app
