#include <QtTest>

#include <cmath>
#include <functional>

#include "bench/measure.h"
#include "bench/modefacts.h"
#include "bench/plot.h"
#include "bench/scales.h"

using namespace bench;

// Columns added with addColumn and read by QFETCH pass through Qt's meta-type system, which has to
// know these types. The macro must stand at global scope, outside any namespace.
Q_DECLARE_METATYPE(bench::PlotMode)
Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(bench::PlotSample)

namespace {

// Two parallel lists: times[i], in milliseconds, belongs to values[i], and both have the same
// length.
struct Trace {
    QList<double> times;
    QList<int> values;
};

// n samples, sample i taken at time(i), its value from the time.
Trace Make(int n, const std::function<double(int)>& time,
           const std::function<int(double, int)>& value) {
    // Both functions are called once per sample in ascending order. The noise rows rely on this,
    // because their lambdas advance a generator at each call and the expected figures hold for
    // that exact sequence.
    Trace t;
    for (int i = 0; i < n; ++i) {
        t.times << time(i);
        t.values << value(t.times.last(), i);
    }
    return t;
}

// The phase is counted in periods, not radians: 0.25 gives the peak 228 and 0.75 the trough 28.
// Callers divide a time by the period they want.
int Sine(double phase) {
    return static_cast<int>(std::lround(128 + 100 * std::sin(2 * M_PI * phase)));
}

PlotRecord Record(PlotMode mode, const QList<PlotSample>& samples) {
    PlotRecord r;
    // Begin comes before the first Add, since it sets the mode and start time of the pass.
    r.Begin(mode, 0);
    for (const PlotSample& s : samples) r.Add(s.ms, s.values[0], s.values[1], s.values[2]);
    return r;
}

// A full pass of a mode: sample i at 2 ms * i, values that differ from sample to sample.
PlotRecord FullPass(PlotMode mode, int samples) {
    PlotRecord r;
    r.Begin(mode, 0);
    // The multipliers 37 and 11 are odd, so modulo 256 each of the first two values takes 256
    // samples to repeat.
    for (int i = 0; i < samples; ++i) r.Add(2.0 * i, (i * 37) % 256, (i * 11) % 256, i % 256);
    return r;
}

}  // namespace

