#include "app/analysisview.h"

#include <algorithm>
#include <cmath>

#include "analysis/fit.h"
#include "analysis/run.h"
#include "bench/measure.h"

namespace app {

namespace {

constexpr double kFullScale = 255.0;
constexpr int kCursorGrabPx = 5;
constexpr int kClickPx = 3;
constexpr int kLegendEntries = 12;  // a legend of 150 graphs would hide the plot
constexpr int kFitCurvePoints = 2000;
constexpr std::size_t kAntialiasedSamples = 20000;
constexpr double kLanePitch = 1.5;  // a bit's lane: 0 to 1, then a gap

// The dash patterns of the further runs of one trace (the first is solid).
const std::array<Qt::PenStyle, 4> kDashes{Qt::SolidLine, Qt::DashLine, Qt::DotLine,
                                          Qt::DashDotLine};

QColor Lighter(QColor colour, int step) {
    if (step == 0) return colour;
    // Black lightens to grey, colours to their paler tones.
    const int toward = std::min(40 + 15 * step, 75);
    return QColor::fromRgbF(colour.redF() + (1 - colour.redF()) * toward / 100.0,
                            colour.greenF() + (1 - colour.greenF()) * toward / 100.0,
                            colour.blueF() + (1 - colour.blueF()) * toward / 100.0);
}

}  // namespace

AnalysisView::AnalysisView(QWidget* parent) : QCustomPlot(parent) {
    setObjectName(QStringLiteral("AnalysisPlot"));
    setFocusPolicy(Qt::StrongFocus);
    setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    setNoAntialiasingOnDrag(true);
    setPlottingHint(QCP::phCacheLabels, true);
    legend->setVisible(true);
    legend->setFont(QFont(font().family(), 8));
    legend->setBrush(QColor(255, 255, 255, 220));
    xAxis->grid()->setSubGridVisible(false);
    for (auto*& line : cursorLines_) {
        line = new QCPItemStraightLine(this);
        line->setPen(QPen(QColor(0, 0, 255), 1, Qt::DashLine));
        line->setVisible(false);
        line->setSelectable(false);
    }
    levelLine_ = new QCPItemStraightLine(this);
    levelLine_->setPen(QPen(QColor(200, 0, 200), 1, Qt::DashDotLine));
    levelLine_->setVisible(false);
    // The legend and the fit results sit below the axes, never over the data.
    auto* below = new QCPLayoutGrid;
    plotLayout()->addElement(1, 0, below);
    plotLayout()->setRowStretchFactor(1, 0.001);
    axisRect()->insetLayout()->take(legend);
    axisRect()->insetLayout()->simplify();
    below->addElement(0, 0, legend);
    legend->setBorderPen(Qt::NoPen);
    results_ = new QCPTextElement(this, QString(), QFont(font().family(), 8));
    results_->setTextFlags(Qt::AlignLeft | Qt::AlignTop);
    below->addElement(0, 1, results_);
    below->setColumnStretchFactor(0, 1);
    below->setColumnStretchFactor(1, 1);
}

void AnalysisView::Clear() {
    clearPlottables();
    fitPlottables_.clear();
    colours_.clear();
    yAxis2->setVisible(false);
    yAxis->setScaleRatio(xAxis, 0);  // any ratio; set again for "XY"
}

void AnalysisView::ShowRuns(const analysis::Run* selected,
                            const std::vector<const analysis::Run*>& others, int trace,
                            bool keepView) {
    const bool sameRun = selected != nullptr && selected->id == selectedId_ &&
                         (keepView || selected->size() == selectedTimes_.size());
    Clear();
    TakeSelected(selected, sameRun);
    trace_ = trace;
    if (selected == nullptr) {
        xAxis->setLabel({});
        yAxis->setLabel({});
        PlaceCursors();
        replot();
        return;
    }
    std::vector<const analysis::Run*> runs{selected};
    for (const analysis::Run* run : others)
        if (run != selected) runs.push_back(run);
    // Volts only where every drawn analogue reading can be read in volts.
    volts_ = true;
    bool analogue = false;
    double span = 0;
    for (const analysis::Run* run : runs) {
        for (int t = 0; t < run->traceCount(); ++t) {
            analogue = analogue || run->facts().traces[static_cast<std::size_t>(t)].analogue;
            if (!analysis::TraceInVolts(*run, t)) volts_ = false;
        }
        if (run->size() > 0) span = std::max(span, run->record.samples().back().ms / 1000.0);
    }
    volts_ = volts_ && analogue;
    // A stretch read in keeps the axis's unit, so that the range shown means the same.
    if (!keepView) timeScale_ = span < 1.0 ? 1000.0 : 1.0;
    const bench::PlotLayout layout = selected->facts().layout;
    for (const analysis::Run* run : runs) {
        if (layout == bench::PlotLayout::Pairs)
            DrawPairsRun(*run, run == selected);
        else if (layout == bench::PlotLayout::Lanes)
            DrawLanesRun(*run, run == selected);
        else
            DrawTimeRun(*run, run == selected);
    }
    for (int i = kLegendEntries; i < plottableCount(); ++i) plottable(i)->removeFromLegend();
    if (layout == bench::PlotLayout::Pairs) {
        xAxis->setLabel(QStringLiteral("x (counts)"));
        yAxis->setLabel(QStringLiteral("y (counts)"));
    } else {
        xAxis->setLabel(inMs() ? QStringLiteral("t (ms)") : QStringLiteral("t (s)"));
        yAxis->setLabel(layout == bench::PlotLayout::Lanes ? QString() : valueUnit());
    }
    PlaceCursors();
    if (!sameRun) WholeData();
    replot();
}

void AnalysisView::TakeSelected(const analysis::Run* selected, bool keepCursors) {
    std::array<std::optional<double>, 2> cursorTimes;
    for (std::size_t n = 0; n < 2; ++n)
        if (keepCursors && cursors_[n] >= 0)
            cursorTimes[n] = selectedTimes_[std::size_t(cursors_[n])];
    cursors_ = {-1, -1};
    selectedId_ = selected ? selected->id : 0;
    layout_ = selected ? selected->facts().layout : bench::PlotLayout::Time;
    selectedTimes_ = selected ? analysis::TimesS(*selected) : std::vector<double>{};
    // The cursors keep their times; one outside the rows now held goes.
    for (std::size_t n = 0; n < 2; ++n) {
        if (cursorTimes[n] && !selectedTimes_.empty() &&
            *cursorTimes[n] >= selectedTimes_.front() && *cursorTimes[n] <= selectedTimes_.back())
            cursors_[n] = SampleAt(*cursorTimes[n]);
    }
}

QString AnalysisView::valueUnit() const {
    return volts_ ? QStringLiteral("V") : QStringLiteral("counts");
}

std::vector<double> AnalysisView::ShownValues(const analysis::Run& run, int trace) const {
    return volts_ ? analysis::TraceValues(run, trace) : analysis::TraceCounts(run, trace);
}

QPen AnalysisView::PenFor(QRgb colour, bool selected) {
    const int step = static_cast<int>(std::count(colours_.begin(), colours_.end(), colour));
    colours_.push_back(colour);
    QPen pen(Lighter(QColor(colour), step), selected && step == 0 ? 1.6 : 1.0);
    pen.setStyle(kDashes[static_cast<std::size_t>(step) % kDashes.size()]);
    return pen;
}

void AnalysisView::DrawTimeRun(const analysis::Run& run, bool selected) {
    const std::vector<double> t = analysis::TimesS(run);
    for (int tr = 0; tr < run.traceCount(); ++tr) {
        const std::vector<double> y = ShownValues(run, tr);
        QVector<QCPGraphData> data(static_cast<qsizetype>(t.size()));
        for (std::size_t i = 0; i < t.size(); ++i) data[qsizetype(i)] = {Key(t[i]), y[i]};
        QCPGraph* graph = addGraph();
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
            thin.setWidth(1);
            graph->setPen(thin);
        }
    }
    if (!selected) return;
    yAxis->setTicker(QSharedPointer<QCPAxisTicker>(new QCPAxisTicker));
}

