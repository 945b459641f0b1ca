#include <QLabel>
#include <QRegularExpression>
#include <QtTest>

#include <cstddef>

#include "app/form1.h"
#include "bench/plot.h"
#include "editor/terminal.h"
#include "link/protocol.h"
#include "link/serialport.h"
#include "tests/app/fakedialogs.h"
#include "tests/hardening/hardutil.h"
#include "tests/support/linkprobe.h"
#include "tests/support/settle.h"
#include "tests/support/simboard.h"
#include "tests/support/simwindow.h"

#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer runtime (GCC ships no header for it): bytes allocated and not freed.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

using hard::Edit;
using hard::Find;
using testsupport::SimBoard;

namespace {

const QRegularExpression kInvalidInteger(QStringLiteral("^\"\\d+\" is an invalid integer$"));

QString LabelText(QObject* root, int n) {
    return Find<QLabel>(root, QStringLiteral("Label%1").arg(n))->text();
}

// Memory this process holds, in KiB: its resident set. Under AddressSanitizer freed blocks
// sit in quarantine and count as resident, so there the live heap is what tells growth.
qint64 MemoryKb() {
#if defined(__SANITIZE_ADDRESS__)
    return static_cast<qint64>(__sanitizer_get_current_allocated_bytes() / 1024);
#else
    return hard::ResidentKb();
#endif
}

}  // namespace

