// The running quillrune-sim, reached through its link the way a host opens a
// serial device: plain POSIX open and raw termios, no Qt serial classes.
#include <QtTest>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>

#include "sim/pty.h"
#include "tests/support/simboard.h"

using testsupport::SimBoard;

namespace {

// Holds one nonblocking descriptor on the sim's terminal and bounds each wait with poll, so a
// silent sim makes a test fail instead of hang. The write loop and the read helpers share that
// descriptor, and the read helpers all go through readWhile. On timeout or hangup they return what
// has arrived so far, which lets the caller's comparison show the partial bytes.
class Port {
  public:
    ~Port() { close(); }

    bool open(const QString& path) {
        // Closing first lets a test call open again on the same object, after a drop for instance,
        // without leaking the old descriptor.
        close();
        fd_ = qrsim::OpenRawTerminal(path.toStdString(), O_NONBLOCK);
        return fd_ >= 0;
    }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int fd() const { return fd_; }
    // True once something can be read, without reading it.
    bool waitReadable(int timeoutMs) {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, timeoutMs) > 0 && (p.revents & POLLIN) != 0;
    }

    // True means the terminal took all the bytes, not that the sim has read them; tests that
    // depend on that call waitForReceived or read a reply.
    bool write(const QByteArray& bytes) {
        qsizetype off = 0;
        QElapsedTimer timer;
        timer.start();
        while (off < bytes.size()) {
            pollfd p{fd_, POLLOUT, 0};
            // A poll that times out falls through to the write, which then gives EAGAIN and loops.
            // The 100 ms slice is what lets the 5 s limit be noticed while the terminal is full.
            if (::poll(&p, 1, 100) < 0 || timer.hasExpired(5000)) return false;
            const ssize_t w =
                ::write(fd_, bytes.constData() + off, static_cast<std::size_t>(bytes.size() - off));
            if (w > 0)
                off += w;
            else if (w < 0 && errno != EAGAIN && errno != EINTR)
                return false;
        }
        return true;
    }

    // Reads whatever arrives until `done` says so or the time is up.
    template <typename Done>
    QByteArray readWhile(int timeoutMs, Done done) {
        QByteArray got;
        QElapsedTimer timer;
        timer.start();
        // The predicate sees everything gathered so far and runs only between reads. One read can
        // take up to 64 KiB, so the result may hold more than the predicate asked for.
        while (!done(got)) {
            const qint64 left = timeoutMs - timer.elapsed();
            if (left <= 0) break;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) <= 0) break;
            // A hangup ends the loop only when no input is pending, so bytes sent just before it
            // are still collected.
            if (p.revents & (POLLHUP | POLLERR) && !(p.revents & POLLIN)) break;
            char buf[65536];
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n > 0)
                got.append(buf, n);
            else if (n == 0 || (errno != EAGAIN && errno != EINTR))
                break;
        }
        return got;
    }
    QByteArray readLines(int count, int timeoutMs = 3000) {
        return readWhile(timeoutMs,
                         [count](const QByteArray& g) { return g.count('\n') >= count; });
    }
    QByteArray readFor(int ms) {
        return readWhile(ms, [](const QByteArray&) { return false; });
    }
    // Reads until nothing has come for quietMs.
    QByteArray readUntilQuiet(int quietMs = 200, int limitMs = 10000) {
        QByteArray all;
        QElapsedTimer timer;
        timer.start();
        // The limit is checked between windows, so a steady stream can overrun it by up to
        // quietMs.
        while (!timer.hasExpired(limitMs)) {
            const QByteArray part = readFor(quietMs);
            if (part.isEmpty()) break;
            all += part;
        }
        return all;
    }

  private:
    int fd_ = -1;
};

// Builds the upload text: "p", the word count, then each word in decimal, each number ended by a
// carriage return. {0x0105, 0x4200, 0x4900} becomes "p3\r261\r16896\r18688\r".
QByteArray programBlock(const QList<quint16>& words) {
    QByteArray b = "p" + QByteArray::number(words.size()) + '\r';
    for (quint16 w : words) b += QByteArray::number(w) + '\r';
    return b;
}

}  // namespace

// Each slot starts its own SimBoard, so no register or program state passes between tests. Port is
// declared after the board and is therefore destroyed first, also when a failed check returns
// early.
class TestSimLink : public QObject {
    Q_OBJECT

