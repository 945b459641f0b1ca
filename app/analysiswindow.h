#pragma once

#include <QMainWindow>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "analysis/experiment.h"
#include "analysis/fit.h"
#include "analysis/recordingrun.h"
#include "analysis/run.h"
#include "app/analysisexperiments.h"
#include "app/analysisfits.h"
#include "editor/fileactions.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QTableView;
class QTimer;

namespace bench {
class PlotHistory;
}

namespace app {

class AnalysisExports;
class AnalysisReadout;
class AnalysisRecordings;
class AnalysisRunList;
class AnalysisView;
class RunTableModel;

// "Morvane analysis": the kept passes as runs, drawn in real units on numbered axes, with
// cursors and what lies between them, a table of the selected run's samples, curve fits
// with their uncertainties, and pictures and data for worksheets. It reads the bench's
// history and never changes the bench.
class AnalysisWindow final : public QMainWindow {
    Q_OBJECT
  public:
    // The formula and its parameters' start values (filled with the names it uses, each at
    // 1); false when the user cancels. Tests answer it; by default a dialog asks.
    using FormulaAsk = AnalysisFits::FormulaAsk;

    // What only the main window knows, for an experiment file: the listing, board and port,
    // the slider positions and the bench's fields (its runs, recordings and note are the
    // window's own and are filled in after). Without one those stay empty.
    using BenchParts = AnalysisExperiments::BenchParts;

    AnalysisWindow(const bench::PlotHistory& history, editor::UserDialogs* dialogs,
                   QWidget* parent);
    ~AnalysisWindow() override;

    void SetBenchParts(BenchParts parts);

    // A recording of the session (bench/recording.h's file) as one run, all its passes on
    // one time axis; call it when the recording starts or ends (again for a file already
    // shown reads it anew). Up to analysis::kExactRows rows it is held whole; a longer one
    // is drawn from its overview and read from the file where the view zooms in
    // (analysis/recordingrun.h). Returns the run's id; 0 when the file is no recording
    // (the status line says why). mode and reference: what the recording takes, for a file
    // that holds nothing yet (a recording writes its header with its first rows): it is an
    // empty run until it grows; without them such a file is refused.
    std::uint64_t AddRecording(const QString& path, std::optional<bench::PlotMode> mode = {},
                               const QString& reference = {});
    // The recording's file has grown: it is read again within a second, or for a long one
    // after twenty times its last read took, however often this is called meanwhile (an
    // hour's file takes some 0.2 s to read again).
    void RecordingGrew(const QString& path);
    // How a recording run is held (nullptr: the run is no recording).
    const analysis::RecordingHeld* recordingOf(std::uint64_t runId) const;

    // The bench kept a pass: the list follows at most five times a second.
    void HistoryChanged();
    // Takes in the history now and selects the run of the kept pass with this serial (0: the
    // newest run).
    void SelectPass(std::uint64_t serial);

    // What the user does, public so tests can do it as the menus and the mouse would.
    void FitSelected(analysis::Model model);
    void SetFormulaAsk(FormulaAsk ask);
    QString ResultsText() const;
    QString MeasuresText() const;
    // "Whole data" (Home): a recording zoomed into goes back to its overview.
    void ShowWholeData();
    void DeleteSelected();
    bool SavePicture(int scale);
    bool SaveVector(bool pdf);
    bool ExportCsv();
    bool ExportSpreadsheet();
    // "Open data...": a CSV file the program wrote (analysis/csvimport.h) as runs; a bad
    // file says which line and why in a box and changes nothing.
    bool OpenData();
    // "Save experiment..." and "Open experiment..." (*.mvx, analysis/experiment.h). Opening
    // replaces the session's runs (asking first when some are not saved in an experiment)
    // and hands the experiment on through experimentOpened; a file refused changes nothing.
    bool SaveExperimentFile();
    bool OpenExperimentFile();
    QString note() const;
    void SetNote(const QString& note);
    // The undersampling notes of the selected run's traces ("" when none).
    QString UndersamplingText() const;

    const analysis::RunSet& runs() const { return runs_; }
    const analysis::Run* selectedRun() const;
    AnalysisView* view() const { return view_; }

  signals:
    // An experiment was opened and its runs are in the window: the bench takes its listing,
    // fields and passes. Passes the bench puts into its history while this is handled are not
    // added again as runs.
    void experimentOpened(const analysis::Experiment& experiment);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // The collaborators work on the window's runs, selection and widgets.
    friend class AnalysisReadout;
    friend class AnalysisFits;
    friend class AnalysisExports;
    friend class AnalysisRecordings;
    friend class AnalysisExperiments;
    friend class AnalysisRunList;

    void BuildLayout();
    QWidget* BuildPlotSide();
    void BuildMenus();
    QAction* MenuEntry(QMenu* menu, const char* name, const QString& text,
                       const QKeySequence& key = {});
    void Sync();
    // keepView: the selected run's samples changed under the same view (a recording's
    // stretch): the ranges stay and the cursors keep their times.
    void Redraw(bool keepView = false);
    void Changed() { unsaved_ = true; }
    bool ShowsOverview(const analysis::Run& run) const;
    void SelectTrace(int trace);
    void ShowRow(int sample);
    std::vector<const analysis::Run*> DrawnOthers(const analysis::Run& selected) const;
    void Say(const QString& text);

    const bench::PlotHistory& history_;
    editor::UserDialogs* dialogs_;
    std::unique_ptr<editor::UserDialogs> ownDialogs_;
    analysis::RunSet runs_;
    std::uint64_t selectedId_ = 0;
    int trace_ = 0;

    AnalysisView* view_ = nullptr;
    RunTableModel* table_ = nullptr;
    QTableView* tableView_ = nullptr;
    QComboBox* traceBox_ = nullptr;
    QLabel* measures_ = nullptr;
    QLabel* status_ = nullptr;
    QPlainTextEdit* results_ = nullptr;
    QAction* residuals_ = nullptr;
    QAction* levelCursor_ = nullptr;
    QTimer* syncTimer_ = nullptr;
    QLabel* undersampling_ = nullptr;
    QTimer* stretchTimer_ = nullptr;
    bool unsaved_ = false;  // runs came, went or changed since the last experiment file

    std::unique_ptr<AnalysisRunList> runList_;
    std::unique_ptr<AnalysisRecordings> recordings_;
    std::unique_ptr<AnalysisReadout> readout_;
    std::unique_ptr<AnalysisFits> fits_;
    std::unique_ptr<AnalysisExports> exports_;
    std::unique_ptr<AnalysisExperiments> experiments_;
};

}  // namespace app