void AnalysisView::DrawPairsRun(const analysis::Run& run, bool selected) {
    const std::vector<double> x = analysis::TraceCounts(run, 0);
    const std::vector<double> y = analysis::TraceCounts(run, 1);
    auto* curve = new QCPCurve(xAxis, yAxis);
    QVector<QCPCurveData> data(static_cast<qsizetype>(x.size()));
    for (std::size_t i = 0; i < x.size(); ++i) data[qsizetype(i)] = {double(i), x[i], y[i]};
    curve->data()->set(data, true);
    curve->setPen(PenFor(run.facts().traces[0].colour, selected));
    curve->setName(run.name);
    if (selected) yAxis->setTicker(QSharedPointer<QCPAxisTicker>(new QCPAxisTicker));
}

void AnalysisView::DrawLanesRun(const analysis::Run& run, bool selected) {
    const std::vector<double> t = analysis::TimesS(run);
    const std::vector<double> v = analysis::TraceCounts(run, 0);
    const QPen pen = PenFor(run.facts().traces[0].colour, selected);
    for (int bit = 0; bit < 8; ++bit) {
        QVector<QCPGraphData> data(static_cast<qsizetype>(t.size()));
        for (std::size_t i = 0; i < t.size(); ++i) {
            const int level = (static_cast<int>(v[i]) >> bit) & 1;
            data[qsizetype(i)] = {Key(t[i]), bit * kLanePitch + level};
        }
        QCPGraph* graph = addGraph();
        graph->data()->set(data, true);
        graph->setLineStyle(QCPGraph::lsStepLeft);
        graph->setPen(pen);
        graph->setName(run.name + QStringLiteral(": bit %1").arg(bit));
        if (bit > 0) graph->removeFromLegend();
    }
    if (!selected) return;
    QSharedPointer<QCPAxisTickerText> lanes(new QCPAxisTickerText);
    for (int bit = 0; bit < 8; ++bit)
        lanes->addTick(bit * kLanePitch + 0.5, QStringLiteral("Bit %1").arg(bit));
    yAxis->setTicker(lanes);
}