  private slots:
    void queriesAndSets();
    void programRunsAndTakesInput();
    void fullRateStreamIsPaced();
    void slowBoard();
    void dropAndRestore();
    void clientClosesAndReopens();
    void bytesBeforeCloseArrive();
    void logRecordsBytesWithTimes();
    void burstAndGarbage();
    void crlfOption();
    void terminateCleansUp();
};

void TestSimLink::queriesAndSets() {
    SimBoard sim;
    QVERIFY(sim.start());
    QVERIFY(QFileInfo(sim.linkPath()).symLinkTarget().startsWith("/dev/pts/"));
    QCOMPARE(sim.portText(), sim.linkPath().toLocal8Bit() + ":");
    QCOMPARE(sim.control("ping"), QByteArray("ok"));

    Port port;
    QVERIFY(port.open(sim.linkPath()));
    QVERIFY(port.write("A"));
    QCOMPARE(port.readLines(1), QByteArray("0\n"));

    QVERIFY(port.write("R5\rL170\rO200\r"));
    // The sets send no reply. Bytes are handled in order, so the answer to this query shows that
    // the sets before it have taken effect and the control channel can be asked about them.
    QVERIFY(port.write("A"));
    QCOMPARE(port.readLines(1), QByteArray("5\n"));
    QCOMPARE(sim.control("get a"), QByteArray("ok 5"));
    QCOMPARE(sim.control("get pout"), QByteArray("ok 170"));
    QCOMPARE(sim.control("get pwm1"), QByteArray("ok 200"));

    QCOMPARE(sim.control("set b 9"), QByteArray("ok"));
    QCOMPARE(sim.control("set ad2 33"), QByteArray("ok"));
    QVERIFY(port.write("BG"));
    QCOMPARE(port.readLines(2), QByteArray("9\n33\n"));
}

void TestSimLink::programRunsAndTakesInput() {
    SimBoard sim;
    QVERIFY(sim.start());
    Port port;
    QVERIFY(port.open(sim.linkPath()));

    // A = 5, Print A, End
    QVERIFY(port.write(programBlock({0x0105, 0x4200, 0x4900})));
    QCOMPARE(port.readLines(1), QByteArray("5\n"));
    QCOMPARE(sim.control("get program"), QByteArray("ok 261,16896,18688"));
    QCOMPARE(sim.control("get running"), QByteArray("ok 0"));

    // Input A, Print A, Goto 0
    QVERIFY(port.write(programBlock({0x4100, 0x4200, 0x2000})));
    QVERIFY(port.write("42\r"));
    QCOMPARE(port.readLines(1), QByteArray("42\n"));
    // The goto leads back to the input instruction, so the program is still running, waiting for
    // another number.
    QCOMPARE(sim.control("get running"), QByteArray("ok 1"));
    QVERIFY(port.write("I"));
    // The stop command is not answered on the port, so the state is polled until it changes.
    QTRY_COMPARE(sim.control("get running"), QByteArray("ok 0"));
}

void TestSimLink::fullRateStreamIsPaced() {
    SimBoard sim;
    QVERIFY(sim.start());
    Port port;
    QVERIFY(port.open(sim.linkPath()));
    QCOMPARE(sim.control("stream ramp 0"), QByteArray("ok"));
    port.readFor(300);  // settle

    QElapsedTimer timer;
    timer.start();
    const QByteArray data = port.readFor(2000);
    // The rate is divided by the measured time, since the read can run slightly past its 2 s.
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    QCOMPARE(sim.control("stream off"), QByteArray("ok"));

    const double rate = static_cast<double>(data.size()) / seconds;
    qInfo("stream rate: %.0f bytes/s", rate);
    // The line carries 100,000 bytes a second; a loaded machine may lose
    // some, but the sim must never go faster.
    QVERIFY2(rate >= 60000, qPrintable(QString::number(rate)));
    // The 1.5 % above the nominal rate leaves room for bytes already buffered when the timer
    // started.
    QVERIFY2(rate <= 101500, qPrintable(QString::number(rate)));

    // No value lost or garbled on the way.
    QByteArrayList lines = data.split('\n');
    lines.removeFirst();  // may be cut
    lines.removeLast();
    // Keeps the sequence check below from passing on an almost empty capture. Values 0 to 255 take
    // at most 4 bytes a line, so even 60,000 bytes/s for 2 s gives about 30,000 lines.
    QVERIFY(lines.size() > 1000);
    // Each value must follow its predecessor modulo 256: 41 comes after 40, and 0 after 255.
    for (qsizetype i = 1; i < lines.size(); ++i)
        QCOMPARE(lines[i].toInt(), (lines[i - 1].toInt() + 1) % 256);
}

