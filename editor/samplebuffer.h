#pragma once

#include <QtGlobal>

#include <array>

namespace editor {

// The process-wide 256-byte sample buffer (all 0 at start): filled by the plotter and by
// loading a data file, read by saving a data file and by the "[Dat]" waveform.
std::array<quint8, 256>& SampleBuffer();

}  // namespace editor
