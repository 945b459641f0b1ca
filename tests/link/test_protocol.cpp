#include <QTimer>

#include <QtTest>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "link/link.h"
#include "link/numbertext.h"
#include "link/serialport.h"
#include "tests/link/ptypair.h"

using namespace devlink;

namespace {

// A board whose bytes come from memory: `stream` once, then `flood` repeated for ever (when
// not empty), `chunk` bytes a read at most, each read after `pauseUs`. No descriptor: the
// link's waits watch only the clock.
struct MemoryBoard {
    QByteArray stream;
    QByteArray flood;
    qint64 chunk = 4096;
    int pauseUs = 0;
    std::atomic<qint64> served{0};
};

class MemoryBackend final : public PortBackend {
  public:
    explicit MemoryBackend(MemoryBoard* b) : b_(b) {}
    bool Open(const QString&, const LineSettings&) override { return open_ = true; }
    void Close() override { open_ = false; }
    bool IsOpen() const override { return open_; }
    bool Write(const QByteArray&, int) override { return true; }
    qint64 Read(char* data, qint64 max) override {
        if (b_->pauseUs > 0) std::this_thread::sleep_for(std::chrono::microseconds(b_->pauseUs));
        const qint64 want = std::min(max, b_->chunk);
        qint64 n = 0;
        const qint64 at = b_->served;
        while (n < want) {
            const qint64 i = at + n;
            if (i < b_->stream.size()) {
                data[n++] = b_->stream[i];
            } else if (!b_->flood.isEmpty()) {
                data[n++] = b_->flood[(i - b_->stream.size()) % b_->flood.size()];
            } else {
                break;
            }
        }
        b_->served += n;
        return n;
    }
    quint32 Pending() override { return 0; }
    void Purge() override {}
    bool SetDtr(bool) override { return true; }
    bool SetRts(bool) override { return true; }
    PortError LastError() const override { return PortError::None; }
    QString ErrorText() const override { return {}; }

  private:
    MemoryBoard* b_;
    bool open_ = false;
};

}  // namespace