void TestSimLink::slowBoard() {
    SimBoard sim;
    QVERIFY(sim.start());
    Port port;
    QVERIFY(port.open(sim.linkPath()));
    QCOMPARE(sim.control("set replydelay 100"), QByteArray("ok"));
    QElapsedTimer timer;
    timer.start();
    QVERIFY(port.write("A"));
    QCOMPARE(port.readLines(1), QByteArray("0\n"));
    // The timer started before the write, so it spans the whole 100 ms delay; 5 ms are allowed for
    // timing tolerance.
    QVERIFY(timer.elapsed() >= 95);

    QCOMPARE(sim.control("set replydelay 0"), QByteArray("ok"));
    QCOMPARE(sim.control("set silent 1"), QByteArray("ok"));
    const qsizetype before = sim.log().size();
    QVERIFY(port.write("A"));
    // The query must have arrived while the board is still silent. If silence were lifted earlier,
    // the sim could answer it normally.
    QVERIFY(sim.waitForReceived(before + 1, 3000));  // read and left unanswered
    // Once it speaks again, the first line it sends answers the next query: the silent
    // one was never answered, not merely late.
    QCOMPARE(sim.control("set silent 0"), QByteArray("ok"));
    // Changing the register first tells the two answers apart: a late reply to the silent query
    // would read 0, this one reads 7.
    QVERIFY(port.write("R7\rA"));
    QCOMPARE(port.readLines(1), QByteArray("7\n"));
}

void TestSimLink::dropAndRestore() {
    SimBoard sim;
    QVERIFY(sim.start());
    Port port;
    QVERIFY(port.open(sim.linkPath()));
    QVERIFY(port.write("R5\rA"));
    QCOMPARE(port.readLines(1), QByteArray("5\n"));

    QCOMPARE(sim.control("drop"), QByteArray("ok"));
    QVERIFY(!QFileInfo::exists(sim.linkPath()));
    // Only POLLIN is requested, but poll reports POLLHUP whether asked for or not.
    pollfd p{port.fd(), POLLIN, 0};
    QVERIFY(::poll(&p, 1, 2000) == 1);
    QVERIFY(p.revents & POLLHUP);  // the host sees its device vanish
    QVERIFY(sim.control("drop").startsWith("err"));

    QCOMPARE(sim.control("restore"), QByteArray("ok"));
    QVERIFY(QFileInfo(sim.linkPath()).isSymLink());
    QVERIFY(sim.control("restore").startsWith("err"));
    QVERIFY(port.open(sim.linkPath()));
    QVERIFY(port.write("A"));
    QCOMPARE(port.readLines(1), QByteArray("0\n"));  // plugged in again: powered up afresh
}

void TestSimLink::clientClosesAndReopens() {
    SimBoard sim;
    QVERIFY(sim.start());
    Port port;
    for (int i = 0; i < 20; ++i) {
        QVERIFY(port.open(sim.linkPath()));
        QVERIFY(port.write("R" + QByteArray::number(i) + "\rA"));
        QCOMPARE(port.readLines(1), QByteArray::number(i) + "\n");
        port.close();
    }
    // Output the last client left unread does not greet the next one.
    QVERIFY(port.open(sim.linkPath()));
    const qsizetype before = sim.log().size();
    QVERIFY(port.write("A"));
    QVERIFY(sim.waitForReceived(before + 1, 3000));  // answered in the same turn
    QVERIFY(port.waitReadable(3000));                // the answer waits unread at the port
    // The count is taken before closing, and the reopen waits for it to rise. Otherwise the new
    // client could connect before the sim has noticed that the old one left.
    const int closed = sim.eventCount("client closed");
    port.close();
    QTRY_VERIFY(sim.eventCount("client closed") > closed);
    QVERIFY(port.open(sim.linkPath()));
    // The first line the new client reads answers its own query, not the stale "A".
    QVERIFY(port.write("B"));
    // The loop left A at 19 while B is still 0, so a stale answer would show up as "19\n".
    QCOMPARE(port.readLines(1), QByteArray("0\n"));
    QCOMPARE(sim.control("ping"), QByteArray("ok"));
}

