/*
 * Feeds a MonitorLog chunks of bytes, each with a time, and checks the lines, stamps and text that
 * come back. Append takes the bytes in, Kept gives the range of line numbers still held, and
 * Lines, At and Find work with those numbers. The numbers go on counting across dropped and
 * cleared lines, so once something has gone the first line held is no longer 0. The last test runs
 * Append on one thread and the readers on another.
 */
#include <QtTest>

#include <atomic>
#include <thread>

#include "editor/monitorlog.h"

using namespace editor;

namespace {

// span.end is one past the last line, and a last line that is still open is in the list too. The
// text of a line does not include its end.
QList<QByteArray> Texts(const MonitorLog& log) {
    const MonitorLog::Span span = log.Kept();
    QList<QByteArray> out;
    for (const MonitorLog::Line& line : log.Lines(span.first, span.end)) out << line.text;
    return out;
}

// "0\n1\n...": a ramp as a board streams it, with the given line end.
QByteArray Ramp(int values, const QByteArray& eol) {
    QByteArray out;
    for (int i = 0; i < values; ++i) out += QByteArray::number(i % 256) + eol;
    return out;
}

}  // namespace

// Qt Test calls the slot ending in _data first, then runs its partner once for each row; a slot
// without such a partner runs once.
class TestMonitorLog : public QObject {
    Q_OBJECT
  private slots:
    void lines_data();
    void lines();
    void stamps();
    void keepsNewestBytes_data();
    void keepsNewestBytes();
    void find_data();
    void find();
    void textAndClear();
    void appendWhileReading();
};

void TestMonitorLog::lines_data() {
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<qint64>("maxLine");
    QTest::addColumn<QList<QByteArray>>("expected");
    QTest::addColumn<bool>("lastOpen");
    using L = QList<QByteArray>;
    const qint64 big = MonitorLog::kMaxLineBytes;
    QTest::newRow("LF") << L{"ab\ncd\n"} << big << L{"ab", "cd"} << false;
    QTest::newRow("CR LF") << L{"ab\r\ncd\r\n"} << big << L{"ab", "cd"} << false;
    QTest::newRow("CR") << L{"ab\rcd\r"} << big << L{"ab", "cd"} << false;
    // A CR at the end of a chunk has to be remembered: the LF that opens the next chunk belongs to
    // it and must not add an empty line.
    QTest::newRow("CR LF split") << L{"ab\r", "\ncd"} << big << L{"ab", "cd"} << true;
    // Read as LF, CR LF, CR, CR LF across the two chunks, and LF: five ends, so five empty lines.
    QTest::newRow("empty lines") << L{"\n\r\n\r\r", "\n\n"} << big << L{"", "", "", "", ""}
                                 << false;
    QTest::newRow("LF CR is two ends") << L{"a\n\rb"} << big << L{"a", "", "b"} << true;
    QTest::newRow("partial line grows") << L{"ab", "c", "d\ne"} << big << L{"abcd", "e"} << true;
    QTest::newRow("bytes as they are") << L{QByteArray("\xff\x00\t\x7f\n", 5)} << big
                                       << L{QByteArray("\xff\x00\t\x7f", 4)} << false;
    QTest::newRow("long line wraps")
        << L{"abcdefghij\n"} << qint64(4) << L{"abcd", "efgh", "ij"} << false;
    // The LF after abcd closes that full line and adds no empty one. In the second line efgh is
    // full, so ij goes to a new line, which stays open.
    QTest::newRow("line of exactly the limit")
        << L{"abcd\nef", "gh", "ij"} << qint64(4) << L{"abcd", "efgh", "ij"} << true;
}

void TestMonitorLog::lines() {
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(qint64, maxLine);
    QFETCH(QList<QByteArray>, expected);
    QFETCH(bool, lastOpen);
    MonitorLog log(MonitorLog::kKeepBytes, maxLine);
    for (const QByteArray& chunk : chunks) log.Append(chunk, 1);
    QCOMPARE(Texts(log), expected);
    const MonitorLog::Span span = log.Kept();
    QCOMPARE(span.first, 0);
    QCOMPARE(span.end, expected.size());
    QCOMPARE(span.lastOpen, lastOpen);
    QCOMPARE(span.lastLength, expected.back().size());
}