// What the user reads off a pass: pure functions of the record.
class TestMeasure : public QObject {
    Q_OBJECT
  private slots:
    // The statistics of one trace: exact extremes and mean; a period (and frequency) within
    // 1% for what repeats, from the recorded times, and none for what does not.
    void statistics_data() {
        QTest::addColumn<QList<double>>("times");
        QTest::addColumn<QList<int>>("values");
        QTest::addColumn<int>("min");
        QTest::addColumn<int>("max");
        QTest::addColumn<double>("mean");
        QTest::addColumn<double>("meanTolerance");
        QTest::addColumn<double>("periodMs");  // 0: no period

        // Most rows use this even spacing; those that need another rhythm bring their own lambda.
        const auto every2ms = [](int i) { return 2.0 * i; };
        auto row = [](const char* name, const Trace& t, int min, int max, double mean,
                      double tolerance, double period) {
            QTest::newRow(name) << t.times << t.values << min << max << mean << tolerance << period;
        };
        // 20 samples a period: the peaks fall on samples, exactly 28 and 228.
        row("sine, 20 samples a period",
            Make(500, every2ms, [](double t, int) { return Sine(t / 40.0); }), 28, 228, 128.0, 1e-9,
            40.0);
        // The period is no whole number of 2 ms samples. Counting one period in samples would give
        // 46 or 48 ms, both outside the 1% allowed around 47.4, which is 0.474 ms. The pass also
        // ends within a period, so the mean is slightly off 128.
        row("sine, 23.7 samples a period",
            Make(500, every2ms, [](double t, int) { return Sine(t / 47.4); }), 28, 228, 128.076,
            1e-9, 47.4);
        // A streamed board: the samples come irregularly; the sine follows the board's clock.
        row("sine at irregular times",
            Make(
                500, [](int i) { return 2.0 * i + 0.5 * std::sin(i * 1.7); },
                [](double t, int) { return Sine(t / 47.4); }),
            28, 228, 128.0, 0.5, 47.4);
        // Just over two periods: two crossings each way are enough.
        row("sine, 2.2 periods", Make(44, every2ms, [](double t, int) { return Sine(t / 40.0); }),
            28, 228, 5803.0 / 44, 1e-9, 40.0);
        // The trace starts below its mean, rises through it once and falls through it once. A
        // period needs two crossings in the same direction, so none is reported.
        row("sine, 0.8 periods: one crossing each way",
            Make(16, every2ms, [](double t, int) { return Sine(t / 40.0); }), 28, 228, 144.625,
            1e-9, 0);
        // A real input: noise of +-8 on a slow sine crosses the mean several times per edge.
        quint32 noise = 777;
        row("noisy sine",
            Make(500, every2ms,
                 [&noise](double t, int) {
                     // A fixed seed and 32-bit unsigned arithmetic, which wraps by definition,
                     // give the same noise on each platform. The remainder 0 to 16 less 8 gives -8
                     // to 8, so the maximum can reach 228 + 8 = 236. Another seed or formula needs
                     // new expected figures.
                     noise = (noise * 1103515245u + 12345u) & 0x7fffffffu;
                     return Sine(t / 400.0) + static_cast<int>((noise >> 16) % 17) - 8;
                 }),
            22, 236, 70210.0 / 500, 1e-9, 400.0);
        // The values equal their mean throughout, so there is no crossing to measure.
        row("flat", Make(500, every2ms, [](double, int) { return 77; }), 77, 77, 77.0, 0, 0);
        row("square, 10 low 10 high at 1 ms",
            Make(
                500, [](int i) { return 1.0 * i; },
                [](double, int i) { return (i / 10) % 2 ? 200 : 50; }),
            50, 200, 125.0, 1e-9, 20.0);
        // Here the mean, 0.3 * 255 = 76.5, is far from the midpoint of the extremes, 127.5, and
        // the period must come out as 10 ms all the same.
        row("square, 30% duty",
            Make(
                500, [](int i) { return 1.0 * i; },
                [](double, int i) { return i % 10 < 3 ? 255 : 0; }),
            0, 255, 76.5, 1e-9, 10.0);
        // A ramp crosses its mean once, upwards, and does not come back, so a single edge must not
        // be taken for a period.
        row("ramp",
            Make(
                256, [](int i) { return 4.0 * i; }, [](double, int i) { return i; }),
            0, 255, 127.5, 1e-9, 0);
        // Noise of +-5 around 128: it crosses its mean often, but at random.
        quint32 seed = 12345;
        row("noise around a level",
            Make(500, every2ms,
                 [&seed](double, int) {
                     seed = (seed * 1103515245u + 12345u) & 0x7fffffffu;
                     return 128 + static_cast<int>((seed >> 16) % 11) - 5;
                 }),
            123, 133, 128.138, 1e-9, 0);
        // With one sample the recorded time spans nothing; extremes and mean must still be right,
        // and no period may be given.
        row("one sample", Make(1, every2ms, [](double, int) { return 9; }), 9, 9, 9.0, 0, 0);
    }
    void statistics() {
        QFETCH(QList<double>, times);
        QFETCH(QList<int>, values);
        QFETCH(int, min);
        QFETCH(int, max);
        QFETCH(double, mean);
        QFETCH(double, meanTolerance);
        QFETCH(double, periodMs);
        const TraceStats s = AnalyseTrace(times, values);
        QCOMPARE(s.min, min);
        QCOMPARE(s.max, max);
        QCOMPARE(s.peakToPeak, max - min);
        QVERIFY2(std::abs(s.mean - mean) <= meanTolerance, qPrintable(QString::number(s.mean)));
        // Zero is the table's mark for no period. It is written as a literal in the rows, so the
        // exact comparison is reliable.
        if (periodMs == 0) {
            // value_or is used because the message may be built even when the check passes, and
            // then there is no period to dereference.
            QVERIFY2(!s.periodMs, qPrintable(QString::number(s.periodMs.value_or(0))));
            QVERIFY(!s.frequencyHz);
            return;
        }
        // A failed QVERIFY leaves the slot, so the dereferences below are reached only when both
        // optionals hold a value.
        QVERIFY(s.periodMs && s.frequencyHz);
        QVERIFY2(std::abs(*s.periodMs - periodMs) <= 0.01 * periodMs,
                 qPrintable(QString::number(*s.periodMs)));
        QVERIFY(std::abs(*s.frequencyHz - 1000 / periodMs) <= 0.01 * 1000 / periodMs);
    }