void AnalysisView::ShowFits(const analysis::Run* selected, bool residuals, const QString& results) {
    for (QCPAbstractPlottable* p : fitPlottables_) removePlottable(p);
    fitPlottables_.clear();
    yAxis2->setVisible(false);
    results_->setText(results);
    if (selected == nullptr || selected->id != selectedId_ || layout_ != bench::PlotLayout::Time) {
        replot();
        return;
    }
    const auto reference = analysis::RunReferenceVolts(*selected);
    for (const analysis::FitResult& fit : selected->fits) {
        if (!fit.converged || fit.tTo <= fit.tFrom) continue;
        // The fit is in its run's unit; the axis may read counts where other runs do.
        const double scale =
            analysis::TraceInVolts(*selected, fit.trace) && !volts_ ? kFullScale / *reference : 1.0;
        QVector<QCPGraphData> curve(kFitCurvePoints);
        for (int i = 0; i < kFitCurvePoints; ++i) {
            const double t = fit.tFrom + (fit.tTo - fit.tFrom) * i / (kFitCurvePoints - 1);
            curve[i] = {Key(t), analysis::Evaluate(fit, t) * scale};
        }
        QCPGraph* graph = addGraph();
        graph->data()->set(curve, true);
        graph->setPen(QPen(QColor(0, 150, 255), 2));
        graph->setName(analysis::InfoOf(fit.model).name + QStringLiteral(" fit"));
        fitPlottables_.push_back(graph);
        if (!residuals) continue;
        yAxis2->setVisible(true);
        yAxis2->setLabel(QStringLiteral("residual (%1)").arg(valueUnit()));
        const std::vector<double> y = ShownValues(*selected, fit.trace);
        QVector<QCPGraphData> rest;
        for (std::size_t i = 0; i < selectedTimes_.size(); ++i) {
            const double t = selectedTimes_[i];
            if (t < fit.tFrom || t > fit.tTo) continue;
            rest.push_back({Key(t), y[i] - analysis::Evaluate(fit, t) * scale});
        }
        QCPGraph* r = addGraph(xAxis, yAxis2);
        r->data()->set(rest, true);
        r->setLineStyle(QCPGraph::lsNone);
        r->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDot, QColor(0, 150, 255), 3));
        r->setName(QStringLiteral("residuals"));
        r->rescaleValueAxis();
        fitPlottables_.push_back(r);
    }
    replot();
}

