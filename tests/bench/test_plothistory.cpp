#include <QtTest>

#include "bench/plot.h"
#include "bench/plothistory.h"

using namespace bench;

class TestPlotHistory : public QObject {
    Q_OBJECT
  private slots:
    // The last 50 passes, back and forward; the live picture counts as the newest pass
    // until the area is cleared.
    void history() {
        PlotHistory h;
        QVERIFY(!h.Back());
        QVERIFY(!h.Forward());
        const auto pass = [](int n) {
            PlotRecord r;
            r.Begin(PlotMode::AD0, 0);
            r.Add(0, n);
            return r;
        };
        for (int n = 1; n <= 53; ++n) h.Add(pass(n), n);
        QCOMPARE(h.size(), PlotHistory::kCapacity);
        QCOMPARE(h.at(0).pass, 4);  // the three oldest went
        QVERIFY(!h.shown());
        // Pass 53 is on the screen: back shows 52, then 51; forward returns to 53.
        QCOMPARE(h.Back()->pass, 52);
        QCOMPARE(h.Back()->pass, 51);
        QCOMPARE(h.shown()->pass, 51);
        QCOMPARE(h.Forward()->pass, 52);
        QCOMPARE(h.Forward()->pass, 53);
        QCOMPARE(h.Forward(), nullptr);
        QCOMPARE(h.shown()->pass, 53);
        // Back to the oldest, no further.
        for (int n = 52; n >= 4; --n) QCOMPARE(h.Back()->pass, n);
        QCOMPARE(h.Back(), nullptr);
        QCOMPARE(h.shown()->pass, 4);
        QCOMPARE(h.shown()->record.samples().front().values[0], 4);
        // A view switch clears the area: back recalls the newest pass itself.
        h.Cleared();
        QVERIFY(!h.shown());
        QCOMPARE(h.Back()->pass, 53);
        // A new pass runs: the live picture is not a kept pass until it ends.
        h.Live();
        QCOMPARE(h.Back()->pass, 53);
        // A pass without samples is not kept, and leaves the newest to recall.
        PlotRecord empty;
        empty.Begin(PlotMode::AD0, 0);
        h.Add(empty, 54);
        QCOMPARE(h.size(), PlotHistory::kCapacity);
        QCOMPARE(h.Back()->pass, 53);
    }
};

QTEST_MAIN(TestPlotHistory)
#include "test_plothistory.moc"
