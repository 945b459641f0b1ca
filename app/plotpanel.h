#pragma once

#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

#include "app/plotoverlay.h"

namespace bench {
enum class PlotMode;
class PlotRecord;
class PlotSurface;
}  // namespace bench

namespace app {

// The bench's drawing area: shows the plot image, so a plot survives any repaint. Over it,
// and never into it, the panel draws what the user measures, on demand:
// - while the pointer is over the plot area, a box in the corner away from it with the
//   sample under it (index, recorded time, each trace's value) and a one-pixel marker at
//   the sample;
// - two cursors: the first click sets cursor 1, the second cursor 2, a further click moves
//   the nearer one; dragging moves it; Esc clears them; the box shows their differences;
// - the statistics and the legend, in the same box, when shown.
// The box's text is also the panel's accessible description. Where a child covers the area
// (the help picture) the pointer and clicks do nothing. With nothing of this shown the
// panel paints exactly the plot image.
class PlotPanel final : public QWidget {
    Q_OBJECT
  public:
    PlotPanel(const bench::PlotSurface* surface, QWidget* parent);
    // As the window's design file makes it: the surface is given before it is first shown.
    explicit PlotPanel(QWidget* parent = nullptr) : PlotPanel(nullptr, parent) {}
    void SetSurface(const bench::PlotSurface* surface) { surface_ = surface; }

    // The pass to measure (nullptr: none); the panel reads it when it draws. Call
    // RecordChanged when its samples change. Cursors stay on their samples while the mode
    // stays the same.
    void SetRecord(const bench::PlotRecord* record);
    void RecordChanged();
    // The ADC reference label's text, read whenever volts are shown.
    void SetReferenceSource(std::function<QString()> reference);
    QString ReferenceLabel() const { return reference_ ? reference_() : QString(); }

    void ShowStatistics(bool shown);
    bool statisticsShown() const { return statistics_; }
    void ShowLegend(bool shown);
    bool legendShown() const { return legend_; }
    void ClearCursors();
    // The sample under cursor 1 or 2; -1 while it is not set.
    int cursor(int n) const { return n == 1 ? cursors_[0] : n == 2 ? cursors_[1] : -1; }

    // Whether anything is drawn over the plot image.
    bool measuring() const { return !overlay_.region().isEmpty(); }
    // The statistics of the pass as text, for the clipboard; empty without samples.
    QString StatisticsText() const;
    // The box over the picture and its lines as drawn (the accessible description holds
    // them all); empty while nothing is measured.
    QRect box() const { return overlay_.box; }
    QStringList boxLines() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void childEvent(QChildEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    using Overlay = PlotOverlay;
    using Row = PlotOverlay::Row;

    Overlay Compose() const;
    void ComposeHover(Overlay& o) const;
    void ComposeCursors(Overlay& o) const;
    void ComposeLegend(Overlay& o) const;
    void Refresh();
    std::optional<double> Reference() const;
    bool HasSamples() const;
    // Over the plot area and not under a child that covers it.
    bool Measurable(QPoint p) const;
    void PlaceCursor(int n, QPoint p);
    QPoint CursorPoint(int sample) const;

    const bench::PlotSurface* surface_;
    const bench::PlotRecord* record_ = nullptr;
    std::function<QString()> reference_;
    std::optional<QPoint> pointer_;
    int cursors_[2] = {-1, -1};
    std::optional<bench::PlotMode> cursorMode_;  // the mode the cursors were set in
    int dragging_ = 0;                           // the cursor being dragged, 0: none
    bool statistics_ = false;
    bool legend_ = false;
    Overlay overlay_;
};

}  // namespace app
