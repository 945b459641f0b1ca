#include "bench/plotexport.h"

#include <QBuffer>

#include "bench/modefacts.h"
#include "bench/plotdriver.h"
#include "bench/plotsurface.h"

namespace bench {

void PlotRecord::Begin(PlotMode mode, double startMs) {
    mode_ = mode;
    startMs_ = startMs;
    samples_.clear();
}

void PlotRecord::Add(double atMs, int a, int b, int c) {
    if (!mode_) return;
    samples_.push_back({atMs - startMs_, {a, b, c}});
}

void PlotRecord::Clear() {
    mode_.reset();
    samples_.clear();
}

QStringList ChannelNames(PlotMode mode) {
    return TraceNames(FactsOf(mode));
}

QByteArray CsvText(const PlotRecord& record) {
    if (!record.mode()) return {};
    const QStringList channels = ChannelNames(*record.mode());
    QByteArray out = "index,time_ms";
    for (const QString& name : channels) out += ',' + name.toLatin1();
    out += "\r\n";
    qsizetype index = 0;
    for (const PlotSample& s : record.samples()) {
        // QByteArray::number ignores the locale: the separator is always a dot.
        out += QByteArray::number(index++) + ',' + QByteArray::number(s.ms, 'f', 3);
        for (qsizetype c = 0; c < channels.size(); ++c)
            out += ',' + QByteArray::number(s.values[static_cast<size_t>(c)]);
        out += "\r\n";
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