    // Bit lanes: the share of the recorded time each bit is 1 (a sample holds until the
    // next), and the frequency of its rising edges.
    void bitStatistics_data() {
        QTest::addColumn<int>("bit");
        QTest::addColumn<double>("share");
        QTest::addColumn<double>("frequencyHz");  // 0: none
        // 100 samples 1 ms apart: the last holds for no time, so 99 ms in all.
        QTest::newRow("bit 0: half, 100 Hz") << 0 << 50.0 / 99 << 100.0;
        QTest::newRow("bit 1: 30%, 100 Hz") << 1 << 30.0 / 99 << 100.0;
        // A single rising edge has no second one to measure against, so there is a share but no
        // frequency.
        QTest::newRow("bit 2: 1 for 2 ms only") << 2 << 2.0 / 99 << 0.0;
        QTest::newRow("bit 6: always 1") << 6 << 1.0 << 0.0;
        QTest::newRow("bit 7: always 0") << 7 << 0.0 << 0.0;
    }
    void bitStatistics() {
        QFETCH(int, bit);
        QFETCH(double, share);
        QFETCH(double, frequencyHz);
        // 100 samples, 1 ms apart: bit 0 high 5 of every 10, bit 1 high 3 of every 10,
        // bit 2 high at samples 50 and 51, bit 6 always.
        QList<double> times;
        QList<int> values;
        for (int i = 0; i < 100; ++i) {
            times << i;
            // The four terms occupy separate bits, so the lanes can be checked independently.
            // Sample 50, for example, has bits 0, 1, 2 and 6 set: 1 + 2 + 4 + 64 = 71.
            values << ((i % 10 < 5 ? 1 : 0) | (i % 10 < 3 ? 2 : 0) | (i == 50 || i == 51 ? 4 : 0) |
                       64);
        }
        const BitStats s = AnalyseBit(times, values, bit);
        QVERIFY2(std::abs(s.shareHigh - share) < 1e-9, qPrintable(QString::number(s.shareHigh)));
        if (frequencyHz == 0) {
            QVERIFY(!s.frequencyHz);
        } else {
            QVERIFY(s.frequencyHz);
            QVERIFY(std::abs(*s.frequencyHz - frequencyHz) <= 0.01 * frequencyHz);
        }
    }

    // A label counts as a voltage when it is a number above zero followed by V, with a comma or a
    // point and with or without a blank. A named reference, a zero or another unit gives no value,
    // and callers then show raw numbers only.
    void referenceVolts_data() {
        QTest::addColumn<QString>("label");
        QTest::addColumn<std::optional<double>>("volts");
        QTest::newRow("3,3 V") << "3,3 V" << std::optional<double>(3.3);
        QTest::newRow("5 V") << "5 V" << std::optional<double>(5.0);
        QTest::newRow("1,1 V") << "1,1 V" << std::optional<double>(1.1);
        QTest::newRow("0,55 V") << "0,55 V" << std::optional<double>(0.55);
        QTest::newRow("start-up 3.3V") << "3.3V" << std::optional<double>(3.3);
        QTest::newRow("VDD") << "VDD" << std::optional<double>();
        QTest::newRow("Ext") << "Ext" << std::optional<double>();
        QTest::newRow("empty") << "" << std::optional<double>();
        QTest::newRow("0 V") << "0 V" << std::optional<double>();
        QTest::newRow("a frequency") << "1,2 kHz" << std::optional<double>();
    }
    void referenceVolts() {
        QFETCH(QString, label);
        QFETCH(std::optional<double>, volts);
        const auto got = ReferenceVolts(label);
        // Presence is compared first. If it differs the slot ends here, so *got below is not read
        // from an empty optional.
        QCOMPARE(got.has_value(), volts.has_value());
        if (volts) QCOMPARE(*got, *volts);
    }

