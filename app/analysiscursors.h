#pragma once

#include <qcustomplot.h>

#include <array>
#include <optional>
#include <vector>

namespace app {

class AnalysisTraces;

// The analysis plot's two time cursors and its level cursor: where they stand (samples of
// the selected run, a value on the value axis), their dashed lines, and which of them a
// pixel grabs. It neither redraws the plot nor announces a change: its view does both.
class AnalysisCursors {
  public:
    // The lines go onto the plot; traces gives the time axis's unit.
    AnalysisCursors(QCustomPlot& plot, const AnalysisTraces& traces);

    // Takes the selected run's sample times (s). With keepCursors the cursors keep their
    // times; one outside the rows now held goes. Without, both go.
    void TakeTimes(std::vector<double> times, bool keepCursors);
    const std::vector<double>& times() const { return times_; }

    // Sample indices (-1: not placed).
    int at(int n) const { return at_[static_cast<std::size_t>(n)]; }
    int selected() const { return selected_; }
    void Select(int n) { selected_ = n; }
    // Places cursor n at the sample (none past the last) and selects it.
    void Set(int n, int sample);
    void Clear();
    // Which cursor a click at the sample moves: the first cursor 1, the second cursor 2,
    // then the nearer one.
    int ChooseFor(int sample) const;
    std::optional<double> level() const { return level_; }
    void SetLevel(std::optional<double> level);
    // Puts the lines where the cursors stand, after the time axis's unit changed.
    void Place();

    // The sample nearest to a time in s, or to a pixel column (-1: no samples).
    int SampleAt(double seconds) const;
    int SampleNear(double pixelX) const;
    // The cursor within grabbing distance of the pixel column (-1: none).
    int Near(double pixelX) const;
    bool NearLevel(double pixelY) const;

  private:
    QCustomPlot& plot_;
    const AnalysisTraces& traces_;
    std::vector<double> times_;  // s
    std::array<int, 2> at_{-1, -1};
    std::array<QCPItemStraightLine*, 2> lines_{};
    int selected_ = 0;
    std::optional<double> level_;
    QCPItemStraightLine* levelLine_ = nullptr;
};

}  // namespace app
