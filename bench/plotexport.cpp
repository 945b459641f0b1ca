#include "bench/plotexport.h"

#include <QBuffer>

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
    switch (mode) {
        case PlotMode::Plotter:
            return {QStringLiteral("value")};
        case PlotMode::Plotter2:
            return {QStringLiteral("value1"), QStringLiteral("value2")};
        case PlotMode::XY:
            return {QStringLiteral("x"), QStringLiteral("y")};
        case PlotMode::Bits:
            return {QStringLiteral("bits")};
        case PlotMode::AD0:
            return {QStringLiteral("AD0")};
        case PlotMode::AD1:
            return {QStringLiteral("AD1")};
        case PlotMode::AD01:
            return {QStringLiteral("AD0"), QStringLiteral("AD1")};
        case PlotMode::AD012:
            return {QStringLiteral("AD0"), QStringLiteral("AD1"), QStringLiteral("AD2")};
        case PlotMode::Port:
            break;
    }
    return {QStringLiteral("Pin")};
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
