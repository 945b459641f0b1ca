#pragma once

#include <QtGlobal>

#include <array>

namespace devlink {
class Link;
}

namespace bench {

// A 256-point waveform table for the board's waveform block.
using Table = std::array<quint8, 256>;

Table SineTable();  // 127 * sin(2i * 3.1415 / 256) + 127, rounded
Table RectTable();  // 128 zeros, then 128 times 255
Table TriTable();   // 0, 2, ..., 254, then 255, 253, ..., 1

// Sends the table as the board's waveform block (devlink::SendWaveform), blocking (no window
// events) for the whole upload. Switching the live poll off is the caller's job.
void SendTable(devlink::Link& link, const Table& table);

}  // namespace bench
