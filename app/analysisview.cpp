/*
 * Draws the analysis plot and turns the mouse and keys into changes of cursor, level and range.
 * ShowRuns rebuilds the graphs through traces_ and hands the selected run's sample times to
 * cursors_; ShowFits comes after it, as it draws curves only for the run whose id was kept there.
 * The mouse handlers share the drag state between press, move and release. Cursor moves by click,
 * drag or arrow key go through SetCursor, which repaints and signals.
 */
#include "app/analysisview.h"

#include <algorithm>

#include "analysis/run.h"

namespace app {

namespace {

// Press and release must lie less than this apart, across plus down: 1 px right and 1 px down is a
// click, 2 and 1 is already a drag.
constexpr int kClickPx = 3;
constexpr int kLegendEntries = 12;  // a legend of 150 graphs would hide the plot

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
    // The legend and the fit results sit below the axes, never over the data.
    auto* below = new QCPLayoutGrid;
    plotLayout()->addElement(1, 0, below);
    // Against the axis row's default factor of 1 this leaves the row below at about its minimum
    // height, so the plot gets the rest.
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

void AnalysisView::ShowRuns(const analysis::Run* selected,
                            const std::vector<const analysis::Run*>& others, int trace,
                            bool keepView) {
    // Decides whether cursors and ranges survive. The same run with as many samples as before
    // keeps them; one grown from 1000 to 1200 samples keeps them only with keepView. This has to
    // be worked out before TakeSelected, which overwrites both the id and the times compared here.
    const bool sameRun = selected != nullptr && selected->id == selectedId_ &&
                         (keepView || selected->size() == cursors_.times().size());
    traces_.Clear();
    TakeSelected(selected, sameRun);
    trace_ = trace;
    if (selected == nullptr) {
        xAxis->setLabel({});
        yAxis->setLabel({});
        cursors_.Place();
        replot();
        return;
    }
    // The selected run is drawn first, so the runs after it are the ones to take the paler
    // variants, and its graphs come first in the legend.
    std::vector<const analysis::Run*> runs{selected};
    for (const analysis::Run* run : others)
        if (run != selected) runs.push_back(run);
    // A stretch read in keeps the axis's unit, so that the range shown means the same.
    traces_.ChooseUnits(runs, keepView);
    const bench::PlotLayout layout = selected->facts().layout;
    for (const analysis::Run* run : runs) traces_.Draw(*run, layout, run == selected);
    // Graphs 0 to 11 keep their legend entries; the later ones lose the entry but stay drawn.
    for (int i = kLegendEntries; i < plottableCount(); ++i) plottable(i)->removeFromLegend();
    if (layout == bench::PlotLayout::Pairs) {
        xAxis->setLabel(QStringLiteral("x (counts)"));
        yAxis->setLabel(QStringLiteral("y (counts)"));
    } else {
        xAxis->setLabel(inMs() ? QStringLiteral("t (ms)") : QStringLiteral("t (s)"));
        yAxis->setLabel(layout == bench::PlotLayout::Lanes ? QString() : valueUnit());
    }
    cursors_.Place();
    // Only a newly shown run resets the ranges, so a redraw of the same run leaves the user's zoom
    // alone.
    if (!sameRun) WholeData();
    replot();
}

// Keeps the id, the layout and the times, not the run's address. Id 0 stands for no run, which
// WholeData and PlaceCursorAt test.
void AnalysisView::TakeSelected(const analysis::Run* selected, bool keepCursors) {
    selectedId_ = selected ? selected->id : 0;
    layout_ = selected ? selected->facts().layout : bench::PlotLayout::Time;
    cursors_.TakeTimes(selected ? analysis::TimesS(*selected) : std::vector<double>{}, keepCursors);
}

QString AnalysisView::valueUnit() const {
    return traces_.valueUnit();
}

std::vector<double> AnalysisView::ShownValues(const analysis::Run& run, int trace) const {
    return traces_.Values(run, trace);
}

void AnalysisView::ShowFits(const analysis::Run* selected, bool residuals, const QString& results) {
    traces_.RemoveFits();
    results_->setText(results);
    // The times below belong to the run last given to ShowRuns, so another run's curves must not
    // be drawn with them. The results text is set even when no curve is drawn.
    if (selected == nullptr || selected->id != selectedId_ || layout_ != bench::PlotLayout::Time) {
        replot();
        return;
    }
    traces_.DrawFits(*selected, cursors_.times(), residuals);
    replot();
}

void AnalysisView::WholeData() {
    rescaleAxes();
    if (selectedId_ == 0) {
        replot();
        return;
    }
    if (layout_ == bench::PlotLayout::Pairs) {
        // Resizes the y range about its centre until one count is as long in pixels as on the x
        // axis; the x range stays.
        yAxis->setScaleRatio(xAxis, 1.0);
    } else if (layout_ == bench::PlotLayout::Lanes) {
        // Eight lanes of 1.5 end at 12. The top lane runs from 10.5 to 11.5, which leaves half a
        // unit free above it, as below the first.
        yAxis->setRange(-0.5, 8 * AnalysisTraces::kLanePitch);
    } else {
        // A margin above and below, so a trace at full scale stays in sight.
        const QCPRange r = yAxis->range();
        // Five percent of the span, but at least 10 mV or 1 count: 0 to 4000 counts gets 200 on
        // either side, while a span of 4 counts gets 1 instead of 0.2.
        const double pad = std::max(r.size() * 0.05, traces_.volts() ? 0.01 : 1.0);
        yAxis->setRange(r.lower - pad, r.upper + pad);
    }
    replot();
}

std::pair<double, double> AnalysisView::shownTime() const {
    const double scale = traces_.timeScale();
    return {xAxis->range().lower / scale, xAxis->range().upper / scale};
}

// ---------------------------------------------------------------------------------------
// Cursors

void AnalysisView::SetCursor(int n, int sample) {
    // SamplePicked is not emitted here; the callers that act on a user's pick send it themselves,
    // after this.
    cursors_.Set(n, sample);
    replot();
    emit CursorsChanged();
}

void AnalysisView::ClearCursors() {
    cursors_.Clear();
    replot();
    emit CursorsChanged();
}

void AnalysisView::MoveSelectedCursor(int step) {
    const int n = cursors_.selected();
    const int at = cursors_.at(n);
    if (at < 0) return;
    // At either end the cursor stays put: from sample 0 a step of -1 gives 0 again. A cursor not
    // placed (-1) has already returned above, so the arrows never place one.
    SetCursor(n, std::clamp(at + step, 0, int(cursors_.times().size()) - 1));
    emit SamplePicked(cursors_.at(n));
}

void AnalysisView::SetLevel(std::optional<double> level) {
    cursors_.SetLevel(level);
    replot();
    emit LevelChanged();
}

void AnalysisView::Click(const QPoint& at) {
    if (!axisRect()->rect().contains(at)) return;
    PlaceCursorAt(cursors_.SampleNear(at.x()));
}

void AnalysisView::PlaceCursorAt(int sample) {
    // Cursors mark times, and a plot of pairs has no time axis to put them on.
    if (selectedId_ == 0 || layout_ == bench::PlotLayout::Pairs) return;
    if (sample < 0 || sample >= static_cast<int>(cursors_.times().size())) return;
    SetCursor(cursors_.ChooseFor(sample), sample);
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
        draggedCursor_ = cursors_.Near(event->position().x());
        // Where a cursor and the level line are both within reach, the cursor wins.
        if (draggedCursor_ < 0) draggingLevel_ = cursors_.NearLevel(event->position().y());
        if (draggedCursor_ >= 0 || draggingLevel_) {
            if (draggedCursor_ >= 0) cursors_.Select(draggedCursor_);
            return;  // the cursor moves, not the data
        }
    }
    const bool box = event->button() == Qt::RightButton ||
                     (event->button() == Qt::LeftButton && (event->modifiers() & Qt::CTRL));
    // Set before the base class sees the press, because it reads the mode there to choose between
    // starting a box and dragging the range.
    setSelectionRectMode(box ? QCP::srmZoom : QCP::srmNone);
    // Tells the release that the base class saw this press. It is set for a box as well as for a
    // pan, but not when a cursor or the level was grabbed.
    panning_ = true;
    QCustomPlot::mousePressEvent(event);
}

void AnalysisView::mouseMoveEvent(QMouseEvent* event) {
    if (draggedCursor_ >= 0) {
        SetCursor(draggedCursor_, cursors_.SampleNear(event->position().x()));
        emit SamplePicked(cursors_.at(draggedCursor_));
        return;
    }
    if (draggingLevel_) {
        SetLevel(yAxis->pixelToCoord(event->position().y()));
        return;
    }
    QCustomPlot::mouseMoveEvent(event);
}

void AnalysisView::mouseReleaseEvent(QMouseEvent* event) {
    // Read before the two fields are reset. A grab ends here even if the mouse never moved, so it
    // does not also count as a click that places a cursor.
    const bool dragged = draggedCursor_ >= 0 || draggingLevel_;
    draggedCursor_ = -1;
    draggingLevel_ = false;
    if (dragged) return;
    const bool click = (event->pos() - pressAt_).manhattanLength() < kClickPx;
    // The base class must finish the box before the mode goes back to none, since leaving the mode
    // cancels a box still open.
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
    // The left side is tested first, so the corner below and left of the axes zooms the values,
    // not the time.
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
