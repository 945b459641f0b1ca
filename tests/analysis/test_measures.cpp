/*
 * Checks two functions over sampled traces: the statistics of the samples between two cursors, and
 * the times at which a trace crosses a level. The edge cases sit in tables: Qt Test calls a slot
 * ending in _data first, then runs its partner once per row, which fetches the columns by name.
 * Rows hold Qt lists, and a small helper turns them into the spans that the measured functions
 * take.
 */
#include <QtTest>

#include <cmath>
#include <limits>
#include <numbers>

#include "analysis/measures.h"

using namespace analysis;

namespace {

using Doubles = QList<double>;

// The span only borrows the list's memory, so the list must outlive it. The cast is needed because
// Qt's size is signed and braces refuse a narrowing conversion.
std::span<const double> Span(const Doubles& v) {
    return {v.constData(), static_cast<std::size_t>(v.size())};
}

constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

// y = 3t + 1 at t = 0, 0.5, ... 10: binary fractions, so that the sums are exact.
Doubles RampT() {
    Doubles t;
    for (int i = 0; i <= 20; ++i) t << i * 0.5;
    return t;
}
Doubles RampY() {
    Doubles y;
    for (double t : RampT()) y << 3 * t + 1;
    return y;
}

}  // namespace

class TestMeasures : public QObject {
    Q_OBJECT

  private slots:
    void between_data() {
        // Each row must stream its values in this column order and with these exact types, so
        // whole numbers in the double columns are written 0.0.
        QTest::addColumn<Doubles>("t");
        QTest::addColumn<Doubles>("y");
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("points");
        QTest::addColumn<double>("mean");
        QTest::addColumn<double>("slope");  // NaN: none
        QTest::addColumn<double>("area");

        const Doubles t = RampT();
        const Doubles y = RampY();
        // The trapezoids of a straight line are its integral: 1.5 t² + t.
        QTest::newRow("ramp, whole") << t << y << 0.0 << 10.0 << 0 << 21 << 16.0 << 3.0 << 160.0;
        // Only samples inside the cursors count: t = 2.5 to 4.5, indices 5 to 9. Their mean is the
        // value at 3.5, 3 · 3.5 + 1 = 11.5. The area ends at those samples, not at the cursors:
        // 1.5 · (4.5² − 2.5²) + 2 = 23.
        QTest::newRow("ramp, cursors between samples")
            << t << y << 2.2 << 4.9 << 5 << 5 << 11.5 << 3.0 << 23.0;
        QTest::newRow("ramp, cursors reversed")
            << t << y << 4.9 << 2.2 << 5 << 5 << 11.5 << 3.0 << 23.0;
        QTest::newRow("ramp, cursors on samples (inclusive)")
            << t << y << 2.5 << 4.5 << 5 << 5 << 11.5 << 3.0 << 23.0;
        QTest::newRow("ramp, cursor before the start")
            << t << y << -5.0 << 1.0 << 0 << 3 << 2.5 << 3.0 << 2.5;
        QTest::newRow("ramp, one point") << t << y << 3.0 << 3.0 << 6 << 1 << 10.0 << kNone << 0.0;
        QTest::newRow("ramp, past the end")
            << t << y << 20.0 << 30.0 << 21 << 0 << 0.0 << kNone << 0.0;
        QTest::newRow("no samples")
            << Doubles{} << Doubles{} << 0.0 << 1.0 << 0 << 0 << 0.0 << kNone << 0.0;
        // Least squares, not the line through the ends (which would give 4/3).
        QTest::newRow("scatter") << Doubles{0, 1, 2, 3} << Doubles{1, 3, 2, 5} << 0.0 << 3.0 << 0
                                 << 4 << 2.75 << 1.1 << 8.0;
        // A step recorded as two samples at one time: a zero-width trapezoid.
        QTest::newRow("duplicate times") << Doubles{0, 1, 1, 2} << Doubles{0, 0, 2, 2} << 0.0 << 2.0
                                         << 0 << 4 << 1.0 << 1.0 << 2.0;
        // With no spread in time the slope's divisor is zero, so three points still give no slope.
        QTest::newRow("all at one time")
            << Doubles{5, 5, 5} << Doubles{1, 2, 3} << 0.0 << 9.0 << 0 << 3 << 2.0 << kNone << 0.0;
    }
    void between() {
        QFETCH(Doubles, t);
        QFETCH(Doubles, y);
        QFETCH(double, from);
        QFETCH(double, to);
        QFETCH(int, first);
        QFETCH(int, points);
        QFETCH(double, mean);
        QFETCH(double, slope);
        QFETCH(double, area);

        const Between b = MeasureBetween(Span(t), Span(y), from, to);
        QCOMPARE(b.points, points);
        QCOMPARE(b.first, first);
        // The last index is inclusive, so an empty range has last = first − 1: 20 past the end of
        // the ramp, −1 with no samples.
        QCOMPARE(b.last - b.first + 1, points);
        QCOMPARE(b.mean, mean);
        QCOMPARE(b.slope.has_value(), !std::isnan(slope));
        // The tolerance leaves room for rounding in the fit: 1.1 has no exact binary form.
        if (b.slope)
            QVERIFY2(std::abs(*b.slope - slope) < 1e-12, qPrintable(QString::number(*b.slope)));
        QCOMPARE(b.area, area);
    }