    // The pointer's sample is the inverse of the time scale: every drawn sample's own x
    // gives that sample, a pointer halfway between two gives the earlier, and one beyond
    // the drawn samples the nearest drawn one (a "Plotter" pass reads six it does not draw).
    void pointerToSample_data() {
        QTest::addColumn<PlotMode>("mode");
        QTest::addColumn<int>("recorded");
        QTest::addColumn<int>("shown");
        // This is the row where recorded and drawn counts differ: a pointer far to the right must
        // give sample 249, the last one drawn, not 255.
        QTest::newRow("Plotter") << PlotMode::Plotter << 256 << 250;
        QTest::newRow("Plotter2") << PlotMode::Plotter2 << 250 << 250;
        QTest::newRow("Bit 0...7") << PlotMode::Bits << 250 << 250;
        QTest::newRow("AD0") << PlotMode::AD0 << 500 << 500;
        QTest::newRow("AD0/1/2") << PlotMode::AD012 << 500 << 500;
        QTest::newRow("Port 0...7") << PlotMode::Port << 501 << 501;
        QTest::newRow("AD1, running") << PlotMode::AD1 << 37 << 37;
    }
    void pointerToSample() {
        QFETCH(PlotMode, mode);
        QFETCH(int, recorded);
        QFETCH(int, shown);
        const PlotRecord r = FullPass(mode, recorded);
        for (int i = 0; i < shown; ++i) {
            QCOMPARE(SampleAt(r, QPoint(SampleX(mode, i), 150)), i);
            if (i + 1 < shown) {
                const int gap = SampleX(mode, i + 1) - SampleX(mode, i);
                // Two samples on one column could not be told apart by the pointer, so the inverse
                // depends on x growing strictly from sample to sample.
                QVERIFY(gap > 0);
                if (gap % 2 == 0) QCOMPARE(SampleAt(r, QPoint(SampleX(mode, i) + gap / 2, 9)), i);
                QCOMPARE(SampleAt(r, QPoint(SampleX(mode, i) + (gap - 1) / 2, 9)), i);
                // One pixel beyond the middle belongs to the next sample. For a gap of 3, an
                // offset of 1 still gives sample i and an offset of 2 gives i + 1.
                QCOMPARE(SampleAt(r, QPoint(SampleX(mode, i) + gap / 2 + 1, 9)), i + 1);
            }
        }
        QCOMPARE(SampleAt(r, QPoint(0, 0)), 0);
        QCOMPARE(SampleAt(r, QPoint(800, 0)), shown - 1);
        // -1 means that there is no sample to point at, both for a record never begun and for one
        // begun without samples.
        QCOMPARE(SampleAt(PlotRecord{}, QPoint(100, 100)), -1);
        PlotRecord empty;
        empty.Begin(mode, 0);
        QCOMPARE(SampleAt(empty, QPoint(100, 100)), -1);
    }

    // "XY": the pair drawn nearest the pointer, the earlier of two as near.
    void pointerToPair() {
        const PlotRecord r = Record(
            PlotMode::XY,
            {{0, {10, 100}}, {1, {200, 100}}, {2, {10, 100}}, {3, {100, 0}}, {4, {100, 200}}});
        QCOMPARE(SampleAt(r, QPoint(H(10), Y(100))), 0);  // on 0 and 2
        QCOMPARE(SampleAt(r, QPoint(H(200) - 3, Y(100) + 2)), 1);
        QCOMPARE(SampleAt(r, QPoint(H(100), Y(0) - 1)), 3);
        // Exactly between the pairs 3 and 4.
        QCOMPARE(SampleAt(r, QPoint(H(100) + 7, (Y(0) + Y(200)) / 2)), 3);
        // Y(0) is 293 and Y(200) is 71, so row 182 is 111 from both. One row higher the distances
        // are 112 and 110 and pair 4 wins. The 7 columns sideways count equally for both.
        QCOMPARE(SampleAt(r, QPoint(H(100) + 7, (Y(0) + Y(200)) / 2 - 1)), 4);
        QCOMPARE(SamplePoints(r, 4), (std::vector<QPoint>{QPoint(H(100), Y(200))}));
    }

