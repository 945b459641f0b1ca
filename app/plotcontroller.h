#pragma once

#include <QPointer>
#include <QRect>

#include <memory>

#include "app/formparts.h"
#include "bench/plot.h"
#include "bench/plotsurface.h"
#include "editor/fileactions.h"
#include "editor/listingeditor.h"

class QAction;
class QContextMenuEvent;
class QMenu;

namespace app {

class AnalysisWindow;
class BenchControls;
class BenchRecording;
class BenchTrigger;
class EditorView;
class PlotMeasuring;

// The bench's plot: the mode buttons and the time fields, the plots asked for and the
// batches drawn, the plot area's menu with its exports, the trigger, what the user measures,
// and the analysis window.
class PlotController final {
  public:
    PlotController(const FormParts& parts, bench::PlotSurface& surface, bench::PlotPainter& painter,
                   editor::UserDialogs* dialogs, bool ownDialogs, BenchControls& bench,
                   EditorView& editorView, const editor::ListingEditor& listing,
                   QString benchMemory);
    ~PlotController();

    // The plot area on the bench panel, and its context menu.
    void BuildPlotArea();
    void BuildPlotMenu();
    // A plot reads the time fields at every pass, on the link's thread; text that is no
    // number leaves it the last numbers.
    void ConnectTimeFields();
    void ConnectModeButtons();
    // The plot's drawing, status, hold and kept passes, what the user measures on it, and
    // the trigger.
    void Connect();
    void RunPlot(bench::PlotMode mode);
    void ApplyPlot(quint64 serial, const bench::PlotBatch& batch);
    void ShowPlotMenu(const QContextMenuEvent& event);
    // The plot area's context menu: "Save picture...", "Copy picture", "Save data...".
    void SavePicture();
    void CopyPicture();
    void SaveData();
    // The analysis window ("Analyse..." in the plot's menu, Ctrl+Shift+A): one, opened or
    // raised with the pass the bench shows selected (while a plot runs, the newest kept one).
    void ShowAnalysis();
    AnalysisWindow* analysisWindow() const;
    void HideAnalysis();
    // The analysis window reads the kept passes, which go with the plot panel.
    void DeleteAnalysis();
    // A view switch: a running plot or poll ends at once, a plot start that waits is dropped.
    void Drop();
    // The bench opened: the area cleared to its raster.
    void Clear();
    PlotMeasuring& measuring() { return *measuring_; }
    BenchRecording& recording() { return *recording_; }

  private:
    void ConnectTrigger();
    // The time fields as a plot takes them: false, and the field tinted and the plot status
    // saying why, when one holds no number (pressed: a mode button asks for a plot).
    bool ReadTimeFields(bool pressed);
    void RepaintPanel(const QRect& rect);

    FormParts parts_;
    Ui::Form1Design& ui_;
    bench::PlotSurface& surface_;
    bench::PlotPainter& painter_;
    editor::UserDialogs* dialogs_;
    bool ownDialogs_;
    BenchControls& bench_;
    QString benchMemory_;
    quint64 plotSerial_ = 0;              // of the last plot asked for
    quint64 shownSerial_ = 0;             // the plot whose passes the area shows (0: none)
    PlotMeasuring* measuring_ = nullptr;  // owned by Panel1
    BenchTrigger* trigger_ = nullptr;     // the plot's trigger and the bench's memory; a child
    QMenu* PlotMenu = nullptr;
    QAction* ActionSaveData = nullptr;
    // The export dialogs, each remembering its last file (and so its folder).
    editor::FileDialogState pictureDialog_, dataDialog_;
    QPointer<AnalysisWindow> analysis_;
    std::unique_ptr<BenchRecording> recording_;
};

}  // namespace app