class TestProtocol : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { link_.clock().Start(); }

    void init() {
        pty_ = std::make_unique<PtyPair>();
        QVERIFY(pty_->ok());
        link_.Choose({pty_->portText(), "Nano"});
        QVERIFY(link_.ReopenPort());
    }
    void cleanup() {
        for (std::thread& t : later_) t.join();
        later_.clear();
        link_.port().SetStateObserver({});
        pty_.reset();
        link_.port().Open("");
        link_.port().Close();
    }

    void readNumber_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<qint32>("value");
        QTest::newRow("CR LF") << QByteArray("123\r\n") << 123;
        QTest::newRow("low 8 bits") << QByteArray("300\n") << 44;
        QTest::newRow("space dropped") << QByteArray("12 34\n") << 210;
        QTest::newRow("sign dropped") << QByteArray("-5\n") << 5;
        QTest::newRow("lone LF") << QByteArray("\n") << 0;
        QTest::newRow("NUL and junk") << QByteArray("\0a9\xff", 4) + "\n" << 9;
        QTest::newRow("int max") << QByteArray("2147483647\n") << 255;
    }
    void readNumber() {
        QFETCH(QByteArray, reply);
        QFETCH(qint32, value);
        pty_->send(reply);
        QCOMPARE(link_.reader().ReadNumber(), value);
        QCOMPARE(link_.status().PendingBytes(), 0u);
    }

    // The reply decoder alone, without a port: the same replies fed in pieces of any size
    // give the same value and take exactly the line, its end included; what follows stays.
    void replyDecoderInPieces_data() { readNumber_data(); }
    void replyDecoderInPieces() {
        QFETCH(QByteArray, reply);
        QFETCH(qint32, value);
        const QByteArray stream = reply + "77\n";
        for (const qint64 piece : {qint64(1), qint64(2), qint64(4096)}) {
            LineScan line;
            qint64 at = 0;
            while (!line.lineEnd && at < stream.size()) {
                const qint64 n = std::min(piece, stream.size() - at);
                const LineScan::Taken t = line.Scan(stream.constData() + at, n);
                QVERIFY(t.took <= n);
                at += t.took;
                if (t.took < n) break;  // the line ended inside this piece
            }
            QVERIFY(line.lineEnd);
            QCOMPARE(line.Value(), value);
            QCOMPARE(at, qint64(reply.size()));
        }
    }

    // A line cut at the byte bound ends there, without its line end; a line end right at the
    // bound still ends the line; the rest of a cut line is skipped by the next line's scan.
    void replyDecoderBound() {
        LineScan cut;
        const QByteArray flood(kMaxReplyBytes + 10, 'x');
        const LineScan::Taken t = cut.Scan(flood.constData(), flood.size());
        QVERIFY(cut.bounded && !cut.lineEnd);
        QCOMPARE(t.took, qint64(kMaxReplyBytes));
        LineScan exact;
        const QByteArray atBound = QByteArray(kMaxReplyBytes, 'x') + '\n';
        QCOMPARE(exact.Scan(atBound.constData(), atBound.size()).took, qint64(atBound.size()));
        QVERIFY(exact.lineEnd && !exact.bounded);
        LineScan next;
        next.skip = true;
        const QByteArray rest = "xxx\n42\n";
        const LineScan::Taken r = next.Scan(rest.constData(), rest.size());
        QCOMPARE(r.took, qint64(rest.size()));
        QCOMPARE(r.own, qint64(3));
        QCOMPARE(next.Value(), 42);
    }

    // A line is one value however long: the digits kept are bounded, the rest of the line is
    // skipped, and the next line is read whole. -1: the conversion error.
    void longLineIsOneValue_data() {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QList<int>>("values");
        const qsizetype longer = 17 * 65536;
        QTest::newRow("junk") << QByteArray(longer, 'x') + "\n5\n" << QList<int>{0, 5};
        QTest::newRow("digits") << QByteArray(longer, '7') + "\n5\n" << QList<int>{-1, 5};
        QTest::newRow("a number, then junk") << "12" + QByteArray(longer, ' ') + "\r\n5\n"
                                             << QList<int>{12, 5};
        QTest::newRow("as long as the bound") << QByteArray(kMaxReplyBytes, 'x') + "\n5\n"
                                              << QList<int>{0, 5};
    }
    void longLineIsOneValue() {
        QFETCH(QByteArray, stream);
        QFETCH(QList<int>, values);
        MemoryBoard board;
        board.stream = stream;
        devlink::Link link({}, [&board] { return std::make_unique<MemoryBackend>(&board); });
        link.clock().Start();
        QVERIFY(link.port().Open("/dev/memory:" + QByteArray(kLineSettings)));
        QList<int> got;
        for (int i = 0; i < values.size(); ++i) {
            try {
                got << link.reader().ReadNumber();
            } catch (const ConvertError&) {
                got << -1;
            }
        }
        QCOMPARE(got, values);
        QCOMPARE(board.served.load(), qint64(stream.size()));
    }

    // A board that floods without line ends holds no reader: the first read ends its line
    // at the byte bound; the next skips the rest of that line, which gives no value: a
    // stream's read waits on until a stop, a reply's read ends at its first-byte bound.
    void floodHoldsNoReader_data() {
        QTest::addColumn<bool>("reply");
        QTest::newRow("stream read, stopped") << false;
        QTest::newRow("reply, bounded") << true;
    }
    void floodHoldsNoReader() {
        QFETCH(bool, reply);
        MemoryBoard board;
        board.flood = "x";
        devlink::Link link({}, [&board] { return std::make_unique<MemoryBackend>(&board); });
        link.clock().Start();
        link.tuning().firstByteBoundMs = 300;
        QVERIFY(link.port().Open("/dev/memory:" + QByteArray(kLineSettings)));
        link.waiter().BeginAction();
        QCOMPARE(link.reader().ReadNumber(FirstByte::Unbounded), 0);
        QVERIFY(board.served.load() >= kMaxReplyBytes);
        QVERIFY(!link.reader().LastReadEmpty());
        board.chunk = 64;
        board.pauseUs = 200;
        QElapsedTimer took;
        took.start();
        if (reply) {
            QCOMPARE(link.reader().ReadNumber(FirstByte::Bounded), 0);
            QVERIFY(link.reader().LastReadEmpty());
        } else {
            Later(300, [&link] { link.waiter().EndAction(); });
            QVERIFY_THROWS_EXCEPTION(WaitEnded, link.reader().ReadNumber(FirstByte::Unbounded));
        }
        QVERIFY2(took.elapsed() >= 250 && took.elapsed() < 1300,
                 qPrintable(QString::number(took.elapsed())));
        for (std::thread& t : later_) t.join();
        later_.clear();
    }

    void lineWithoutEndTimesOut() {
        pty_->send("7");
        const double t0 = link_.clock().Ms();
        QCOMPARE(link_.reader().ReadNumber(), 7);
        QVERIFY(link_.clock().Ms() - t0 >= 295);
    }

    void secondLineStaysQueued() {
        pty_->send("1\n2\n");
        QTRY_COMPARE(link_.status().PendingBytes(), 4u);
        QCOMPARE(link_.reader().ReadNumber(), 1);
        QCOMPARE(link_.status().PendingBytes(), 2u);
        QCOMPARE(link_.reader().ReadNumber(), 2);
    }

    void tooLargeRaises() {
        pty_->send("2147483648\n");
        QVERIFY_THROWS_EXCEPTION(ConvertError, link_.reader().ReadNumber());
        // Endless digits are cut off and reported, not read forever.
        pty_->send(QByteArray(300, '9') + "\n");
        QVERIFY_THROWS_EXCEPTION(ConvertError, link_.reader().ReadNumber());
    }

    void closedPortGivesZeroAtOnce() {
        pty_->send("55\n");
        QTRY_COMPARE(link_.status().PendingBytes(), 3u);
        link_.port().Close();
        QVERIFY(!link_.status().PortOpen());
        const quint64 waits = link_.waiter().blockingWaits();
        const double t0 = link_.clock().Ms();
        QCOMPARE(link_.reader().ReadNumber(), 0);
        // Nothing blocked; the time only rules out the first-byte bound on a loaded machine.
        QCOMPARE(link_.waiter().blockingWaits(), waits);
        QVERIFY(link_.clock().Ms() - t0 < kFirstByteBoundMs / 2);
    }

    // A silent board: the first-byte wait ends at its bound and does not spin a core: it
    // blocks once for the whole bound instead of polling (bench_link prints the CPU share).
    void silentBoardIsBoundedAndIdle() {
        const quint64 waits = link_.waiter().blockingWaits();
        const double t0 = link_.clock().Ms();
        QCOMPARE(link_.reader().ReadNumber(), 0);
        const double wall = link_.clock().Ms() - t0;
        QVERIFY2(wall >= kFirstByteBoundMs - 5 && wall < kFirstByteBoundMs + 1000,
                 qPrintable(QString::number(wall)));
        const quint64 blocked = link_.waiter().blockingWaits() - waits;
        QVERIFY2(blocked >= 1 && blocked <= 3, qPrintable(QString::number(blocked)));
    }

    // A line that pauses in the middle is read whole, within the read time-out.
    void lineThatPausesMidReply() {
        pty_->send("1");
        Later(200, [this] { pty_->send("23\n"); });
        QCOMPARE(link_.reader().ReadNumber(), 123);
    }

    void replyWakesTheWait() {
        Later(150, [this] { pty_->send("42\n"); });
        const double t0 = link_.clock().Ms();
        QCOMPARE(link_.reader().ReadNumber(), 42);
        QVERIFY(link_.clock().Ms() - t0 < 1000);
    }

    // The board vanishing ends the action that waits for it at once, and is announced with
    // its cause.
    void vanishingBoardEndsTheRead() {
        QList<PortState> states;
        link_.port().SetStateObserver([&states](const PortState& s) { states << s; });
        Later(200, [this] { pty_->vanish(); });
        const double t0 = link_.clock().Ms();
        QVERIFY_THROWS_EXCEPTION(WaitEnded, link_.reader().ReadNumber());
        QVERIFY2(link_.clock().Ms() - t0 < 1000, "the read did not end when the board vanished");
        QCOMPARE(states.size(), 1);
        QCOMPARE(states[0].cause, PortState::Cause::Lost);
        QVERIFY(!states[0].open);
        QCOMPARE(states[0].error, PortError::Lost);
        QVERIFY(!link_.status().PortOpen());
        link_.waiter().BeginAction();  // the next action finds no port: 0 at once
        QCOMPARE(link_.reader().ReadNumber(), 0);
    }

    // The last traffic of a closing window: exactly 1000 "H", each followed by its pause,
    // nothing read, then the port is free.
    void closingBurst() {
        QCOMPARE(link_.tuning().burstPauseMs, kBurstPauseMs);
        const double t0 = link_.clock().Ms();
        link_.ClosingBurst();
        QVERIFY2(link_.clock().Ms() - t0 >= kBurstCount * kBurstPauseMs,
                 qPrintable(QString::number(link_.clock().Ms() - t0)));
        QVERIFY(!link_.status().PortOpen());
        QCOMPARE(pty_->receiveUntilClosed(), QByteArray(1000, 'H'));
        QCOMPARE(link_.port().Open(pty_->portText() + kLineSettings), 1);  // free again
    }

    // Housekeeping discards more than 1000 unread bytes, and only while neither a poll nor a
    // plot reads them.
    void discardBacklog_data() {
        QTest::addColumn<int>("waiting");
        QTest::addColumn<bool>("pollRunning");
        QTest::addColumn<bool>("plotStop");
        QTest::addColumn<bool>("discarded");
        QTest::newRow("1001, idle") << 1001 << false << true << true;
        QTest::newRow("1000, idle") << 1000 << false << true << false;
        QTest::newRow("1001, poll running") << 1001 << true << true << false;
        QTest::newRow("1001, plot running") << 1001 << false << false << false;
    }
    void discardBacklog() {
        QFETCH(int, waiting);
        QFETCH(bool, pollRunning);
        QFETCH(bool, plotStop);
        QFETCH(bool, discarded);
        pty_->send(QByteArray(waiting, 'z'));
        QTRY_COMPARE(link_.status().PendingBytes(), quint32(waiting));
        link_.waiter().SetPlotStop(plotStop);
        QCOMPARE(link_.DiscardBacklog(pollRunning), discarded);
        QCOMPARE(link_.status().PendingBytes(), discarded ? 0u : quint32(waiting));
    }

    void setFrames_data() {
        using T = SetTarget;
        QTest::addColumn<T>("target");
        QTest::addColumn<qint32>("value");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("zero") << T::A << 0 << QByteArray("R0\r");
        QTest::newRow("negative") << T::Pout << -1 << QByteArray("L-1\r");
        QTest::newRow("unreduced") << T::A << 300 << QByteArray("R300\r");
        QTest::newRow("int min") << T::B << qint32(-2147483647 - 1) << QByteArray("S-2147483648\r");
        QTest::newRow("D") << T::D << 1 << QByteArray("U1\r");
        QTest::newRow("pull-down") << T::Pulldown << 2 << QByteArray("N2\r");
        QTest::newRow("PWM2") << T::Pwm2 << 128 << QByteArray("P128\r");
        QTest::newRow("ADC reference") << T::AdcReference << 3 << QByteArray("W3\r");
        QTest::newRow("PWM frequency") << T::PwmFrequency << 7 << QByteArray("V7\r");
    }
    void setFrames() {
        QFETCH(SetTarget, target);
        QFETCH(qint32, value);
        QFETCH(QByteArray, bytes);
        SendSet(link_.port(), target, value);
        QCOMPARE(pty_->receiveCount(bytes.size()), bytes);
        // Next come exactly these: nothing trailed the frame.
        SendQuery(link_.port(), Query::A);
        SendQuery(link_.port(), Query::AD0);
        SendControl(link_.port(), Control::Stop);
        SendControl(link_.port(), Control::Go);
        QCOMPARE(pty_->receiveCount(4), QByteArray("AEIJ"));
    }

    // The program blocks' frames: the header's letter and count, each word, each ending in
    // CR.
    void programFrames() {
        QCOMPARE(ProgramHeaderFrame(ProgramBlock::Ram, 12), QByteArray("p12\r"));
        QCOMPARE(ProgramHeaderFrame(ProgramBlock::Eeprom, 0), QByteArray("e0\r"));
        QCOMPARE(ProgramWordFrame(257), QByteArray("257\r"));
        QCOMPARE(ProgramWordFrame(-1), QByteArray("-1\r"));
    }

  private:
    // Runs fn on another thread after ms, as a board or another window would; joined at the
    // end of the test.
    void Later(int ms, std::function<void()> fn) {
        later_.emplace_back([ms, fn = std::move(fn)] {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            fn();
        });
    }
    std::vector<std::thread> later_;

    devlink::Link link_;
    std::unique_ptr<PtyPair> pty_;
};

QTEST_GUILESS_MAIN(TestProtocol)
#include "test_protocol.moc"
