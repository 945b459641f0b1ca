#pragma once

#include <QtGlobal>

#include <array>

// 256 samples of one value, as a test sets them before a plot or a data file.
inline std::array<quint8, 256> FilledSamples(quint8 value) {
    std::array<quint8, 256> samples;
    samples.fill(value);
    return samples;
}
