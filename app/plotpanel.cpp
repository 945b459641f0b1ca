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

// Inside the frame: what the overlay may cover.
constexpr QRect kInside = bench::kPlotArea.adjusted(1, 1, -1, -1);
constexpr int kPad = 4;       // text to the box's edge
constexpr int kMargin = 3;    // box to the frame
constexpr int kSquare = 3;    // half the marker square around a trace's point
constexpr int kCrossArm = 6;  // a cursor's cross in "XY"

const QColor kMarker(0, 0, 255);
const QColor kCursorColour[2] = {QColor(200, 0, 200), QColor(0, 150, 150)};
const QColor kBoxFill(255, 255, 255, 235);
const QColor kBoxEdge(128, 128, 128);
const QColor kText(0, 0, 0);

}  // namespace

PlotPanel::PlotPanel(const bench::PlotSurface* surface, QWidget* parent)
    : QWidget(parent), surface_(surface) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
}

void PlotPanel::SetRecord(const bench::PlotRecord* record) {
    record_ = record;
    RecordChanged();
}

void PlotPanel::RecordChanged() {
    const auto mode = record_ ? record_->mode() : std::nullopt;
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
    dragging_ = 0;
    Refresh();
}

QString PlotPanel::StatisticsText() const {
    return record_ ? bench::StatisticsText(*record_, Reference()) : QString();
}

std::optional<double> PlotPanel::Reference() const {
    return reference_ ? bench::ReferenceVolts(reference_()) : std::nullopt;
}

bool PlotPanel::HasSamples() const {
    return record_ != nullptr && record_->mode() && !record_->samples().empty();
}

bool PlotPanel::Measurable(QPoint p) const {
    // A child there that takes the mouse (the help picture) covers the plot.
    return bench::kPlotArea.contains(p) && childAt(p) == nullptr;
}

QPoint PlotPanel::CursorPoint(int sample) const {
    const auto& facts = bench::FactsOf(*record_->mode());
    if (facts.layout == bench::PlotLayout::Pairs) return bench::SamplePoints(*record_, sample)[0];
    return {bench::SampleX(facts.mode, sample), kInside.top()};
}

// ---------------------------------------------------------------------------------------
// What is drawn

QRegion PlotPanel::Overlay::region() const {
    QRegion r;
    r += box;
    if (hoverX >= 0) r += QRect(hoverX, kInside.top(), 1, kInside.height());
    if (hoverPair) {
        r += QRect(kInside.left(), hoverPair->y(), kInside.width(), 1);
        r += QRect(hoverPair->x(), kInside.top(), 1, kInside.height());
    }
    for (const QPoint& p : hoverPoints)
        r += QRect(p - QPoint(kSquare, kSquare), QSize(2 * kSquare + 1, 2 * kSquare + 1));
    for (const CursorMark& c : cursors) {
        if (pairs)
            r += QRect(c.at - QPoint(kCrossArm, kCrossArm),
                       QSize(2 * kCrossArm + 1, 2 * kCrossArm + 1));
        else
            r += QRect(c.at.x(), kInside.top(), 1, kInside.height());
        r += c.label;
    }
    // A scaled display rounds logical edges outwards: one pixel more all round.
    QRegion grown;
    for (const QRect& rect : r) grown += rect.adjusted(-1, -1, 1, 1);
    return grown & kInside.adjusted(-1, -1, 1, 1);
}

namespace {

// The box's rows: blocks (the readout, the cursors, the legend, the statistics) with a blank
// row between.
void AddBlock(std::vector<std::vector<PlotPanelRun>>& to,
              std::vector<std::vector<PlotPanelRun>> rows) {
    if (rows.empty()) return;
    if (!to.empty()) to.push_back({});
    for (auto& row : rows) to.push_back(std::move(row));
}

std::vector<std::vector<PlotPanelRun>> RowsOf(const QString& text) {
    std::vector<std::vector<PlotPanelRun>> rows;
    if (text.isEmpty()) return rows;
    for (const QString& line : text.split(QLatin1Char('\n'))) rows.push_back({{line, kText}});
    return rows;
}

}  // namespace

