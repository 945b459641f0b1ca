#pragma once

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <vector>

#include "bench/plotmode.h"

namespace bench {

class PlotSurface;

// One sample of a pass: when it was taken, in ms since the pass began (for polled modes the
// moment its first request went out, for streamed modes the arrival of its first value),
// and its values, one per channel of the mode.
struct PlotSample {
    double ms = 0;
    std::array<int, 3> values{};
};

// The samples of the last or running pass, kept for export. A pass that has begun and holds
// no sample yet is still a pass (its export is the header alone); no pass at all is none.
// Beside the samples it keeps what is needed to show them in real units later: when the
// pass began by the wall clock, the ADC reference shown while it was taken, and where a
// trigger placed its crossing.
class PlotRecord {
  public:
    // wallStartMs: the pass's start in ms since the epoch (0 when not known).
    void Begin(PlotMode mode, double startMs, qint64 wallStartMs = 0);
    void Add(double atMs, int a, int b = 0, int c = 0);
    void Clear();
    void Reserve(std::size_t samples) { samples_.reserve(samples); }

    // The reference label's text ("3,3 V", "VDD") shown while the pass was taken.
    void SetReference(const QString& label) { reference_ = label; }
    void SetTriggerIndex(std::optional<int> index) { triggerIndex_ = index; }
    // Lines nobody asked for came during the polled pass: its values are mixed with them.
    void SetDisturbed() { disturbed_ = true; }

    std::optional<PlotMode> mode() const { return mode_; }
    const std::vector<PlotSample>& samples() const { return samples_; }
    qint64 wallStartMs() const { return wallStartMs_; }
    const QString& reference() const { return reference_; }
    std::optional<int> triggerIndex() const { return triggerIndex_; }
    bool disturbed() const { return disturbed_; }

  private:
    std::optional<PlotMode> mode_;
    double startMs_ = 0;
    qint64 wallStartMs_ = 0;
    QString reference_;
    std::optional<int> triggerIndex_;
    bool disturbed_ = false;
    std::vector<PlotSample> samples_;
};

// The mode's channels as its buttons and the I/O console name them.
QStringList ChannelNames(PlotMode mode);

// The record as CSV (link/csvrows.h): a header "index,time_ms,<channels>", then one row per
// sample; commas, a dot before the three decimals of the time whatever the locale, CR LF
// after each row. Empty when there is no pass.
QByteArray CsvText(const PlotRecord& record);

// The plot area inside the bench panel: the frame and everything drawn within it.
inline constexpr QRect kPlotArea{8, 8, 706, 288};

// The plot area's pixels as the panel shows them, unscaled.
QImage PlotAreaPicture(const PlotSurface& surface);
// The picture as PNG bytes.
QByteArray PngBytes(const QImage& picture);

}  // namespace bench
