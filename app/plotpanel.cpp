/*
 * Turns pointer, cursor and record changes into a measuring overlay drawn on top of a finished
 * plot image. Event handlers and setters only change state and then refresh, which composes a
 * whole new overlay from that state, compares it with the one shown and asks for a repaint of the
 * pixels that either covers. Painting therefore computes no measurements: it copies the image and
 * draws the stored overlay. Cursors are kept as sample indices, not pixels, so their positions are
 * worked out anew each time.
 */
#include "app/plotpanel.h"

#include <QChildEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cstdlib>

#include "bench/measure.h"
#include "bench/modefacts.h"
#include "bench/plotexport.h"
#include "bench/plotsurface.h"

namespace app {

namespace {

constexpr QRect kInside = PlotOverlay::kInside;
constexpr int kCrossArm = PlotOverlay::kCrossArm;

const QColor kText(0, 0, 0);

}  // namespace

PlotPanel::PlotPanel(const bench::PlotSurface* surface, QWidget* parent)
    : QWidget(parent), surface_(surface) {
    // Qt does not clear the background before a paint event with this set, so paintEvent has to
    // cover the exposed area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, Qt sends move events only while a button is held, and the hover readout
    // needs them all the time.
    setMouseTracking(true);
}

void PlotPanel::SetRecord(const bench::PlotRecord* record) {
    record_ = record;
    RecordChanged();
}

void PlotPanel::RecordChanged() {
    const auto mode = record_ ? record_->mode() : std::nullopt;
    // A sample index means nothing in another mode, so the cursors go when the mode differs or
    // there is none. With no cursors set, cursorMode_ is empty and the reset changes nothing but a
    // drag.
    if (!mode || mode != cursorMode_) {
        cursors_[0] = cursors_[1] = -1;
        cursorMode_.reset();
        dragging_ = 0;
    }
    Refresh();
}

void PlotPanel::SetReferenceSource(std::function<QString()> reference) {
    reference_ = std::move(reference);
    Refresh();
}

void PlotPanel::ShowStatistics(bool shown) {
    statistics_ = shown;
    Refresh();
}

void PlotPanel::ShowLegend(bool shown) {
    legend_ = shown;
    Refresh();
}

void PlotPanel::ClearCursors() {
    cursors_[0] = cursors_[1] = -1;
    cursorMode_.reset();
    // A button still held must not set the cursor again at the next move.
    dragging_ = 0;
    Refresh();
}

QString PlotPanel::StatisticsText() const {
    return record_ ? bench::StatisticsText(*record_, Reference()) : QString();
}

std::optional<double> PlotPanel::Reference() const {
    // The source is called each time, so a changed label text counts from the next refresh on;
    // without a source there is no reference.
    return reference_ ? bench::ReferenceVolts(reference_()) : std::nullopt;
}

bool PlotPanel::HasSamples() const {
    return record_ != nullptr && record_->mode() && !record_->samples().empty();
}

bool PlotPanel::Measurable(QPoint p) const {
    // A child there that takes the mouse (the help picture) covers the plot.
    return bench::kPlotArea.contains(p) && childAt(p) == nullptr;
}

// The record must have a mode and hold this sample. In the time modes the point lies on the top
// edge and only its x tells where the sample is.
QPoint PlotPanel::CursorPoint(int sample) const {
    const auto& facts = bench::FactsOf(*record_->mode());
    if (facts.layout == bench::PlotLayout::Pairs) return bench::SamplePoints(*record_, sample)[0];
    return {bench::SampleX(facts.mode, sample), kInside.top()};
}

// ---------------------------------------------------------------------------------------
// What is drawn

namespace {

// The box's rows: blocks (the readout, the cursors, the legend, the statistics) with a blank
// row between.
void AddBlock(std::vector<std::vector<PlotPanelRun>>& to,
              std::vector<std::vector<PlotPanelRun>> rows) {
    // An empty block must not leave a separator behind. A readout of two rows followed by one
    // cursor row gives four rows, the third blank.
    if (rows.empty()) return;
    if (!to.empty()) to.push_back({});
    for (auto& row : rows) to.push_back(std::move(row));
}

std::vector<std::vector<PlotPanelRun>> RowsOf(const QString& text) {
    std::vector<std::vector<PlotPanelRun>> rows;
    // Splitting an empty string yields one empty line, which would count as a block and draw a
    // blank row.
    if (text.isEmpty()) return rows;
    for (const QString& line : text.split(QLatin1Char('\n'))) rows.push_back({{line, kText}});
    return rows;
}

}  // namespace

// Needs pointer_ set and a record with samples, which Compose checks first.
void PlotPanel::ComposeHover(Overlay& o) const {
    const bench::PlotRecord& record = *record_;
    const auto& facts = bench::FactsOf(*record.mode());
    const int index = bench::SampleAt(record, *pointer_);
    // With no sample under the pointer, neither readout nor marker is added.
    if (index < 0) return;
    AddBlock(o.rows, RowsOf(bench::ReadoutText(record, index, Reference())));
    const std::vector<QPoint> points = bench::SamplePoints(record, index);
    if (o.pairs) {
        o.hoverPair = points.front();
    } else {
        o.hoverX = bench::SampleX(facts.mode, index);
        if (facts.layout == bench::PlotLayout::Time) o.hoverPoints = points;
    }
}

void PlotPanel::ComposeCursors(Overlay& o) const {
    const bench::PlotRecord& record = *record_;
    const int n = static_cast<int>(record.samples().size());
    const QFontMetrics metrics = fontMetrics();
    for (int c = 0; c < 2; ++c) {
        // A cursor past the end of a shorter record is left out but keeps its index, so it shows
        // again once the record reaches that sample.
        if (cursors_[c] < 0 || cursors_[c] >= n) continue;
        const QPoint at = CursorPoint(cursors_[c]);
        // Its number beside the line near the top, or beside the cross; inside the frame.
        const QSize size(metrics.horizontalAdvance(QString::number(c + 1)) + 1, metrics.height());
        QPoint corner = o.pairs ? at + QPoint(kCrossArm + 1, kCrossArm + 1)
                                : QPoint(at.x() + 2, kInside.top() + 1);
        // A label that would cross the right edge goes to the other side. With "XY", at.x() of 100
        // and a width of 8, it starts at 107, or at 85 when flipped; in the time modes at 102 or
        // 90.
        if (corner.x() + size.width() > kInside.right())
            corner.setX((o.pairs ? at.x() - kCrossArm - 1 : at.x() - 2) - size.width());
        if (corner.y() + size.height() > kInside.bottom())
            corner.setY(at.y() - kCrossArm - 1 - size.height());
        o.cursors.push_back({c + 1, at, QRect(corner, size)});
    }
    if (o.cursors.size() == 2) {
        AddBlock(o.rows, RowsOf(bench::CursorText(record, cursors_[0], cursors_[1], Reference())));
    } else if (o.cursors.size() == 1) {
        const int c = o.cursors.front().n;
        // The one cursor drawn may be cursor 2, when the sample of cursor 1 is past the end, so
        // the index comes from its number.
        const int sample = cursors_[c - 1];
        const double ms = record.samples()[static_cast<size_t>(sample)].ms;
        AddBlock(o.rows, RowsOf(QStringLiteral("cursor %1: sample %2, %3")
                                    .arg(c)
                                    .arg(sample)
                                    .arg(bench::TimeText(ms))));
    }
}

void PlotPanel::ComposeLegend(Overlay& o) const {
    const bench::Legend legend = bench::LegendOf(*record_, Reference());
    std::vector<Row> rows(1);
    for (const bench::LegendEntry& e : legend.traces) {
        // The trace names share the first row, each in its own colour, with two spaces between
        // neighbours; every axis text gets a row below.
        if (!rows[0].empty()) rows[0].push_back({QStringLiteral("  "), kText});
        rows[0].push_back({e.name, e.colour});
    }
    for (const QString& axis : legend.axes) rows.push_back({{axis, kText}});
    AddBlock(o.rows, std::move(rows));
}

QStringList PlotPanel::boxLines() const {
    return overlay_.lines();
}

PlotPanel::Overlay PlotPanel::Compose() const {
    Overlay o;
    if (!HasSamples()) return o;
    o.pairs = bench::FactsOf(*record_->mode()).layout == bench::PlotLayout::Pairs;
    if (pointer_) ComposeHover(o);
    ComposeCursors(o);
    if (legend_) ComposeLegend(o);
    // Taken before the statistics are added: after three rows it is 3, the index of the blank
    // separator that AddBlock puts first.
    o.statistics = o.rows.size();
    if (statistics_) AddBlock(o.rows, RowsOf(bench::StatisticsText(*record_, Reference())));
    // Comes last because the layout needs the complete rows.
    if (!o.rows.empty()) o.PlaceBox(pointer_, fontMetrics());
    return o;
}

void PlotPanel::Refresh() {
    Overlay next = Compose();
    if (next == overlay_) return;
    // The old region restores the picture where the overlay was, the new one draws it where it is
    // now. Only overlay changes are noticed here, not a changed plot image.
    const QRegion dirty = overlay_.region() | next.region();
    overlay_ = std::move(next);
    if (accessibleDescription() != overlay_.text) setAccessibleDescription(overlay_.text);
    update(dirty);
}

void PlotPanel::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QImage& picture = surface_->displayImage();
    // At ratio 1 widget and image coordinates agree, so copying the exposed rectangle is enough.
    if (picture.devicePixelRatio() == 1.0)
        painter.drawImage(event->rect(), picture, event->rect());
    else
        painter.drawImage(QPointF(0, 0), picture);  // 1:1 on the scaled display, clipped
    if (!overlay_.region().isEmpty()) overlay_.Paint(painter, fontMetrics());
}

