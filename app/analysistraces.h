#pragma once

#include <qcustomplot.h>

#include <vector>

#include "bench/modefacts.h"

namespace analysis {
struct Run;
}  // namespace analysis

namespace app {

// The runs and their fits as the analysis plot's graphs, in the units the axes read: time
// in ms or s by the span, values in volts where every drawn trace has a voltage reference,
// else in counts. Each further run of a trace takes a paler tone and its own dashes.
class AnalysisTraces {
  public:
    // A bit's lane: 0 to 1, then a gap.
    static constexpr double kLanePitch = 1.5;

    explicit AnalysisTraces(QCustomPlot& plot) : plot_(plot) {}

    // Takes every graph off the plot, the second value axis and the square ratio with it.
    void Clear();
    // Volts only where every drawn analogue reading can be read in volts; keepScale keeps
    // the time axis's unit, so that a range shown means the same after a stretch read in.
    void ChooseUnits(const std::vector<const analysis::Run*>& runs, bool keepScale);
    void Draw(const analysis::Run& run, bench::PlotLayout layout, bool selected);
    // The selected run's fit curves, and their residuals (on the second value axis) when
    // asked; times: the run's sample times in s.
    void DrawFits(const analysis::Run& selected, const std::vector<double>& times, bool residuals);
    void RemoveFits();

    bool volts() const { return volts_; }
    QString valueUnit() const;
    double timeScale() const { return timeScale_; }
    // A time in s of the runs as a key on the time axis.
    double Key(double seconds) const { return seconds * timeScale_; }
    // A run's trace values in the axis's unit (volts or counts).
    std::vector<double> Values(const analysis::Run& run, int trace) const;

  private:
    void DrawTimeRun(const analysis::Run& run, bool selected);
    void DrawPairsRun(const analysis::Run& run, bool selected);
    void DrawLanesRun(const analysis::Run& run, bool selected);
    QPen PenFor(QRgb colour, bool selected);

    QCustomPlot& plot_;
    bool volts_ = false;
    double timeScale_ = 1;       // 1000 when the axis reads ms
    std::vector<QRgb> colours_;  // of the graphs drawn so far, for their variants
    std::vector<QCPAbstractPlottable*> fitPlottables_;
};

}  // namespace app
