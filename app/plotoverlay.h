#pragma once

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <optional>
#include <vector>

#include "bench/plotexport.h"

class QFontMetrics;
class QPainter;

namespace app {

// A piece of the readout box's text in one colour.
struct PlotPanelRun {
    QString text;
    QColor colour;
    bool operator==(const PlotPanelRun&) const = default;
};

// Everything the plot panel draws over the plot image: the box with its rows, the hover
// marker and the cursors' marks. The panel fills it in from what the user measures; this
// lays the box out, says which pixels it covers and paints it. Two equal overlays paint
// the same, so the panel repaints only when it changes.
class PlotOverlay {
  public:
    using Run = PlotPanelRun;
    using Row = std::vector<Run>;
    struct CursorMark {
        int n;
        QPoint at;    // the sample's point: x on the time axis, or the "XY" pair
        QRect label;  // where its number stands
        bool operator==(const CursorMark&) const = default;
    };

    // Inside the frame: what the overlay may cover.
    static constexpr QRect kInside = bench::kPlotArea.adjusted(1, 1, -1, -1);
    static constexpr int kCrossArm = 6;  // a cursor's cross in "XY"

    std::vector<Row> rows;       // the box's lines
    std::size_t statistics = 0;  // the rows from here on are the statistics' block
    QRect box;
    int hoverX = -1;                  // the marker line in the time modes
    std::optional<QPoint> hoverPair;  // the marker cross in "XY"
    std::vector<QPoint> hoverPoints;  // each trace's point at the sample
    std::vector<CursorMark> cursors;
    bool pairs = false;
    QString text;

    // The pixels drawn over the picture; empty with nothing to show.
    QRegion region() const;
    // Each row's text as one line.
    QStringList lines() const;
    // Sets the text, leaves out the rows that do not fit and places the box in the corner
    // away from the pointer.
    void PlaceBox(std::optional<QPoint> pointer, const QFontMetrics& metrics);
    void Paint(QPainter& painter, const QFontMetrics& metrics) const;
    bool operator==(const PlotOverlay&) const = default;

  private:
    void FitRows(int width, const QFontMetrics& metrics);
};

}  // namespace app
