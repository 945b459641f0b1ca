#include <QThread>
#include <QTimer>
#include <QtTest>

#include "bench/console.h"
#include "bench/timefields.h"
#include "link/link.h"
#include "link/numbertext.h"
#include "link/serialport.h"
#include "tests/bench/scriptedboard.h"
#include "tests/link/fakebackend.h"
#include "tests/link/ptypair.h"

using namespace bench;

namespace {

using Replies = QMap<char, QByteArray>;

// Labels as the window would hold them: number -> text, plus the order they changed in.
struct Labels {
    QMap<int, QString> text;
    QList<int> order;
    auto setter() {
        return [this](int n, const QString& t) {
            text[n] = t;
            order.append(n);
        };
    }
};

}  // namespace

class TestConsole : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { link_.clock().Start(); }

    void init() {
        board_ = std::make_unique<ScriptedBoard>(link_.clock());
        QVERIFY(board_->ok());
        link_.Choose({board_->portText(), "Nano"});
        QVERIFY(link_.ReopenPort());
    }
    void cleanup() {
        link_.port().Open("");
        link_.port().Close();
        board_.reset();
    }

    void poll_data() {
        QTest::addColumn<Replies>("replies");
        QTest::addColumn<QStringList>("labels");  // Label1..Label8
        QTest::newRow("values") << Replies{{'A', "5"},   {'B', "0"},  {'C', "0"}, {'D', "0"},
                                           {'E', "200"}, {'F', "17"}, {'G', "0"}, {'H', "170"}}
                                << QStringList{"A=5",     "B=0",     "C=0",    "D=0",
                                               "Pin=170", "AD0=200", "AD1=17", "AD2=0"};
        QTest::newRow("low 8 bits, CR LF")
            << Replies{{'A', "300\r"}, {'B', "255"}, {'C', "256"}, {'D', "7"},
                       {'E', "1"},     {'F', "2"},   {'G', "3"},   {'H', "4"}}
            << QStringList{"A=44", "B=255", "C=0", "D=7", "Pin=4", "AD0=1", "AD1=2", "AD2=3"};
    }
    void poll() {
        QFETCH(Replies, replies);
        QFETCH(QStringList, labels);
        // A stale reply line in the queue must be purged, not taken as the answer to "A".
        board_->sendLater("99\n", 0);
        QTRY_VERIFY(link_.status().PendingBytes() > 0);
        board_->setReply([replies](char c) { return replies.value(c) + "\n"; }, 1.0);
        Labels shown;
        Poller poller(link_);
        qint64 dropped = -1;
        poller.SetPurgeObserver([&dropped](quint32 n) { dropped = n; });
        QVERIFY(poller.Poll(shown.setter()));
        // The purge reports what it threw away: the stale line, which nobody asked for.
        QCOMPARE(dropped, qint64(3));
        QCOMPARE(board_->receivedBytes(), QByteArray("ABCDEFGH"));
        for (int n = 1; n <= 8; ++n) QCOMPARE(shown.text.value(n), labels.at(n - 1));
        QCOMPARE(shown.order, (QList<int>{1, 2, 3, 4, 6, 7, 8, 5}));
    }

    // Each label changes before the next query goes out: the device's call log and the
    // labels share one record of what happened in which order.
    void labelBeforeNextQuery() {
        FakeDevice dev;
        devlink::LinkTuning tuning;
        tuning.firstByteBoundMs = 0;  // the fake never answers; each reply reads as 0 at once
        devlink::Link link(tuning, [&dev] { return std::make_unique<FakeBackend>(&dev); });
        QCOMPARE(link.port().Open("/dev/fake:1000000,N,8,1"), 1);
        dev.calls.clear();
        Poller poller(link);
        QVERIFY(poller.Poll(
            [&](int n, const QString&) { dev.calls << QStringLiteral("label %1").arg(n); }));
        const QStringList order = dev.calls.filter(QRegularExpression("^(write|label)"));
        QStringList expected;
        for (int n : {1, 2, 3, 4, 6, 7, 8, 5})
            expected << QStringLiteral("write 1 timeout 310") << QStringLiteral("label %1").arg(n);
        QCOMPARE(order, expected);
        QCOMPARE(dev.written, QByteArray("ABCDEFGH"));
    }

    void closedPortDoesNothing() {
        link_.port().Close();
        Labels shown;
        Poller poller(link_);
        QVERIFY(!poller.Poll(shown.setter()));
        QVERIFY(shown.order.isEmpty());
        QVERIFY(board_->receivedAtLeast(link_.status().BytesWritten()).isEmpty());
    }

    // A reply too large for an integer ends the tick with the conversion error; the next
    // poll works as before.
    void conversionErrorEndsThePoll() {
        board_->setReply([](char c) { return c == 'C' ? QByteArray("99999999999\n") : "1\n"; });
        Labels shown;
        Poller poller(link_);
        QVERIFY_THROWS_EXCEPTION(devlink::ConvertError, poller.Poll(shown.setter()));
        QCOMPARE(shown.order, (QList<int>{1, 2}));
        QCOMPARE(board_->receivedBytes(), QByteArray("ABC"));
        board_->setReply([](char) { return QByteArray("3\n"); });
        QVERIFY(poller.Poll(shown.setter()));
        QCOMPARE(shown.text.value(3), QString("C=3"));
    }

    // A set button's path: the field read as a press reads it, and its number sent unreduced
    // as the target's set frame; a text that is no number sends nothing.
    void setFromText_data() {
        using T = devlink::SetTarget;
        QTest::addColumn<T>("target");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("hex") << T::Pout << QByteArray("0x0F") << QByteArray("L15\r");
        QTest::newRow("binary") << T::Pdir << QByteArray("0b1010") << QByteArray("K10\r");
        QTest::newRow("unreduced") << T::A << QByteArray("300") << QByteArray("R300\r");
        QTest::newRow("negative") << T::Pout << QByteArray("-1") << QByteArray("L-1\r");
        QTest::newRow("PWM frequency") << T::PwmFrequency << QByteArray("7") << QByteArray("V7\r");
        QTest::newRow("no number sends nothing") << T::B << QByteArray("abc") << QByteArray();
        QTest::newRow("empty sends nothing") << T::Pwm2 << QByteArray() << QByteArray();
        QTest::newRow("bad hex sends nothing") << T::Pout << QByteArray("0xZZ") << QByteArray();
    }
    void setFromText() {
        QFETCH(devlink::SetTarget, target);
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, bytes);
        const SetText reading = ReadSetText(text, true);
        if (reading.value) devlink::SendSet(link_.port(), target, *reading.value);
        // A marker: everything before it has arrived.
        devlink::SendControl(link_.port(), devlink::Control::Go);
        QTRY_COMPARE(board_->receivedBytes(), bytes + "J");
    }

    // What a set field's tint says: the byte the board keeps of a number outside 0..255, or
    // why a text that is no number sends nothing (after a press, and while typed).
    void setTextProblem_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("sends");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("pressed");
        QTest::addColumn<QString>("typed");
        QTest::newRow("in range") << QByteArray("255") << true << 255 << QString() << QString();
        QTest::newRow("hex in range")
            << QByteArray("0xFF") << true << 255 << QString() << QString();
        QTest::newRow("300") << QByteArray("300") << true << 300 << "the board keeps 44"
                             << "the board keeps 44";
        QTest::newRow("-1") << QByteArray("-1") << true << -1 << "the board keeps 255"
                            << "the board keeps 255";
        QTest::newRow("0b and nine ones")
            << QByteArray("0b111111111") << true << 511 << "the board keeps 255"
            << "the board keeps 255";
        QTest::newRow("hello") << QByteArray("hello") << false << 0
                               << "hello is no number: nothing was sent"
                               << "hello is no number: a press sends nothing";
        QTest::newRow("empty") << QByteArray() << false << 0
                               << "An empty field is no number: nothing was sent"
                               << "An empty field is no number: a press sends nothing";
        QTest::newRow("beyond 32 bits")
            << QByteArray("2147483648") << false << 0 << "2147483648 is no number: nothing was sent"
            << "2147483648 is no number: a press sends nothing";
        QTest::newRow("bad hex") << QByteArray("0xZZ") << false << 0
                                 << "0xZZ is no number: nothing was sent"
                                 << "0xZZ is no number: a press sends nothing";
    }
    void setTextProblem() {
        QFETCH(QByteArray, text);
        QFETCH(bool, sends);
        QFETCH(int, value);
        QFETCH(QString, pressed);
        QFETCH(QString, typed);
        const bench::SetText after = bench::ReadSetText(text, true);
        QCOMPARE(after.value.has_value(), sends);
        if (sends) QCOMPARE(*after.value, value);
        QCOMPARE(after.problem.value_or(QString()), pressed);
        QCOMPARE(bench::ReadSetText(text, false).problem.value_or(QString()), typed);
    }

    // A time field's text that is no number starts no plot, and its tint says so; a number
    // (also a negative one, or 0) is none of that.
    void timeFieldProblem_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("pressed");
        QTest::addColumn<QString>("typed");
        for (const char* number : {"0", "-1", "0,2", "2.5e-1", "1e300"})
            QTest::newRow(number) << QString::fromLatin1(number) << QString() << QString();
        QTest::newRow("abc") << "abc"
                             << "abc is no number: the plot did not start"
                             << "abc is no number: a plot does not start";
        QTest::newRow("1,2,3") << "1,2,3"
                               << "1,2,3 is no number: the plot did not start"
                               << "1,2,3 is no number: a plot does not start";
        QTest::newRow("beyond a double") << "1e999"
                                         << "1e999 is no number: the plot did not start"
                                         << "1e999 is no number: a plot does not start";
        QTest::newRow("blanks") << "  "
                                << "An empty field is no number: the plot did not start"
                                << "An empty field is no number: a plot does not start";
    }
    void timeFieldProblem() {
        QFETCH(QString, text);
        QFETCH(QString, pressed);
        QFETCH(QString, typed);
        QCOMPARE(bench::TimeFieldProblem(text, true).value_or(QString()), pressed);
        QCOMPARE(bench::TimeFieldProblem(text, false).value_or(QString()), typed);
        QCOMPARE(bench::TimeFieldNumber(text).has_value(), pressed.isEmpty());
    }

    void pwmSliders_data() {
        QTest::addColumn<int>("which");
        QTest::addColumn<int>("pos");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("PWM1 16") << 1 << 16 << "PWM1 = 16" << QByteArray("O16\r");
        QTest::newRow("PWM2 128") << 2 << 128 << "PWM2 = 128" << QByteArray("P128\r");
        QTest::newRow("PWM1 0") << 1 << 0 << "PWM1 = 0" << QByteArray("O0\r");
    }
    // A slider's label, and its position sent as its output's set frame: the letter and the
    // number as one write, then CR as a write of its own.
    void pwmSliders() {
        QFETCH(int, which);
        QFETCH(int, pos);
        QFETCH(QByteArray, bytes);
        QTEST(PwmLabel(which, pos), "label");
        FakeDevice dev;
        devlink::Link link({}, [&dev] { return std::make_unique<FakeBackend>(&dev); });
        QCOMPARE(link.port().Open("/dev/fake:1000000,N,8,1"), 1);
        dev.calls.clear();
        devlink::SendSet(link.port(),
                         which == 1 ? devlink::SetTarget::Pwm1 : devlink::SetTarget::Pwm2, pos);
        QCOMPARE(dev.written, bytes);
        const QStringList writes = dev.calls.filter(QRegularExpression("^write"));
        QCOMPARE(writes.size(), 2);
        QVERIFY(writes.at(1).startsWith("write 1 "));
    }

    // The hint that the board's program disturbs the readings: two purges in a row that
    // find unasked bytes raise it, one clean purge lowers it.
    void unaskedOutput_data() {
        QTest::addColumn<QList<int>>("dropped");  // per purge
        QTest::addColumn<QString>("shown");       // after each purge: + shown, - not
        QTest::newRow("quiet board") << QList<int>{0, 0, 0} << "---";
        QTest::newRow("one late reply") << QList<int>{4, 0, 0} << "---";
        QTest::newRow("now and then") << QList<int>{3, 0, 5, 0, 2} << "-----";
        QTest::newRow("sending, then stopped") << QList<int>{6, 9, 7, 0, 0} << "-++--";
        QTest::newRow("starts again") << QList<int>{6, 9, 0, 1, 1} << "-+--+";
    }
    void unaskedOutput() {
        QFETCH(QList<int>, dropped);
        UnaskedOutput watch;
        QString shown;
        for (int n : dropped) {
            const bool now = watch.Purged(static_cast<quint32>(n));
            QCOMPARE(watch.ShowingAt(0), now);  // every purge here comes at time 0
            shown += now ? QLatin1Char('+') : QLatin1Char('-');
        }
        QTEST(shown, "shown");
        watch.Reset();
        QVERIFY(!watch.ShowingAt(0));
    }

    // With no purge to say the board is quiet (poll off, a streaming plot), the hint goes
    // once nothing unasked has come for a while: 2 s, longer when the purges come further
    // apart (up to 10 s), and it then needs two purges in a row again. Steps: "ms:bytes+" is
    // a purge and whether the hint shows after it, "ms+" / "ms-" whether it shows then.
    void unaskedOutputGoesWhenQuiet_data() {
        QTest::addColumn<QString>("steps");
        QTest::newRow("poll stopped") << "0:5- 1000:7+ 2999+ 3000-";
        QTest::newRow("poll goes on") << "0:5- 1000:7+ 2000:3+ 3000:4+ 4999+ 5000-";
        QTest::newRow("slow polled passes") << "0:5- 3800:6+ 7600:6+ 13299+ 13300-";
        QTest::newRow("long gap, capped") << "0:5- 30000:6+ 39999+ 40000-";
        QTest::newRow("clean purge at once") << "0:5- 1000:7+ 1500:0- 1500-";
        QTest::newRow("after going, two again") << "0:5- 1000:7+ 5000:4- 6000:4+";
        QTest::newRow("a late one before going") << "0:5- 1000:7+ 2900:4+ 5749+ 5750-";
    }
    void unaskedOutputGoesWhenQuiet() {
        QFETCH(QString, steps);
        UnaskedOutput watch;
        for (const QString& step : steps.split(QLatin1Char(' '))) {
            const bool want = step.endsWith(QLatin1Char('+'));
            const QStringList parts = step.chopped(1).split(QLatin1Char(':'));
            const qint64 ms = parts[0].toLongLong();
            const bool got =
                parts.size() == 2 ? watch.Purged(parts[1].toUInt(), ms) : watch.ShowingAt(ms);
            QVERIFY2(got == want, qPrintable(step));
        }
    }

  private:
    devlink::Link link_;
    std::unique_ptr<ScriptedBoard> board_;
};

QTEST_GUILESS_MAIN(TestConsole)
#include "test_console.moc"