void TestMonitorLog::stamps() {
    // Each line carries the time of its first byte, also when its end or the line before's
    // end came later.
    MonitorLog log;
    log.Append("a", 100);
    log.Append("b\nc", 200);
    log.Append("\r", 300);
    // The LF completes the CR that came at 300, so d is the first byte of its line and sets its
    // time to 400.
    log.Append("\nd\r", 400);
    // This LF is again the second half of a CR LF and adds no line. The one after it stands alone:
    // an empty line has no byte but its end, so it takes the time 600.
    log.Append("\n", 500);
    log.Append("\n", 600);
    // A range that runs past the end gives just the lines there are.
    const QList<MonitorLog::Line> lines = log.Lines(0, 10);
    QCOMPARE(lines.size(), 4);
    const QList<qint64> want{100, 200, 400, 600};
    for (int i = 0; i < 4; ++i) QCOMPARE(lines[i].ms, want[i]);
    QCOMPARE(lines[2].text, QByteArray("d"));
    QCOMPARE(lines[3].text, QByteArray());
}

void TestMonitorLog::keepsNewestBytes_data() {
    QTest::addColumn<qint64>("keep");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("chunk");
    QTest::addColumn<QByteArray>("eol");
    // A line-rate burst past the real bound, in the slices the link reads.
    const QByteArray ramp = Ramp(420000, "\n");
    QTest::newRow("1 MB of a ramp") << MonitorLog::kKeepBytes << ramp << 4096 << QByteArray("\n");
    QTest::newRow("CR LF, small bound, odd slices")
        << qint64(100) << Ramp(300, "\r\n") << 7 << QByteArray("\r\n");
    // The x line is cut into 4096, 4096 and 808 bytes. The last ramp (140) and the 808 piece with
    // its LF make 949, so the second piece of 4096 must stay as well: 5046 bytes for a bound of
    // 3000.
    QByteArray mixed = Ramp(50, "\n") + QByteArray(9000, 'x') + "\n" + Ramp(50, "\n");
    QTest::newRow("a line wrapped at 4096") << qint64(3000) << mixed << 1000 << QByteArray("\n");
}

void TestMonitorLog::keepsNewestBytes() {
    QFETCH(qint64, keep);
    QFETCH(QByteArray, input);
    QFETCH(int, chunk);
    QFETCH(QByteArray, eol);
    MonitorLog log(keep);
    for (qsizetype at = 0; at < input.size(); at += chunk) log.Append(input.mid(at, chunk), at);

    // What is kept, as saved, is the end of what came (line ends as LF), cut at a line start.
    QByteArray whole = input;
    whole.replace("\r\n", "\n");
    QList<QByteArray> lines = whole.split('\n');
    lines.removeLast();  // after the last end
    // The expected text is cut at 4096 like the log's own lines. The minimum of 1 gives an empty
    // line one pass, so that its LF is not lost.
    QByteArray expectedWhole;
    for (const QByteArray& line : lines)
        for (qsizetype at = 0; at < std::max<qsizetype>(line.size(), 1); at += 4096)
            expectedWhole += line.mid(at, 4096) + '\n';
    const QByteArray kept = log.Text(false);
    QVERIFY(expectedWhole.endsWith(kept));
    // Something must have been dropped, which also keeps the index in the next check from going
    // below 0.
    QVERIFY(kept.size() < expectedWhole.size());
    QCOMPARE(expectedWhole.at(expectedWhole.size() - kept.size() - 1), '\n');
    QCOMPARE(log.KeptBytes(), kept.size());
    // At least the bound is kept, and no whole line more than it needs.
    QVERIFY(kept.size() >= keep);
    const MonitorLog::Span span = log.Kept();
    QVERIFY(kept.size() - (log.At(span.first).text.size() + 1) < keep);
    // Numbering counts the dropped lines.
    QCOMPARE(span.end - span.first, kept.count('\n'));
    QCOMPARE(span.end, expectedWhole.count('\n'));
}