// ---------------------------------------------------------------------------------------
// The pointer and the cursors

void PlotPanel::PlaceCursor(int n, QPoint p) {
    // Clamping keeps a cursor dragged out of the frame at its edge. Here n is 1 or 2, and the
    // record must have samples.
    const QPoint inside(std::clamp(p.x(), kInside.left(), kInside.right()),
                        std::clamp(p.y(), kInside.top(), kInside.bottom()));
    const int sample = bench::SampleAt(*record_, inside);
    // With no sample found, the cursor stays where it was.
    if (sample < 0) return;
    cursors_[n - 1] = sample;
    cursorMode_ = record_->mode();
}

void PlotPanel::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    // The button state is checked as well, so a drag whose release never arrived does not go on.
    // Dragging works outside the plot area too, where the hover readout is off.
    if (dragging_ != 0 && (event->buttons() & Qt::LeftButton) && HasSamples())
        PlaceCursor(dragging_, p);
    if (Measurable(p))
        pointer_ = p;
    else
        pointer_.reset();
    Refresh();
    QWidget::mouseMoveEvent(event);
}

void PlotPanel::mousePressEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    if (event->button() != Qt::LeftButton || !Measurable(p) || !HasSamples()) {
        QWidget::mousePressEvent(event);
        return;
    }
    int n = 1;
    if (cursors_[0] < 0) {
        n = 1;
    } else if (cursors_[1] < 0) {
        n = 2;
    } else {
        // The nearer of the two moves; cursor 1 when they are as near.
        const auto distance = [&](int sample) {
            const QPoint at = CursorPoint(sample);
            const QPoint d = at - p;
            return bench::FactsOf(*record_->mode()).layout == bench::PlotLayout::Pairs
                       ? qint64{d.x()} * d.x() + qint64{d.y()} * d.y()
                       : qint64{std::abs(d.x())};
        };
        n = distance(cursors_[1]) < distance(cursors_[0]) ? 2 : 1;
    }
    PlaceCursor(n, p);
    // The press also starts the drag, so moving with the button held carries on with the same
    // cursor.
    dragging_ = n;
    event->accept();
    Refresh();
}