void PlotPanel::ComposeHover(Overlay& o) const {
    const bench::PlotRecord& record = *record_;
    const auto& facts = bench::FactsOf(*record.mode());
    const int index = bench::SampleAt(record, *pointer_);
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
        if (cursors_[c] < 0 || cursors_[c] >= n) continue;
        const QPoint at = CursorPoint(cursors_[c]);
        // Its number beside the line near the top, or beside the cross; inside the frame.
        const QSize size(metrics.horizontalAdvance(QString::number(c + 1)) + 1, metrics.height());
        QPoint corner = o.pairs ? at + QPoint(kCrossArm + 1, kCrossArm + 1)
                                : QPoint(at.x() + 2, kInside.top() + 1);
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
        if (!rows[0].empty()) rows[0].push_back({QStringLiteral("  "), kText});
        rows[0].push_back({e.name, e.colour});
    }
    for (const QString& axis : legend.axes) rows.push_back({{axis, kText}});
    AddBlock(o.rows, std::move(rows));
}

void PlotPanel::PlaceBox(Overlay& o) const {
    const QFontMetrics metrics = fontMetrics();
    QStringList lines;
    int width = 0;
    for (const Row& row : o.rows) {
        QString line;
        for (const Run& run : row) line += run.text;
        lines << line;
        width = std::max(width, metrics.horizontalAdvance(line));
    }
    o.text = lines.join(QLatin1Char('\n'));
    FitRows(o, width);
    for (const Row& row : o.rows) {
        int w = 0;
        for (const Run& run : row) w += metrics.horizontalAdvance(run.text);
        width = std::max(width, w);
    }
    const QSize size(std::min(width + 2 * kPad, kInside.width() - 2 * kMargin),
                     std::min(static_cast<int>(o.rows.size()) * metrics.lineSpacing() + 2 * kPad,
                              kInside.height() - 2 * kMargin));
    // In the corner away from the pointer; top right while the pointer is elsewhere.
    const QRect area = kInside.adjusted(kMargin, kMargin, -kMargin, -kMargin);
    const bool right = !pointer_ || pointer_->x() < area.center().x();
    const bool bottom = pointer_ && pointer_->y() < area.center().y();
    o.box = QRect(QPoint(right ? area.right() - size.width() + 1 : area.left(),
                         bottom ? area.bottom() - size.height() + 1 : area.top()),
                  size);
}

// The box covers at most a third of the plot area, so that the plot stays readable under
// it. Rows beyond that are left out from the end (the statistics come last), and a last row
// says how many: a box never hides a line without a word.
void PlotPanel::FitRows(Overlay& o, int width) const {
    constexpr int kMostArea = bench::kPlotArea.width() * bench::kPlotArea.height() / 3;
    const QFontMetrics metrics = fontMetrics();
    const int boxWidth = std::min(width + 2 * kPad, kInside.width() - 2 * kMargin);
    const int highest = std::min(kMostArea / boxWidth, kInside.height() - 2 * kMargin);
    const auto fit = static_cast<std::size_t>(
        std::max(1, (highest - 2 * kPad) / std::max(1, metrics.lineSpacing())));
    if (o.rows.size() <= fit) return;
    std::size_t keep = fit - 1;
    while (keep > 0 && o.rows[keep - 1].empty()) --keep;  // no blank row before the note
    const bool onlyStatistics = keep >= o.statistics;
    const auto hidden = std::count_if(o.rows.begin() + static_cast<std::ptrdiff_t>(keep),
                                      o.rows.end(), [](const Row& row) { return !row.empty(); });
    o.rows.resize(keep);
    QString note =
        hidden == 1 ? QStringLiteral("1 more line") : QStringLiteral("%1 more lines").arg(hidden);
    if (onlyStatistics) note += QStringLiteral(": Ctrl+Shift+C copies all");
    o.rows.push_back({{note, kText}});
}

QStringList PlotPanel::boxLines() const {
    QStringList lines;
    for (const Row& row : overlay_.rows) {
        QString line;
        for (const Run& run : row) line += run.text;
        lines << line;
    }
    return lines;
}

PlotPanel::Overlay PlotPanel::Compose() const {
    Overlay o;
    if (!HasSamples()) return o;
    o.pairs = bench::FactsOf(*record_->mode()).layout == bench::PlotLayout::Pairs;
    if (pointer_) ComposeHover(o);
    ComposeCursors(o);
    if (legend_) ComposeLegend(o);
    o.statistics = o.rows.size();
    if (statistics_) AddBlock(o.rows, RowsOf(bench::StatisticsText(*record_, Reference())));
    if (!o.rows.empty()) PlaceBox(o);
    return o;
}

