// morvane-cli as a user or a script runs it: the built program against the simulated board,
// with the window's own loading and transfer code as the reference for what goes on the wire.
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <vector>

#include "editor/fileactions.h"
#include "editor/listingeditor.h"
#include "editor/transfer.h"
#include "link/link.h"
#include "link/porterror.h"
#include "link/protocol.h"
#include "tests/app/fakedialogs.h"
#include "tests/support/simboard.h"

using testsupport::SimBoard;

namespace {

const QByteArray kSp14(14, ' ');

struct CliResult {
    bool finished = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Standard input gets `input` and is then closed, as a pipe from another command is.
void StartCli(QProcess& p, const QStringList& args,
              const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
              const QByteArray& input = {}) {
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(MORVANE_CLI_PATH), args);
    if (!input.isEmpty()) p.write(input);
    p.closeWriteChannel();
}

CliResult Finish(QProcess& p, int timeoutMs) {
    CliResult r;
    r.finished = p.waitForFinished(timeoutMs);
    if (!r.finished) {
        p.kill();
        p.waitForFinished(2000);
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

CliResult RunCli(const QStringList& args, int timeoutMs = 30000,
                 const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
                 const QByteArray& input = {}) {
    QProcess p;
    StartCli(p, args, env, input);
    return Finish(p, timeoutMs);
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A listing file as "Save" writes it: the lines with CR LF after each.
QByteArray ListingFile(const QList<QByteArray>& lines) {
    QByteArray out;
    for (const QByteArray& l : lines) out += l + "\r\n";
    return out;
}

// The times of the sim's events ("client opened", "client closed", ...) from its byte log.
QList<double> SimEvents(const SimBoard& sim, const QByteArray& what) {
    QList<double> times;
    for (const QByteArray& line : ReadFile(sim.logPath()).split('\n')) {
        if (!line.startsWith("# ") || !line.endsWith(what)) continue;
        times << line.mid(2, line.indexOf(' ', 2) - 2).toDouble();
    }
    return times;
}

bool WaitForSimEvent(const SimBoard& sim, const QByteArray& what, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (SimEvents(sim, what).isEmpty()) {
        if (deadline.hasExpired()) return false;
        QThread::msleep(5);
    }
    return true;
}

// The log's own start takes bytes that come right after the port opened for a stream that
// was already running; a board meant to start after the opening starts well after it.
bool StartStreamAfterOpen(SimBoard& sim, const QByteArray& stream) {
    if (!WaitForSimEvent(sim, "client opened", 10000)) return false;
    QThread::msleep(150);
    return sim.control(stream) == "ok";
}

// One CR-ended text the host sent, with the time its first byte arrived.
struct Message {
    double ms;  // its first byte's read time
    QByteArray text;
    double lastMs;  // its last byte's: bytes of one read share a stamp
};

QList<Message> Messages(const QVector<testsupport::LoggedByte>& log) {
    QList<Message> out;
    bool open = false;
    for (const auto& b : log) {
        if (!open) out.append(Message{b.ms, {}, b.ms});
        out.last().text += static_cast<char>(b.value);
        out.last().lastMs = b.ms;
        open = b.value != '\r';
    }
    return out;
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct CsvTable {
    QByteArray header;
    QList<QList<QByteArray>> rows;
    bool complete = true;  // every line ends with LF
};

CsvTable ParseCsv(const QByteArray& text) {
    CsvTable t;
    if (!text.isEmpty() && !text.endsWith('\n')) t.complete = false;
    QList<QByteArray> lines = text.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    if (lines.isEmpty()) return t;
    t.header = lines.takeFirst();
    for (const QByteArray& l : lines) t.rows << l.split(',');
    return t;
}

// A stream's rows: index i, non-decreasing times, value (first + i) mod 256. Returns the
// first fault found, empty when none.
QString CheckRamp(const CsvTable& t, int first = 0) {
    if (t.header != "index,time_ms,value") return "header " + QString::fromLatin1(t.header);
    double last = -1;
    for (qsizetype i = 0; i < t.rows.size(); ++i) {
        const auto& r = t.rows.at(i);
        if (r.size() != 3) return QStringLiteral("row %1 has %2 fields").arg(i).arg(r.size());
        if (r[0].toLongLong() != i) return QStringLiteral("row %1 has index %2").arg(i).arg(r[0]);
        const double ms = r[1].toDouble();
        if (ms < last) return QStringLiteral("row %1 goes back in time").arg(i);
        last = ms;
        if (r[2].toInt() != (first + i) % 256)
            return QStringLiteral("row %1 holds %2, not %3")
                .arg(i)
                .arg(r[2])
                .arg((first + i) % 256);
    }
    return {};
}

// Twelve instruction lines, a label and a jump whose address digits are stale: loading has to
// resolve it (0x2077 becomes 0x2001) for the right word to go out.
const QList<QByteArray> kProgram{"0x0105  A = 5",     kSp14 + "L1:",          "0x2800  A = A + 1",
                                 "0x4200  Print A",   "0x2800  A = A + 1",    "0x2800  A = A + 1",
                                 "0x2800  A = A + 1", "0x2800  A = A + 1",    "0x2800  A = A + 1",
                                 "0x2800  A = A + 1", "0x1964  Delay 100 ms", "0x2077  Goto L1:",
                                 "0x4900  End"};

// Sends the listing to the board as the window's "Open" and "Run" (or "EEPROM") do.
void SendAsWindow(SimBoard& board, const QString& listing, bool eeprom) {
    devlink::Link link;
    link.Choose({board.portText(), "Nano"});
    link.clock().Start();
    editor::ListingEditor editor;
    std::array<quint8, 256> samples{};
    editor::FileActions files(samples);
    FakeDialogs dialogs;
    dialogs.fileName = listing;
    files.Open(editor, dialogs);
    QVERIFY(dialogs.errors.isEmpty());
    editor::Transfer(link, eeprom ? editor::TransferKind::Eeprom : editor::TransferKind::Run,
                     editor.lines(), {[](const QString&) {}, [](const QString&) {}});
    link.port().Close();
}

// The 13 messages of a sent listing and their pauses as the board read them.
void CheckPauses(const SimBoard& board, double afterHeaderMs, double betweenWordsMs) {
    const QList<Message> m = Messages(board.log());
    QCOMPARE(m.size(), 13);
    const QList<double> opened = SimEvents(board, "client opened");
    QVERIFY(!opened.isEmpty());
    // DTR and RTS set, then 200 ms before the header (the sim notices a client within a few
    // milliseconds). Single gaps move by a millisecond with the sim's wake-ups; the median
    // and the span show the pauses.
    QVERIFY2(m[0].ms - opened.first() >= 150.0,
             qPrintable(QString::number(m[0].ms - opened.first())));
    // The board's read times carry its own wake-up delays (several ms in a sanitizer
    // build): a late header shortens the gap it is measured by.
    QVERIFY2(m[1].ms - m[0].ms >= afterHeaderMs * 0.75 - 1.0,
             qPrintable(QString::number(m[1].ms - m[0].ms)));
    std::vector<double> gaps;
    for (qsizetype i = 2; i < m.size(); ++i) gaps.push_back(m[i].ms - m[i - 1].ms);
    const double median = Median(gaps);
    QVERIFY2(median >= betweenWordsMs * 0.9 && median <= betweenWordsMs * 3 + 2,
             qPrintable(QString::number(median)));
    const double span = m.last().ms - m[1].ms;
    QVERIFY2(span >= 11 * betweenWordsMs * 0.9, qPrintable(QString::number(span)));
}

}  // namespace

class TestCli : public QObject {
    Q_OBJECT

  private slots:
    // Each command answers --help on its own; the program lists them.
    void help_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("shows");
        QTest::newRow("program") << QStringList{"--help"} << QByteArray("send ");
        QTest::newRow("ports") << QStringList{"ports", "--help"} << QByteArray("COM1:");
        QTest::newRow("send") << QStringList{"send", "--help"} << QByteArray("--eeprom");
        QTest::newRow("log") << QStringList{"log", "--help"} << QByteArray("--interval");
        QTest::newRow("program lists every command")
            << QStringList{"--help"} << QByteArray("  set     send a set command");
        QTest::newRow("send's examples")
            << QStringList{"send", "--help"} << QByteArray("Examples:\n  morvane-cli send");
        QTest::newRow("send's options") << QStringList{"send", "--help"} << QByteArray("--verify");
        QTest::newRow("log's examples")
            << QStringList{"log", "--help"} << QByteArray("Examples:\n  morvane-cli log");
        QTest::newRow("log's columns")
            << QStringList{"log", "--help"} << QByteArray("--port-column");
        QTest::newRow("ping") << QStringList{"ping", "--help"} << QByteArray("--reply-ms");
        QTest::newRow("stop") << QStringList{"stop", "--help"}
                              << QByteArray("morvane-cli stop --port");
        QTest::newRow("go") << QStringList{"go", "--help"} << QByteArray("morvane-cli go --port");
        QTest::newRow("set") << QStringList{"set", "--help"} << QByteArray("  O  PWM1");
    }
    void help() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, shows);
        const CliResult r = RunCli(args);
        QVERIFY(r.finished);
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.contains(shows), r.out.constData());
        QVERIFY(r.out.contains("Exit status"));
    }

