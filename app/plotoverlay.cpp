/*
 * Lays out and paints what lies over the plot: the cursors, the lines and squares at the pointer,
 * and a box of text rows. PlaceBox comes first, since it cuts the rows to what fits and sets the
 * box that both region and Paint use. The region covers what Paint draws, so a change to a shape
 * in one needs the same change in the other.
 */
#include "app/plotoverlay.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace app {

namespace {

constexpr QRect kInside = PlotOverlay::kInside;
constexpr int kCrossArm = PlotOverlay::kCrossArm;
constexpr int kPad = 4;     // text to the box's edge
constexpr int kMargin = 3;  // box to the frame
constexpr int kSquare = 3;  // half the marker square around a trace's point

const QColor kMarker(0, 0, 255);
const QColor kCursorColour[2] = {QColor(200, 0, 200), QColor(0, 150, 150)};
// An alpha of 235 out of 255 makes the box about 92 percent opaque, so the plot still shows
// faintly through it.
const QColor kBoxFill(255, 255, 255, 235);
const QColor kBoxEdge(128, 128, 128);
const QColor kText(0, 0, 0);

}  // namespace

// Collects the pixels the overlay touches, shape by shape. A negative hoverX means no vertical
// line, and an empty box adds nothing.
QRegion PlotOverlay::region() const {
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
    // The grown pixel is kept around the frame's inside as well, but nothing farther out is
    // repainted.
    return grown & kInside.adjusted(-1, -1, 1, 1);
}

QStringList PlotOverlay::lines() const {
    QStringList lines;
    for (const Row& row : rows) {
        QString line;
        for (const Run& run : row) line += run.text;
        lines << line;
    }
    return lines;
}

// Expects the full rows: text takes them before FitRows cuts any, so a second call on rows already
// cut would lose the rest from text too.
void PlotOverlay::PlaceBox(std::optional<QPoint> pointer, const QFontMetrics& metrics) {
    const QStringList all = lines();
    int width = 0;
    for (const QString& line : all) width = std::max(width, metrics.horizontalAdvance(line));
    text = all.join(QLatin1Char('\n'));
    FitRows(width, metrics);
    // Measured again because the note FitRows adds may be the widest row, and run by run because
    // Paint advances that way. The width only grows here, even when the widest row was left out.
    for (const Row& row : rows) {
        int w = 0;
        for (const Run& run : row) w += metrics.horizontalAdvance(run.text);
        width = std::max(width, w);
    }
    const QSize size(std::min(width + 2 * kPad, kInside.width() - 2 * kMargin),
                     std::min(static_cast<int>(rows.size()) * metrics.lineSpacing() + 2 * kPad,
                              kInside.height() - 2 * kMargin));
    // In the corner away from the pointer; top right while the pointer is elsewhere.
    const QRect area = kInside.adjusted(kMargin, kMargin, -kMargin, -kMargin);
    const bool right = !pointer || pointer->x() < area.center().x();
    const bool bottom = pointer && pointer->y() < area.center().y();
    // QRect counts its right edge as left + width - 1, hence the + 1: with area.right() at 500 and
    // a width of 120, the box runs from 381 to 500.
    box = QRect(QPoint(right ? area.right() - size.width() + 1 : area.left(),
                       bottom ? area.bottom() - size.height() + 1 : area.top()),
                size);
}

// The box covers at most a third of the plot area, so that the plot stays readable under
// it. Rows beyond that are left out from the end (the statistics come last), and a last row
// says how many: a box never hides a line without a word.
void PlotOverlay::FitRows(int width, const QFontMetrics& metrics) {
    constexpr int kMostArea = bench::kPlotArea.width() * bench::kPlotArea.height() / 3;
    const int boxWidth = std::min(width + 2 * kPad, kInside.width() - 2 * kMargin);
    // The permitted area divided by the width gives the height, so a wider box gets fewer rows.
    const int highest = std::min(kMostArea / boxWidth, kInside.height() - 2 * kMargin);
    const auto fit = static_cast<std::size_t>(
        std::max(1, (highest - 2 * kPad) / std::max(1, metrics.lineSpacing())));
    if (rows.size() <= fit) return;
    // One row is given up for the note. With highest at 158 and a line spacing of 15, (158 - 8) /
    // 15 gives 10 rows; of 12 rows, 9 stay and the note is the tenth.
    std::size_t keep = fit - 1;
    while (keep > 0 && rows[keep - 1].empty()) --keep;  // no blank row before the note
    // True when the first row left out is at or past the index in statistics: with statistics at
    // 5, keeping 9 rows adds the copy hint and keeping 4 does not.
    const bool onlyStatistics = keep >= statistics;
    // Counted before the resize drops them. Blank rows are no lines to the reader: three rows left
    // out, one of them blank, make "2 more lines".
    const auto hidden = std::count_if(rows.begin() + static_cast<std::ptrdiff_t>(keep), rows.end(),
                                      [](const Row& row) { return !row.empty(); });
    rows.resize(keep);
    QString note =
        hidden == 1 ? QStringLiteral("1 more line") : QStringLiteral("%1 more lines").arg(hidden);
    if (onlyStatistics) note += QStringLiteral(": Ctrl+Shift+C copies all");
    rows.push_back({{note, kText}});
}

void PlotOverlay::Paint(QPainter& painter, const QFontMetrics& metrics) const {
    painter.save();
    // Intersecting keeps whatever clip the caller has set; the restore at the end undoes this one
    // and the box's.
    painter.setClipRect(kInside, Qt::IntersectClip);
    painter.setBrush(Qt::NoBrush);
    for (const CursorMark& c : cursors) {
        // Cursor numbers start at 1 and there are two colours, so n must be 1 or 2.
        const QColor colour = kCursorColour[c.n - 1];
        painter.setPen(QPen(colour, 1, Qt::DashLine));
        if (pairs) {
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
    if (hoverX >= 0) painter.drawLine(hoverX, kInside.top(), hoverX, kInside.bottom());
    if (hoverPair) {
        const QPoint p = *hoverPair;
        painter.drawLine(kInside.left(), p.y(), kInside.right(), p.y());
        painter.drawLine(p.x(), kInside.top(), p.x(), kInside.bottom());
    }
    // An outline drawn with a pen one pixel wide reaches one pixel past the rectangle's size, so 6
    // here fills the 7 that region reserves.
    for (const QPoint& p : hoverPoints)
        painter.drawRect(QRect(p - QPoint(kSquare, kSquare), QSize(2 * kSquare, 2 * kSquare)));
    if (!box.isEmpty()) {
        painter.fillRect(box, kBoxFill);
        painter.setPen(kBoxEdge);
        painter.drawRect(box.adjusted(0, 0, -1, -1));
        // PlaceBox limits the box's size, so a row can be wider than the box; this cuts it off
        // inside the edge.
        painter.setClipRect(box.adjusted(1, 1, -1, -1), Qt::IntersectClip);
        // drawText takes the baseline, not the top of the text, so the ascent is added for the
        // first row.
        int y = box.top() + kPad + metrics.ascent();
        for (const Row& row : rows) {
            int x = box.left() + kPad;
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

}  // namespace app