void PlotPanel::Refresh() {
    Overlay next = Compose();
    if (next == overlay_) return;
    const QRegion dirty = overlay_.region() | next.region();
    overlay_ = std::move(next);
    if (accessibleDescription() != overlay_.text) setAccessibleDescription(overlay_.text);
    update(dirty);
}

void PlotPanel::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QImage& picture = surface_->displayImage();
    if (picture.devicePixelRatio() == 1.0)
        painter.drawImage(event->rect(), picture, event->rect());
    else
        painter.drawImage(QPointF(0, 0), picture);  // 1:1 on the scaled display, clipped
    if (!overlay_.region().isEmpty()) PaintOverlay(painter);
}

void PlotPanel::PaintOverlay(QPainter& painter) const {
    painter.save();
    painter.setClipRect(kInside, Qt::IntersectClip);
    painter.setBrush(Qt::NoBrush);
    const QFontMetrics metrics = fontMetrics();
    for (const CursorMark& c : overlay_.cursors) {
        const QColor colour = kCursorColour[c.n - 1];
        painter.setPen(QPen(colour, 1, Qt::DashLine));
        if (overlay_.pairs) {
            painter.drawLine(c.at - QPoint(kCrossArm, kCrossArm),
                             c.at + QPoint(kCrossArm, kCrossArm));
            painter.drawLine(c.at + QPoint(-kCrossArm, kCrossArm),
                             c.at + QPoint(kCrossArm, -kCrossArm));
        } else {
            painter.drawLine(c.at.x(), kInside.top(), c.at.x(), kInside.bottom());
        }
        painter.setPen(colour);
        painter.drawText(c.label, Qt::AlignLeft | Qt::AlignTop, QString::number(c.n));
    }
    painter.setPen(QPen(kMarker, 1));
    if (overlay_.hoverX >= 0)
        painter.drawLine(overlay_.hoverX, kInside.top(), overlay_.hoverX, kInside.bottom());
    if (overlay_.hoverPair) {
        const QPoint p = *overlay_.hoverPair;
        painter.drawLine(kInside.left(), p.y(), kInside.right(), p.y());
        painter.drawLine(p.x(), kInside.top(), p.x(), kInside.bottom());
    }
    for (const QPoint& p : overlay_.hoverPoints)
        painter.drawRect(QRect(p - QPoint(kSquare, kSquare), QSize(2 * kSquare, 2 * kSquare)));
    if (!overlay_.box.isEmpty()) {
        painter.fillRect(overlay_.box, kBoxFill);
        painter.setPen(kBoxEdge);
        painter.drawRect(overlay_.box.adjusted(0, 0, -1, -1));
        painter.setClipRect(overlay_.box.adjusted(1, 1, -1, -1), Qt::IntersectClip);
        int y = overlay_.box.top() + kPad + metrics.ascent();
        for (const Row& row : overlay_.rows) {
            int x = overlay_.box.left() + kPad;
            for (const Run& run : row) {
                painter.setPen(run.colour);
                painter.drawText(x, y, run.text);
                x += metrics.horizontalAdvance(run.text);
            }
            y += metrics.lineSpacing();
        }
    }
    painter.restore();
}

// ---------------------------------------------------------------------------------------
// The pointer and the cursors

void PlotPanel::PlaceCursor(int n, QPoint p) {
    const QPoint inside(std::clamp(p.x(), kInside.left(), kInside.right()),
                        std::clamp(p.y(), kInside.top(), kInside.bottom()));
    const int sample = bench::SampleAt(*record_, inside);
    if (sample < 0) return;
    cursors_[n - 1] = sample;
    cursorMode_ = record_->mode();
}

void PlotPanel::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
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
    dragging_ = 0;
    Refresh();
    QWidget::hideEvent(event);
}

// The pointer going onto a child (the help picture) leaves the plot area: the child takes
// the move events from then on.
void PlotPanel::childEvent(QChildEvent* event) {
    if (event->added() && event->child()->isWidgetType()) event->child()->installEventFilter(this);
    QWidget::childEvent(event);
}

bool PlotPanel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Enter && watched->parent() == this && pointer_) {
        pointer_.reset();
        Refresh();
    }
    return QWidget::eventFilter(watched, event);
}

void PlotPanel::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && (cursors_[0] >= 0 || cursors_[1] >= 0)) {
        ClearCursors();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace app