    void readout_data() {
        QTest::addColumn<PlotMode>("mode");
        QTest::addColumn<PlotSample>("sample");
        QTest::addColumn<QString>("reference");
        QTest::addColumn<QString>("text");
        // Volts are value / 255 * reference: 128 / 255 * 3.3 gives 1.656. The full value 255
        // therefore shows exactly the reference voltage.
        QTest::newRow("AD0 at 3,3 V") << PlotMode::AD0 << PlotSample{4.0, {128}} << "3,3 V"
                                      << "sample 2\ntime 4.000 ms\nAD0: 128 (1.656 V)";
        QTest::newRow("AD0/1/2 at 5 V")
            << PlotMode::AD012 << PlotSample{8.25, {0, 255, 51}} << "5 V"
            << "sample 2\ntime 8.250 ms\nAD0: 0 (0.000 V)\nAD1: 255 (5.000 V)\nAD2: 51 (1.000 V)";
        // The time is just under 10 s and must still be written in milliseconds, while the
        // 12345.678 ms in a later row is shown as 12.346 s.
        QTest::newRow("AD0/1 at VDD: raw only")
            << PlotMode::AD01 << PlotSample{9999.9994, {7, 8}} << "VDD"
            << "sample 2\ntime 9999.999 ms\nAD0: 7\nAD1: 8";
        QTest::newRow("AD1 at Ext: raw only") << PlotMode::AD1 << PlotSample{1, {7}} << "Ext"
                                              << "sample 2\ntime 1.000 ms\nAD1: 7";
        QTest::newRow("Plotter2 after 10 s: seconds, never volts")
            << PlotMode::Plotter2 << PlotSample{12345.678, {3, 4}} << "3,3 V"
            << "sample 2\ntime 12.346 s\nvalue1: 3\nvalue2: 4";
        QTest::newRow("XY") << PlotMode::XY << PlotSample{5, {12, 200}} << "3,3 V"
                            << "sample 2\ntime 5.000 ms\nx: 12\ny: 200";
        // Bits are listed from the highest down: 165 = 128 + 32 + 4 + 1 reads 1 0 1 0 0 1 0 1. A
        // reference voltage has no effect in this mode.
        QTest::newRow("Port: each bit")
            << PlotMode::Port << PlotSample{6, {165}} << "3,3 V"
            << "sample 2\ntime 6.000 ms\nPin: 165\nbit 7...0: 1 0 1 0 0 1 0 1";
        QTest::newRow("Bit 0...7")
            << PlotMode::Bits << PlotSample{6, {2}} << "VDD"
            << "sample 2\ntime 6.000 ms\nbits: 2\nbit 7...0: 0 0 0 0 0 0 1 0";
    }
    void readout() {
        QFETCH(PlotMode, mode);
        QFETCH(PlotSample, sample);
        QFETCH(QString, reference);
        QFETCH(QString, text);
        // Two filler samples put the tested one at index 2, the last valid index. That makes 3 the
        // first index past the end, and both 3 and -1 must give an empty text.
        const PlotRecord r = Record(mode, {{0, {1, 1, 1}}, {0.5, {2, 2, 2}}, sample});
        QCOMPARE(ReadoutText(r, 2, ReferenceVolts(reference)), text);
        QCOMPARE(ReadoutText(r, 3, ReferenceVolts(reference)), QString());
        QCOMPARE(ReadoutText(r, -1, ReferenceVolts(reference)), QString());
    }

    // Δt is the difference of the recorded times, second cursor minus first.
    void cursors() {
        // Fractions such as 4.125 and 12.125 are exact in binary, so the 8.000 ms difference
        // carries no rounding error. Volts follow the value difference: 25 / 255 * 3.3 = 0.324.
        const PlotRecord r =
            Record(PlotMode::AD01,
                   {{0, {10, 200}}, {4.125, {100, 150}}, {8.5, {100, 150}}, {12.125, {125, 50}}});
        QCOMPARE(CursorText(r, 1, 3, 3.3),
                 QStringLiteral("cursor 1: sample 1, 4.125 ms\ncursor 2: sample 3, 12.125 ms\n"
                                "Δt: 8.000 ms\n1/Δt: 125.0 Hz\n"
                                "AD0: 100 → 125, Δ 25 (0.324 V)\n"
                                "AD1: 150 → 50, Δ -100 (-1.294 V)"));
        // Backwards, and on one time: no 1/Δt.
        QVERIFY(CursorText(r, 3, 1, {}).contains(QStringLiteral("Δt: -8.000 ms\n1/Δt: 125.0 Hz")));
        // Equal times would mean a division by zero, so the 1/Δt line is left out. With the
        // cursors reversed, Δt is negative but the frequency stays positive.
        QVERIFY(!CursorText(r, 2, 2, {}).contains(QStringLiteral("1/Δt")));
        QCOMPARE(CursorText(r, 1, 4, {}), QString());
        const PlotRecord port = Record(PlotMode::Port, {{0, {165}}, {20000, {37}}});
        QCOMPARE(CursorText(port, 0, 1, 3.3),
                 QStringLiteral("cursor 1: sample 0, 0.000 ms\ncursor 2: sample 1, 20.000 s\n"
                                "Δt: 20.000 s\n1/Δt: 0.05000 Hz\nPin: 1010 0101 → 0010 0101"));
    }

