/*
 * Turns a plot record into what the user reads about it: the sample under the pointer, readouts,
 * cursor differences, statistics and the legend. FactsOf(mode) supplies the layout, traces and
 * horizontal step that steer nearly every function, so a record is checked for a mode before its
 * facts are looked up. SampleAt yields an index that SamplePoints and ReadoutText accept, while
 * StatisticsText splits the record into columns of times and values for AnalyseTrace or
 * AnalyseBit. Sample times are in milliseconds, hence the factor 1000 wherever a frequency is
 * formed. An absent reference voltage simply leaves the volts out.
 */
#include "bench/measure.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "bench/modefacts.h"
#include "bench/scales.h"

namespace bench {

namespace {

// The raw value that corresponds to the reference voltage itself: 255 at a reference of 3.3 reads
// 3.300 V.
constexpr double kFullScale = 255.0;
// The grid: a division is 70.025 pixels across and 25 values high; the time scale runs at
// 1.405 pixels per step, "XY"'s horizontal scale at 2.752 pixels per value.
constexpr double kDivisionPx = 70.025;
constexpr double kPxPerStep = 1.405;
constexpr double kXyPxPerValue = 2.752;
constexpr int kValuesPerDivision = 25;
// A crossing of the mean counts once the trace is this share of its peak to peak beyond it,
// so that ripple on a slow edge does not count as a period of its own.
constexpr double kHysteresis = 0.1;
// Intervals between crossings further than this from their mean are not a period.
constexpr double kRegularity = 0.25;

QString Fixed(double v, int decimals) {
    // QString::number ignores the locale: always a dot.
    return QString::number(v, 'f', decimals);
}

// Four significant digits.
QString Significant(double v) {
    // The decimals follow from the power of ten: 0.01234 has floor(log10) = -2 and gets 5
    // decimals, 12.5 has 1 and gets 2 ("12.50"), 1234 gets none. Zero has no logarithm and keeps
    // 3; the clamp limits very small values to 9 decimals.
    const double a = std::abs(v);
    int decimals = 3;
    if (a > 0) decimals = std::clamp(3 - static_cast<int>(std::floor(std::log10(a))), 0, 9);
    return Fixed(v, decimals);
}

// Also used for differences, which may be negative; the scale has no offset, so they convert like
// values. 128 at 3.3 V gives "1.656 V".
QString Volts(int raw, double reference) {
    return Fixed(raw * reference / kFullScale, 3) + QStringLiteral(" V");
}

// Two groups of four bits, highest first: 165 gives "1010 0101". The padding must come before the
// insert, or the space would land in the wrong place for small values.
QString Binary(int value) {
    QString bits = QString::number(value & 0xff, 2).rightJustified(8, QLatin1Char('0'));
    return bits.insert(4, QLatin1Char(' '));
}

// Null until the record has a mode. Callers use it as the test that makes *record.mode() valid; a
// non-null result may still be an empty list.
const std::vector<PlotSample>* SamplesOf(const PlotRecord& record) {
    return record.mode() ? &record.samples() : nullptr;
}

// The trace index is not checked here: it must be one that the mode's facts provide.
int Value(const PlotSample& s, int trace) {
    return s.values[static_cast<size_t>(trace)];
}

bool ShowsVolts(const TraceFacts& trace, std::optional<double> reference) {
    return trace.analogue && reference.has_value();
}

// How many of the record's samples the area shows.
int Shown(const PlotRecord& record, const ModeFacts& facts) {
    return std::min(static_cast<int>(record.samples().size()), facts.shownSamples);
}

// The time where the trace passes the level between samples k and k + 1 (their values lie
// on both sides of it).
double CrossingTime(std::span<const double> t, std::span<const int> v, size_t k, double level) {
    // Linear interpolation: 100 at 2 ms and 140 at 3 ms pass 110 at 2 + 10 / 40 = 2.25 ms. The two
    // values must differ, or this divides by zero; AnalyseTrace ensures it by choosing k as the
    // last sample on the near side of the level.
    const double a = v[k];
    const double b = v[k + 1];
    return t[k] + (level - a) / (b - a) * (t[k + 1] - t[k]);
}

// The mean interval between crossings if they come at regular intervals.
std::optional<double> RegularInterval(const std::vector<double>& crossings) {
    if (crossings.size() < 2) return std::nullopt;
    // The intervals add up to last minus first, so the ends give the mean. Crossings at 0, 10 and
    // 21 give 10.5, each interval within 2.625 of it; 0, 10 and 30 give 15, and an interval of 10
    // is more than 3.75 away, so there is no period.
    const double mean = (crossings.back() - crossings.front()) / double(crossings.size() - 1);
    if (mean <= 0) return std::nullopt;
    for (size_t i = 1; i < crossings.size(); ++i) {
        if (std::abs(crossings[i] - crossings[i - 1] - mean) > kRegularity * mean)
            return std::nullopt;
    }
    return mean;
}

}  // namespace

std::optional<double> ReferenceVolts(const QString& label) {
    // The whole label must be a number and a capital V, with optional spaces: "3,3 V" and "5V"
    // match, while a sign or any further text does not.
    static const QRegularExpression voltage(QStringLiteral("^\\s*(\\d+(?:[.,]\\d+)?)\\s*V\\s*$"));
    const QRegularExpressionMatch m = voltage.match(label);
    if (!m.hasMatch()) return std::nullopt;
    QString number = m.captured(1);
    number.replace(QLatin1Char(','), QLatin1Char('.'));
    const double v = number.toDouble();
    // "0 V" matches the pattern but is no usable reference, so it counts as none.
    if (!(v > 0)) return std::nullopt;
    return v;
}

QString TimeText(double ms) {
    // Exactly 10000 stays in milliseconds ("10000.000 ms"); 12500 becomes "12.500 s". The absolute
    // value lets negative cursor differences switch units in the same way.
    if (std::abs(ms) > 10000) return Fixed(ms / 1000, 3) + QStringLiteral(" s");
    return Fixed(ms, 3) + QStringLiteral(" ms");
}

QString DurationText(double ms) {
    const double a = std::abs(ms);
    // Zero is kept out of the microseconds and reads "0.000 ms"; 0.25 reads "250.0 µs".
    if (a > 0 && a < 1) return Significant(ms * 1000) + QStringLiteral(" µs");
    if (a < 1000) return Significant(ms) + QStringLiteral(" ms");
    return Significant(ms / 1000) + QStringLiteral(" s");
}

QString HertzText(double hz) {
    const double a = std::abs(hz);
    if (a < 1000) return Significant(hz) + QStringLiteral(" Hz");
    if (a < 1e6) return Significant(hz / 1000) + QStringLiteral(" kHz");
    return Significant(hz / 1e6) + QStringLiteral(" MHz");
}

int SampleX(PlotMode mode, int index) {
    return X(FactsOf(mode).xStep * index);
}

// Finds the sample drawn nearest to p, among those the area shows; -1 when there is none. With
// pairs both coordinates count, otherwise only the horizontal one. On a tie the earlier sample
// wins, because a later one must be strictly closer.
int SampleAt(const PlotRecord& record, QPoint p) {
    if (!SamplesOf(record) || record.samples().empty()) return -1;
    const ModeFacts& facts = FactsOf(*record.mode());
    const int n = Shown(record, facts);
    if (n <= 0) return -1;
    const auto& samples = record.samples();
    int best = 0;
    if (facts.layout == PlotLayout::Pairs) {
        // Pairs have no order along x, so each shown point is compared. Squared distances rank the
        // same as real ones, and 64 bits hold squares that an int might not. -1 means no candidate
        // yet.
        qint64 bestDistance = -1;
        for (int i = 0; i < n; ++i) {
            const PlotSample& s = samples[static_cast<size_t>(i)];
            const qint64 dx = H(Value(s, 0)) - p.x();
            const qint64 dy = Y(Value(s, 1)) - p.y();
            const qint64 d = dx * dx + dy * dy;
            if (bestDistance < 0 || d < bestDistance) {
                bestDistance = d;
                best = i;
            }
        }
        return best;
    }
    // X is increasing: the inverse of the scale, then its neighbours decide.
    const int guess = static_cast<int>(std::floor((p.x() - X(0)) / (kPxPerStep * facts.xStep)));
    int bestDistance = -1;
    // Both bounds are clamped, so a pointer left of the first sample or right of the last still
    // leaves one candidate to choose.
    for (int i = std::clamp(guess - 1, 0, n - 1); i <= std::clamp(guess + 2, 0, n - 1); ++i) {
        const int d = std::abs(X(facts.xStep * i) - p.x());
        if (bestDistance < 0 || d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

// Where a sample is drawn: one point per trace in trace order, a single point for a pair, or eight
// for the lanes, bit 0 first. An index outside the record gives an empty list, so the -1 of
// SampleAt can be passed straight in.
std::vector<QPoint> SamplePoints(const PlotRecord& record, int index) {
    if (!SamplesOf(record) || index < 0 || index >= static_cast<int>(record.samples().size()))
        return {};
    const ModeFacts& facts = FactsOf(*record.mode());
    const PlotSample& s = record.samples()[static_cast<size_t>(index)];
    const int x = X(facts.xStep * index);
    std::vector<QPoint> points;
    switch (facts.layout) {
        case PlotLayout::Time:
            for (int t = 0; t < facts.values; ++t) points.emplace_back(x, Y(Value(s, t)));
            break;
        case PlotLayout::Pairs:
            points.emplace_back(H(Value(s, 0)), Y(Value(s, 1)));
            break;
        case PlotLayout::Lanes:
            for (int bit = 0; bit < 8; ++bit) points.emplace_back(x, LaneY(bit, Value(s, 0)));
            break;
    }
    return points;
}

// The text for one sample: its index, its time and a line per trace such as "name: 128 (1.656 V)".
// It is empty for an index outside the record, and the volts appear only for an analogue trace
// with a known reference.
QString ReadoutText(const PlotRecord& record, int index, std::optional<double> reference) {
    if (!SamplesOf(record) || index < 0 || index >= static_cast<int>(record.samples().size()))
        return {};
    const ModeFacts& facts = FactsOf(*record.mode());
    const PlotSample& s = record.samples()[static_cast<size_t>(index)];
    QStringList lines{QStringLiteral("sample %1").arg(index),
                      QStringLiteral("time ") + TimeText(s.ms)};
    for (int t = 0; t < facts.values; ++t) {
        const TraceFacts& trace = facts.traces[static_cast<size_t>(t)];
        const int v = Value(s, t);
        QString line = QString::fromLatin1(trace.name) + QStringLiteral(": ") + QString::number(v);
        if (ShowsVolts(trace, reference)) line += QStringLiteral(" (") + Volts(v, *reference) + ')';
        lines << line;
        if (facts.layout == PlotLayout::Lanes) {
            QString bits = QStringLiteral("bit 7...0:");
            for (int bit = 7; bit >= 0; --bit) bits += ' ' + QString::number((v >> bit) & 1);
            lines << bits;
        }
    }
    return lines.join('\n');
}

// Compares two samples, always second minus first, so the time and value differences are negative
// when they fall from cursor 1 to cursor 2. Either index outside the record gives an empty text.
QString CursorText(const PlotRecord& record, int first, int second,
                   std::optional<double> reference) {
    if (!SamplesOf(record)) return {};
    const auto& samples = record.samples();
    const int n = static_cast<int>(samples.size());
    if (first < 0 || second < 0 || first >= n || second >= n) return {};
    const ModeFacts& facts = FactsOf(*record.mode());
    const PlotSample& a = samples[static_cast<size_t>(first)];
    const PlotSample& b = samples[static_cast<size_t>(second)];
    const double dt = b.ms - a.ms;
    QStringList lines{
        QStringLiteral("cursor 1: sample %1, %2").arg(first).arg(TimeText(a.ms)),
        QStringLiteral("cursor 2: sample %1, %2").arg(second).arg(TimeText(b.ms)),
        QStringLiteral("Δt: ") + TimeText(dt),
    };
    // Both cursors on one sample, or on equal times, have no reciprocal. The sign is dropped
    // because a frequency has none: a difference of 25 or -25 ms reads "40.00 Hz".
    if (dt != 0) lines << QStringLiteral("1/Δt: ") + HertzText(1000 / std::abs(dt));
    for (int t = 0; t < facts.values; ++t) {
        const TraceFacts& trace = facts.traces[static_cast<size_t>(t)];
        const int va = Value(a, t);
        const int vb = Value(b, t);
        QString line = QString::fromLatin1(trace.name) + QStringLiteral(": ");
        if (facts.layout == PlotLayout::Lanes) {
            line += Binary(va) + QStringLiteral(" → ") + Binary(vb);
        } else {
            line += QStringLiteral("%1 → %2, Δ %3").arg(va).arg(vb).arg(vb - va);
            if (ShowsVolts(trace, reference))
                line += QStringLiteral(" (") + Volts(vb - va, *reference) + ')';
        }
        lines << line;
    }
    return lines.join('\n');
}

// Range, mean and, where the trace repeats regularly, period and frequency. If the spans differ in
// length the surplus is ignored; with no samples the stats stay as constructed.
TraceStats AnalyseTrace(std::span<const double> t, std::span<const int> v) {
    TraceStats stats;
    const size_t n = std::min(t.size(), v.size());
    if (n == 0) return stats;
    t = t.first(n);
    v = v.first(n);
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    stats.min = *lo;
    stats.max = *hi;
    stats.peakToPeak = *hi - *lo;
    double sum = 0;
    for (int x : v) sum += x;
    stats.mean = sum / double(n);
    // A flat trace never leaves its mean, so there is nothing to time.
    if (stats.peakToPeak == 0) return stats;

    // Crossings of the mean with hysteresis: the trace must go from below the band around
    // the mean to above it (or back); the crossing time is interpolated where it passed the
    // mean itself.
    const double m = stats.mean;
    // A trace from 0 to 200 with mean 100 has a band of 20: a rise counts once a value above 120
    // follows one below 80.
    const double band = kHysteresis * stats.peakToPeak;
    std::vector<double> rising, falling;
    int side = 0;  // -1 below the band, +1 above it, 0 not yet known
    // The band is often left some samples after the mean was passed, so the last sample on each
    // side of the mean is remembered. With mean 100 and band 20, the values 70, 95, 110, 130
    // confirm a rise at 130, but its time is taken between 95 and 110.
    size_t lastAtOrBelow = 0, lastAtOrAbove = 0;
    for (size_t i = 0; i < n; ++i) {
        if (v[i] <= m) lastAtOrBelow = i;
        if (v[i] >= m) lastAtOrAbove = i;
        if (v[i] > m + band) {
            // Needing a known side keeps the first excursion from counting as a crossing. It also
            // guarantees an earlier sample at or below the mean whose successor is above it, as
            // CrossingTime needs.
            if (side < 0) rising.push_back(CrossingTime(t, v, lastAtOrBelow, m));
            side = 1;
        } else if (v[i] < m - band) {
            if (side > 0) falling.push_back(CrossingTime(t, v, lastAtOrAbove, m));
            side = -1;
        }
    }
    // One direction only, since the time from a rise to a fall is a pulse width and not a period.
    // The direction with more crossings has more intervals to judge; rising wins a tie.
    const std::vector<double>& crossings = falling.size() > rising.size() ? falling : rising;
    if (const auto period = RegularInterval(crossings)) {
        // The two are set together; StatisticsText relies on that when it tests only the period.
        stats.periodMs = *period;
        stats.frequencyHz = 1000 / *period;
    }
    return stats;
}

BitStats AnalyseBit(std::span<const double> t, std::span<const int> v, int bit) {
    BitStats stats;
    const size_t n = std::min(t.size(), v.size());
    if (n == 0) return stats;
    const auto high = [&](size_t i) { return ((v[i] >> bit) & 1) != 0; };
    const double total = t[n - 1] - t[0];
    double atOne = 0;
    // Each sample's state is held to last until the next sample, so uneven spacing is weighted
    // properly: 1, 0, 1 at 0, 1 and 4 ms is high for 1 of 4 ms, or 25%. The last sample adds no
    // time.
    if (total > 0) {
        for (size_t i = 0; i + 1 < n; ++i)
            if (high(i)) atOne += t[i + 1] - t[i];
        stats.shareHigh = atOne / total;
    } else {
        // With a single sample, or all at one time, there is no duration to divide by, so the
        // share is taken by number of samples.
        for (size_t i = 0; i < n; ++i)
            if (high(i)) atOne += 1;
        stats.shareHigh = atOne / double(n);
    }
    std::vector<double> rises;
    // A bit has no values in between to interpolate, so a rise is timed at the first sample that
    // is high. A bit already high at the start is no rise.
    for (size_t i = 1; i < n; ++i)
        if (high(i) && !high(i - 1)) rises.push_back(t[i]);
    // N rises enclose N - 1 periods: rises at 10, 30 and 50 ms give 1000 * 2 / 40 = 50 Hz. This is
    // the average rate; the intervals are not tested for regularity as in AnalyseTrace.
    if (rises.size() >= 2 && rises.back() > rises.front())
        stats.frequencyHz = 1000 * double(rises.size() - 1) / (rises.back() - rises.front());
    return stats;
}

// Covers the whole record, including samples beyond those the area shows. The times are gathered
// once and shared by the traces; each trace's values get a column of their own.
QString StatisticsText(const PlotRecord& record, std::optional<double> reference) {
    if (!SamplesOf(record) || record.samples().empty()) return {};
    const ModeFacts& facts = FactsOf(*record.mode());
    const auto& samples = record.samples();
    std::vector<double> times;
    times.reserve(samples.size());
    for (const PlotSample& s : samples) times.push_back(s.ms);
    QStringList lines{QStringLiteral("%1 samples over %2")
                          .arg(samples.size())
                          .arg(TimeText(samples.back().ms - samples.front().ms))};
    // The board's own lines were mixed with the replies: no repetition in them means anything.
    const bool disturbed = record.disturbed();
    if (disturbed)
        lines << QStringLiteral(
            "Disturbed by the board's program: no period or frequency (press Stop first)");
    for (int t = 0; t < facts.values; ++t) {
        const TraceFacts& trace = facts.traces[static_cast<size_t>(t)];
        const QString name = QString::fromLatin1(trace.name);
        std::vector<int> values;
        values.reserve(samples.size());
        for (const PlotSample& s : samples) values.push_back(Value(s, t));
        if (facts.layout == PlotLayout::Lanes) {
            for (int bit = 0; bit < 8; ++bit) {
                const BitStats b = AnalyseBit(times, values, bit);
                QString line = QStringLiteral("%1 bit %2: 1 for %3% of the time")
                                   .arg(name)
                                   .arg(bit)
                                   .arg(Fixed(100 * b.shareHigh, 1));
                if (b.frequencyHz) line += QStringLiteral(", ") + HertzText(*b.frequencyHz);
                lines << line;
            }
            // Minimum, mean and period of the combined byte would say nothing about its separate
            // bits.
            continue;
        }
        const TraceStats st = AnalyseTrace(times, values);
        lines << QStringLiteral("%1: min %2, max %3, mean %4, p-p %5")
                     .arg(name)
                     .arg(st.min)
                     .arg(st.max)
                     .arg(Fixed(st.mean, 2))
                     .arg(st.peakToPeak);
        if (ShowsVolts(trace, reference)) {
            const double r = *reference / kFullScale;
            lines << QStringLiteral("%1 in V: min %2, max %3, mean %4, p-p %5")
                         .arg(name)
                         .arg(Fixed(st.min * r, 3))
                         .arg(Fixed(st.max * r, 3))
                         .arg(Fixed(st.mean * r, 3))
                         .arg(Fixed(st.peakToPeak * r, 3));
        }
        // This also skips "no period", which would be a statement about the signal that a
        // disturbed record cannot support.
        if (disturbed) continue;
        if (st.periodMs)
            lines << QStringLiteral("%1: period %2, %3")
                         .arg(name, DurationText(*st.periodMs), HertzText(*st.frequencyHz));
        else
            lines << name + QStringLiteral(": no period");
    }
    return lines.join('\n');
}

// Samples are drawn at equal steps whatever their times, so the scale uses their mean spacing: 101
// samples over 100 ms are 1 ms apart, and with xStep 2 a division of 70.025 pixels is 70.025 /
// 2.81 = 24.92 ms. Without a horizontal step, a second sample or elapsed time there is no scale.
std::optional<double> MsPerDivision(const PlotRecord& record) {
    if (!SamplesOf(record)) return std::nullopt;
    const ModeFacts& facts = FactsOf(*record.mode());
    const auto& samples = record.samples();
    if (facts.xStep == 0 || samples.size() < 2) return std::nullopt;
    const double span = samples.back().ms - samples.front().ms;
    if (!(span > 0)) return std::nullopt;
    const double perSample = span / double(samples.size() - 1);
    return perSample * kDivisionPx / (kPxPerStep * facts.xStep);
}

QString Legend::text() const {
    QStringList names;
    for (const LegendEntry& e : traces) names << e.name;
    QStringList lines{names.join(QStringLiteral("  "))};
    lines << axes;
    return lines.join('\n');
}

// Needs only a mode, so a record without samples already has its trace names and value axis; the
// time line is left out until MsPerDivision can give one.
Legend LegendOf(const PlotRecord& record, std::optional<double> reference) {
    Legend legend;
    if (!record.mode()) return legend;
    const ModeFacts& facts = FactsOf(*record.mode());
    bool analogue = false;
    for (int t = 0; t < facts.values; ++t) {
        const TraceFacts& trace = facts.traces[static_cast<size_t>(t)];
        legend.traces.push_back({QString::fromLatin1(trace.name), QColor::fromRgb(trace.colour)});
        analogue = analogue || trace.analogue;
    }
    const QString scale = QStringLiteral("0 to 255, %1/div").arg(kValuesPerDivision);
    if (facts.layout == PlotLayout::Pairs) {
        // The grid's division has a fixed width in pixels, which on this axis comes to 25.45
        // values rather than the 25 of the vertical one.
        legend.axes
            << QStringLiteral("x: 0 to 255, %1/div").arg(Fixed(kDivisionPx / kXyPxPerValue, 2))
            << QStringLiteral("y: ") + scale;
        return legend;
    }
    if (const auto perDivision = MsPerDivision(record))
        legend.axes << QStringLiteral("time: ") + DurationText(*perDivision) +
                           QStringLiteral("/div");
    if (facts.layout == PlotLayout::Lanes) {
        legend.axes << QStringLiteral("lanes: bit 0 (bottom) to bit 7 (top)");
        return legend;
    }
    legend.axes << QStringLiteral("value: ") + scale;
    // One analogue trace is enough for the volts line. At 3.3 V a division is 3.3 * 25 / 255,
    // shown as "0.3235 V/div".
    if (analogue && reference) {
        legend.axes << QStringLiteral("volts: 0 to %1 V, %2 V/div")
                           .arg(Fixed(*reference, 3),
                                Fixed(*reference * kValuesPerDivision / kFullScale, 4));
    }
    return legend;
}

}  // namespace bench
