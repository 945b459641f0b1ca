#pragma once

#include "app/formparts.h"
#include "bench/plot.h"
#include "editor/fileactions.h"
#include "editor/listingeditor.h"

class QAction;
class QMenu;

namespace analysis {
struct Experiment;
}

namespace app {

class AnalysisWindow;
class EditorView;
class PlotController;
class PlotRecorder;

// The bench's recording and experiment files: "Record..." in the plot's menu, the
// recording's words in the plot status, the undersampling note in its tooltip, and what an
// experiment file takes from and gives back to the bench.
class BenchRecording final {
  public:
    BenchRecording(const FormParts& parts, editor::UserDialogs* dialogs, PlotController& plot,
                   EditorView& editorView, const editor::ListingEditor& listing);

    // Its entries in the plot's menu.
    void Build(QMenu* plotMenu);
    // "Record..." in the plot's menu (Ctrl+R), and "Stop recording" while it records.
    void ToggleRecording();
    PlotRecorder& recorder() { return *recorder_; }
    // After a polled pass: the undersampling note of its traces in the status's tooltip.
    void ShowPassNotes(const bench::PlotRecord& record);
    // The analysis window just made: what only the bench knows for its experiment files,
    // the session's recordings, and an opened experiment handed back to the bench.
    void WireAnalysis(AnalysisWindow& analysis);

  private:
    analysis::Experiment BenchParts() const;
    void TakeExperiment(const analysis::Experiment& experiment);

    FormParts parts_;
    Ui::Form1Design& ui_;
    editor::UserDialogs* dialogs_;
    PlotController& plot_;
    EditorView& editorView_;
    const editor::ListingEditor& listing_;
    QAction* ActionRecord = nullptr;
    PlotRecorder* recorder_ = nullptr;  // a child of the window
    editor::FileDialogState recordDialog_{QStringLiteral("CSV data|*.csv"), 1, {}};
};

}  // namespace app
