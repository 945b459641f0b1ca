#pragma once

#include <QString>
#include <QStringList>

namespace analysis {
struct Run;
}

namespace app {

class AnalysisWindow;

// The analysis window's readout of the selected run: the cursors' times and what lies
// between them, the level cursor's crossings, and the undersampling notes of its traces.
class AnalysisReadout {
  public:
    explicit AnalysisReadout(AnalysisWindow& window) : w_(window) {}

    QString MeasuresText() const;
    // The undersampling notes of the selected run's traces ("" when none).
    QString UndersamplingText() const;
    // The readout under the plot and the table's marked rows follow the cursors.
    void Refresh();

  private:
    QStringList BetweenLines(const analysis::Run& run, int c1, int c2) const;
    QString LevelLine(const analysis::Run& run, double level) const;

    AnalysisWindow& w_;
};

}  // namespace app
