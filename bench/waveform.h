#pragma once

#include <QtGlobal>

#include <array>

namespace devlink {
class BoardLink;
}

namespace bench {

// A 256-point waveform table for the board's "Q" block.
using Table = std::array<quint8, 256>;

Table SineTable();  // 127 * sin(2i * 3.1415 / 256) + 127, rounded
Table RectTable();  // 128 zeros, then 128 times 255
Table TriTable();   // 0, 2, ..., 254, then 255, 253, ..., 1

// Sends "Q", then every value as decimal text followed by CR, with 1 ms after each CR.
// Blocks (no window events) for the whole upload. Switching the live poll off is the
// caller's job.
void SendTable(devlink::BoardLink& link, const Table& table);

}  // namespace bench
