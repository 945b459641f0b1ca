/*
 * Draws runs on the plot as time traces, XY curves or bit lanes, and the selected run's fits over
 * them. A full redraw goes Clear, ChooseUnits over all runs to be shown, Draw for each, then
 * DrawFits, because the unit chosen for the shared axis applies to every time trace and fit.
 * colours_ counts how often a colour was used since Clear, and from that PenFor tells runs apart.
 * fitPlottables_ lists what DrawFits added, so RemoveFits can take it off and leave the traces.
 */
#include "app/analysistraces.h"

#include <algorithm>
#include <array>

#include "analysis/fit.h"
#include "analysis/run.h"

namespace app {

namespace {

// DrawFits divides this by the run's reference: at 5 V a fit in volts is multiplied by 51 to lie
// on an axis in counts.
constexpr double kFullScale = 255.0;
constexpr int kFitCurvePoints = 2000;
// Exactly this many samples are still antialiased; one more is not.
constexpr std::size_t kAntialiasedSamples = 20000;

// The dash patterns of the further runs of one trace (the first is solid).
const std::array<Qt::PenStyle, 4> kDashes{Qt::SolidLine, Qt::DashLine, Qt::DotLine,
                                          Qt::DashDotLine};

QColor Lighter(QColor colour, int step) {
    if (step == 0) return colour;
    // Black lightens to grey, colours to their paler tones.
    const int toward = std::min(40 + 15 * step, 75);
    // Each channel goes that share of the way to white: 55% at step 1, 70% at step 2 and 75% from
    // step 3 on, so no line fades out fully. Black at step 1 becomes a grey of 0.55.
    return QColor::fromRgbF(colour.redF() + (1 - colour.redF()) * toward / 100.0,
                            colour.greenF() + (1 - colour.greenF()) * toward / 100.0,
                            colour.blueF() + (1 - colour.blueF()) * toward / 100.0);
}

}  // namespace

void AnalysisTraces::Clear() {
    plot_.clearPlottables();
    // clearPlottables has deleted these graphs, so the pointers are dropped without removing them
    // again.
    fitPlottables_.clear();
    colours_.clear();
    plot_.yAxis2->setVisible(false);
    plot_.yAxis->setScaleRatio(plot_.xAxis, 0);  // any ratio; set again for "XY"
}

// Volts are chosen only when every trace of every run can be read in volts and at least one is
// analogue. A single trace that cannot puts all of them in counts, since they share one axis.
// Without runs the unit is counts.
void AnalysisTraces::ChooseUnits(const std::vector<const analysis::Run*>& runs, bool keepScale) {
    volts_ = true;
    bool analogue = false;
    double span = 0;
    for (const analysis::Run* run : runs) {
        for (int t = 0; t < run->traceCount(); ++t) {
            analogue = analogue || run->facts().traces[static_cast<std::size_t>(t)].analogue;
            if (!analysis::TraceInVolts(*run, t)) volts_ = false;
        }
        // The last sample is taken as the latest, so the longest run decides the time scale.
        if (run->size() > 0) span = std::max(span, run->record.samples().back().ms / 1000.0);
    }
    volts_ = volts_ && analogue;
    // A span of 0.4 s gives 1000 and one of exactly 1 s gives 1. keepScale holds the earlier
    // factor even if the span has since passed 1 s.
    if (!keepScale) timeScale_ = span < 1.0 ? 1000.0 : 1.0;
}

void AnalysisTraces::Draw(const analysis::Run& run, bench::PlotLayout layout, bool selected) {
    if (layout == bench::PlotLayout::Pairs)
        DrawPairsRun(run, selected);
    else if (layout == bench::PlotLayout::Lanes)
        DrawLanesRun(run, selected);
    else
        DrawTimeRun(run, selected);
}

QString AnalysisTraces::valueUnit() const {
    return volts_ ? QStringLiteral("V") : QStringLiteral("counts");
}

std::vector<double> AnalysisTraces::Values(const analysis::Run& run, int trace) const {
    return volts_ ? analysis::TraceValues(run, trace) : analysis::TraceCounts(run, trace);
}

// Each call counts as one more use of the colour, so it must be made once per line style wanted.
// The third use has step 2: 70% paler, dotted, width 1. The fifth is solid again but pale, so it
// still differs from the first. Only a selected run that is first with its colour gets the width
// 1.6.
QPen AnalysisTraces::PenFor(QRgb colour, bool selected) {
    const int step = static_cast<int>(std::count(colours_.begin(), colours_.end(), colour));
    colours_.push_back(colour);
    QPen pen(Lighter(QColor(colour), step), selected && step == 0 ? 1.6 : 1.0);
    pen.setStyle(kDashes[static_cast<std::size_t>(step) % kDashes.size()]);
    return pen;
}

void AnalysisTraces::DrawTimeRun(const analysis::Run& run, bool selected) {
    const std::vector<double> t = analysis::TimesS(run);
    for (int tr = 0; tr < run.traceCount(); ++tr) {
        const std::vector<double> y = Values(run, tr);
        QVector<QCPGraphData> data(static_cast<qsizetype>(t.size()));
        for (std::size_t i = 0; i < t.size(); ++i) data[qsizetype(i)] = {Key(t[i]), y[i]};
        QCPGraph* graph = plot_.addGraph();
        // true says that the points are already sorted by time, so the plot does not sort them;
        // the rows must be in time order.
        graph->data()->set(data, true);
        graph->setPen(PenFor(run.facts().traces[static_cast<std::size_t>(tr)].colour, selected));
        graph->setName(run.name + QStringLiteral(": ") + analysis::TraceName(run, tr));
        graph->setAdaptiveSampling(true);
        // A long run's dense trace: antialiasing thousands of steep segments costs more
        // than a redraw may take, and its pixels cannot be told apart anyway.
        // An overview's envelope is as dense, whatever its number of points.
        if (t.size() > kAntialiasedSamples || run.overview) {
            graph->setAntialiased(false);
            QPen thin = graph->pen();
            // Takes the selected run's 1.6 down to 1; colour and dashes stay.
            thin.setWidth(1);
            graph->setPen(thin);
        }
    }
    if (!selected) return;
    // The selected run decides the axis. A plain ticker replaces the "Bit" labels that a lanes run
    // may have left.
    plot_.yAxis->setTicker(QSharedPointer<QCPAxisTicker>(new QCPAxisTicker));
}

// Trace 0 goes across and trace 1 up, both in counts whatever unit ChooseUnits found, so the run
// must have two traces.
void AnalysisTraces::DrawPairsRun(const analysis::Run& run, bool selected) {
    const std::vector<double> x = analysis::TraceCounts(run, 0);
    const std::vector<double> y = analysis::TraceCounts(run, 1);
    // The curve registers with the plot of its axes, which owns it from then on.
    auto* curve = new QCPCurve(plot_.xAxis, plot_.yAxis);
    QVector<QCPCurveData> data(static_cast<qsizetype>(x.size()));
    // The row number is the curve's own parameter, so points are joined in the order sampled even
    // where x runs back.
    for (std::size_t i = 0; i < x.size(); ++i) data[qsizetype(i)] = {double(i), x[i], y[i]};
    curve->data()->set(data, true);
    curve->setPen(PenFor(run.facts().traces[0].colour, selected));
    curve->setName(run.name);
    if (selected) plot_.yAxis->setTicker(QSharedPointer<QCPAxisTicker>(new QCPAxisTicker));
}

void AnalysisTraces::DrawLanesRun(const analysis::Run& run, bool selected) {
    const std::vector<double> t = analysis::TimesS(run);
    const std::vector<double> v = analysis::TraceCounts(run, 0);
    // Taken once for all eight lanes; a call per bit would make each lane paler than the one
    // before.
    const QPen pen = PenFor(run.facts().traces[0].colour, selected);
    for (int bit = 0; bit < 8; ++bit) {
        QVector<QCPGraphData> data(static_cast<qsizetype>(t.size()));
        for (std::size_t i = 0; i < t.size(); ++i) {
            // A value of 5 has bits 0 and 2 set, so those two lanes stand at 1 above their base
            // and the other six at 0.
            const int level = (static_cast<int>(v[i]) >> bit) & 1;
            data[qsizetype(i)] = {Key(t[i]), bit * kLanePitch + level};
        }
        QCPGraph* graph = plot_.addGraph();
        graph->data()->set(data, true);
        // Holds each level until the next sample, so edges are upright and not sloped.
        graph->setLineStyle(QCPGraph::lsStepLeft);
        graph->setPen(pen);
        graph->setName(run.name + QStringLiteral(": bit %1").arg(bit));
        // One legend entry, that of bit 0, stands for the whole run.
        if (bit > 0) graph->removeFromLegend();
    }
    if (!selected) return;
    QSharedPointer<QCPAxisTickerText> lanes(new QCPAxisTickerText);
    // Each label sits halfway between its lane's low and high level.
    for (int bit = 0; bit < 8; ++bit)
        lanes->addTick(bit * kLanePitch + 0.5, QStringLiteral("Bit %1").arg(bit));
    plot_.yAxis->setTicker(lanes);
}

void AnalysisTraces::RemoveFits() {
    // removePlottable also deletes the graph, so the list must be emptied afterwards.
    for (QCPAbstractPlottable* p : fitPlottables_) plot_.removePlottable(p);
    fitPlottables_.clear();
    plot_.yAxis2->setVisible(false);
}

// times must be the selected run's own times, row for row, because times[i] is paired with the
// trace's value i. Fits that did not converge or span no time are passed over.
void AnalysisTraces::DrawFits(const analysis::Run& selected, const std::vector<double>& times,
                              bool residuals) {
    const auto reference = analysis::RunReferenceVolts(selected);
    for (const analysis::FitResult& fit : selected.fits) {
        if (!fit.converged || fit.tTo <= fit.tFrom) continue;
        // The fit is in its run's unit; the axis may read counts where other runs do.
        const double scale =
            analysis::TraceInVolts(selected, fit.trace) && !volts_ ? kFullScale / *reference : 1.0;
        QVector<QCPGraphData> curve(kFitCurvePoints);
        for (int i = 0; i < kFitCurvePoints; ++i) {
            // Dividing by one less than the number of points puts the first on tFrom and the last,
            // i = 1999, on tTo.
            const double t = fit.tFrom + (fit.tTo - fit.tFrom) * i / (kFitCurvePoints - 1);
            curve[i] = {Key(t), analysis::Evaluate(fit, t) * scale};
        }
        QCPGraph* graph = plot_.addGraph();
        graph->data()->set(curve, true);
        graph->setPen(QPen(QColor(0, 150, 255), 2));
        graph->setName(analysis::InfoOf(fit.model).name + QStringLiteral(" fit"));
        fitPlottables_.push_back(graph);
        if (!residuals) continue;
        plot_.yAxis2->setVisible(true);
        plot_.yAxis2->setLabel(QStringLiteral("residual (%1)").arg(valueUnit()));
        const std::vector<double> y = Values(selected, fit.trace);
        QVector<QCPGraphData> rest;
        for (std::size_t i = 0; i < times.size(); ++i) {
            const double t = times[i];
            // Rows outside the fitted range had no part in the fit and get no residual.
            if (t < fit.tFrom || t > fit.tTo) continue;
            // Measured minus fitted, both in the axis unit: 2.10 V against 2.00 V is drawn at
            // 0.10.
            rest.push_back({Key(t), y[i] - analysis::Evaluate(fit, t) * scale});
        }
        QCPGraph* r = plot_.addGraph(plot_.xAxis, plot_.yAxis2);
        r->data()->set(rest, true);
        r->setLineStyle(QCPGraph::lsNone);
        r->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDot, QColor(0, 150, 255), 3));
        r->setName(QStringLiteral("residuals"));
        // The right axis is scaled to the residuals alone; on the left one, small ones would lie
        // flat.
        r->rescaleValueAxis();
        fitPlottables_.push_back(r);
    }
}

}  // namespace app
