#include <QTimer>

#include <QtTest>
#include <chrono>
#include <thread>

#include <array>
#include <atomic>
#include <memory>

#include "bench/plot.h"
#include "bench/plotsurface.h"
#include "bench/samplestore.h"
#include "bench/scales.h"
#include "link/link.h"
#include "link/numbertext.h"
#include "link/serialport.h"
#include "tests/bench/scriptedboard.h"
#include "tests/support/plotdriver.h"

using namespace bench;
using testsupport::PlotDriver;
using testsupport::PlotHooks;

Q_DECLARE_METATYPE(bench::PlotMode)

namespace {

// 256 samples of one value.
bench::SampleStore::Samples Filled(quint8 value) {
    bench::SampleStore::Samples all;
    all.fill(value);
    return all;
}

const QRgb kWhite = qRgb(255, 255, 255);
const QRgb kBlack = qRgb(0, 0, 0);
const QRgb kRed = qRgb(255, 0, 0);
const QRgb kGreen = qRgb(0, 128, 0);

QImage BareGrid() {
    PlotSurface s;
    Raster(s);
    return s.image();
}

// Black pixels in column x between the frame's top and bottom lines.
int BlackInColumn(const PlotSurface& s, int x) {
    int n = 0;
    for (int y = 9; y <= 294; ++y) n += s.pixel(x, y) == kBlack;
    return n;
}

// Arrival times of the request letters the board received.
QList<double> Requests(const ScriptedBoard& board, char letter) {
    QList<double> at;
    for (const auto& b : board.received())
        if (b.value == letter) at.append(b.atMs);
    return at;
}

}  // namespace

