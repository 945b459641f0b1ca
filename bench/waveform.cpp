#include "bench/waveform.h"

#include <QByteArray>

#include <cmath>

#include "link/link.h"

namespace bench {

Table SineTable() {
    Table t{};
    for (int i = 0; i < 256; ++i) {
        // 3.1415 stands in for pi on purpose; no value lies near a half, so the rounding
        // of halves does not matter.
        const double v = 127.0 * std::sin(2.0 * i * 3.1415 / 256.0) + 127.0;
        t[static_cast<size_t>(i)] = static_cast<quint8>(std::lround(v));
    }
    return t;
}

Table RectTable() {
    Table t{};
    for (int i = 0; i < 256; ++i) t[static_cast<size_t>(i)] = i < 128 ? 0 : 255;
    return t;
}

Table TriTable() {
    Table t{};
    for (int i = 0; i < 256; ++i)
        t[static_cast<size_t>(i)] = static_cast<quint8>(i < 128 ? 2 * i : 511 - 2 * i);
    return t;
}

void SendTable(devlink::Link& link, const Table& table) {
    devlink::SendWaveform(link.port(), link.clock(), table);
}

}  // namespace bench