    // The text a user copies: per trace, volts where the reference is a voltage.
    void statisticsText() {
        PlotRecord r;
        r.Begin(PlotMode::AD01, 0);
        // 500 samples 2 ms apart span 499 * 2 = 998 ms. The sine repeats after 20 samples, or 40
        // ms, and the constant second trace covers the text for a missing period.
        for (int i = 0; i < 500; ++i) r.Add(2.0 * i, Sine(i / 20.0), 51);
        QCOMPARE(StatisticsText(r, 5.0),
                 QStringLiteral("500 samples over 998.000 ms\n"
                                "AD0: min 28, max 228, mean 128.00, p-p 200\n"
                                "AD0 in V: min 0.549, max 4.471, mean 2.510, p-p 3.922\n"
                                "AD0: period 40.00 ms, 25.00 Hz\n"
                                "AD1: min 51, max 51, mean 51.00, p-p 0\n"
                                "AD1 in V: min 1.000, max 1.000, mean 1.000, p-p 0.000\n"
                                "AD1: no period"));
        PlotRecord bits;
        bits.Begin(PlotMode::Bits, 0);
        for (int i = 0; i < 100; ++i) bits.Add(i, i % 2);
        const QStringList lines = StatisticsText(bits, 3.3).split('\n');
        QCOMPARE(lines.size(), 9);
        // Odd samples are 1, but the last of them, 99, holds for no time: 49 of 99 ms is 49.5%.
        // The rising edges are 2 ms apart, hence 500 Hz. The nine lines are a heading and one per
        // bit.
        QCOMPARE(lines[1], QStringLiteral("bits bit 0: 1 for 49.5% of the time, 500.0 Hz"));
        QCOMPARE(lines[8], QStringLiteral("bits bit 7: 1 for 0.0% of the time"));
        // Starting a new pass drops the samples of the last one, and without samples the text is
        // empty.
        r.Begin(PlotMode::AD0, 0);
        QCOMPARE(StatisticsText(r, 5.0), QString());
    }

    // A pass the board's program disturbed says so and gives no period or frequency: its
    // values are mixed with lines nobody asked for. A new pass is clean again.
    void statisticsOfADisturbedPass() {
        PlotRecord r;
        r.Begin(PlotMode::AD01, 0);
        for (int i = 0; i < 500; ++i) r.Add(2.0 * i, Sine(i / 20.0), 51);
        r.SetDisturbed();
        QCOMPARE(StatisticsText(r, 5.0),
                 QStringLiteral("500 samples over 998.000 ms\n"
                                "Disturbed by the board's program: no period or frequency "
                                "(press Stop first)\n"
                                "AD0: min 28, max 228, mean 128.00, p-p 200\n"
                                "AD0 in V: min 0.549, max 4.471, mean 2.510, p-p 3.922\n"
                                "AD1: min 51, max 51, mean 51.00, p-p 0\n"
                                "AD1 in V: min 1.000, max 1.000, mean 1.000, p-p 0.000"));
        const PlotRecord copy = r;  // the analysis window's runs and the kept passes copy it
        QVERIFY(copy.disturbed());
        r.Begin(PlotMode::AD01, 0);
        QVERIFY(!r.disturbed());
    }