void TestMonitorLog::find_data() {
    QTest::addColumn<QByteArray>("needle");
    QTest::addColumn<qint64>("from");
    QTest::addColumn<bool>("forward");
    QTest::addColumn<qint64>("found");
    // Lines 2..5 are kept (0 and 1 were cleared): alpha, Beta, gamma beta, delta.
    QTest::newRow("forward") << QByteArray("beta") << qint64(2) << true << qint64(3);
    QTest::newRow("from a match") << QByteArray("beta") << qint64(4) << true << qint64(4);
    QTest::newRow("wraps forward") << QByteArray("beta") << qint64(5) << true << qint64(3);
    // The search looks at 2, goes round to 5 and then finds 4.
    QTest::newRow("backward wraps") << QByteArray("beta") << qint64(2) << false << qint64(4);
    QTest::newRow("other case") << QByteArray("ALPHA") << qint64(5) << true << qint64(2);
    QTest::newRow("past the end") << QByteArray("ta") << qint64(99) << true << qint64(3);
    QTest::newRow("before the first") << QByteArray("ta") << qint64(0) << false << qint64(5);
    QTest::newRow("none") << QByteArray("zeta") << qint64(2) << true << qint64(-1);
    QTest::newRow("empty needle") << QByteArray() << qint64(2) << true << qint64(-1);
}

void TestMonitorLog::find() {
    QFETCH(QByteArray, needle);
    QFETCH(qint64, from);
    QFETCH(bool, forward);
    QFETCH(qint64, found);
    MonitorLog log;
    log.Append("beta\nbeta\n", 0);
    log.Clear();
    log.Append("alpha\nBeta\ngamma beta\ndelta", 0);
    QCOMPARE(log.Find(needle, from, forward), found);
}

void TestMonitorLog::textAndClear() {
    MonitorLog log;
    // 12:34:56.007 and .250 local time on some day.
    const qint64 t0 = QDateTime(QDate(2024, 3, 5), QTime(12, 34, 56, 7)).toMSecsSinceEpoch();
    log.Append("one\r\n", t0);
    log.Append("two\nthr", t0 + 243);
    QCOMPARE(log.Text(false), QByteArray("one\ntwo\nthr"));
    QCOMPARE(log.Text(true), QByteArray("12:34:56.007 one\n12:34:56.250 two\n12:34:56.250 thr"));
    log.Append("ee\n", t0 + 1000);
    // The line began with "thr", so it keeps that time although its end came later.
    QCOMPARE(log.Text(true).split('\n').at(2), QByteArray("12:34:56.250 three"));

    log.Clear();
    QCOMPARE(log.Text(true), QByteArray());
    QCOMPARE(log.KeptBytes(), 0);
    log.Append("four\n", t0);
    const MonitorLog::Span span = log.Kept();
    QCOMPARE(span.first, 3);
    QCOMPARE(log.At(3).text, QByteArray("four"));
    QCOMPARE(log.At(2).text, QByteArray());  // cleared
}

void TestMonitorLog::appendWhileReading() {
    // The link appends while the window reads: every line the reader sees is whole and in
    // order.
    MonitorLog log(4000);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        const QByteArray ramp = Ramp(20000, "\n");
        for (qsizetype at = 0; at < ramp.size(); at += 5) log.Append(ramp.mid(at, 5), at);
        done = true;
    });
    bool ok = true;
    while (!done && ok) {
        const MonitorLog::Span span = log.Kept();
        // The last line is left out because it may be half written, such as 12 of 123.
        const QList<MonitorLog::Line> lines = log.Lines(span.first, span.end - 1);
        // Comparing neighbours works wherever the list starts, which matters as the writer can
        // drop lines between Kept and Lines. After 255 comes 0.
        for (qsizetype i = 1; i < lines.size() && ok; ++i)
            ok = lines[i].text.toInt() == (lines[i - 1].text.toInt() + 1) % 256;
    }
    // Joining comes before the checks, since a failed check returns at once and destroying a
    // thread that is still joinable ends the program.
    writer.join();
    QVERIFY(ok);
    QCOMPARE(log.Kept().end, 20000);
}

QTEST_GUILESS_MAIN(TestMonitorLog)
#include "test_monitorlog.moc"