void AnalysisView::WholeData() {
    rescaleAxes();
    if (selectedId_ == 0) {
        replot();
        return;
    }
    if (layout_ == bench::PlotLayout::Pairs) {
        yAxis->setScaleRatio(xAxis, 1.0);
    } else if (layout_ == bench::PlotLayout::Lanes) {
        yAxis->setRange(-0.5, 8 * kLanePitch);
    } else {
        // A margin above and below, so a trace at full scale stays in sight.
        const QCPRange r = yAxis->range();
        const double pad = std::max(r.size() * 0.05, volts_ ? 0.01 : 1.0);
        yAxis->setRange(r.lower - pad, r.upper + pad);
    }
    replot();
}

std::pair<double, double> AnalysisView::shownTime() const {
    return {xAxis->range().lower / timeScale_, xAxis->range().upper / timeScale_};
}

// ---------------------------------------------------------------------------------------
// Cursors

void AnalysisView::SetCursor(int n, int sample) {
    if (sample >= static_cast<int>(selectedTimes_.size())) sample = -1;
    cursors_[static_cast<std::size_t>(n)] = sample;
    selectedCursor_ = n;
    PlaceCursors();
    replot();
    emit CursorsChanged();
}

void AnalysisView::ClearCursors() {
    cursors_ = {-1, -1};
    PlaceCursors();
    replot();
    emit CursorsChanged();
}

void AnalysisView::MoveSelectedCursor(int step) {
    const int at = cursors_[static_cast<std::size_t>(selectedCursor_)];
    if (at < 0) return;
    SetCursor(selectedCursor_, std::clamp(at + step, 0, int(selectedTimes_.size()) - 1));
    emit SamplePicked(cursors_[static_cast<std::size_t>(selectedCursor_)]);
}

void AnalysisView::SetLevel(std::optional<double> level) {
    level_ = level;
    PlaceCursors();
    replot();
    emit LevelChanged();
}

void AnalysisView::PlaceCursors() {
    for (std::size_t n = 0; n < 2; ++n) {
        const int at = cursors_[n];
        cursorLines_[n]->setVisible(at >= 0);
        if (at < 0) continue;
        const double x = Key(selectedTimes_[static_cast<std::size_t>(at)]);
        cursorLines_[n]->point1->setCoords(x, 0);
        cursorLines_[n]->point2->setCoords(x, 1);
    }
    levelLine_->setVisible(level_.has_value());
    if (level_) {
        levelLine_->point1->setCoords(0, *level_);
        levelLine_->point2->setCoords(1, *level_);
    }
}

int AnalysisView::SampleNear(double pixelX) const {
    return SampleAt(xAxis->pixelToCoord(pixelX) / timeScale_);
}

int AnalysisView::SampleAt(double t) const {
    if (selectedTimes_.empty()) return -1;
    const auto it = std::lower_bound(selectedTimes_.begin(), selectedTimes_.end(), t);
    if (it == selectedTimes_.begin()) return 0;
    if (it == selectedTimes_.end()) return int(selectedTimes_.size()) - 1;
    const auto before = it - 1;
    return int((t - *before <= *it - t ? before : it) - selectedTimes_.begin());
}

int AnalysisView::CursorNear(double pixelX) const {
    int best = -1;
    double bestDistance = kCursorGrabPx + 0.5;
    for (int n = 0; n < 2; ++n) {
        const int at = cursors_[static_cast<std::size_t>(n)];
        if (at < 0) continue;
        const double d =
            std::abs(xAxis->coordToPixel(Key(selectedTimes_[std::size_t(at)])) - pixelX);
        if (d < bestDistance) {
            bestDistance = d;
            best = n;
        }
    }
    return best;
}