// A host that writes and closes at once (a command-line sender) loses nothing: a real port's
// close waits for its output to drain.
void TestSimLink::bytesBeforeCloseArrive() {
    SimBoard sim;
    QVERIFY(sim.start());
    Port port;
    QByteArray sent;
    for (int i = 0; i < 20; ++i) {
        QVERIFY(port.open(sim.linkPath()));
        const QByteArray set = "R" + QByteArray::number(i) + "\r";
        QVERIFY(port.write(set));
        port.close();
        sent += set;
        // The expected size is cumulative, so each round waits for its own bytes before the next
        // open.
        QVERIFY(sim.waitForReceived(sent.size(), 3000));
    }
    QCOMPARE(sim.received(), sent);
    QCOMPARE(sim.control("get a"), QByteArray("ok 19"));
}

void TestSimLink::logRecordsBytesWithTimes() {
    SimBoard sim;
    QVERIFY(sim.start());
    Port port;
    QVERIFY(port.open(sim.linkPath()));
    QVERIFY(port.write("A"));
    QVERIFY(sim.waitForReceived(1, 3000));
    QTest::qWait(150);
    // The explicit length keeps the zero byte, which would otherwise end the string. Together with
    // 0xff it checks that the line passes raw bytes unchanged.
    QVERIFY(port.write(QByteArray("B\0\xff", 3)));
    QVERIFY(sim.waitForReceived(4, 3000));

    const auto log = sim.log();
    QCOMPARE(log.size(), 4);
    QCOMPARE(sim.received(), QByteArray("AB\0\xff", 4));
    QVERIFY(log[0].ms >= 0);
    // The pause was 150 ms; requiring only 100 leaves slack for when each byte is picked up.
    QVERIFY(log[1].ms - log[0].ms >= 100);
    QVERIFY(log[2].ms >= log[1].ms && log[3].ms >= log[2].ms);
    QCOMPARE(sim.control("get received"), QByteArray("ok 4"));
}

void TestSimLink::burstAndGarbage() {
    SimBoard sim;
    QVERIFY(sim.start());
    Port port;
    QVERIFY(port.open(sim.linkPath()));

    // The host's closing burst: a thousand queries at once, all answered.
    QVERIFY(port.write(QByteArray(1000, 'H')));
    QCOMPARE(port.readLines(1000), QByteArray("0\n").repeated(1000));

    // The fixed seed gives the same junk on every run, so a failure can be repeated.
    QRandomGenerator rng(1234);
    QByteArray junk(64 * 1024, Qt::Uninitialized);
    for (char& c : junk) c = static_cast<char>(rng.bounded(256));
    QVERIFY(port.write(junk));
    QVERIFY(port.write("I"));  // in case the junk started a program
    // Junk can contain valid queries, so their replies are drained before the final check.
    port.readUntilQuiet();
    QCOMPARE(sim.control("ping"), QByteArray("ok"));
    // The leading carriage return ends any number the junk left half entered, so that R77 is read
    // as a fresh command.
    QVERIFY(port.write("\rR77\rA"));
    QVERIFY(port.readUntilQuiet().endsWith("77\n"));
    // The 7 is the "I" plus the six bytes of "\rR77\rA", making 66,543 bytes in all with the burst
    // and the junk.
    QVERIFY(sim.waitForReceived(1000 + junk.size() + 7, 5000));
}

void TestSimLink::crlfOption() {
    SimBoard sim({"--crlf"});
    QVERIFY(sim.start());
    Port port;
    QVERIFY(port.open(sim.linkPath()));
    QVERIFY(port.write("A"));
    QCOMPARE(port.readLines(1), QByteArray("0\r\n"));
    // The line ending can also be switched while running, and the next reply already uses it.
    QCOMPARE(sim.control("set eol lf"), QByteArray("ok"));
    QVERIFY(port.write("A"));
    QCOMPARE(port.readLines(1), QByteArray("0\n"));
}

void TestSimLink::terminateCleansUp() {
    SimBoard sim;
    QVERIFY(sim.start());
    QVERIFY(QFileInfo(sim.linkPath()).isSymLink());
    QVERIFY(QFileInfo::exists(sim.controlPath()));
    sim.process().terminate();
    QVERIFY(sim.process().waitForFinished(5000));
    // A process killed by the signal itself would count as a crash, so a normal exit shows that
    // the sim handles the request and shuts down by itself.
    QCOMPARE(sim.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.process().exitCode(), 0);
    // isSymLink looks at the link itself. exists follows it and would also be false for a dangling
    // link left behind.
    QVERIFY(!QFileInfo(sim.linkPath()).isSymLink());
    QVERIFY(!QFileInfo::exists(sim.controlPath()));
}

// Runs the slots under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestSimLink)
#include "test_sim_link.moc"