class TestPlotDriver : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { link_.clock().Start(); }

    void init() {
        board_ = std::make_unique<ScriptedBoard>(link_.clock());
        QVERIFY(board_->ok());
        link_.Choose({board_->portText(), "Nano"});
        QVERIFY(link_.ReopenPort());
        surface_ = std::make_unique<PlotSurface>();
        repeat_ = {"0"};
        meas_ = "0";
        passStarts_.clear();
        repaints_.clear();
        stopAtPass_ = 0;
        samples_.Set(Filled(0xAA));
    }
    void cleanup() {
        link_.port().Open("");
        link_.port().Close();
        board_.reset();
    }

    // "Plotter" with the values 0..255: the buffer takes them all, the trace runs from
    // (9, 293) to (709, 17), the last six values are not drawn, and the window is
    // repainted while the trace grows, not on every sample.
    void plotterRamp() {
        board_->sendLater("77\n", 0);  // stale: the pass purges it
        QTRY_VERIFY(link_.status().PendingBytes() > 0);
        board_->stream([](int k) { return k < 256 ? k : -1; }, 1, 30);
        const double t0 = link_.clock().Ms();
        Run(PlotMode::Plotter);
        const double took = link_.clock().Ms() - t0;
        for (int i = 0; i < 256; ++i) QCOMPARE(int(samples_.Get()[size_t(i)]), i);
        QCOMPARE(surface_->pixel(9, 293), kBlack);
        QCOMPARE(surface_->pixel(709, 17), kBlack);
        QCOMPARE(surface_->pixel(X(200), Y(100)), kBlack);
        QCOMPARE(surface_->pixel(X(400), Y(200)), kBlack);
        for (int x = 710; x <= 712; ++x) QCOMPARE(BlackInColumn(*surface_, x), 0);
        QVERIFY(link_.waiter().PlotStop());
        QCOMPARE(passStarts_.size(), 1);

        QRect shown;
        for (const auto& r : repaints_) shown |= r.second;
        QVERIFY(shown.contains(9, 293) && shown.contains(709, 17));
        QCOMPARE(surface_->dirty(), QRect());
        QVERIFY2(repaints_.size() >= 4, "the trace did not grow on screen");
        QVERIFY2(
            repaints_.size() <= took / 30 + 4,
            qPrintable(QStringLiteral("%1 repaints in %2 ms").arg(repaints_.size()).arg(took)));
    }

    // The samples before a pause in the data are shown during the pause, although they
    // came too quickly after the previous repaint to be shown at once.
    void pauseInDataIsShown() {
        QByteArray first, rest;
        for (int k = 0; k < 10; ++k) first += QByteArray::number(k) + "\n";
        for (int k = 10; k < 256; ++k) rest += QByteArray::number(k) + "\n";
        board_->sendLater(first, 30);
        board_->sendLater(rest, 330);
        const double t0 = link_.clock().Ms();
        Run(PlotMode::Plotter);
        bool shownInPause = false;
        for (const auto& r : repaints_)
            if (r.first > t0 + 25 && r.first < t0 + 320 && r.second.contains(X(18) - 1, Y(9)))
                shownInPause = true;
        QVERIFY(shownInPause);
    }

    // A stop request ends the pass after the sample in hand: the buffer holds the new
    // values up to there and its older contents after, and the trace ends there too.
    void plotterStopKeepsOlderEntries() {
        auto value = [](int k) { return (k * 7 + 3) % 256; };
        board_->stream([&](int k) { return k < 2000 ? value(k) : -1; }, 2, 30);
        std::array<quint8, 256> before{};
        for (int i = 0; i < 256; ++i) before[size_t(i)] = quint8(value(i) + 1);
        samples_.Set(before);
        StopAfter(130);
        const double t0 = link_.clock().Ms();
        Run(PlotMode::Plotter);
        const auto buffer = samples_.Get();
        QVERIFY(link_.clock().Ms() - t0 < 1500);
        int n = 0;
        while (n < 256 && buffer[size_t(n)] == value(n)) ++n;
        QVERIFY2(n >= 2 && n < 200, qPrintable(QString::number(n)));
        for (int i = n; i < 256; ++i) QCOMPARE(int(buffer[size_t(i)]), value(i) + 1);
        const int lastX = X(2 * (n - 1));
        QCOMPARE(surface_->pixel(lastX - 1, Y(value(n - 1))), kBlack);
        QCOMPARE(BlackInColumn(*surface_, lastX + 2), 0);
        QVERIFY(link_.waiter().PlotStop());
        QCOMPARE(passStarts_.size(), 1);
    }

    // A stream that flows never says it keeps the plot waiting, not even in the moment after
    // each pass's purge; a board that stays silent does, once.
    void waitingOnlyForASilentBoard() {
        QList<PlotPhase> phases;
        driver_.SetStatusObserver([&](const PlotStatus& s) { phases.append(s.phase); });
        repeat_ = {"-1", "-1", "0"};
        board_->stream([](int k) { return k < 1000 ? k % 256 : -1; }, 0.2, 30);
        Run(PlotMode::Plotter);
        QCOMPARE(passStarts_.size(), 3);
        QVERIFY(!phases.contains(PlotPhase::Waiting));
        QVERIFY(phases.contains(PlotPhase::Running));

        QTRY_COMPARE(board_->streamed(), 1000);
        phases.clear();
        repeat_ = {"0"};
        QByteArray ramp;
        for (int k = 0; k < 256; ++k) ramp += QByteArray::number(k) + "\n";
        board_->sendLater(ramp, 400);
        Run(PlotMode::Plotter);
        QCOMPARE(phases.count(PlotPhase::Waiting), 1);
        QCOMPARE(phases.last(), PlotPhase::Ended);
        driver_.SetStatusObserver({});
    }

    // A free-running pass's first value is a whole line: the rest of a line that the purge
    // cut, or a line end that comes right after it, is no value; a board that starts after
    // the pass began loses nothing.
    void firstValueIsAWholeLine_data() {
        QTest::addColumn<PlotMode>("mode");
        QTest::addColumn<QByteArray>("before");  // in the driver when the pass purges
        QTest::addColumn<QByteArray>("cut");     // the rest of the line under way
        QTest::addColumn<int>("afterMs");        // when the rest comes
        QTest::newRow("cut line") << PlotMode::Plotter << QByteArray("10") << QByteArray("9\n")
                                  << 40;
        QTest::newRow("bare line end")
            << PlotMode::Plotter << QByteArray() << QByteArray("\n") << 8;
        QTest::newRow("starts later")
            << PlotMode::Plotter << QByteArray("77\n") << QByteArray() << 40;
        QTest::newRow("Plotter2 cut line")
            << PlotMode::Plotter2 << QByteArray("10") << QByteArray("9\n") << 40;
        QTest::newRow("bits cut line")
            << PlotMode::Bits << QByteArray("1") << QByteArray("9\n") << 40;
    }
    void firstValueIsAWholeLine() {
        QFETCH(PlotMode, mode);
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, cut);
        QFETCH(int, afterMs);
        if (!before.isEmpty()) {
            board_->sendLater(before, 0);
            QTRY_COMPARE(link_.status().PendingBytes(), quint32(before.size()));
        }
        QByteArray lines = cut;
        for (int k = 0; k < 600; ++k) lines += QByteArray::number(50 + k % 200) + "\n";
        board_->sendLater(lines, afterMs);
        Run(mode);
        const auto& samples = driver_.record().samples();
        QVERIFY(samples.size() >= 2);
        QCOMPARE(samples[0].values[0], 50);
        if (mode == PlotMode::Plotter2) QCOMPARE(samples[0].values[1], 51);
        if (mode == PlotMode::Plotter) QCOMPARE(int(samples_.Get()[0]), 50);
    }

    // A fast stream's passes are handed on whole: a batch that begins a pass also ends it,
    // so the area never shows a pass cut at a batch's end; and at most every 66 ms, as
    // nobody can follow more.
    void fastStreamPassesGoOutWhole() {
        repeat_ = QStringList(40, "-1") << "0";
        board_->stream([](int k) { return k < 20000 ? k % 256 : -1; }, 0.02, 30);
        std::vector<PlotBatch> batches;
        QList<double> at;
        int repeats = 0;
        const PlotSources sources{
            [&] { return repeat_.at(std::min<int>(repeats++, int(repeat_.size()) - 1)); },
            [this] { return meas_; },
            [&](PlotBatch&& b) {
                batches.push_back(std::move(b));
                at << link_.clock().Ms();
            },
            {}};
        link_.waiter().BeginAction();
        RunPlot(link_, PlotMode::Plotter, sources);
        int passes = 0;
        for (const PlotBatch& b : batches) {
            const auto begin = std::find_if(b.rbegin(), b.rend(), [](const PlotEvent& e) {
                return e.kind == PlotEvent::Kind::PassBegin;
            });
            const auto has = [&](PlotEvent::Kind kind) {
                return std::any_of(b.rbegin(), begin,
                                   [kind](const PlotEvent& e) { return e.kind == kind; });
            };
            // Only while the board keeps the pass waiting is its cleared grid shown alone.
            if (begin == b.rend() || !has(PlotEvent::Kind::Sample)) continue;
            ++passes;
            QVERIFY(has(PlotEvent::Kind::PassEnd));
        }
        QVERIFY(passes >= 1);
        QCOMPARE(repeats, 41);
        // The last batch is the plot's end, which goes out at once.
        QVERIFY(at.size() >= 3);
        for (qsizetype i = 1; i + 1 < at.size(); ++i)
            QVERIFY2(at[i] - at[i - 1] > 65, qPrintable(QString::number(at[i] - at[i - 1])));
    }

    void bitLanes() {
        board_->stream([](int k) { return k == 0 ? 165 : k < 250 ? 0 : -1; }, 0, 30);
        Run(PlotMode::Bits);
        const int low[] = {289, 259, 232, 205, 176, 148, 120, 93};
        const bool set[] = {true, false, true, false, false, true, false, true};  // 165
        for (int b = 0; b < 8; ++b) {
            // First step: the level of 165 from X(0) to X(2), the edge down at X(2).
            const int first = set[b] ? low[b] - 18 : low[b];
            QCOMPARE(surface_->pixel(10, first), kBlack);
            QCOMPARE(surface_->pixel(10, set[b] ? low[b] : low[b] - 18), kWhite);
            if (set[b]) QCOMPARE(surface_->pixel(X(2), low[b] - 9), kBlack);
            // Afterwards every lane stays low to X(498) = 709.
            QCOMPARE(surface_->pixel(300, low[b]), kBlack);
            QCOMPARE(surface_->pixel(300, low[b] - 18), kWhite);
            QCOMPARE(surface_->pixel(708, low[b]), kBlack);
            QCOMPARE(surface_->pixel(710, low[b]), kWhite);
        }
        QCOMPARE(surface_->penWidth(), 1);
    }

    void xyCorner() {
        board_->stream([](int k) { return k < 2 ? 0 : k < 1026 ? 255 : -1; }, 0, 30);
        Run(PlotMode::XY);
        QCOMPARE(surface_->pixel(711, 10), kBlack);
        QCOMPARE(surface_->pixel(9, 293), kBlack);
        QCOMPARE(surface_->pixel(360, 151), kBlack);  // on the way: y = 293 - 283 * 351 / 702
        // Repeated pairs at the corner leave the width-3 pen's tip there: one pixel past it
        // at most, still inside the frame.
        QCOMPARE(BlackInColumn(*surface_, 712), 3);
        QCOMPARE(surface_->pixel(712, 10), kBlack);
    }

    // A stop in the middle of a pair ends the wait for its second value at once; the half
    // pair is not drawn.
    void xyStopMidPairDrawsNothing() {
        board_->sendLater("0\n0\n100\n", 30);
        board_->sendLater("200\n", 450);
        StopAfter(200);
        const double t0 = link_.clock().Ms();
        Run(PlotMode::XY);
        QVERIFY(link_.clock().Ms() - t0 < 400);
        QCOMPARE(surface_->image(), BareGrid());
    }

    // The requests of the polled modes, in order, and the pens they draw with.
    void polledRequests_data() {
        QTest::addColumn<PlotMode>("mode");
        QTest::addColumn<QByteArray>("sample");
        QTest::addColumn<int>("samples");
        QTest::newRow("AD0") << PlotMode::AD0 << QByteArray("E") << 500;
        QTest::newRow("AD1") << PlotMode::AD1 << QByteArray("F") << 500;
        QTest::newRow("AD0/1") << PlotMode::AD01 << QByteArray("EF") << 500;
        QTest::newRow("AD0/1/2") << PlotMode::AD012 << QByteArray("EFG") << 500;
        QTest::newRow("Port") << PlotMode::Port << QByteArray("H") << 501;
    }
    void polledRequests() {
        QFETCH(PlotMode, mode);
        QFETCH(QByteArray, sample);
        QFETCH(int, samples);
        board_->setReply([](char c) { return QByteArray::number(c - 'A') + "\n"; });
        const double t0 = link_.clock().Ms();
        Run(mode);
        QTRY_COMPARE(board_->receivedBytes(), sample.repeated(samples));
        if (mode == PlotMode::AD012) {
            // 20 ms between the purge and the first request.
            QVERIFY(board_->received().first().atMs - t0 >= 20);
        }
    }

    // Lines the board's program prints during a polled pass mark it as soon as they come:
    // the status says so while the pass runs, the record keeps it, and the disturbance
    // observer hears it once; a pass without such lines is reported clean.
    void polledPassDisturbedByTheBoard_data() {
        QTest::addColumn<bool>("program");
        QTest::newRow("program sends") << true;
        QTest::newRow("quiet board") << false;
    }
    void polledPassDisturbedByTheBoard() {
        QFETCH(bool, program);
        meas_ = "0,1";  // 2 ms a sample: a pass of 1 s
        board_->setReply([](char) { return QByteArray("100\n"); });
        if (program) board_->sendLater("7\n", 300);
        QList<PlotStatus> statuses;
        QList<bool> heard;
        driver_.SetStatusObserver([&](const PlotStatus& s) { statuses.append(s); });
        driver_.SetDisturbanceObserver([&](bool on) { heard.append(on); });
        Run(PlotMode::AD0);
        driver_.SetStatusObserver({});
        driver_.SetDisturbanceObserver({});
        QCOMPARE(driver_.record().samples().size(), size_t(500));
        QCOMPARE(driver_.record().disturbed(), program);
        QCOMPARE(heard, QList<bool>{program});
        const auto marked = std::find_if(statuses.begin(), statuses.end(),
                                         [](const PlotStatus& s) { return s.disturbed; });
        QCOMPARE(marked != statuses.end(), program);
        if (!program) return;
        QCOMPARE(marked->phase, PlotPhase::Running);
        QVERIFY2(marked->sample < 300, qPrintable(QString::number(marked->sample)));
        QCOMPARE(PlotStatusText(*marked),
                 QStringLiteral("AD0: pass 1, disturbed by the board's program"));
        QCOMPARE(PlotStatusText(statuses.last()),
                 QStringLiteral("AD0: ended after pass 1, disturbed by the board's program"));
    }

    // Varying inputs: AD0 black, AD1 red, AD2 green vertical strokes at X(i); the pen is
    // black afterwards.
    void polledColours() {
        // Owned by the reply: the board's thread may answer a last byte after this returns.
        auto counts = std::make_shared<std::array<std::atomic<int>, 3>>();
        board_->setReply([counts](char c) {
            auto& [e, f, g] = *counts;
            const int k = c == 'E' ? e++ : c == 'F' ? f++ : g++;
            const int v = c == 'E'   ? (k % 2 ? 10 : 50)
                          : c == 'F' ? (k % 2 ? 100 : 150)
                                     : (k % 2 ? 210 : 250);
            return QByteArray::number(v) + "\n";
        });
        Run(PlotMode::AD012);
        for (int i : {1, 2, 250, 499}) {
            QCOMPARE(surface_->pixel(X(i), Y(30)), kBlack);
            QCOMPARE(surface_->pixel(X(i), Y(130)), kRed);
            QCOMPARE(surface_->pixel(X(i), Y(230)), kGreen);
        }
        QCOMPARE(surface_->pixel(X(500) + 1, Y(30)), kWhite);  // width 2 reaches X(499) + 1
        QCOMPARE(surface_->penColor(), QColor(Qt::black));
        QCOMPARE(surface_->penWidth(), 2);
    }

    // Constant inputs give strokes of zero length: each leaves the pen's tip, so the two
    // traces run flat at their values, with nothing above or below them. (A stale line left
    // unpurged would shift the answers and draw strokes between the two levels.)
    void constantInputsDrawFlatTraces() {
        board_->sendLater("99\n", 0);
        QTRY_VERIFY(link_.status().PendingBytes() > 0);
        board_->setReply([](char c) { return c == 'E' ? QByteArray("100\n") : "50\n"; });
        Run(PlotMode::AD01);
        for (int i : {1, 101, 333, 499}) {
            QCOMPARE(surface_->pixel(X(i), Y(100)), qRgb(0, 0, 0));
            QCOMPARE(surface_->pixel(X(i), Y(50)), qRgb(255, 0, 0));
            QCOMPARE(surface_->pixel(X(i), Y(100) - 3), kWhite);
            QCOMPARE(surface_->pixel(X(i), Y(50) + 3), kWhite);
        }
        QCOMPARE(surface_->pixel(X(240), (Y(100) + Y(50)) / 2), kWhite);
    }

    void closedPort_data() {
        QTest::addColumn<PlotMode>("mode");
        QTest::addColumn<QList<int>>("blackRows");  // at x = 100
        QTest::addColumn<QList<int>>("whiteRows");
        QTest::newRow("Plotter") << PlotMode::Plotter << QList<int>{293} << QList<int>{289};
        QTest::newRow("Plotter2") << PlotMode::Plotter2 << QList<int>{293} << QList<int>{289};
        QTest::newRow("XY") << PlotMode::XY << QList<int>{} << QList<int>{293, 100};
        QTest::newRow("AD0") << PlotMode::AD0 << QList<int>{293} << QList<int>{289};
        QTest::newRow("Bits") << PlotMode::Bits << QList<int>{289, 259, 232, 205, 176, 148, 120, 93}
                              << QList<int>{271, 241, 214, 187, 158, 130, 102, 75};
        QTest::newRow("Port") << PlotMode::Port << QList<int>{289, 259, 232, 205, 176, 148, 120, 93}
                              << QList<int>{271, 241, 214, 187, 158, 130, 102, 75};
    }
    void closedPort() {
        QFETCH(PlotMode, mode);
        QFETCH(QList<int>, blackRows);
        QFETCH(QList<int>, whiteRows);
        link_.port().Close();
        const double t0 = link_.clock().Ms();
        Run(mode);
        QVERIFY2(link_.clock().Ms() - t0 < 1000, "waited for a closed port");
        for (int y : blackRows) QCOMPARE(surface_->pixel(100, y), kBlack);
        for (int y : whiteRows) QCOMPARE(surface_->pixel(100, y), kWhite);
        const auto buffer = samples_.Get();
        const bool zeroed =
            std::all_of(buffer.begin(), buffer.end(), [](quint8 v) { return v == 0; });
        QCOMPARE(zeroed, mode == PlotMode::Plotter);
    }

    // Sample interval 20 ms, board needing 30 ms per answer: requests follow each answer at
    // once, without an extra wait.
    void pacingLateBoardBackToBack() {
        meas_ = "1";  // 20 ms
        board_->setReply([](char) { return QByteArray("5\n"); }, 30);
        StopAfter(600);
        Run(PlotMode::AD0);
        const QList<double> at = Requests(*board_, 'E');
        QVERIFY(at.size() >= 5);
        double sum = 0;
        for (qsizetype k = 1; k < at.size(); ++k) {
            QVERIFY(at[k] - at[k - 1] >= 30);
            sum += at[k] - at[k - 1];
        }
        // Back to back is about 30 ms a sample; a wait of one interval after each late
        // answer would make it 50.
        const double mean = sum / double(at.size() - 1);
        QVERIFY2(mean < 45, qPrintable(QString::number(mean)));
    }

    // Interval 20 ms: sample k no earlier than base + 20 k; after one slow answer the
    // overdue samples follow back to back until the schedule is met again.
    void pacingAbsoluteDeadlines() {
        meas_ = "1";
        // The third answer comes 70 ms late.
        board_->setReply([](char) { return QByteArray("5\n"); },
                         [](int n) { return n == 2 ? 70.0 : 0.0; });
        StopAfter(330);
        const quint64 waits = link_.waiter().blockingWaits();
        const double t0 = link_.clock().Ms();
        Run(PlotMode::AD0);
        const double wall = link_.clock().Ms() - t0;
        const quint64 blocked = link_.waiter().blockingWaits() - waits;
        const QList<double> at = Requests(*board_, 'E');
        QVERIFY2(at.size() >= 10, qPrintable(QString::number(at.size())));
        for (qsizetype k = 0; k < at.size(); ++k)
            QVERIFY2(at[k] >= t0 + 20.0 * double(k),
                     qPrintable(QStringLiteral("sample %1 at %2").arg(k).arg(at[k] - t0)));
        // Request 2 (due at 40 ms) was answered at about 110 ms: requests 3, 4 and 5, due at
        // 60, 80 and 100 ms, go out at once; request 6 waits for its deadline at 120 ms.
        QVERIFY(at[3] - at[2] >= 70);
        // Paced, they would be 40 ms apart.
        QVERIFY2(at[5] - at[3] < 30, qPrintable(QString::number(at[5] - at[3])));
        QVERIFY(at[7] - at[6] >= 15);
        // Between requests the driver blocks, for the deadline or the answer, instead of
        // spinning (bench_plot prints the CPU share of a paced plot).
        QVERIFY2(blocked >= quint64(at.size()) && blocked <= 4 * quint64(at.size()),
                 qPrintable(QStringLiteral("%1 blocking waits for %2 requests in %3 ms")
                                .arg(blocked)
                                .arg(at.size())
                                .arg(wall)));
    }

    // A silent board in a stream mode: the wait does not spin, and ends with the stop
    // request without reading or drawing anything.
    void silentBoardWaitEndsOnStop() {
        repeat_ = {"1"};
        StopAfter(300);
        const quint64 waits = link_.waiter().blockingWaits();
        const double t0 = link_.clock().Ms();
        Run(PlotMode::Plotter2);
        const double wall = link_.clock().Ms() - t0;
        const quint64 blocked = link_.waiter().blockingWaits() - waits;
        QVERIFY(wall >= 290 && wall < 1000);  // no repeat wait after a stop
        // The wait blocks until the stop instead of spinning; bench_plot prints the CPU share
        // of a plot waiting for a silent board.
        QVERIFY2(blocked >= 1 && blocked <= 3,
                 qPrintable(QStringLiteral("%1 blocking waits in %2 ms").arg(blocked).arg(wall)));
        QCOMPARE(surface_->image(), BareGrid());
        QVERIFY(!repaints_.isEmpty());  // the grid was shown while waiting
        QVERIFY(link_.waiter().PlotStop());
        QCOMPARE(passStarts_.size(), 1);
    }

    // Repeat rule: a repeat time of exactly 0 (or unreadable) gives one pass; a negative one
    // repeats without pause; each pass reads the fields afresh.
    void repeatRule_data() {
        QTest::addColumn<QStringList>("repeats");  // Edit21 at the end of each pass
        QTest::addColumn<int>("passes");
        QTest::addColumn<double>("minGapMs");
        QTest::newRow("0") << QStringList{"0"} << 1 << 0.0;
        QTest::newRow("empty") << QStringList{""} << 1 << 0.0;
        QTest::newRow("abc") << QStringList{"abc"} << 1 << 0.0;
        QTest::newRow("-1 twice, then 0") << QStringList{"-1", "-1", "0"} << 3 << 0.0;
        QTest::newRow("0,08 then 0") << QStringList{"0,08", "0"} << 2 << 80.0;
        QTest::newRow("0.08 twice then 0") << QStringList{"0.08", "0.08", "0"} << 3 << 80.0;
    }
    void repeatRule() {
        QFETCH(QStringList, repeats);
        QFETCH(int, passes);
        QFETCH(double, minGapMs);
        repeat_ = repeats;
        board_->setReply([](char) { return QByteArray("5\n"); });
        Run(PlotMode::AD0);
        QCOMPARE(passStarts_.size(), passes);
        for (qsizetype k = 1; k < passStarts_.size(); ++k)
            QVERIFY(passStarts_[k] - passStarts_[k - 1] >= minGapMs);
        QCOMPARE(repeatReads_, passes);
        QCOMPARE(measReads_, passes);
        QVERIFY(link_.waiter().PlotStop());
    }

    // A stop request during the repeat wait ends the plot without another pass.
    void stopDuringRepeatWait() {
        repeat_ = {"5"};
        board_->setReply([](char) { return QByteArray("5\n"); });
        StopAfter(500);
        const double t0 = link_.clock().Ms();
        Run(PlotMode::Port);
        QVERIFY(link_.clock().Ms() - t0 < 2000);
        QCOMPARE(passStarts_.size(), 1);
    }

    // A reply that does not fit an integer ends the plot with the conversion error; the
    // driver is left stopped and usable.
    void conversionErrorEndsThePlot() {
        board_->sendLater("12\n99999999999\n", 30);
        QVERIFY_THROWS_EXCEPTION(devlink::ConvertError, Run(PlotMode::Plotter));
        QVERIFY(link_.waiter().PlotStop());
        QCOMPARE(int(samples_.Get()[0]), 12);
        link_.port().Close();
        Run(PlotMode::Plotter);
        QCOMPARE(int(samples_.Get()[0]), 0);
    }

  private:
    devlink::Link link_;
    bool Run(PlotMode mode) {
        repeatReads_ = 0;
        measReads_ = 0;
        PlotHooks hooks;
        hooks.disableTimers = [this] {
            passStarts_.append(link_.clock().Ms());
            if (stopAtPass_ > 0 && passStarts_.size() >= stopAtPass_) link_.waiter().RequestStop();
        };
        hooks.repeatText = [this] {
            const int i = std::min<int>(repeatReads_++, int(repeat_.size()) - 1);
            return repeat_.at(i);
        };
        hooks.measText = [this] {
            ++measReads_;
            return meas_;
        };
        hooks.repaint = [this](const QRect& r) { repaints_.append({link_.clock().Ms(), r}); };
        driver_.Run(mode, *surface_, hooks);
        if (stopper_.joinable()) stopper_.join();
        return true;
    }

    // A stop request from elsewhere (a view switch, a hold) while the plot runs here.
    void StopAfter(int ms) {
        stopper_ = std::thread([this, ms] {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            link_.waiter().RequestStop();
        });
    }

    std::unique_ptr<ScriptedBoard> board_;
    std::unique_ptr<PlotSurface> surface_;
    std::thread stopper_;
    bench::SampleStore samples_;
    PlotDriver driver_{link_, &samples_};
    QStringList repeat_;
    QString meas_;
    int repeatReads_ = 0;
    int measReads_ = 0;
    int stopAtPass_ = 0;
    QList<double> passStarts_;
    QList<QPair<double, QRect>> repaints_;
};

QTEST_GUILESS_MAIN(TestPlotDriver)
#include "test_plotdriver.moc"
