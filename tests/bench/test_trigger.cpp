/*
 * Checks how a plot pass is cut out of a run of samples at a trigger crossing, and the texts,
 * level conversion and settings that go with it. Each composing row describes its input as
 * stretches of equal samples, which are expanded into timed samples and fed one at a time to a
 * TriggerCapture, with its answer checked after every sample. The capture keeps state from one
 * Feed to the next, so the order of the samples matters and Reset comes between two passes. The
 * other tests call free functions with fixed inputs.
 */
#include <QtTest>

#include <array>
#include <vector>

#include "bench/modefacts.h"
#include "bench/trigger.h"

using bench::PlotMode;
using bench::TriggerCapture;
using bench::TriggerChoice;
using bench::TriggerEdge;
using bench::TriggerSettings;

namespace {

// `count` samples in a row with the same values.
struct Stretch {
    int count;
    // One value per trace. A row may give fewer: {10} fills the array as 10, 0, 0. For the port,
    // element 0 holds the whole byte.
    std::array<int, 3> values;
};
using Stretches = std::vector<Stretch>;

struct Fed {
    double ms;
    std::array<int, 3> values;
};

// The samples a polled pass would take: about 4 ms apart, a little late now and then, on a
// clock that did not start at the pass.
std::vector<Fed> Expand(const Stretches& stretches) {
    std::vector<Fed> fed;
    for (const Stretch& s : stretches) {
        for (int i = 0; i < s.count; ++i) {
            // The index runs on across stretches, so the clock never restarts. Samples 0 to 3 fall
            // at 1000, 1004.25, 1008.5 and 1012 ms. Quarters are exact in a double, so differences
            // of these times carry no rounding error.
            const int k = static_cast<int>(fed.size());
            fed.push_back({1000.0 + 4.0 * k + 0.25 * (k % 3), s.values});
        }
    }
    return fed;
}

// Puts the arguments into the field order of TriggerSettings. `trace` is the index of the trace to
// watch, or the bit number for the port.
TriggerSettings Settings(TriggerEdge edge, int level, int prePercent, int trace = 0) {
    return {TriggerChoice::Normal, trace, level, edge, prePercent};
}

}  // namespace

// These let addColumn and QFETCH carry the types. They specialise a Qt template, so they have to
// stand at global scope.
Q_DECLARE_METATYPE(bench::PlotMode)
Q_DECLARE_METATYPE(bench::TriggerSettings)
Q_DECLARE_METATYPE(Stretches)

class TestTrigger : public QObject {
    Q_OBJECT
  private slots:
    void composes_data();
    void composes();
    void rearms();
    void texts_data();
    void texts();
    void levelRoundTrip();
    void settingsForMode();
};