bool AnalysisView::NearLevel(double pixelY) const {
    return level_ && std::abs(yAxis->coordToPixel(*level_) - pixelY) <= kCursorGrabPx;
}

void AnalysisView::Click(const QPoint& at) {
    if (!axisRect()->rect().contains(at)) return;
    PlaceCursorAt(SampleNear(at.x()));
}

void AnalysisView::PlaceCursorAt(int sample) {
    if (selectedId_ == 0 || layout_ == bench::PlotLayout::Pairs) return;
    if (sample < 0 || sample >= static_cast<int>(selectedTimes_.size())) return;
    int n = 0;
    if (cursors_[0] < 0) {
        n = 0;
    } else if (cursors_[1] < 0) {
        n = 1;
    } else {
        const double t = selectedTimes_[std::size_t(sample)];
        const auto distance = [&](int c) {
            return std::abs(selectedTimes_[std::size_t(cursors_[std::size_t(c)])] - t);
        };
        n = distance(1) < distance(0) ? 1 : 0;
    }
    SetCursor(n, sample);
    emit SamplePicked(sample);
}

// ---------------------------------------------------------------------------------------
// Mouse and keys

void AnalysisView::mousePressEvent(QMouseEvent* event) {
    pressAt_ = event->pos();
    draggedCursor_ = -1;
    draggingLevel_ = false;
    const bool plain = event->button() == Qt::LeftButton && !(event->modifiers() & Qt::CTRL);
    if (plain && axisRect()->rect().contains(event->pos())) {
        draggedCursor_ = CursorNear(event->position().x());
        if (draggedCursor_ < 0) draggingLevel_ = NearLevel(event->position().y());
        if (draggedCursor_ >= 0 || draggingLevel_) {
            if (draggedCursor_ >= 0) selectedCursor_ = draggedCursor_;
            return;  // the cursor moves, not the data
        }
    }
    const bool box = event->button() == Qt::RightButton ||
                     (event->button() == Qt::LeftButton && (event->modifiers() & Qt::CTRL));
    setSelectionRectMode(box ? QCP::srmZoom : QCP::srmNone);
    panning_ = true;
    QCustomPlot::mousePressEvent(event);
}

void AnalysisView::mouseMoveEvent(QMouseEvent* event) {
    if (draggedCursor_ >= 0) {
        SetCursor(draggedCursor_, SampleNear(event->position().x()));
        emit SamplePicked(cursors_[std::size_t(draggedCursor_)]);
        return;
    }
    if (draggingLevel_) {
        SetLevel(yAxis->pixelToCoord(event->position().y()));
        return;
    }
    QCustomPlot::mouseMoveEvent(event);
}

void AnalysisView::mouseReleaseEvent(QMouseEvent* event) {
    const bool dragged = draggedCursor_ >= 0 || draggingLevel_;
    draggedCursor_ = -1;
    draggingLevel_ = false;
    if (dragged) return;
    const bool click = (event->pos() - pressAt_).manhattanLength() < kClickPx;
    if (panning_) QCustomPlot::mouseReleaseEvent(event);
    panning_ = false;
    setSelectionRectMode(QCP::srmNone);
    if (click && event->button() == Qt::LeftButton && !(event->modifiers() & Qt::CTRL))
        Click(event->pos());
}

void AnalysisView::wheelEvent(QWheelEvent* event) {
    // Over an axis, that axis alone.
    const QPointF at = event->position();
    const QRect inner = axisRect()->rect();
    Qt::Orientations zoom = Qt::Horizontal | Qt::Vertical;
    if (at.x() < inner.left())
        zoom = Qt::Vertical;
    else if (at.y() > inner.bottom())
        zoom = Qt::Horizontal;
    axisRect()->setRangeZoom(zoom);
    QCustomPlot::wheelEvent(event);
}

void AnalysisView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Home:
            emit WholeDataAsked();
            return;
        case Qt::Key_Left:
            MoveSelectedCursor(-1);
            return;
        case Qt::Key_Right:
            MoveSelectedCursor(+1);
            return;
        case Qt::Key_Escape:
            ClearCursors();
            return;
        default:
            QCustomPlot::keyPressEvent(event);
    }
}

}  // namespace app
