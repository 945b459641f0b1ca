#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

#include "bench/plot.h"
#include "bench/plotsurface.h"
#include "link/link.h"
#include "link/protocol.h"
#include "tests/bench/scriptedboard.h"

// A triggered polled plot against a scripted board: what goes out on the wire while it is
// armed, where the crossing lands in the pass it hands on, and how each trigger ends.
using namespace bench;

Q_DECLARE_METATYPE(bench::PlotMode)
Q_DECLARE_METATYPE(bench::TriggerEdge)

namespace {

// The board's answer to the n-th request (from 0).
using Answer = std::function<int(int)>;

TriggerSettings Settings(TriggerChoice choice, int level = 128, int pre = 20,
                         TriggerEdge edge = TriggerEdge::Rising, int trace = 0) {
    TriggerSettings s;
    s.choice = choice;
    s.level = level;
    s.prePercent = pre;
    s.edge = edge;
    s.trace = trace;
    return s;
}

}  // namespace

class TestPlotTrigger : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { link_.clock().Start(); }

    void init() {
        board_ = std::make_unique<ScriptedBoard>(link_.clock());
        QVERIFY(board_->ok());
        link_.Choose({board_->portText(), "Nano"});
        QVERIFY(link_.ReopenPort());
        repeat_ = "0";
        meas_ = "0";
        passes_.clear();
        statuses_.clear();
        begins_ = 0;
    }
    void cleanup() {
        if (stopper_.joinable()) stopper_.join();
        link_.port().Open("");
        link_.port().Close();
        board_.reset();
    }

    // Armed, with no crossing coming, the plot asks exactly as its passes do: the mode's
    // letters in their order, paced by the interval from the first request, and hands on no
    // pass; a stop ends the wait at once, with the wait's own end.
    void armedAsksAsItsPasses_data() {
        QTest::addColumn<PlotMode>("mode");
        QTest::addColumn<QByteArray>("sample");
        QTest::newRow("AD1") << PlotMode::AD1 << QByteArray("F");
        QTest::newRow("AD0/1/2") << PlotMode::AD012 << QByteArray("EFG");
        QTest::newRow("Port") << PlotMode::Port << QByteArray("H");
    }
    void armedAsksAsItsPasses() {
        QFETCH(PlotMode, mode);
        QFETCH(QByteArray, sample);
        meas_ = "0,2";  // 4 ms a sample
        Answering([](int) { return 0; });
        const int samples = 600;  // more than a pass holds
        const qsizetype bytes = sample.size() * samples;
        stopper_ = std::thread([this, bytes] {
            board_->receivedAtLeast(quint64(bytes), 10000);
            link_.waiter().RequestStop();
        });
        const double t0 = link_.clock().Ms();
        Run(mode, Settings(TriggerChoice::Normal));
        const double stopped = link_.clock().Ms();
        const QByteArray got = board_->receivedBytes();
        QVERIFY(got.size() >= bytes);
        QCOMPARE(got.left(got.size() / sample.size() * sample.size()),
                 sample.repeated(got.size() / sample.size()));
        // Sample k goes out no earlier than its deadline, 4 k ms after the pass's base.
        const QList<ScriptedBoard::Byte> at = board_->received();
        for (qsizetype k = 0; k < samples; ++k)
            QVERIFY2(at[k * sample.size()].atMs >= t0 + 4.0 * double(k),
                     qPrintable(QStringLiteral("sample %1 at %2 ms")
                                    .arg(k)
                                    .arg(at[k * sample.size()].atMs - t0)));
        QVERIFY2(stopped - t0 < 4.0 * samples + 1000, qPrintable(QString::number(stopped - t0)));
        QCOMPARE(begins_, 0);
        QVERIFY(passes_.isEmpty());
        QVERIFY(!statuses_.isEmpty());
        QCOMPARE(statuses_.first().phase, PlotPhase::Armed);
        QCOMPARE(statuses_.last().phase, PlotPhase::EndedArmed);
        QCOMPARE(PlotStatusText(statuses_.first()).section(QLatin1Char(':'), 1),
                 QStringLiteral(" waiting for trigger (") +
                     (mode == PlotMode::Port  ? QStringLiteral("bit 0 rising)")
                      : mode == PlotMode::AD1 ? QStringLiteral("rising through 1.65 V)")
                                              : QStringLiteral("AD0 rising through 1.65 V)")));
    }

    // A single trigger on a step: the pass holds the mode's samples with the crossing at the
    // chosen index, its times from 0, and the plot holds; the requests are exactly the wait's
    // and the rest of the pass's, and none follows (a marker sent afterwards comes next).
    void singleCatchesTheStep_data() {
        QTest::addColumn<PlotMode>("mode");
        QTest::addColumn<int>("pre");
        QTest::addColumn<TriggerEdge>("edge");
        QTest::addColumn<int>("trace");
        QTest::addColumn<int>("index");
        QTest::newRow("AD1 20 % rising") << PlotMode::AD1 << 20 << TriggerEdge::Rising << 0 << 100;
        QTest::newRow("AD1 0 % rising") << PlotMode::AD1 << 0 << TriggerEdge::Rising << 0 << 0;
        QTest::newRow("AD1 90 % falling")
            << PlotMode::AD1 << 90 << TriggerEdge::Falling << 0 << 450;
        QTest::newRow("AD0/1 on AD1") << PlotMode::AD01 << 50 << TriggerEdge::Rising << 1 << 250;
        QTest::newRow("Port bit 3") << PlotMode::Port << 20 << TriggerEdge::Rising << 3 << 100;
    }
    void singleCatchesTheStep() {
        QFETCH(PlotMode, mode);
        QFETCH(int, pre);
        QFETCH(TriggerEdge, edge);
        QFETCH(int, trace);
        QFETCH(int, index);
        const int letters = mode == PlotMode::AD01 ? 2 : 1;
        const int step = 700;  // the sample the step comes at
        const bool rising = edge == TriggerEdge::Rising;
        // The port's bit 3 (8) or a level; value() reads the bit back as 0 or 1.
        const bool port = mode == PlotMode::Port;
        const int low = port ? 0 : 10;
        const int high = port ? 8 : 200;
        Answering([=](int n) { return (n / letters >= step) == rising ? high : low; });
        Run(mode, Settings(TriggerChoice::Single, 128, pre, edge, trace));
        QCOMPARE(passes_.size(), 1);
        const PlotRecord& r = passes_.first();
        const int samples = mode == PlotMode::Port ? 501 : 500;
        QCOMPARE(int(r.samples().size()), samples);
        QCOMPARE(r.triggerIndex(), std::optional<int>(index));
        const auto value = [&](int k) {
            const std::array<int, 3>& v = r.samples()[std::size_t(k)].values;
            return port ? (v[0] >> 3) & 1 : v[std::size_t(trace)];
        };
        const int before = rising ? low : high;
        const int after = rising ? high : low;
        if (index > 0) QCOMPARE(value(index - 1), port ? int(before != 0) : before);
        QCOMPARE(value(index), port ? int(after != 0) : after);
        QCOMPARE(r.samples().front().ms, 0.0);
        for (int k = 1; k < samples; ++k)
            QVERIFY(r.samples()[std::size_t(k)].ms >= r.samples()[std::size_t(k - 1)].ms);
        QCOMPARE(statuses_.last().phase, PlotPhase::TriggerHeld);
        QCOMPARE(PlotStatusText(statuses_.last()), TriggerHeldText(mode));
        devlink::SendQuery(link_.port(), devlink::Query::A);
        const int requests = (step + samples - index) * letters;
        const QByteArray got = board_->receivedAtLeast(quint64(requests + 1));
        QCOMPARE(got.size(), requests + 1);
        QVERIFY(got.at(requests) != got.at(0));
    }

    // "Normal" with passes repeating: every pass begins so that a crossing of the square wave
    // sits at its index, and each is a whole pass.
    void normalPassesEachCatchACrossing() {
        repeat_ = "-1";
        stopAfterPasses_ = 3;
        Answering([](int n) { return (n / 173) % 2 ? 220 : 20; });
        Run(PlotMode::AD1, Settings(TriggerChoice::Normal));
        // The stop may come in the pass after the third, which is then handed on cut short.
        QVERIFY(passes_.size() >= 3);
        for (const PlotRecord& r : passes_.mid(0, 3)) {
            QCOMPARE(int(r.samples().size()), 500);
            QCOMPARE(r.triggerIndex(), std::optional<int>(100));
            QCOMPARE(r.samples()[99].values[0], 20);
            QCOMPARE(r.samples()[100].values[0], 220);
        }
    }

    // The trigger off, or on a streamed mode, changes nothing: the pass begins at once.
    void offBeginsAtOnce() {
        Answering([](int) { return 0; });
        Run(PlotMode::AD1, Settings(TriggerChoice::Off));
        QCOMPARE(passes_.size(), 1);
        QCOMPARE(passes_.first().triggerIndex(), std::nullopt);
        QCOMPARE(board_->receivedAtLeast(500), QByteArray("F").repeated(500));
        QCOMPARE(statuses_.last().phase, PlotPhase::Ended);
    }

  private:
    void Answering(Answer answer) {
        auto n = std::make_shared<std::atomic<int>>(0);
        board_->setReply([answer, n](char) { return QByteArray::number(answer((*n)++)) + "\n"; });
    }

    void Run(PlotMode mode, const TriggerSettings& trigger) {
        PlotSurface surface;
        PlotPainter painter(surface);
        painter.SetPassObserver([this] { ++begins_; });
        painter.SetStatusObserver([this](const PlotStatus& s) { statuses_.append(s); });
        painter.SetPassEndObserver([this](const PlotRecord& r, int) {
            passes_.append(r);
            if (stopAfterPasses_ > 0 && passes_.size() >= stopAfterPasses_)
                link_.waiter().RequestStop();
        });
        PlotSources sources{[this] { return repeat_; },
                            [this] { return meas_; },
                            [&painter](PlotBatch&& batch) { painter.Apply(batch); },
                            {}};
        sources.trigger = trigger;
        sources.reference = QStringLiteral("3,3 V");
        link_.waiter().BeginAction();
        try {
            RunPlot(link_, mode, sources);
        } catch (const devlink::WaitEnded&) {
            // Ended from elsewhere.
        }
        stopAfterPasses_ = 0;
    }

    devlink::Link link_;
    std::unique_ptr<ScriptedBoard> board_;
    std::thread stopper_;
    QString repeat_;
    QString meas_;
    int stopAfterPasses_ = 0;
    int begins_ = 0;
    QList<PlotRecord> passes_;
    QList<PlotStatus> statuses_;
};

QTEST_GUILESS_MAIN(TestPlotTrigger)
#include "test_plottrigger.moc"
