#pragma once

#include <qcustomplot.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "app/analysiscursors.h"
#include "app/analysistraces.h"
#include "bench/modefacts.h"

namespace analysis {
struct Run;
struct FitResult;
}  // namespace analysis

namespace app {

// The analysis window's plot: runs in real units on numbered axes (time in ms or s by the
// span, values in volts where every drawn trace has a voltage reference, else in counts),
// with two time cursors and a level cursor. The mouse: the wheel zooms (over an axis, that
// axis alone), a left drag pans, a Ctrl+left or right drag zooms into a box; a click places
// a cursor (the first cursor 1, the second cursor 2, then the nearer one moves), a press
// within 5 px of a cursor drags it. Keys: Home shows the whole data, the arrows move the
// selected cursor sample by sample, Esc clears the cursors.
class AnalysisView final : public QCustomPlot {
    Q_OBJECT
  public:
    explicit AnalysisView(QWidget* parent = nullptr);

    // Draws the selected run and the others of its layout (each from its own start). The
    // runs must outlive the next call. trace: the selected trace of the selected run.
    // keepView: the selected run's samples changed but not what the user looks at (a
    // recording's stretch read in): the ranges stay and the cursors keep their times.
    void ShowRuns(const analysis::Run* selected, const std::vector<const analysis::Run*>& others,
                  int trace, bool keepView = false);
    // Draws the selected run's fit curves (and their residuals when asked) and the text
    // shown in the plot's corner (the fit results), so that pictures carry them. The run is
    // the one ShowRuns was given last.
    void ShowFits(const analysis::Run* selected, bool residuals, const QString& results);
    void WholeData();

    // Cursors are sample indices of the selected run (-1: not placed).
    int cursor(int n) const { return cursors_.at(n); }
    void SetCursor(int n, int sample);
    void ClearCursors();
    void MoveSelectedCursor(int step);
    // Places a cursor at the sample as a click would: the first cursor 1, the second
    // cursor 2, then the nearer one moves.
    void PlaceCursorAt(int sample);
    std::optional<double> level() const { return cursors_.level(); }
    void SetLevel(std::optional<double> level);

    // What the axes show, in the units the user reads.
    bool volts() const { return traces_.volts(); }
    QString valueUnit() const;
    bool inMs() const { return traces_.timeScale() > 1; }
    // The time range shown, in s of the runs' time.
    std::pair<double, double> shownTime() const;
    // The selected run's trace values in the axis's unit (volts or counts).
    std::vector<double> ShownValues(const analysis::Run& run, int trace) const;

  signals:
    void CursorsChanged();
    void LevelChanged();
    void SamplePicked(int sample);
    // Home was pressed: whoever holds the runs shows the whole data (a recording may have
    // to go back to its overview first).
    void WholeDataAsked();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void TakeSelected(const analysis::Run* selected, bool keepCursors);
    void Click(const QPoint& at);

    // The runs are read only while they are drawn: the window's run set may move them.
    std::uint64_t selectedId_ = 0;
    bench::PlotLayout layout_ = bench::PlotLayout::Time;
    int trace_ = 0;
    AnalysisTraces traces_{*this};
    AnalysisCursors cursors_{*this, traces_};
    QCPTextElement* results_ = nullptr;

    QPoint pressAt_;
    int draggedCursor_ = -1;
    bool draggingLevel_ = false;
    bool panning_ = false;
};

}  // namespace app