void PlotPanel::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) dragging_ = 0;
    QWidget::mouseReleaseEvent(event);
}

void PlotPanel::leaveEvent(QEvent* event) {
    pointer_.reset();
    Refresh();
    QWidget::leaveEvent(event);
}

void PlotPanel::hideEvent(QHideEvent* event) {
    pointer_.reset();
    // A drag must not resume when the panel is shown again.
    dragging_ = 0;
    Refresh();
    QWidget::hideEvent(event);
}

// The pointer going onto a child (the help picture) leaves the plot area: the child takes
// the move events from then on.
void PlotPanel::childEvent(QChildEvent* event) {
    // While a child is being added it may not be fully constructed, so only its being a widget is
    // asked here.
    if (event->added() && event->child()->isWidgetType()) event->child()->installEventFilter(this);
    QWidget::childEvent(event);
}

bool PlotPanel::eventFilter(QObject* watched, QEvent* event) {
    // The parent is checked because a child moved elsewhere still has this filter installed.
    if (event->type() == QEvent::Enter && watched->parent() == this && pointer_) {
        pointer_.reset();
        Refresh();
    }
    // The event is only observed; the child still receives it.
    return QWidget::eventFilter(watched, event);
}

void PlotPanel::keyPressEvent(QKeyEvent* event) {
    // Escape is consumed only while a cursor is set; otherwise it goes on to the base class.
    if (event->key() == Qt::Key_Escape && (cursors_[0] >= 0 || cursors_[1] >= 0)) {
        ClearCursors();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace app