void TestTrigger::composes_data() {
    QTest::addColumn<PlotMode>("mode");
    QTest::addColumn<TriggerSettings>("settings");
    QTest::addColumn<Stretches>("stretches");
    QTest::addColumn<int>("pre");       // the crossing's index in the pass
    QTest::addColumn<int>("crossing");  // the fed sample that triggers; -1: none does

    constexpr auto up = TriggerEdge::Rising;
    constexpr auto down = TriggerEdge::Falling;
    const auto ad0 = PlotMode::AD0;
    const auto port = PlotMode::Port;
    const TriggerSettings def = Settings(up, 128, 20);

    // Sample 150 is the first at or above the level. The pass starts at 150 - 100 = 50 and, being
    // 500 samples long, ends at 549, the last one fed.
    QTest::newRow("rising") << ad0 << def << Stretches{{150, {10}}, {400, {200}}} << 100 << 150;
    QTest::newRow("rising onto the level")
        << ad0 << def << Stretches{{150, {127}}, {400, {128}}} << 100 << 150;
    // A rising crossing needs the sample before it below the level and its own at or above it: 127
    // to 128 counts, 128 to 129 does not. Falling mirrors this: 129 to 128 counts, 128 to 127 does
    // not.
    QTest::newRow("rising from the level is none")
        << ad0 << def << Stretches{{150, {128}}, {400, {129}}} << 100 << -1;
    QTest::newRow("rising ignores a fall")
        << ad0 << def << Stretches{{150, {200}}, {100, {10}}, {400, {200}}} << 100 << 250;
    QTest::newRow("falling onto the level")
        << ad0 << Settings(down, 128, 20) << Stretches{{150, {129}}, {400, {128}}} << 100 << 150;
    QTest::newRow("falling from the level is none")
        << ad0 << Settings(down, 128, 20) << Stretches{{150, {128}}, {400, {127}}} << 100 << -1;
    QTest::newRow("falling ignores a rise")
        << ad0 << Settings(down, 50, 20) << Stretches{{150, {10}}, {100, {200}}, {400, {10}}} << 100
        << 250;
    QTest::newRow("0 %: the second sample can trigger")
        << ad0 << Settings(up, 128, 0) << Stretches{{1, {10}}, {500, {200}}} << 0 << 1;
    QTest::newRow("0 %: the first sample has nothing before it")
        << ad0 << Settings(up, 128, 0) << Stretches{{600, {200}}} << 0 << -1;
    QTest::newRow("90 %") << ad0 << Settings(up, 128, 90) << Stretches{{460, {10}}, {100, {200}}}
                          << 450 << 460;
    // The value stays at 200 after the early crossing, so no second one comes: a crossing that was
    // passed over is not made up for once the ring is full.
    QTest::newRow("in the first samples: not taken")
        << ad0 << def << Stretches{{50, {10}}, {600, {200}}} << 100 << -1;
    // A crossing at index k is taken only if k >= pre, as the pass needs that many samples before
    // it. 99 fails; 100 passes, and its pass starts at sample 0.
    QTest::newRow("one short of a full ring: not taken")
        << ad0 << def << Stretches{{99, {10}}, {600, {200}}} << 100 << -1;
    QTest::newRow("the ring just full: taken")
        << ad0 << def << Stretches{{100, {10}}, {600, {200}}} << 100 << 100;
    QTest::newRow("the next crossing after one too early")
        << ad0 << def << Stretches{{50, {10}}, {100, {200}}, {100, {10}}, {600, {200}}} << 100
        << 250;
    QTest::newRow("never") << ad0 << def << Stretches{{1200, {10}}} << 100 << -1;
    QTest::newRow("AD0/1 on its second trace")
        << PlotMode::AD01 << Settings(up, 128, 20, 1)
        << Stretches{{150, {10, 10}}, {50, {200, 10}}, {500, {200, 200}}} << 100 << 200;
    QTest::newRow("AD0/1/2 on its third trace")
        << PlotMode::AD012 << Settings(down, 100, 20, 2)
        << Stretches{{150, {200, 200, 200}}, {50, {10, 10, 200}}, {500, {10, 10, 10}}} << 100
        << 200;
    // The port's other bits change, bit 3 stays 0, then bit 3 alone rises; the level plays no
    // part.
    QTest::newRow("port bit 3 rising")
        << port << Settings(up, 200, 20, 3) << Stretches{{150, {0x00}}, {1, {0xf7}}, {500, {0x08}}}
        << 100 << 151;
    // 0xff to 0x08 clears every bit but 3 and must not trigger; 0x08 to 0xf7 clears bit 3 while
    // the others rise. In the rising row above, comparing the byte with level 200 would trigger
    // one sample early, at 0xf7 = 247.
    QTest::newRow("port bit 3 falling")
        << port << Settings(down, 0, 20, 3) << Stretches{{150, {0xff}}, {1, {0x08}}, {500, {0xf7}}}
        << 100 << 151;
    // 501 * 90 / 100 is 450.9, cut to 450. Bit 0 rises here while the byte as a number falls from
    // 254 to 1.
    QTest::newRow("port 90 % of 501 rounds down")
        << port << Settings(up, 128, 90, 0) << Stretches{{460, {0xfe}}, {100, {0x01}}} << 450
        << 460;
}