    // The legend's time per division comes from the recorded times: a division is 70.025
    // pixels, 49.84 polled samples or 24.92 streamed ones.
    void legend_data() {
        QTest::addColumn<PlotMode>("mode");
        QTest::addColumn<double>("msPerSample");
        QTest::addColumn<std::optional<double>>("reference");
        QTest::addColumn<QString>("text");
        // 49.84 samples a division times 4 ms is 199.4 ms. In volts, a division of 25 is 25 / 255
        // * 3.3 = 0.3235.
        QTest::newRow("AD0/1/2 every 4 ms at 3,3 V")
            << PlotMode::AD012 << 4.0 << std::optional<double>(3.3)
            << "AD0  AD1  AD2\ntime: 199.4 ms/div\nvalue: 0 to 255, 25/div\n"
               "volts: 0 to 3.300 V, 0.3235 V/div";
        QTest::newRow("AD0 at VDD") << PlotMode::AD0 << 0.2 << std::optional<double>()
                                    << "AD0\ntime: 9.968 ms/div\nvalue: 0 to 255, 25/div";
        QTest::newRow("Plotter streamed every 1 ms")
            << PlotMode::Plotter << 1.0 << std::optional<double>(3.3)
            << "value\ntime: 24.92 ms/div\nvalue: 0 to 255, 25/div";
        // 24.92 * 0.01 ms is below a millisecond, so the unit changes to µs, just as the next row
        // changes to seconds.
        QTest::newRow("Plotter streamed fast")
            << PlotMode::Plotter << 0.01 << std::optional<double>()
            << "value\ntime: 249.2 µs/div\nvalue: 0 to 255, 25/div";
        QTest::newRow("Port every second")
            << PlotMode::Port << 1000.0 << std::optional<double>(3.3)
            << "Pin\ntime: 49.84 s/div\nlanes: bit 0 (bottom) to bit 7 (top)";
        QTest::newRow("XY") << PlotMode::XY << 1.0 << std::optional<double>(3.3)
                            << "x  y\nx: 0 to 255, 25.45/div\ny: 0 to 255, 25/div";
    }
    void legend() {
        QFETCH(PlotMode, mode);
        QFETCH(double, msPerSample);
        QFETCH(std::optional<double>, reference);
        QFETCH(QString, text);
        PlotRecord r;
        r.Begin(mode, 100);
        // The times start at 100, not 0, so the time per division has to come from the spacing of
        // the samples and not from the last time alone.
        for (int i = 0; i < 50; ++i) r.Add(100 + msPerSample * i, i);
        const Legend legend = LegendOf(r, reference);
        QCOMPARE(legend.text(), text);
        const ModeFacts& facts = FactsOf(mode);
        QCOMPARE(static_cast<int>(legend.traces.size()), facts.values);
        for (int t = 0; t < facts.values; ++t)
            QCOMPARE(legend.traces[static_cast<size_t>(t)].colour.rgb(),
                     facts.traces[static_cast<size_t>(t)].colour);
        // One sample: no time per division yet.
        r.Begin(mode, 0);
        // A spacing needs two recorded times, so the time line is left out until a second sample
        // has arrived.
        r.Add(0, 1);
        QVERIFY(!LegendOf(r, reference).text().contains(QStringLiteral("time:")));
    }

    // The table agrees with the driver where both say a mode's name and kind.
    void factsAgreeWithTheDriver() {
        QCOMPARE(static_cast<int>(AllModeFacts().size()), 9);
        for (const ModeFacts& f : AllModeFacts()) {
            // Comparing addresses shows that FactsOf returns the table's own entry. The loop
            // variable must stay a reference, because a copy would have another address.
            QCOMPARE(&FactsOf(f.mode), &f);
            QCOMPARE(QString::fromLatin1(f.caption), ModeCaption(f.mode));
            QCOMPARE(f.polled, IsPolled(f.mode));
            for (int t = 0; t < f.values; ++t) {
                const TraceFacts& trace = f.traces[static_cast<size_t>(t)];
                QCOMPARE(trace.position, t);
                // A trace has a letter exactly when its mode is polled, so a new mode in the table
                // must set both consistently.
                QCOMPARE(trace.letter != 0, f.polled);
            }
        }
    }
};

QTEST_MAIN(TestMeasure)
#include "test_measure.moc"
