/*
 * Checks the set of runs that the analysis keeps beside the plot history, and the conversion of a
 * run's readings to units. The tests add hand-made passes to a history and let the set follow it:
 * a call takes over new passes and drops runs whose pass has left the history, unless they are
 * kept. Runs are looked up again by id, because positions shift as others are dropped. The unit
 * tests compare volts, counts and times with worked values.
 */
#include <QDateTime>
#include <QtTest>

#include "analysis/run.h"
#include "bench/plothistory.h"

using namespace analysis;

// Lets a test table hold the plot mode as a column type; the macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(bench::PlotMode)

namespace {

// 10:32:15 local time on a winter day (no clock change near it), plus `seconds`.
qint64 WallMs(int seconds = 0) {
    return QDateTime(QDate(2024, 1, 15), QTime(10, 32, 15)).toMSecsSinceEpoch() + seconds * 1000LL;
}

// An AD1 pass of three samples whose first value tells the passes apart.
bench::PlotRecord Pass(int first, qint64 wallMs = 0) {
    bench::PlotRecord r;
    r.Begin(bench::PlotMode::AD1, 0, wallMs);
    r.SetReference(QStringLiteral("3,3 V"));
    r.Add(0, first);
    r.Add(2, first + 1);
    r.Add(4, first + 2);
    return r;
}

QList<int> Passes(const RunSet& set) {
    QList<int> passes;
    for (const Run& run : set.runs()) passes << run.pass;
    return passes;
}

}  // namespace

class TestRun : public QObject {
    Q_OBJECT

  private slots:
    void followsNewPassesOnceInOrder() {
        bench::PlotHistory history;
        RunSet set;
        // The result tells whether the call took over anything, so an empty history gives false.
        QVERIFY(!set.Follow(history));

        history.Add(Pass(10, WallMs()), 1);
        history.Add(Pass(20, WallMs(7)), 2);
        QVERIFY(set.Follow(history));
        QCOMPARE(Passes(set), (QList<int>{1, 2}));
        QVERIFY(!set.Follow(history));  // nothing new: nothing added twice
        QCOMPARE(Passes(set), (QList<int>{1, 2}));

        history.Add(Pass(30, WallMs(65)), 3);
        QVERIFY(set.Follow(history));
        QCOMPARE(Passes(set), (QList<int>{1, 2, 3}));
        // Refers into the set's own storage, so use it only until the set next changes. The
        // pointer comparisons below hold because the lookups return the stored run, not a copy.
        const Run& third = set.runs().back();
        QCOMPARE(third.name, QStringLiteral("AD1 pass 3, 10:33:20"));
        QCOMPARE(third.record.samples().front().values[0], 30);
        QCOMPARE(set.FindBySerial(history.at(2).serial), &third);
        QCOMPARE(set.Newest(), &third);
        QVERIFY(!third.kept);
        QVERIFY(set.at(0).id != set.at(1).id && set.at(1).id != third.id);
    }

    void keptRunsOutliveTheirPass() {
        bench::PlotHistory history;
        RunSet set;
        // Fills the history exactly to its capacity, so no pass drops out before the first Follow.
        // The literal 50 to 54 further down fit a capacity of 50 and must change with it.
        for (int pass = 1; pass <= int(bench::PlotHistory::kCapacity); ++pass)
            history.Add(Pass(pass), pass);
        set.Follow(history);
        const std::uint64_t ticked = set.at(0).id;
        const std::uint64_t renamed = set.at(1).id;
        const std::uint64_t fitted = set.at(2).id;
        // A tick, a new name and a fit must each be enough to keep a run, so passes 1, 2 and 3 get
        // one each and pass 4 gets none.
        set.Tick(ticked, true);
        set.Rename(renamed, QStringLiteral("Cooling"));
        FitResult fit;
        fit.model = Model::ExpDecay;
        fit.converged = true;
        set.SetFit(fitted, fit);

        // Four new passes push passes 1 to 4 out of the history: the kept three stay, the
        // fourth goes with its pass.
        for (int pass = 51; pass <= 54; ++pass) history.Add(Pass(pass), pass);
        QVERIFY(set.Follow(history));
        QCOMPARE(set.runs().size(), std::size_t{3 + 50});
        QList<int> expected{1, 2, 3};
        for (int pass = 5; pass <= 54; ++pass) expected << pass;
        QCOMPARE(Passes(set), expected);
        QVERIFY(set.Find(ticked)->ticked);
        QCOMPARE(set.Find(renamed)->name, QStringLiteral("Cooling"));
        QCOMPARE(set.Find(fitted)->fits.size(), std::size_t{1});

        // Unticking does not let a kept run go.
        set.Tick(ticked, false);
        history.Add(Pass(55), 55);
        set.Follow(history);
        QVERIFY(set.Find(ticked) != nullptr);
        // Pass 55 pushes out pass 5, which was not kept, so 6 now follows the three kept runs.
        QCOMPARE(Passes(set).mid(0, 4), (QList<int>{1, 2, 3, 6}));
    }