// The pass is the pre samples before the crossing, the crossing and the rest, timed from its
// first sample; nothing is composed before the crossing or taken after the pass is whole.
void TestTrigger::composes() {
    QFETCH(PlotMode, mode);
    QFETCH(TriggerSettings, settings);
    QFETCH(Stretches, stretches);
    QFETCH(int, pre);
    QFETCH(int, crossing);
    const std::vector<Fed> fed = Expand(stretches);
    const int passSamples = bench::FactsOf(mode).passSamples;
    TriggerCapture capture(mode, settings);
    QCOMPARE(capture.triggerIndex(), pre);

    // With a crossing of -1 these two mean nothing; the checks below test `crossing` before they
    // use them.
    const int first = crossing - pre;
    const int last = first + passSamples - 1;
    for (int k = 0; k < static_cast<int>(fed.size()); ++k) {
        const int added = capture.Feed(fed[k].ms, fed[k].values);
        // Feed returns how many samples the pass gained. The crossing brings the samples held
        // before it along, 100 + 1 = 101 at 20 %, and each later sample adds one until the pass is
        // whole.
        const int expected = crossing < 0 || k < crossing ? 0
                             : k == crossing              ? pre + 1
                             : k <= last                  ? 1
                                                          : 0;
        QVERIFY2(added == expected, qPrintable(QStringLiteral("sample %1: %2 added, expected %3")
                                                   .arg(k)
                                                   .arg(added)
                                                   .arg(expected)));
        QCOMPARE(capture.composed(), crossing >= 0 && k >= last);
    }
    QCOMPARE(capture.triggered(), crossing >= 0);
    if (crossing < 0) {
        QVERIFY(capture.samples().empty());
        return;
    }
    // A row that feeds too few samples would get through the loop, where composed() is then
    // expected to stay false. This catches it and keeps the indexes into `fed` below in range.
    QVERIFY(last < static_cast<int>(fed.size()));
    QCOMPARE(static_cast<int>(capture.samples().size()), passSamples);
    // The start is on the caller's clock, the samples count from it. In "rising" the pass starts
    // with sample 50 at 1200.5 ms, and sample 51, at 1204 ms, is stored as 3.5.
    QCOMPARE(capture.startMs(), fed[first].ms);
    for (int i = 0; i < passSamples; ++i) {
        const bench::PlotSample& s = capture.samples()[static_cast<std::size_t>(i)];
        QCOMPARE(s.values, fed[first + i].values);
        QCOMPARE(s.ms, fed[first + i].ms - fed[first].ms);
    }
}

// A new pass (Normal, after the repeat wait) arms afresh: the last pass's samples neither
// fill its ring nor appear in it.
void TestTrigger::rearms() {
    TriggerCapture capture(PlotMode::AD1, Settings(TriggerEdge::Rising, 128, 20));
    const std::vector<Fed> one = Expand({{150, {10}}, {400, {200}}});
    for (const Fed& f : one) capture.Feed(f.ms, f.values);
    QVERIFY(capture.composed());

    // Only the pass is dropped: the second run relies on the same edge, level and share without
    // setting them again.
    capture.Reset();
    QVERIFY(!capture.triggered());
    QVERIFY(capture.samples().empty());
    // Crosses at once: too early for the new pass's ring, though the old one's was full.
    std::vector<Fed> two = Expand({{1, {10}}, {200, {200}}, {1, {10}}, {500, {250}}});
    // The second run starts at 6000 ms, after the first one's last sample at 3196 ms, so a start
    // time left from the first pass would show.
    for (Fed& f : two) f.ms += 5000;
    for (int k = 0; k < static_cast<int>(two.size()); ++k) capture.Feed(two[k].ms, two[k].values);
    QVERIFY(capture.composed());
    // Sample 201 is 10 and sample 202 is 250, so the pass starts at 102. The 250 tells this
    // crossing from the early one at sample 1, which would put a 200 at index 100.
    QCOMPARE(capture.startMs(), two[202 - 100].ms);
    QCOMPARE(capture.samples()[100].values[0], 250);
    QCOMPARE(capture.samples()[99].values[0], 10);
    QCOMPARE(capture.samples()[0].ms, 0.0);
}

void TestTrigger::texts_data() {
    QTest::addColumn<PlotMode>("mode");
    QTest::addColumn<TriggerSettings>("settings");
    QTest::addColumn<QString>("reference");
    QTest::addColumn<QString>("text");
    constexpr auto up = TriggerEdge::Rising;
    constexpr auto down = TriggerEdge::Falling;

    // Count 128 is half the reference and 255 all of it. Level / 255 would print 1.66 V here, and
    // level / 256 would print 3.29 V for full scale. The reference is read with a comma or a
    // point.
    QTest::newRow("volts") << PlotMode::AD1 << Settings(up, 128, 20) << "3,3 V"
                           << "AD1: waiting for trigger (rising through 1.65 V)";
    QTest::newRow("falling") << PlotMode::AD1 << Settings(down, 128, 20) << "3,3 V"
                             << "AD1: waiting for trigger (falling through 1.65 V)";
    QTest::newRow("the start-up label, full scale")
        << PlotMode::AD0 << Settings(up, 255, 20) << "3.3V"
        << "AD0: waiting for trigger (rising through 3.30 V)";
    QTest::newRow("a small reference shows thousandths")
        << PlotMode::AD0 << Settings(up, 128, 20) << "1,1 V"
        << "AD0: waiting for trigger (rising through 0.550 V)";
    QTest::newRow("zero") << PlotMode::AD0 << Settings(down, 0, 20) << "5 V"
                          << "AD0: waiting for trigger (falling through 0.00 V)";
    // A reference without a number in its text gives no volts, so the level is shown as the bare
    // count.
    QTest::newRow("VDD: counts") << PlotMode::AD1 << Settings(up, 128, 20) << "VDD"
                                 << "AD1: waiting for trigger (rising through 128)";
    QTest::newRow("Ext: counts") << PlotMode::AD0 << Settings(down, 7, 20) << "Ext"
                                 << "AD0: waiting for trigger (falling through 7)";
    QTest::newRow("two traces name theirs")
        << PlotMode::AD01 << Settings(up, 128, 20, 1) << "VDD"
        << "AD0/1: waiting for trigger (AD1 rising through 128)";
    QTest::newRow("port bit") << PlotMode::Port << Settings(up, 128, 20, 3) << "3,3 V"
                              << "Port 0...7: waiting for trigger (bit 3 rising)";
    QTest::newRow("port bit falling") << PlotMode::Port << Settings(down, 128, 20, 7) << "VDD"
                                      << "Port 0...7: waiting for trigger (bit 7 falling)";
}