    // Every failure has its status and a message that names the cause. $PORT is the
    // simulated board, $DIR a scratch folder holding the files listed.
    void exitStatus_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("says");
        const QStringList run{"--port", "$PORT", "--board", "Nano"};
        QTest::newRow("no command") << QStringList{} << 2 << QByteArray("command");
        QTest::newRow("unknown command") << QStringList{"flash"} << 2 << QByteArray("flash");
        QTest::newRow("unknown option")
            << (QStringList{"send", "$DIR/ok.qrun", "--fast"} + run) << 2 << QByteArray("fast");
        QTest::newRow("no board") << QStringList{"send", "$DIR/ok.qrun", "--port", "$PORT"} << 2
                                  << QByteArray("--board");
        QTest::newRow("board in the wrong case")
            << QStringList{"send", "$DIR/ok.qrun", "--port", "$PORT", "--board", "pico"} << 2
            << QByteArray("pico");
        QTest::newRow("two files") << (QStringList{"send", "$DIR/ok.qrun", "$DIR/ok.qrun"} + run)
                                   << 2 << QByteArray("one listing");
        QTest::newRow("missing file")
            << (QStringList{"send", "$DIR/none.qrun"} + run) << 3 << QByteArray("none.qrun");
        QTest::newRow("a folder") << (QStringList{"send", "$DIR"} + run) << 3
                                  << QByteArray("not a regular file (a folder)");
        QTest::newRow("a data file's name")
            << (QStringList{"send", "$DIR/ok.dat"} + run) << 3 << QByteArray(".dat");
        QTest::newRow("too large for a program")
            << (QStringList{"send", "$DIR/big.qrun"} + run) << 3 << QByteArray("too large");
        QTest::newRow("label out of range")
            << (QStringList{"send", "$DIR/label300.qrun"} + run) << 4 << QByteArray("300");
        QTest::newRow("bad instruction word") << (QStringList{"send", "$DIR/badword.qrun"} + run)
                                              << 4 << QByteArray("invalid integer");
        QTest::newRow("notes") << (QStringList{"send", "$DIR/notes.txt"} + run) << 4
                               << QByteArray("no line in the form of a program listing");
        QTest::newRow("a CSV") << (QStringList{"send", "$DIR/data.csv"} + run) << 4
                               << QByteArray("no line in the form");
        QTest::newRow("a picture")
            << (QStringList{"send", "$DIR/picture.png"} + run) << 4 << QByteArray("NUL");
        QTest::newRow("not UTF-8") << (QStringList{"send", "$DIR/latin1.qrun"} + run) << 4
                                   << QByteArray("line 2 is not UTF-8");
        QTest::newRow("no such port")
            << QStringList{"send",    "$DIR/ok.qrun", "--port", "/nonexistent/port:",
                           "--board", "Nano"}
            << 5 << QByteArray("/nonexistent/port:");
        QTest::newRow("port text without its colon")
            << QStringList{"send", "$DIR/ok.qrun", "--port", "$LINK", "--board", "Nano"} << 5
            << QByteArray("colon");
        QTest::newRow("COMn beyond the devices")
            << QStringList{"send", "$DIR/ok.qrun", "--port", "COM3:", "--board", "Nano"} << 5
            << QByteArray("COM3:");
        QTest::newRow("log: a letter twice")
            << (QStringList{"log", "--query", "AEA", "--interval", "4"} + run) << 2
            << QByteArray("\"A\" twice");
        QTest::newRow("log: unknown timestamps")
            << (QStringList{"log", "--timestamps", "utc"} + run) << 2 << QByteArray("utc");
        QTest::newRow("log: reply bound of 0")
            << (QStringList{"log", "--query", "A", "--interval", "4", "--reply-ms", "0"} + run) << 2
            << QByteArray("--reply-ms");
        QTest::newRow("set: a letter that sets nothing")
            << (QStringList{"set", "A", "5"} + run) << 2 << QByteArray("not \"A\"");
        QTest::newRow("set: no number")
            << (QStringList{"set", "R", "five"} + run) << 2 << QByteArray("five");
        QTest::newRow("set: no value")
            << (QStringList{"set", "R"} + run) << 2 << QByteArray("LETTER VALUE");
        QTest::newRow("stop: an argument")
            << (QStringList{"stop", "now"} + run) << 2 << QByteArray("no arguments");
        QTest::newRow("ping: no such port")
            << QStringList{"ping", "--port", "/nonexistent/port:", "--board", "Nano"} << 5
            << QByteArray("/nonexistent/port:");
        QTest::newRow("send: standard input that is no listing")
            << (QStringList{"send", "-"} + run) << 4
            << QByteArray("\"standard input\" has no line");
        QTest::newRow("log: bad letter")
            << (QStringList{"log", "--query", "EX", "--interval", "4"} + run) << 2
            << QByteArray("\"X\"");
        QTest::newRow("log: query without interval")
            << (QStringList{"log", "--query", "E"} + run) << 2 << QByteArray("--interval");
        QTest::newRow("log: interval without query")
            << (QStringList{"log", "--interval", "4"} + run) << 2 << QByteArray("--query");
        QTest::newRow("log: negative count")
            << (QStringList{"log", "--count", "-3"} + run) << 2 << QByteArray("--count");
        QTest::newRow("log: no such port")
            << QStringList{"log",  "--port", "/nonexistent/port:", "--board",
                           "Nano", "--out",  "$DIR/kept.csv"}
            << 5 << QByteArray("/nonexistent/port:");
        QTest::newRow("log: CSV in a missing folder")
            << (QStringList{"log", "--count", "1", "--out", "$DIR/no/such/folder.csv"} + run) << 3
            << QByteArray("folder.csv");
    }
    void exitStatus() {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QByteArray, says);
        SimBoard sim;
        QVERIFY(sim.start());
        QTemporaryDir dir;
        QVERIFY(WriteFile(dir.filePath("ok.qrun"), ListingFile({"0x0101  A = 1"})));
        QVERIFY(WriteFile(dir.filePath("ok.dat"), ListingFile({"0x0101  A = 1"})));
        QVERIFY(WriteFile(dir.filePath("label300.qrun"), ListingFile({"0x2000  Goto L300:"})));
        QVERIFY(WriteFile(dir.filePath("badword.qrun"),
                          ListingFile({"0x0101  A = 1", "0xZZ01  A = 2", "0x0103  A = 3"})));
        QVERIFY(WriteFile(dir.filePath("kept.csv"), "kept\n"));
        QVERIFY(WriteFile(dir.filePath("notes.txt"), "Lesson 3\nBring the boards\n"));
        QVERIFY(WriteFile(dir.filePath("data.csv"), "index,time_ms,AD0\r\n0,0,12\r\n"));
        QVERIFY(WriteFile(dir.filePath("picture.png"),
                          QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10", 20)));
        QVERIFY(WriteFile(dir.filePath("latin1.qrun"),
                          ListingFile({"0x0101  A = 1", kSp14 + "Rem caf\xe9"})));
        QVERIFY(WriteFile(dir.filePath("big.qrun"),
                          ListingFile({"0x0101  A = 1"}).repeated(80 * 1024)));
        for (QString& a : args) {
            a.replace(QLatin1String("$PORT"), QString::fromLocal8Bit(sim.portText()));
            a.replace(QLatin1String("$LINK"), sim.linkPath());
            a.replace(QLatin1String("$DIR"), dir.path());
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("MORVANE_DEV_DIR"), dir.filePath("no-devices"));
        const CliResult r = RunCli(args, 30000, env, "Lesson 3\nBring the boards\n");
        QVERIFY(r.finished);
        QVERIFY2(r.exitCode == status, r.err.constData());
        QVERIFY2(r.err.contains(says), r.err.constData());
        QVERIFY(r.out.isEmpty());
        // A port that does not open leaves an existing CSV as it was.
        QCOMPARE(ReadFile(dir.filePath("kept.csv")), QByteArray("kept\n"));
        // Every failure is found before the board is sent a byte; those of send before its
        // port is opened.
        QCOMPARE(sim.received(), QByteArray());
        if (args.value(0) == QLatin1String("send")) QCOMPARE(sim.eventCount("client opened"), 0);
    }

    // A listing the board would get otherwise than it reads: each problem line on standard
    // error as FILE:LINE: reason (the line in the file, blank lines counted), refused with
    // status 4 before the port is opened; --force sends it all the same.
    void sendListingWithProblems_data() {
        QTest::addColumn<QList<QByteArray>>("lines");
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<QByteArray>("says");
        const QByteArray label = kSp14 + "L1:";
        QTest::newRow("a jump to an undefined label")
            << QList<QByteArray>{"0x0105  A = 5", "", "0x2077  Goto L7:"} << QStringList{}
            << QByteArray("$FILE:3: jump to L7, which no line defines\n");
        QTest::newRow("a duplicate label")
            << QList<QByteArray>{label, "0x0101  A = 1", label, "0x2001  Goto L1:"} << QStringList{}
            << QByteArray(
                   "$FILE:1: label L1 is on more than one line\n"
                   "$FILE:3: label L1 is on more than one line\n");
        QTest::newRow("a jump past the end")
            << QList<QByteArray>{"0x0101  A = 1", "0x2001  Goto L1:", label} << QStringList{}
            << QByteArray("$FILE:2: jump to address 2, past the program's end\n");
        QTest::newRow("a line that is none of the listing's")
            << QList<QByteArray>{"0x0101  A = 1", "hello there"} << QStringList{}
            << QByteArray("$FILE:2: not a listing line: the board gets word 0x0000\n");
        QTest::newRow("more than 256 words")
            << QList<QByteArray>(257, "0x2800  A = A + 1") << QStringList{}
            << QByteArray("$FILE:257: word 257 of 257: the board's addresses end at 255");
        QTest::newRow("a parameter out of range")
            << QList<QByteArray>{"0x01FF  A = 500"} << QStringList{}
            << QByteArray("$FILE:1: the board gets 255 (the line's digits), not 500\n");
        QTest::newRow("from standard input")
            << QList<QByteArray>{"0x0105  A = 5", "0x2077  Goto L7:"} << QStringList{"-"}
            << QByteArray("standard input:2: jump to L7, which no line defines\n");
        QTest::newRow("forced") << QList<QByteArray>{"0x0105  A = 5", "0x2077  Goto L7:"}
                                << QStringList{"--force"}
                                << QByteArray("$FILE:2: jump to L7, which no line defines\n");
    }
    void sendListingWithProblems() {
        QFETCH(QList<QByteArray>, lines);
        QFETCH(QStringList, extra);
        QFETCH(QByteArray, says);
        SimBoard sim;
        QVERIFY(sim.start());
        QTemporaryDir dir;
        const QString listing = dir.filePath("problems.qrun");
        QVERIFY(WriteFile(listing, ListingFile(lines)));
        const bool piped = extra.contains(QStringLiteral("-"));
        const bool forced = extra.contains(QStringLiteral("--force"));
        QStringList args{"send", "--port", QString::fromLocal8Bit(sim.portText()), "--board",
                         "Nano"};
        args << (piped ? extra : QStringList{listing} + extra);
        const CliResult r = RunCli(args, 30000, QProcessEnvironment::systemEnvironment(),
                                   piped ? ListingFile(lines) : QByteArray());
        QVERIFY(r.finished);
        says.replace("$FILE", listing.toLocal8Bit());
        QVERIFY2(r.err.startsWith(says), r.err.constData());
        if (forced) {
            QVERIFY2(r.exitCode == 0, r.err.constData());
            QVERIFY(r.err.contains("sent all the same (--force)"));
            QVERIFY(sim.waitForReceived(3, 5000));
            QVERIFY(sim.received().startsWith("p2\r261\r"));
        } else {
            QVERIFY2(r.exitCode == 4, r.err.constData());
            QVERIFY2(r.err.contains("; nothing was sent (--force sends it anyway)\n"),
                     r.err.constData());
            QCOMPARE(sim.eventCount("client opened"), 0);
            QCOMPARE(sim.received(), QByteArray());
        }
    }

    // An empty listing file (or one of blank lines) is an empty program: "p0" goes out.
    void sendEmptyFile_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("blank lines") << QByteArray("\r\n\r\n");
    }
    void sendEmptyFile() {
        QFETCH(QByteArray, content);
        SimBoard sim;
        QVERIFY(sim.start());
        QTemporaryDir dir;
        QVERIFY(WriteFile(dir.filePath("empty.qrun"), content));
        const CliResult r = RunCli({"send", dir.filePath("empty.qrun"), "--port",
                                    QString::fromLocal8Bit(sim.portText()), "--board", "Nano"});
        QVERIFY(r.finished);
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QVERIFY(sim.waitForReceived(3, 5000));
        QCOMPARE(sim.received(), QByteArray("p0\r"));
    }

    // The same listing file sent by morvane-cli and by the window's "Open" and "Run" (or
    // "EEPROM") code reaches the board as the same bytes with the same pauses.
    void sendMatchesWindow_data() {
        QTest::addColumn<bool>("eeprom");
        QTest::addColumn<double>("afterHeaderMs");  // header to first word
        QTest::addColumn<double>("betweenWordsMs");
        QTest::newRow("Run") << false << 2.0 << 2.0;
        QTest::newRow("EEPROM") << true << 20.0 << 10.0;
    }
    void sendMatchesWindow() {
        QFETCH(bool, eeprom);
        QFETCH(double, afterHeaderMs);
        QFETCH(double, betweenWordsMs);
        QTemporaryDir dir;
        const QString listing = dir.filePath("count.qrun");
        QVERIFY(WriteFile(listing, ListingFile(kProgram)));
        const QByteArray expected = QByteArray(eeprom ? "e" : "p") +
                                    "12\r261\r10240\r16896\r10240\r10240\r10240\r10240\r10240\r"
                                    "10240\r6500\r8193\r18688\r";
        // A board late by a whole pause (a loaded machine) reads the header and the first
        // word in one read, one stamp, which shows no pause: such a send is measured again. A
        // sender without the pause is read so every time.
        for (int attempt = 0;; ++attempt) {
            SimBoard window;
            QVERIFY(window.start());
            SendAsWindow(window, listing, eeprom);
            if (QTest::currentTestFailed()) return;
            SimBoard cli;
            QVERIFY(cli.start());
            QStringList args{"send",    listing, "--port", QString::fromLocal8Bit(cli.portText()),
                             "--board", "Nano"};
            if (eeprom) args << "--eeprom";
            const CliResult r = RunCli(args);
            QVERIFY(r.finished);
            QVERIFY2(r.exitCode == 0, r.err.constData());
            QVERIFY(r.out.isEmpty());
            QVERIFY(window.waitForReceived(expected.size(), 5000));
            QVERIFY(cli.waitForReceived(expected.size(), 5000));
            QCOMPARE(window.received(), expected);
            QCOMPARE(cli.received(), expected);
            const auto oneRead = [](const SimBoard* board) {
                const QList<Message> m = Messages(board->log());
                return m.size() > 1 && m[1].ms == m[0].lastMs;
            };
            if (attempt < 2 && (oneRead(&window) || oneRead(&cli))) continue;
            for (SimBoard* board : {&window, &cli})
                CheckPauses(*board, afterHeaderMs, betweenWordsMs);
            return;
        }
    }

    // Port texts as the selector takes them: "COMn:" counts the USB serial devices of the
    // device folder, and the port list gives each as the text to use.
    void portTexts() {
        SimBoard sim;
        QVERIFY(sim.start());
        QTemporaryDir dev;
        QVERIFY(QFile::link(sim.linkPath(), dev.filePath("ttyACM0")));
        QVERIFY(WriteFile(dev.filePath("ttyACM10"), ""));
        QVERIFY(WriteFile(dev.filePath("ttyACM2"), ""));
        QVERIFY(WriteFile(dev.filePath("ttyUSB0"), ""));
        QVERIFY(WriteFile(dev.filePath("ttyS0"), ""));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("MORVANE_DEV_DIR"), dev.path());

        const CliResult ports = RunCli({"ports"}, 30000, env);
        QVERIFY(ports.finished);
        QCOMPARE(ports.exitCode, 0);
        const QByteArray d = dev.path().toLocal8Bit();
        const QByteArray usb = d + "/ttyACM0:\t\t\t\tusb\n" + d + "/ttyACM2:\t\t\t\tusb\n" + d +
                               "/ttyACM10:\t\t\t\tusb\n" + d + "/ttyUSB0:\t\t\t\tusb\n";
        QCOMPARE(ports.out, usb);
        const CliResult usbOnly = RunCli({"ports", "--usb"}, 30000, env);
        QCOMPARE(usbOnly.exitCode, 0);
        QCOMPARE(usbOnly.out, usb);

        const QString listing = dev.filePath("one.qrun");
        QVERIFY(WriteFile(listing, ListingFile({"0x0101  A = 1"})));
        const CliResult sent =
            RunCli({"send", listing, "--port", "COM1:", "--board", "Tiny"}, 30000, env);
        QVERIFY(sent.finished);
        QVERIFY2(sent.exitCode == 0, sent.err.constData());
        QVERIFY(sim.waitForReceived(7, 5000));
        QCOMPARE(sim.received(), QByteArray("p1\r257\r"));
    }

    // The system's own serial devices: each line says whether the port is a USB device, and
    // --usb lists exactly those, so that a loop over a class set of boards never sends to a
    // serial port built into the machine (/dev/ttyS0).
    void portsSayWhichAreUsb() {
        const CliResult all = RunCli({"ports"});
        QCOMPARE(all.exitCode, 0);
        QByteArray usb;
        for (const QByteArray& line : all.out.split('\n')) {
            if (line.isEmpty()) continue;
            const QList<QByteArray> fields = line.split('\t');
            QCOMPARE(fields.size(), 5);
            QVERIFY2(fields[4] == "usb" || fields[4] == "other", line.constData());
            if (fields[4] == "usb") usb += line + '\n';
            // The names "COMn" counts are USB devices; the built-in ports are not.
            if (fields[0].startsWith("/dev/ttyACM") || fields[0].startsWith("/dev/ttyUSB"))
                QCOMPARE(fields[4], QByteArray("usb"));
            if (fields[0].startsWith("/dev/ttyS")) QCOMPARE(fields[4], QByteArray("other"));
        }
        const CliResult usbOnly = RunCli({"ports", "--usb"});
        QCOMPARE(usbOnly.exitCode, 0);
        QCOMPARE(usbOnly.out, usb);
    }

    // A file that fills up: the summary counts the values that reached it, not those read,
    // the status says the write failed, in the system's words, and the file ends with its
    // last whole row. The size limit's signal is the program's own to ignore: nothing here
    // ignores it for the child.
    void logCountsWhatReachedTheFile_data() {
        QTest::addColumn<QString>("out");
        QTest::addColumn<int>("limitKb");  // a file-size limit; 0: none
        QTest::addColumn<QByteArray>("says");
        QTest::newRow("full device") << "/dev/full" << 0 << QByteArray("No space left on device");
        QTest::newRow("file-size limit") << "" << 4 << QByteArray("File too large");
    }
    void logCountsWhatReachedTheFile() {
        QFETCH(QString, out);
        QFETCH(int, limitKb);
        QFETCH(QByteArray, says);
        SimBoard sim;
        QVERIFY(sim.start());
        // Streaming before the log opens the port: values come at once, before the first
        // write.
        QCOMPARE(sim.control("stream ramp 0"), QByteArray("ok"));
        QTemporaryDir dir;
        if (out.isEmpty()) out = dir.filePath("limited.csv");
        const QStringList args{"log",     "--port", QString::fromLocal8Bit(sim.portText()),
                               "--board", "Nano",   "--count",
                               "3000",    "--out",  out};
        QProcess p;
        if (limitKb > 0) {
            p.setChildProcessModifier([limitKb] {
                const rlimit limit{rlim_t(limitKb) * 1024, rlim_t(limitKb) * 1024};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            });
        }
        StartCli(p, args);
        const CliResult r = Finish(p, 30000);
        QVERIFY(r.finished);
        QVERIFY2(r.exitCode == 3, r.err.constData());
        QVERIFY2(r.err.contains("writing \"" + out.toLocal8Bit() + "\" failed: " + says + "; "),
                 r.err.constData());
        // Whole rows in the file, after the header; a row cut by the limit is cut off.
        qsizetype rows = 0;
        if (limitKb > 0) {
            const QByteArray written = ReadFile(out);
            QVERIFY(written.endsWith('\n'));
            QVERIFY(written.size() <= limitKb * 1024);
            QVERIFY(written.size() > limitKb * 1024 - 32);
            rows = written.count('\n') - 1;
            QVERIFY(rows > 0);
            const CsvTable t = ParseCsv(written);
            const QString fault = CheckRamp(t, t.rows.first().at(2).toInt());
            QVERIFY2(fault.isEmpty(), qPrintable(fault));
        }
        const QRegularExpression summary(QStringLiteral("(\\d+) of (\\d+) values written to ") +
                                         QRegularExpression::escape(out) + QStringLiteral("\n"));
        const auto m = summary.match(QString::fromLocal8Bit(r.err));
        QVERIFY2(m.hasMatch(), r.err.constData());
        QCOMPARE(m.captured(1).toLongLong(), rows);
        QVERIFY(m.captured(2).toLongLong() > rows);  // read, but not all written
    }

    // A stream at full line rate for 5 s: every value the board sent in that time is in the
    // CSV, in order, with no gap.
    void logStream() {
        SimBoard sim;
        QVERIFY(sim.start());
        QTemporaryDir dir;
        const QString csv = dir.filePath("stream.csv");
        QProcess p;
        StartCli(p, {"log", "--port", QString::fromLocal8Bit(sim.portText()), "--board", "Pico",
                     "--seconds", "5", "--out", csv});
        QVERIFY(StartStreamAfterOpen(sim, "stream ramp 0"));
        const CliResult r = Finish(p, 60000);
        QVERIFY(r.finished);
        QVERIFY2(r.exitCode == 0, r.err.constData());
        const CsvTable t = ParseCsv(ReadFile(csv));
        QVERIFY(t.complete);
        const QString fault = CheckRamp(t);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        // The line carries about 27,000 of these values a second.
        QVERIFY2(t.rows.size() > 20000, qPrintable(QString::number(t.rows.size())));
        QVERIFY(t.rows.last().at(1).toDouble() < 5000.0);
        QVERIFY2(r.err.contains(QByteArray::number(t.rows.size()) + " values written"),
                 r.err.constData());
        // Listening sends nothing.
        QCOMPARE(sim.received(), QByteArray());
    }

    // A time limit ends the log also when the board sends nothing at all.
    void logTimeLimitOnSilentBoard() {
        SimBoard sim;
        QVERIFY(sim.start());
        QElapsedTimer took;
        took.start();
        const CliResult r = RunCli({"log", "--port", QString::fromLocal8Bit(sim.portText()),
                                    "--board", "Nano", "--seconds", "1"});
        QVERIFY(r.finished);
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QVERIFY2(took.elapsed() >= 1000, qPrintable(QString::number(took.elapsed())));
        const CsvTable t = ParseCsv(r.out);
        QVERIFY(t.complete);
        QCOMPARE(t.header, QByteArray("index,time_ms,value"));
        QCOMPARE(t.rows.size(), 0);
        QVERIFY2(r.err.contains("0 values written"), r.err.constData());
    }

    // A stream already running when the log starts: the first row is a whole value, not
    // the tail of a line cut by the opening ("64" of "164", or 0 from a bare line end). The
    // cut falls anywhere, so a few starts make a fragment show.
    void logStartsAtALineEnd() {
        SimBoard sim;
        QVERIFY(sim.start());
        QCOMPARE(sim.control("stream ramp 0"), QByteArray("ok"));
        for (int run = 0; run < 5; ++run) {
            const CliResult r = RunCli({"log", "--port", QString::fromLocal8Bit(sim.portText()),
                                        "--board", "Nano", "--count", "40"});
            QVERIFY(r.finished);
            QVERIFY2(r.exitCode == 0, r.err.constData());
            const CsvTable t = ParseCsv(r.out);
            QCOMPARE(t.rows.size(), 40);
            const QString fault = CheckRamp(t, t.rows.first().at(2).toInt());
            QVERIFY2(fault.isEmpty(), qPrintable(QStringLiteral("run %1: ").arg(run) + fault));
        }
    }

    // Lines whose digits make no number (above 2147483647) leave their cells empty; the
    // log goes on and counts them.
    void logUnreadableLines() {
        SimBoard sim;
        QVERIFY(sim.start());
        QProcess p;
        StartCli(p, {"log", "--port", QString::fromLocal8Bit(sim.portText()), "--board", "Nano",
                     "--count", "4"});
        QVERIFY(StartStreamAfterOpen(sim, "stream big 4"));
        const CliResult r = Finish(p, 20000);
        QVERIFY(r.finished);
        QVERIFY2(r.exitCode == 0, r.err.constData());
        const CsvTable t = ParseCsv(r.out);
        QVERIFY(t.complete);
        QCOMPARE(t.rows.size(), 4);
        for (qsizetype i = 0; i < t.rows.size(); ++i)
            QCOMPARE(t.rows[i], (QList<QByteArray>{QByteArray::number(i), t.rows[i].value(1), ""}));
        QVERIFY2(r.err.contains("0 values and 4 empty cells written to standard output, 4 lines "
                                "were no number (empty cells)\n"),
                 r.err.constData());
    }

    // Rounds of queries: the letters in order each round, rounds no earlier than their
    // deadlines and not far behind them, one row per round in the query's columns.
    void logQuery() {
        SimBoard sim;
        QVERIFY(sim.start());
        QCOMPARE(sim.control("set ad0 10"), QByteArray("ok"));
        QCOMPARE(sim.control("set ad1 20"), QByteArray("ok"));
        QCOMPARE(sim.control("set a 7"), QByteArray("ok"));
        const CliResult r =
            RunCli({"log", "--port", QString::fromLocal8Bit(sim.portText()), "--board", "Nano",
                    "--query", "EFA", "--interval", "20", "--count", "25"});
        QVERIFY(r.finished);
        QVERIFY2(r.exitCode == 0, r.err.constData());
        const CsvTable t = ParseCsv(r.out);
        QVERIFY(t.complete);
        QCOMPARE(t.header, QByteArray("index,time_ms,AD0,AD1,A"));
        QCOMPARE(t.rows.size(), 25);
        for (qsizetype k = 0; k < t.rows.size(); ++k) {
            const auto& row = t.rows.at(k);
            QCOMPARE(row,
                     (QList<QByteArray>{QByteArray::number(k), row.value(1), "10", "20", "7"}));
            const double ms = row.at(1).toDouble();
            QVERIFY2(ms >= k * 20.0 - 0.01, qPrintable(QString::number(ms)));
            QVERIFY2(ms <= k * 20.0 + 2000.0, qPrintable(QString::number(ms)));
        }
        QVERIFY(r.err.contains("75 values written to standard output (25 rounds)"));

        QVERIFY(sim.waitForReceived(75, 5000));
        QCOMPARE(sim.received(), QByteArray("EFA").repeated(25));
        const auto log = sim.log();
        for (qsizetype k = 1; k < 25; ++k) {
            const double since = log.at(3 * k).ms - log.at(0).ms;
            QVERIFY2(since >= k * 20.0 - 5.0 && since <= k * 20.0 + 2000.0,
                     qPrintable(QString::number(since)));
        }
    }

    // A board that does not answer: its cells stay empty and are counted, and the time
    // bounds the whole run, also rounds that wait for replies.
    void logQuerySilentBoard_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("rows");
        QTest::addColumn<qint64>("withinMs");
        QTest::addColumn<QByteArray>("summary");
        // No query answered at all: a port where no board answers ends with status 9. (A
        // short reply bound, so the four unanswered queries do not each wait out the 2 s.)
        QTest::newRow("count") << QStringList{"--query", "AE", "--interval", "0",
                                              "--count", "2",  "--reply-ms", "200"}
                               << 2 << qint64(15000)
                               << QByteArray(
                                      "no reply from the board on \"$PORT\" within 200 ms; 0 "
                                      "values and 4 empty cells written to standard output (2 "
                                      "rounds), 4 replies missing (empty cells)\n");
        QTest::newRow("seconds") << QStringList{"--query", "ABCDEFGH",  "--interval",
                                                "100",     "--seconds", "1"}
                                 << 0 << qint64(3000)
                                 << QByteArray("0 values written to standard output (0 rounds)\n");
        // The reply bound for a script that knows its board answers fast.
        QTest::newRow("short reply bound")
            << QStringList{"--query", "A", "--interval", "0", "--count", "1", "--reply-ms", "100"}
            << 1 << qint64(1500)
            << QByteArray(
                   "within 100 ms; 0 values and 1 empty cell written to standard output (1 "
                   "round), 1 reply missing (empty cell)\n");
    }
    void logQuerySilentBoard() {
        QFETCH(QStringList, args);
        QFETCH(int, rows);
        QFETCH(qint64, withinMs);
        QFETCH(QByteArray, summary);
        SimBoard sim;
        QVERIFY(sim.start());
        QCOMPARE(sim.control("set silent 1"), QByteArray("ok"));
        QElapsedTimer took;
        took.start();
        const CliResult r =
            RunCli(QStringList{"log", "--port", QString::fromLocal8Bit(sim.portText()), "--board",
                               "Nano"} +
                       args,
                   30000);
        QVERIFY(r.finished);
        QVERIFY2(r.exitCode == 9, r.err.constData());
        QVERIFY2(took.elapsed() < withinMs, qPrintable(QString::number(took.elapsed())));
        summary.replace("$PORT", sim.portText());
        const CsvTable t = ParseCsv(r.out);
        QVERIFY(t.complete);
        QCOMPARE(t.rows.size(), rows);
        for (const auto& row : t.rows)
            for (qsizetype c = 2; c < row.size(); ++c) QCOMPARE(row.at(c), QByteArray());
        QVERIFY2(r.err.contains(summary), r.err.constData());
    }

    // A board program that prints while the log queries: its lines are dropped before each
    // round, counted, and warned about once.
    void logQueryWarnsOfUnaskedLines() {
        SimBoard sim;
        QVERIFY(sim.start());
        QCOMPARE(sim.control("set a 7"), QByteArray("ok"));
        QCOMPARE(sim.control("stream const:99 100"), QByteArray("ok"));
        const CliResult r =
            RunCli({"log", "--port", QString::fromLocal8Bit(sim.portText()), "--board", "Nano",
                    "--query", "A", "--interval", "50", "--count", "20"});
        QVERIFY(r.finished);
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QCOMPARE(r.err.count("sending lines nobody asked for"), 1);
        const QRegularExpression dropped(QStringLiteral(", (\\d+) unasked lines dropped\n$"));
        const auto m = dropped.match(QString::fromLocal8Bit(r.err));
        QVERIFY2(m.hasMatch(), r.err.constData());
        // About five lines come between two rounds.
        QVERIFY2(m.captured(1).toInt() >= 40, r.err.constData());
        // Most rounds are clean: the board's lines went, the replies stayed.
        const CsvTable t = ParseCsv(r.out);
        QCOMPARE(t.rows.size(), 20);
        const auto sevens =
            std::count_if(t.rows.begin(), t.rows.end(),
                          [](const QList<QByteArray>& row) { return row.at(2) == "7"; });
        QVERIFY2(sevens >= 15, qPrintable(QString::number(sevens)));
    }

    // A board that stops reading during a send: the send ends 5 s after the last byte left,
    // with status 7 and the words that went out, instead of waiting for every further word
    // and closing with status 0.
    void sendToBoardThatStopsReading() {
        SimBoard sim;
        QVERIFY(sim.start());
        QTemporaryDir dir;
        const QString listing = dir.filePath("long.qrun");
        QList<QByteArray> program(400, "0x2800  A = A + 1");
        program << "0x4900  End";
        QVERIFY(WriteFile(listing, ListingFile(program)));
        // The port's own output can be stopped from a second descriptor, as a board that
        // holds the line would.
        const QByteArray device = sim.portText().chopped(1);
        const int fd = ::open(device.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        QVERIFY(fd >= 0);
        QProcess p;
        // Longer than the board's 256 addresses, to outlast the line's buffers: forced.
        StartCli(p, {"send", listing, "--port", QString::fromLocal8Bit(sim.portText()), "--board",
                     "Nano", "--force"});
        QVERIFY(sim.waitForReceived(200, 10000));
        QElapsedTimer took;
        took.start();
        QCOMPARE(::tcflow(fd, TCOOFF), 0);
        const CliResult r = Finish(p, 30000);
        ::tcflow(fd, TCOON);
        ::close(fd);
        QVERIFY(r.finished);
        QVERIFY2(r.exitCode == 7, r.err.constData());
        QVERIFY2(took.elapsed() >= 4500 && took.elapsed() < 12000,
                 qPrintable(QString::number(took.elapsed())));
        const QRegularExpression said(
            QStringLiteral("took no byte for 5 s: (\\d+) of 401 words went out; "));
        const auto m = said.match(QString::fromLocal8Bit(r.err));
        QVERIFY2(m.hasMatch(), r.err.constData());
        // What it counts went out reached the board: "p401" and the words, each "10240" CR.
        const int out = m.captured(1).toInt();
        QVERIFY2(out > 0 && out < 401, r.err.constData());
        QTRY_VERIFY(sim.received().size() >= 5 + 6 * out);
        QVERIFY(sim.received().startsWith("p401\r" + QByteArray("10240\r").repeated(out)));
    }

    // A terminal program that holds the port with flock (picocom, tio) keeps morvane-cli out
    // with the port-does-not-open status, and is named.
    void flockedPortDoesNotOpen() {
        SimBoard sim;
        QVERIFY(sim.start());
        QProcess holder;
        // --close: the lock stays with flock itself, whose process the refusal names.
        holder.start(QStringLiteral("flock"),
                     {QStringLiteral("--close"), sim.linkPath(), QStringLiteral("sleep"), "30"});
        QVERIFY(holder.waitForStarted());
        const auto stop = qScopeGuard([&holder] {
            holder.kill();
            holder.waitForFinished();
        });
        QTRY_COMPARE(devlink::FlockHolder(sim.linkPath()).holderPid, holder.processId());
        const CliResult r =
            RunCli({"ping", "--port", QString::fromLocal8Bit(sim.portText()), "--board", "Nano"});
        QVERIFY(r.finished);
        QVERIFY2(r.exitCode == 5, r.err.constData());
        const QString held = QStringLiteral(
                                 "The port is in use by another program: flock (process %1). "
                                 "Close that program, then try again.")
                                 .arg(holder.processId());
        QVERIFY2(QString::fromLocal8Bit(r.err).contains(held), r.err.constData());
        QVERIFY(sim.received().isEmpty());
    }

    // Ctrl-C (or a plain kill) ends an endless log with a complete, readable CSV and says how
    // many values it holds, also while the log waits for a board that sends nothing.
    void interruptLeavesCompleteCsv_data() {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("streaming");
        QTest::newRow("SIGINT") << int(SIGINT) << true;
        QTest::newRow("SIGTERM") << int(SIGTERM) << true;
        QTest::newRow("SIGINT, silent board") << int(SIGINT) << false;
        // A closed terminal or a logged-out session.
        QTest::newRow("SIGHUP") << int(SIGHUP) << true;
    }
    void interruptLeavesCompleteCsv() {
        QFETCH(int, signal);
        QFETCH(bool, streaming);
        SimBoard sim;
        QVERIFY(sim.start());
        QTemporaryDir dir;
        const QString csv = dir.filePath("endless.csv");
        QProcess p;
        StartCli(p, {"log", "--port", QString::fromLocal8Bit(sim.portText()), "--board", "Nano",
                     "--out", csv});
        if (streaming) {
            QVERIFY(StartStreamAfterOpen(sim, "stream ramp 5000"));
            QTRY_VERIFY_WITH_TIMEOUT(ParseCsv(ReadFile(csv)).rows.size() > 500, 20000);
        } else {
            // The header reaches the file with the first flush, made inside the wait for the
            // first value: the log waits now.
            QTRY_VERIFY_WITH_TIMEOUT(ReadFile(csv).startsWith("index,"), 20000);
        }
        QCOMPARE(::kill(static_cast<pid_t>(p.processId()), signal), 0);
        const CliResult r = Finish(p, 20000);
        QVERIFY(r.finished);
        QVERIFY2(r.exitCode == 0, r.err.constData());
        const CsvTable t = ParseCsv(ReadFile(csv));
        QVERIFY(t.complete);
        const QString fault = CheckRamp(t);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QVERIFY2(
            r.err.contains("interrupted; " + QByteArray::number(t.rows.size()) + " values written"),
            r.err.constData());
    }

    // An unplugged board: a transfer stops with its own status; a log keeps every row it
    // took and ends its file cleanly.
    void lostPort() {
        SimBoard sim;
        QVERIFY(sim.start());
        QTemporaryDir dir;
        QList<QByteArray> many;
        for (int i = 0; i < 300; ++i) many << "0x2800  A = A + 1";
        const QString listing = dir.filePath("long.qrun");
        QVERIFY(WriteFile(listing, ListingFile(many)));
        QProcess send;
        // Longer than the board's 256 addresses, to be sending when the board goes: forced.
        StartCli(send, {"send", listing, "--port", QString::fromLocal8Bit(sim.portText()),
                        "--board", "Nano", "--eeprom", "--force"});
        QVERIFY(sim.waitForReceived(30, 10000));
        QCOMPARE(sim.control("drop"), QByteArray("ok"));
        const CliResult sent = Finish(send, 20000);
        QVERIFY(sent.finished);
        QVERIFY2(sent.exitCode == 6, qPrintable(QString::number(sent.exitCode) + sent.err));
        QVERIFY(sent.err.contains("lost"));
        // The transfer stopped with the loss: far from all 300 words reached the board.
        QVERIFY(sim.received().count('\r') < 250);

        QCOMPARE(sim.control("restore"), QByteArray("ok"));
        const QString csv = dir.filePath("lost.csv");
        QProcess log;
        StartCli(log, {"log", "--port", QString::fromLocal8Bit(sim.portText()), "--board", "Nano",
                       "--out", csv});
        QTRY_VERIFY_WITH_TIMEOUT(SimEvents(sim, "client opened").size() >= 2, 10000);
        QCOMPARE(sim.control("stream ramp 2000"), QByteArray("ok"));
        QTRY_VERIFY_WITH_TIMEOUT(ParseCsv(ReadFile(csv)).rows.size() > 200, 20000);
        QCOMPARE(sim.control("drop"), QByteArray("ok"));
        const CliResult logged = Finish(log, 20000);
        QVERIFY(logged.finished);
        QVERIFY2(logged.exitCode == 6, logged.err.constData());
        const CsvTable t = ParseCsv(ReadFile(csv));
        QVERIFY(t.complete);
        const QString fault = CheckRamp(t);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QVERIFY2(logged.err.contains(QByteArray::number(t.rows.size()) + " values written"),
                 logged.err.constData());
    }

    // --seconds and --count together: whichever comes first ends the log. Counts of one
    // read in the singular.
    void logSecondsAndCount_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("rows");  // -1: fewer than the count, cut by the time
        QTest::addColumn<QByteArray>("summary");
        QTest::newRow("the count first")
            << QStringList{"--query", "A", "--interval", "10", "--count", "1", "--seconds", "30"}
            << 1 << QByteArray("1 value written to standard output (1 round)\n");
        QTest::newRow("the time first") << QStringList{"--query", "A",      "--interval", "10",
                                                       "--count", "100000", "--seconds",  "0.5"}
                                        << -1 << QByteArray(" written to standard output (");
    }
    void logSecondsAndCount() {
        QFETCH(QStringList, args);
        QFETCH(int, rows);
        QFETCH(QByteArray, summary);
        SimBoard sim;
        QVERIFY(sim.start());
        QCOMPARE(sim.control("set a 7"), QByteArray("ok"));
        QElapsedTimer took;
        took.start();
        const CliResult r =
            RunCli(QStringList{"log", "--port", QString::fromLocal8Bit(sim.portText()), "--board",
                               "Nano"} +
                   args);
        QVERIFY(r.finished);
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QVERIFY2(r.err.contains(summary), r.err.constData());
        const CsvTable t = ParseCsv(r.out);
        if (rows >= 0) {
            QCOMPARE(t.rows.size(), rows);
        } else {
            QVERIFY2(t.rows.size() > 5 && t.rows.size() <= 51,
                     qPrintable(QString::number(t.rows.size())));
            QVERIFY2(took.elapsed() < 10000, qPrintable(QString::number(took.elapsed())));
        }
    }

    // The columns asked for: each row's local wall-clock time with its offset, and the port
    // text, here a path relative to the working directory; the CSV on standard output by "-".
    void logWallTimeAndPortColumn() {
        SimBoard sim;
        QVERIFY(sim.start());
        QCOMPARE(sim.control("set a 7"), QByteArray("ok"));
        const QFileInfo link(sim.linkPath());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TZ"), QStringLiteral("XYZ-01:30"));  // 90 minutes ahead
        QProcess p;
        p.setWorkingDirectory(link.absolutePath());
        StartCli(p,
                 {"log", "--port", "./" + link.fileName() + ":", "--board", "Nano", "--query", "A",
                  "--interval", "20", "--count", "5", "--timestamps", "wall", "--port-column",
                  "--out", "-"},
                 env);
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        const CliResult r = Finish(p, 30000);
        const QDateTime after = QDateTime::currentDateTimeUtc().addSecs(1);
        QVERIFY(r.finished);
        QVERIFY2(r.exitCode == 0, r.err.constData());
        const CsvTable t = ParseCsv(r.out);
        QVERIFY(t.complete);
        QCOMPARE(t.header, QByteArray("index,time_ms,A,wall_time,port"));
        QCOMPARE(t.rows.size(), 5);
        const QRegularExpression iso(
            QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\+01:30$"));
        QDateTime first;
        for (const auto& row : t.rows) {
            QCOMPARE(row.size(), 5);
            QCOMPARE(row.at(2), QByteArray("7"));
            QVERIFY2(iso.match(QString::fromLatin1(row.at(3))).hasMatch(), row.at(3).constData());
            const QDateTime wall =
                QDateTime::fromString(QString::fromLatin1(row.at(3)), Qt::ISODateWithMs);
            QVERIFY2(wall >= before && wall <= after, row.at(3).constData());
            if (!first.isValid()) first = wall;
            // The wall time follows time_ms.
            QVERIFY(qAbs(first.msecsTo(wall) - row.at(1).toDouble()) <= 1.0);
            QCOMPARE(row.at(4), sim.portText());
        }
    }

    // "send -" reads the listing from standard input, loaded as a file is.
    void sendFromStandardInput() {
        SimBoard sim;
        QVERIFY(sim.start());
        const CliResult r = RunCli(
            {"send", "-", "--port", QString::fromLocal8Bit(sim.portText()), "--board", "Nano"},
            30000, QProcessEnvironment::systemEnvironment(), ListingFile(kProgram));
        QVERIFY(r.finished);
        QVERIFY2(r.exitCode == 0, r.err.constData());
        const QByteArray expected =
            "p12\r261\r10240\r16896\r10240\r10240\r10240\r10240\r10240\r10240\r6500\r8193\r18688\r";
        QVERIFY(sim.waitForReceived(expected.size(), 5000));
        QCOMPARE(sim.received(), expected);
    }

    // Ctrl-C, SIGTERM or a closed terminal during a send: the word in flight goes out whole,
    // no further word does, and the message says how many went out.
    void sendInterrupted_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void sendInterrupted() {
        QFETCH(int, signal);
        SimBoard sim;
        QVERIFY(sim.start());
        QTemporaryDir dir;
        const QString listing = dir.filePath("long.qrun");
        QVERIFY(WriteFile(listing, ListingFile(QList<QByteArray>(250, "0x2800  A = A + 1"))));
        QProcess p;
        StartCli(p, {"send", listing, "--port", QString::fromLocal8Bit(sim.portText()), "--board",
                     "Nano", "--eeprom"});
        QVERIFY(sim.waitForReceived(5 + 6 * 20, 10000));
        QCOMPARE(::kill(static_cast<pid_t>(p.processId()), signal), 0);
        const CliResult r = Finish(p, 20000);
        QVERIFY(r.finished);
        QVERIFY2(r.exitCode == 8, qPrintable(QString::number(r.exitCode) + r.err));
        const QRegularExpression said(QStringLiteral(
            "^morvane-cli: interrupted: (\\d+) of 250 words went out; the program on the board "
            "is incomplete\n$"));
        const auto m = said.match(QString::fromLocal8Bit(r.err));
        QVERIFY2(m.hasMatch(), r.err.constData());
        const int out = m.captured(1).toInt();
        QVERIFY2(out >= 20 && out < 250, r.err.constData());
        // Exactly the words it counts, each whole.
        QTRY_COMPARE(sim.received(), "e250\r" + QByteArray("10240\r").repeated(out));
    }

    // A board that answers and a port where none does: ping and send --verify say which,
    // quickly with a short reply bound.
    void pingAndVerify_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("deaf");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out");  // a pattern
        QTest::addColumn<QByteArray>("received");
        const QByteArray program = "p1\r257\r";
        QTest::newRow("ping") << QStringList{"ping"} << false << 0
                              << "^reply 7 after \\d+\\.\\d\\d ms\n$" << QByteArray("A");
        QTest::newRow("ping, deaf port")
            << QStringList{"ping", "--reply-ms", "300"} << true << 9 << "^$" << QByteArray("A");
        QTest::newRow("send --verify")
            << QStringList{"send", "$LISTING", "--verify"} << false << 0 << "^$" << program + "A";
        QTest::newRow("send --verify, deaf port")
            << QStringList{"send", "$LISTING", "--verify", "--reply-ms", "300"} << true << 9 << "^$"
            << program + "A";
    }
    void pingAndVerify() {
        QFETCH(QStringList, args);
        QFETCH(bool, deaf);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QByteArray, received);
        SimBoard sim;
        QVERIFY(sim.start());
        QCOMPARE(sim.control("set a 7"), QByteArray("ok"));
        if (deaf) QCOMPARE(sim.control("set silent 1"), QByteArray("ok"));
        QTemporaryDir dir;
        const QString listing = dir.filePath("one.qrun");
        QVERIFY(WriteFile(listing, ListingFile({"0x0101  A = 1"})));
        args.replaceInStrings(QStringLiteral("$LISTING"), listing);
        QElapsedTimer took;
        took.start();
        const CliResult r =
            RunCli(args + QStringList{"--port", QString::fromLocal8Bit(sim.portText()), "--board",
                                      "Nano"});
        QVERIFY(r.finished);
        QVERIFY2(r.exitCode == status, r.err.constData());
        QVERIFY2(QRegularExpression(out).match(QString::fromLocal8Bit(r.out)).hasMatch(),
                 r.out.constData());
        if (deaf) {
            QVERIFY2(r.err.contains("no reply from the board on \"" + sim.portText() +
                                    "\" within 300 ms"),
                     r.err.constData());
            QVERIFY2(took.elapsed() < 1800, qPrintable(QString::number(took.elapsed())));
        } else {
            QVERIFY2(r.err.isEmpty(), r.err.constData());
        }
        QVERIFY(sim.waitForReceived(received.size(), 5000));
        QCOMPARE(sim.received(), received);
    }

    // A board that keeps one round waiting (a stall): the rounds whose time passed by more
    // than one interval meanwhile are skipped and counted, not sent in a burst afterwards.
    void logQuerySkipsMissedRounds() {
        SimBoard sim;
        QVERIFY(sim.start());
        QCOMPARE(sim.control("set a 7"), QByteArray("ok"));
        QTemporaryDir dir;
        const QString csv = dir.filePath("rounds.csv");
        QProcess p;
        StartCli(p, {"log", "--port", QString::fromLocal8Bit(sim.portText()), "--board", "Nano",
                     "--query", "A", "--interval", "50", "--count", "40", "--out", csv});
        QTRY_VERIFY_WITH_TIMEOUT(ParseCsv(ReadFile(csv)).rows.size() >= 5, 20000);
        QCOMPARE(sim.control("set replydelay 1000"), QByteArray("ok"));
        // Two more queries read: at least one of them was held for the whole delay.
        const qsizetype before = sim.received().size();
        QTRY_VERIFY_WITH_TIMEOUT(sim.received().size() >= before + 2, 20000);
        QCOMPARE(sim.control("set replydelay 0"), QByteArray("ok"));
        const CliResult r = Finish(p, 60000);
        QVERIFY(r.finished);
        QVERIFY2(r.exitCode == 0, r.err.constData());
        const CsvTable t = ParseCsv(ReadFile(csv));
        QCOMPARE(t.rows.size(), 40);
        int close = 0;
        double longest = 0;
        for (qsizetype i = 1; i < t.rows.size(); ++i) {
            QCOMPARE(t.rows[i].at(2), QByteArray("7"));
            const double gap = t.rows[i].at(1).toDouble() - t.rows[i - 1].at(1).toDouble();
            if (gap < 10.0) ++close;
            longest = std::max(longest, gap);
        }
        QVERIFY2(longest >= 900.0, qPrintable(QString::number(longest)));
        // A late round within one interval still goes at once, one after each stall.
        QVERIFY2(close <= 2, qPrintable(QString::number(close)));
        const QRegularExpression skipped(
            QStringLiteral(", (\\d+) rounds skipped: the board was slow\n$"));
        const auto m = skipped.match(QString::fromLocal8Bit(r.err));
        QVERIFY2(m.hasMatch(), r.err.constData());
        QVERIFY2(m.captured(1).toInt() >= 15, r.err.constData());
    }

    // The bench's frames from a script: set commands, Stop and Go, exactly as the window
    // sends them.
    void controlCommands() {
        SimBoard sim;
        QVERIFY(sim.start());
        const QStringList board{"--port", QString::fromLocal8Bit(sim.portText()), "--board",
                                "Nano"};
        QTemporaryDir dir;
        const QString listing = dir.filePath("count.qrun");
        QVERIFY(WriteFile(listing, ListingFile(kProgram)));
        const auto run = [&](const QStringList& args) {
            const CliResult r = RunCli(args + board);
            return r.finished && r.exitCode == 0 && r.out.isEmpty() && r.err.isEmpty();
        };
        // The board takes the bytes a moment after they left the port.
        QVERIFY(run({"set", "R", "42"}));
        QTRY_COMPARE(sim.control("get a"), QByteArray("ok 42"));
        QVERIFY(run({"set", "O", "0x80"}));
        QTRY_COMPARE(sim.control("get pwm1"), QByteArray("ok 128"));
        QVERIFY(run({"send", listing}));
        QTRY_COMPARE(sim.control("get running"), QByteArray("ok 1"));
        QVERIFY(run({"stop"}));
        QTRY_COMPARE(sim.control("get running"), QByteArray("ok 0"));
        QVERIFY(run({"go"}));
        QTRY_COMPARE(sim.control("get running"), QByteArray("ok 1"));
        const QByteArray expected =
            "R42\rO128\rp12\r261\r10240\r16896\r10240\r10240\r10240\r10240\r10240\r10240\r6500\r"
            "8193\r18688\rIJ";
        QVERIFY(sim.waitForReceived(expected.size(), 5000));
        QCOMPARE(sim.received(), expected);
    }

    // The manual pages are written from --help while building: morvane-cli's holds each
    // command's options and examples, quillrune-sim's its control language.
    void manPages_data() {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QByteArray>("holds");
        QTest::newRow("send's options") << "morvane-cli" << QByteArray("--eeprom");
        QTest::newRow("log's options") << "morvane-cli" << QByteArray("--timestamps");
        QTest::newRow("ping") << "morvane-cli" << QByteArray("morvane-cli ping --port");
        QTest::newRow("set's letters") << "morvane-cli" << QByteArray("  O  PWM1");
        QTest::newRow("an example")
            << "morvane-cli" << QByteArray("morvane-cli send scope.qrun --port");
        QTest::newRow("the sim's control language")
            << "quillrune-sim" << QByteArray("stream KIND RATE [COUNT]");
        QTest::newRow("the sim's get") << "quillrune-sim" << QByteArray("get KEY");
    }
    void manPages() {
        QFETCH(QString, page);
        QFETCH(QByteArray, holds);
        const QString path = QStringLiteral(MORVANE_MAN_DIR "/") + page + QStringLiteral(".1.gz");
        if (!QFile::exists(path)) QSKIP("no manual pages in this build (no help2man)");
        QProcess gunzip;
        gunzip.start(QStringLiteral("gzip"), {"-dc", path});
        QVERIFY(gunzip.waitForFinished(10000));
        QByteArray text = gunzip.readAllStandardOutput();
        // The page's own markup: escaped hyphens and font changes.
        text.replace("\\-", "-").replace("\\fB", "").replace("\\fR", "").replace("\\fI", "");
        text.replace("\\(aq", "'").replace("\\e", "\\");
        QVERIFY2(text.contains(holds), text.constData());
    }
};

QTEST_GUILESS_MAIN(TestCli)
#include "test_cli.moc"