    void deletedRunStaysDeleted() {
        bench::PlotHistory history;
        RunSet set;
        history.Add(Pass(1), 1);
        history.Add(Pass(2), 2);
        set.Follow(history);
        const std::uint64_t newest = set.Newest()->id;
        QVERIFY(set.Remove(newest));
        QVERIFY(!set.Remove(newest));
        // Pass 2 is still in the history here, so the set has to remember what it has already
        // taken over; comparing with the runs it still holds would bring the pass back.
        QVERIFY(!set.Follow(history));
        QCOMPARE(Passes(set), (QList<int>{1}));

        history.Add(Pass(3), 3);
        QVERIFY(set.Follow(history));
        QCOMPARE(Passes(set), (QList<int>{1, 3}));
    }

    void aFitReplacesTheSameModel() {
        RunSet set;
        Run run;
        run.record = Pass(0);
        const std::uint64_t id = set.Add(run);
        FitResult linear;
        linear.model = Model::Linear;
        linear.rmse = 1;
        FitResult sine;
        sine.model = Model::Sine;
        set.SetFit(id, linear);
        set.SetFit(id, sine);
        // The second linear result takes the place of the first at index 0, so the count stays at
        // two and the order does not change.
        linear.rmse = 2;
        set.SetFit(id, linear);
        const Run* r = set.Find(id);
        QCOMPARE(r->fits.size(), std::size_t{2});
        QCOMPARE(r->fits[0].model, Model::Linear);
        QCOMPARE(r->fits[0].rmse, 2.0);
        QVERIFY(r->kept);
    }

    void unitsFromTheRunsReference_data() {
        QTest::addColumn<bench::PlotMode>("mode");
        QTest::addColumn<QString>("reference");
        QTest::addColumn<bool>("volts");
        QTest::addColumn<QList<double>>("values");  // of the raw readings 0, 51, 255

        const QList<double> counts{0, 51, 255};
        // Full scale is 255, so the reading 51 is a fifth of the reference: 0.2 · 3.3 = 0.66 V.
        // The reference text has a decimal comma.
        QTest::newRow("3,3 V") << bench::PlotMode::AD1 << "3,3 V" << true
                               << QList<double>{0, 0.66, 3.3};
        QTest::newRow("5 V") << bench::PlotMode::AD0 << "5 V" << true << QList<double>{0, 1, 5};
        QTest::newRow("VDD") << bench::PlotMode::AD1 << "VDD" << false << counts;
        QTest::newRow("no reference") << bench::PlotMode::AD1 << "" << false << counts;
        // The port's readings are bits, not an ADC's: never volts.
        QTest::newRow("port, 3,3 V") << bench::PlotMode::Port << "3,3 V" << false << counts;
        QTest::newRow("plotter, 5 V") << bench::PlotMode::Plotter << "5 V" << false << counts;
    }
    void unitsFromTheRunsReference() {
        QFETCH(bench::PlotMode, mode);
        QFETCH(QString, reference);
        QFETCH(bool, volts);
        QFETCH(QList<double>, values);

        Run run;
        run.record.Begin(mode, 0);
        run.record.SetReference(reference);
        run.record.Add(0, 0);
        run.record.Add(1.5, 51);
        run.record.Add(3, 255);
        QCOMPARE(TraceInVolts(run, 0), volts);
        QCOMPARE(TraceUnit(run, 0) == QStringLiteral("V"), volts);
        const std::vector<double> got = TraceValues(run, 0);
        QCOMPARE(got.size(), std::size_t(values.size()));
        // QCOMPARE allows doubles a small relative error, so a scaled 0.66 need not match to the
        // last bit.
        for (std::size_t i = 0; i < got.size(); ++i) QCOMPARE(got[i], values[qsizetype(i)]);
        const std::vector<double> raw = TraceCounts(run, 0);
        QCOMPARE(QList<double>(raw.begin(), raw.end()), (QList<double>{0, 51, 255}));
        QCOMPARE(TimesS(run), (std::vector<double>{0, 0.0015, 0.003}));
    }

    void twoRunsTwoReferences() {
        // Each run keeps the reference it was taken with, whatever the other says.
        bench::PlotHistory history;
        bench::PlotRecord a = Pass(255);
        bench::PlotRecord b = Pass(255);
        // Set after the samples, the reference still applies to the whole record: the same reading
        // of 255 becomes 3.3 in the first run and stays 255 in this one.
        b.SetReference(QStringLiteral("VDD"));
        history.Add(a, 1);
        history.Add(b, 2);
        RunSet set;
        set.Follow(history);
        QCOMPARE(TraceValues(set.at(0), 0).front(), 3.3);
        QCOMPARE(TraceValues(set.at(1), 0).front(), 255.0);
    }
};

QTEST_GUILESS_MAIN(TestRun)
#include "test_run.moc"