void TestTrigger::texts() {
    QFETCH(PlotMode, mode);
    QFETCH(TriggerSettings, settings);
    QFETCH(QString, reference);
    QFETCH(QString, text);
    QCOMPARE(bench::TriggerWaitingText(mode, settings, reference), text);
    // The first check ties the text to the caption in every row's mode; the second spells one out,
    // since a wrong caption would be on both sides of the first.
    QCOMPARE(bench::TriggerHeldText(mode),
             bench::ModeCaption(mode) + ": triggered pass taken, held");
    QCOMPARE(bench::TriggerHeldText(PlotMode::AD1),
             QStringLiteral("AD1: triggered pass taken, held"));
}

// Every count has a value in volts of its own that reads back as that count, at every
// reference the boards offer, and the ends are the ends.
void TestTrigger::levelRoundTrip() {
    for (const double reference : {0.55, 1.1, 1.5, 2.5, 3.3, 4.3, 5.0}) {
        QCOMPARE(bench::LevelCounts(0, reference), 0);
        QCOMPARE(bench::LevelCounts(reference, reference), 255);
        QCOMPARE(bench::LevelVolts(0, reference), 0.0);
        // Lower than any level's volts, so that level 0, at 0 V, passes the strict comparison.
        double before = -1;
        for (int level = 0; level <= 255; ++level) {
            const double v = bench::LevelVolts(level, reference);
            QVERIFY2(bench::LevelCounts(v, reference) == level,
                     qPrintable(QStringLiteral("%1 at %2 V").arg(level).arg(reference)));
            QVERIFY(v > before);
            QVERIFY(v <= reference);
            before = v;
        }
    }
    // The loop alone would accept other one-to-one scales; these points fix the middle and the
    // top.
    QCOMPARE(bench::LevelVolts(128, 3.3), 1.65);
    QCOMPARE(bench::LevelVolts(255, 3.3), 3.3);
    QCOMPARE(bench::LevelCounts(1.65, 3.3), 128);
}

// Settings kept from another mode fit the one they are used in.
void TestTrigger::settingsForMode() {
    const TriggerSettings wild{TriggerChoice::Single, 2, 300, TriggerEdge::Falling, 95};
    const TriggerSettings ad0 = bench::TriggerSettingsFor(PlotMode::AD0, wild);
    // Level and share are clamped to the nearest limit, 300 to 255 and 95 to 90, but a trace the
    // mode lacks falls back to 0. Choice and edge pass through.
    QCOMPARE(ad0, (TriggerSettings{TriggerChoice::Single, 0, 255, TriggerEdge::Falling, 90}));
    QCOMPARE(bench::TriggerSettingsFor(PlotMode::AD012, wild).trace, 2);
    QCOMPARE(bench::TriggerSettingsFor(PlotMode::Port,
                                       {TriggerChoice::Normal, 7, -4, TriggerEdge::Rising, -1}),
             (TriggerSettings{TriggerChoice::Normal, 7, 0, TriggerEdge::Rising, 0}));
    // Bit 8 is one past the last and becomes 0, not 7.
    QCOMPARE(bench::TriggerSettingsFor(PlotMode::Port, {TriggerChoice::Normal, 8}).trace, 0);
    QVERIFY(bench::TriggerApplies(PlotMode::AD01) && bench::TriggerApplies(PlotMode::Port));
    QVERIFY(!bench::TriggerApplies(PlotMode::Plotter) && !bench::TriggerApplies(PlotMode::Bits));
}

// The class is declared in this .cpp, so its moc output has to be included below it.
QTEST_GUILESS_MAIN(TestTrigger)
#include "test_trigger.moc"