    void crossingsOfSine() {
        // sin(2π t) at 100 samples a second for two periods: at the level 0.5 it rises at
        // 1/12 s and falls at 5/12 s of each period.
        Doubles t, y;
        for (int i = 0; i < 200; ++i) {
            t << i * 0.01;
            y << std::sin(2 * std::numbers::pi * t.back());
        }
        const std::vector<Crossing> c = LevelCrossings(Span(t), Span(y), 0.5);
        // A failed comparison leaves the function, so the loop cannot index past the four expected
        // times.
        QCOMPARE(c.size(), std::size_t{4});
        const double expected[] = {1.0 / 12, 5.0 / 12, 1 + 1.0 / 12, 1 + 5.0 / 12};
        for (std::size_t i = 0; i < c.size(); ++i) {
            // The sine starts at 0, below the level, so the even crossings are the rises.
            QCOMPARE(c[i].rising, i % 2 == 0);
            // Linear interpolation on 10 ms steps is off by well under 0.1 ms here.
            QVERIFY2(std::abs(c[i].t - expected[i]) < 1e-4, qPrintable(QString::number(c[i].t)));
        }
    }

    void crossingsAtTheEdges_data() {
        QTest::addColumn<Doubles>("t");  // empty: 0, 1, 2, ...
        QTest::addColumn<Doubles>("y");
        QTest::addColumn<Doubles>("times");
        QTest::addColumn<QString>("directions");  // R rising, F falling

        // Level 5 throughout.
        QTest::newRow("between samples") << Doubles{} << Doubles{0, 10} << Doubles{0.5} << "R";
        QTest::newRow("down between samples")
            << Doubles{} << Doubles{10, 2} << Doubles{0.625} << "F";
        QTest::newRow("up through a sample at the level")
            << Doubles{} << Doubles{0, 5, 10} << Doubles{1} << "R";
        QTest::newRow("down through a sample at the level")
            << Doubles{} << Doubles{10, 5, 0} << Doubles{1} << "F";
        // A sample at the level counts as the upper side: 0 to 5 is a rise at 1, and 5 to 0 a
        // fall, also at 1. The next row's 10, 5, 10 never leaves that side, so it gives nothing.
        QTest::newRow("touch from below") << Doubles{} << Doubles{0, 5, 0} << Doubles{1, 1} << "RF";
        QTest::newRow("touch from above") << Doubles{} << Doubles{10, 5, 10} << Doubles{} << "";
        // The rise is where the trace reaches the level, the fall at the last sample still on it,
        // not halfway along the plateau.
        QTest::newRow("stays at the level")
            << Doubles{} << Doubles{0, 5, 5, 0} << Doubles{1, 2} << "RF";
        QTest::newRow("starts at the level")
            << Doubles{} << Doubles{5, 0, 5} << Doubles{0, 2} << "FR";
        // Both samples of the step have t = 1, so interpolating between them gives 1 whatever the
        // fraction.
        QTest::newRow("step at one time")
            << Doubles{0, 1, 1, 2} << Doubles{0, 0, 10, 10} << Doubles{1} << "R";
        QTest::newRow("one sample") << Doubles{} << Doubles{5} << Doubles{} << "";
        QTest::newRow("no samples") << Doubles{} << Doubles{} << Doubles{} << "";
    }
    void crossingsAtTheEdges() {
        QFETCH(Doubles, t);
        QFETCH(Doubles, y);
        QFETCH(Doubles, times);
        QFETCH(QString, directions);
        if (t.isEmpty())
            for (int i = 0; i < y.size(); ++i) t << i;

        const std::vector<Crossing> c = LevelCrossings(Span(t), Span(y), 5.0);
        Doubles gotTimes;
        QString gotDirections;
        for (const Crossing& x : c) {
            gotTimes << x.t;
            gotDirections += x.rising ? QLatin1Char('R') : QLatin1Char('F');
        }
        QCOMPARE(gotDirections, directions);
        QCOMPARE(gotTimes, times);
    }
};

QTEST_GUILESS_MAIN(TestMeasures)
#include "test_measures.moc"