// What a board may send that is no reply the program expects: junk bytes, endless digits,
// NUL bytes, numbers too large for an integer, and far more than the terminal can show.
// Never a crash or a hang; an error box where a number cannot be read; the program goes on.
class TestBoardGarbage : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { QVERIFY(win_.startSim()); }
    void init() {
        QCOMPARE(win_.sim->control("reset"), QByteArray("ok"));
        dialogs_.errors.clear();
        QVERIFY(win_.open(&dialogs_, "Pico"));
    }
    void cleanup() {
        win_.closeWindow();
        win_.sim->control("stream off");
        win_.sim->control("set silent 0");
    }
    void cleanupTestCase() { win_.sim.reset(); }

    // The live poll reading replies that the board (silent itself) gets injected, or while
    // the board streams junk. "labels": what all eight labels show, or empty when the poll
    // ends at an error box.
    void pollReadsGarbage_data() {
        QTest::addColumn<QByteArray>("inject");  // a "send" text, repeated for all 8 replies
        QTest::addColumn<QByteArray>("stream");  // or a stream started before the poll
        // What every label shows after its prefix ("*": any value 0..255); null when the
        // poll ends at its first reply, leaving the labels as they were.
        QTest::addColumn<QString>("value");
        // The error box; "+": one box for a number that does not fit, "*": at most one.
        QTest::addColumn<QString>("error");
        QTest::newRow("NUL bytes inside")
            << QByteArray("1\\x002\\x003\\n") << QByteArray() << "123" << QString();
        QTest::newRow("spaces and CR LF")
            << QByteArray(" 4 5\\r\\n") << QByteArray() << "45" << QString();
        QTest::newRow("no digits")
            << QByteArray("abc\\x00\\xff\\n") << QByteArray() << "0" << QString();
        QTest::newRow("300 modulo 256")
            << QByteArray("300\\n") << QByteArray() << "44" << QString();
        QTest::newRow("2147483647")
            << QByteArray("2147483647\\n") << QByteArray() << "255" << QString();
        QTest::newRow("2147483648")
            << QByteArray("2147483648\\n") << QByteArray() << QString() << Invalid("2147483648");
        QTest::newRow("twenty nines") << QByteArray(QByteArray(20, '9') + "\\n") << QByteArray()
                                      << QString() << Invalid(QByteArray(20, '9'));
        QTest::newRow("300 digits") << QByteArray(QByteArray(300, '1') + "\\n") << QByteArray()
                                    << QString() << Invalid(QByteArray(256, '1'));
        QTest::newRow("endless digits")
            << QByteArray() << QByteArray("stream digits 0") << QString() << QStringLiteral("+");
        QTest::newRow("random bytes") << QByteArray() << QByteArray("stream random 0")
                                      << QStringLiteral("*") << QStringLiteral("*");
    }
    void pollReadsGarbage() {
        QFETCH(QByteArray, inject);
        QFETCH(QByteArray, stream);
        QFETCH(QString, value);
        QFETCH(QString, error);
        QTimer injector;
        // The board answers no query itself, unless it is the random stream's turn, whose
        // bytes mix with the replies.
        if (stream != "stream random 0")
            QCOMPARE(win_.sim->control("set silent 1"), QByteArray("ok"));
        if (!inject.isEmpty()) {
            // One reply per query, or just the one that ends the poll.
            QByteArray all;
            for (int i = 0; i < (value.isNull() ? 1 : 8); ++i) all += inject;
            injector.setSingleShot(true);
            connect(&injector, &QTimer::timeout, this,
                    [this, all] { QCOMPARE(win_.sim->control("send " + all), QByteArray("ok")); });
            injector.start(100);
        } else {
            QCOMPARE(win_.sim->control(stream), QByteArray("ok"));
        }
        QElapsedTimer took;
        took.start();
        hard::PollTick(win_.form.get());
        // The poll runs on the link; the window waits for nothing meanwhile.
        QVERIFY(LinkDone(20000));
        QVERIFY2(took.elapsed() < 20000, qPrintable(QString::number(took.elapsed())));

        const QStringList labels = {LabelText(win_.form.get(), 1), LabelText(win_.form.get(), 5),
                                    LabelText(win_.form.get(), 8)};
        if (error == QStringLiteral("*") || error == QStringLiteral("+")) {
            // An error box only for a number that does not fit.
            QVERIFY(dialogs_.errors.size() <= 1);
            if (error == QStringLiteral("+")) QCOMPARE(dialogs_.errors.size(), 1);
            for (const QString& e : dialogs_.errors)
                QVERIFY2(e.contains(kInvalidInteger), qPrintable(e));
        } else {
            QCOMPARE(dialogs_.errors, error.isNull() ? QStringList() : QStringList{error});
        }
        if (value == QStringLiteral("*")) {
            const QRegularExpression shown(QStringLiteral("^(A|Pin|AD2)=( |\\d+)?$"));
            for (const QString& l : labels) {
                const auto m = shown.match(l);
                QVERIFY2(m.hasMatch() && m.captured(2).toInt() <= 255, qPrintable(l));
            }
        } else if (!value.isNull()) {
            QCOMPARE(labels, (QStringList{"A=" + value, "Pin=" + value, "AD2=" + value}));
        } else {
            // The poll ended at the first reply: no label changed.
            QCOMPARE(labels, (QStringList{"A=", "Pin= ", "AD2="}));
        }

        // The program goes on: the next poll reads the board.
        QCOMPARE(win_.sim->control("stream off"), QByteArray("ok"));
        QCOMPARE(win_.sim->control("set silent 0"), QByteArray("ok"));
        QCOMPARE(win_.sim->control("set a 9"), QByteArray("ok"));
        dialogs_.errors.clear();
        // What was still on the line comes in; the poll discards it.
        QVERIFY(hard::WaitUntilLineQuiet(testsupport::LinkOf(win_.form)));
        hard::PollTick(win_.form.get());
        QVERIFY(LinkDone(20000));
        QCOMPARE(LabelText(win_.form.get(), 1), QStringLiteral("A=9"));
        QVERIFY(dialogs_.errors.isEmpty());
    }

    // A free-running plot fed junk: ends with PlotStop true, an error box for a number that
    // does not fit; the next plot reads a clean stream.
    void plotReadsGarbage_data() {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<bool>("mustFail");
        QTest::newRow("values above 2147483647") << QByteArray("stream big 200") << true;
        QTest::newRow("endless digits") << QByteArray("stream digits 0") << true;
        QTest::newRow("random bytes") << QByteArray("stream random 0") << false;
    }
    void plotReadsGarbage() {
        QFETCH(QByteArray, stream);
        QFETCH(bool, mustFail);
        win_.form->MenuItem2Click();
        Edit(win_.form.get(), 21)->setText(QStringLiteral("0"));
        QCOMPARE(win_.sim->control(stream), QByteArray("ok"));
        QElapsedTimer took;
        took.start();
        win_.form->plot().RunPlot(bench::PlotMode::Plotter);
        QVERIFY(LinkDone(20000));
        QVERIFY2(took.elapsed() < 20000, qPrintable(QString::number(took.elapsed())));
        QVERIFY(testsupport::LinkOf(win_.form).waiter().PlotStop());
        QVERIFY(dialogs_.errors.size() <= 1);
        if (mustFail) QCOMPARE(dialogs_.errors.size(), 1);
        for (const QString& e : dialogs_.errors)
            QVERIFY2(e.contains(kInvalidInteger), qPrintable(e));

        QCOMPARE(win_.sim->control("stream off"), QByteArray("ok"));
        // What was still on the line comes in; the plot discards it.
        QVERIFY(hard::WaitUntilLineQuiet(testsupport::LinkOf(win_.form)));
        dialogs_.errors.clear();
        QCOMPARE(win_.sim->control("stream ramp 2000"), QByteArray("ok"));
        win_.form->plot().RunPlot(bench::PlotMode::Plotter);
        QVERIFY(LinkDone(20000));
        QVERIFY(testsupport::LinkOf(win_.form).waiter().PlotStop());
        QVERIFY(dialogs_.errors.isEmpty());
        const auto buffer = win_.form->client().Samples();
        // The first value may be the tail of a line the plot's purge cut; the rest rise.
        for (int i = 2; i < 256; ++i) QCOMPARE(int(buffer[i]), (buffer[i - 1] + 1) % 256);
    }

    // A board sending at full line rate, far faster than anything reads: memory stays within
    // a few MB (the port's buffer is bounded and the housekeeping timer discards a backlog),
    // and afterwards the terminal and the poll work.
    void burstKeepsMemoryBounded_data() {
        QTest::addColumn<bool>("terminal");
        QTest::newRow("terminal running") << true;
        QTest::newRow("nothing reads") << false;
    }
    void burstKeepsMemoryBounded() {
        QFETCH(bool, terminal);
        if (terminal) {
            // The terminal line starts at its length cap, holding every byte value, so what
            // is measured is the burst and not the line filling up to its cap.
            win_.form->MenuItem1Click();
            QString full;
            for (int i = 0; i < editor::Terminal::kMaxTextLength; ++i)
                full += QChar(char16_t(i % 256));
            Edit(win_.form.get(), 8)->setText(full);
        } else {
            // As after any plot or view switch: the housekeeping timer discards a backlog
            // (before the first of them it leaves the board's output to the port's bounded
            // buffer).
            testsupport::LinkOf(win_.form).waiter().SetPlotStop(true);
        }
        testsupport::Settle(win_.form.get());
        const qint64 before = MemoryKb();
        QVERIFY(before > 0);
        qint64 most = before;
        const qint64 sentBefore = Sent();
        QCOMPARE(win_.sim->control("stream random 0"), QByteArray("ok"));
        QTimer sample;
        connect(&sample, &QTimer::timeout, this, [&most] { most = qMax(most, MemoryKb()); });
        sample.start(50);
        // Three seconds of the line at full rate, however long a loaded machine takes.
        QTRY_VERIFY_WITH_TIMEOUT(Sent() - sentBefore >= kBurstBytes, 60000);
        sample.stop();
        QCOMPARE(win_.sim->control("stream off"), QByteArray("ok"));
        QVERIFY2(most - before < 8 * 1024,
                 qPrintable(QStringLiteral("grew by %1 KiB").arg(most - before)));
        QVERIFY(dialogs_.errors.isEmpty());

        if (terminal) {
            // The housekeeping timer drops the backlog; then new output shows at once.
            QTRY_VERIFY_WITH_TIMEOUT(testsupport::LinkOf(win_.form).status().PendingBytes() <= 1000,
                                     6000);
            QCOMPARE(win_.sim->control("send hello\\n"), QByteArray("ok"));
            QTRY_VERIFY_WITH_TIMEOUT(Edit(win_.form.get(), 8)->text().endsWith("hello\n"), 5000);
        }
        // The bench view discards the backlog; what the board still had queued comes in
        // after that and is discarded by the poll.
        win_.form->MenuItem2Click();
        QVERIFY(hard::WaitUntilLineQuiet(testsupport::LinkOf(win_.form)));
        QCOMPARE(win_.sim->control("set a 3"), QByteArray("ok"));
        hard::PollTick(win_.form.get());
        QTRY_COMPARE(LabelText(win_.form.get(), 1), QStringLiteral("A=3"));
    }

  private:
    static constexpr qint64 kBurstBytes = 300000;

    // Bytes the board has put on its line so far.
    qint64 Sent() { return win_.sim->control("get sent").mid(3).toLongLong(); }

    // Until the request handed to the link has run, and the window has taken in what it
    // announced. False when it is still running after timeoutMs.
    bool LinkDone(int timeoutMs) {
        if (!QTest::qWaitFor([this] { return !win_.form->client().Busy(); }, timeoutMs))
            return false;
        testsupport::Settle(win_.form.get());
        return true;
    }

    static QString Invalid(const QByteArray& digits) {
        return QStringLiteral("\"%1\" is an invalid integer").arg(QString::fromLatin1(digits));
    }

    testsupport::SimWindow win_;
    FakeDialogs dialogs_;
};

QTEST_MAIN(TestBoardGarbage)
#include "test_hard_board_garbage.moc"
