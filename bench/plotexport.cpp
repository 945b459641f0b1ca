/*
 * Keeps the samples of one pass and turns them, or the surface's picture, into bytes for export.
 * Begin opens a pass and Add appends to it; CsvText then writes one row per sample, with as many
 * values as the mode has channels. Pictures skip the record: the plot area is cut from the
 * surface's image and encoded in memory.
 */
#include "bench/plotexport.h"

#include <QBuffer>

#include <span>

#include "bench/modefacts.h"
#include "bench/plotsurface.h"
#include "link/csvrows.h"

namespace bench {

// reference_ is left alone here and in Clear, so a label set earlier stays until SetReference
// replaces it.
void PlotRecord::Begin(PlotMode mode, double startMs, qint64 wallStartMs) {
    mode_ = mode;
    startMs_ = startMs;
    wallStartMs_ = wallStartMs;
    triggerIndex_.reset();
    disturbed_ = false;
    samples_.clear();
}

void PlotRecord::Add(double atMs, int a, int b, int c) {
    if (!mode_) return;
    // In a pass begun at 1000 ms, a sample taken at 1012.5 ms is kept as 12.5.
    samples_.push_back({atMs - startMs_, {a, b, c}});
}

void PlotRecord::Clear() {
    mode_.reset();
    wallStartMs_ = 0;
    triggerIndex_.reset();
    disturbed_ = false;
    samples_.clear();
}

QStringList ChannelNames(PlotMode mode) {
    return TraceNames(FactsOf(mode));
}

QByteArray CsvText(const PlotRecord& record) {
    if (!record.mode()) return {};
    const QStringList channels = ChannelNames(*record.mode());
    QList<QByteArray> columns;
    for (const QString& name : channels) columns << name.toLatin1();
    QByteArray out;
    devlink::AppendCsvHeader(out, columns, devlink::LineEnd::CrLf);
    std::array<std::optional<qint32>, 3> values;
    // A view into values, not a copy: refilling values in the loop below changes what each row
    // writes.
    const auto shown = std::span(values).first(static_cast<std::size_t>(channels.size()));
    qint64 index = 0;
    for (const PlotSample& s : record.samples()) {
        for (std::size_t c = 0; c < shown.size(); ++c) values[c] = s.values[c];
        devlink::AppendCsvRow(out, index++, s.ms, shown, devlink::LineEnd::CrLf);
    }
    return out;
}

QImage PlotAreaPicture(const PlotSurface& surface) {
    return surface.image().copy(kPlotArea);
}

QByteArray PngBytes(const QImage& picture) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes;
}

}  // namespace bench
