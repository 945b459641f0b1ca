#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <QtTest>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <numbers>
#include <random>

#include "bench/plot.h"
#include "bench/recording.h"

using namespace bench;

Q_DECLARE_METATYPE(bench::PlotMode)
Q_DECLARE_METATYPE(std::vector<double>)

namespace {

PlotEvent Begin(PlotMode mode, double ms, int pass) {
    PlotEvent e;
    e.kind = PlotEvent::Kind::PassBegin;
    e.ms = ms;
    e.status.mode = mode;
    e.status.pass = pass;
    return e;
}

PlotEvent Sample(double ms, int a, int b = 0, int c = 0) {
    PlotEvent e;
    e.kind = PlotEvent::Kind::Sample;
    e.ms = ms;
    e.values = {a, b, c};
    return e;
}

PlotEvent Marker(PlotEvent::Kind kind, PlotPhase phase = PlotPhase::Running) {
    PlotEvent e;
    e.kind = kind;
    e.status.phase = phase;
    return e;
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// Whether every line of the file is a whole row of `fields` fields ending in CR LF, after
// the header, with the indexes of one pass counting up from 0.
bool WholeRows(const QByteArray& file, int fields, qint64* rows) {
    if (!file.endsWith("\r\n")) return false;
    const QList<QByteArray> lines = file.first(file.size() - 2).split('\n');
    *rows = lines.size() - 1;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        if (!line.endsWith('\r') && i + 1 < lines.size()) return false;
        const QList<QByteArray> cells = line.trimmed().split(',');
        if (cells.size() != fields || cells[2].toLongLong() != i - 1) return false;
    }
    return true;
}

void SleepMs(int ms) {
    const timespec pause{0, ms * 1000000L};
    nanosleep(&pause, nullptr);
}

}  // namespace

// The gap-free recording: its header for each mode and reference, a row for every sample
// of every pass on one time axis, the one-second rule, and files that end on a whole row
// when the disk, a size limit or a kill stops it.
class TestRecording : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        // A comma locale: the file must still use dots.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        QVERIFY(dir_.isValid());
    }

    void header_data() {
        QTest::addColumn<PlotMode>("mode");
        QTest::addColumn<QString>("reference");
        QTest::addColumn<QByteArray>("header");
        QTest::newRow("AD0 3,3 V")
            << PlotMode::AD0 << "3,3 V" << QByteArray("time_ms,pass,index,AD0,AD0_V");
        QTest::newRow("AD0/1/2 5 V")
            << PlotMode::AD012 << "5 V"
            << QByteArray("time_ms,pass,index,AD0,AD1,AD2,AD0_V,AD1_V,AD2_V");
        QTest::newRow("AD0/1 VDD")
            << PlotMode::AD01 << "VDD" << QByteArray("time_ms,pass,index,AD0,AD1");
        QTest::newRow("AD1 Ext") << PlotMode::AD1 << "Ext" << QByteArray("time_ms,pass,index,AD1");
        QTest::newRow("Plotter 3,3 V")
            << PlotMode::Plotter << "3,3 V" << QByteArray("time_ms,pass,index,value");
        QTest::newRow("XY") << PlotMode::XY << "1,1 V" << QByteArray("time_ms,pass,index,x,y");
        QTest::newRow("Port 0...7")
            << PlotMode::Port << "3,3 V" << QByteArray("time_ms,pass,index,Pin");
        QTest::newRow("Bit 0...7") << PlotMode::Bits << "" << QByteArray("time_ms,pass,index,bits");
    }
    void header() {
        QFETCH(PlotMode, mode);
        QFETCH(QString, reference);
        QFETCH(QByteArray, header);
        const QString path = dir_.filePath(QStringLiteral("header.csv"));
        RecordingWriter w;
        QVERIFY(w.Open(path, mode, reference));
        QVERIFY(w.Close());
        QCOMPARE(ReadAll(path), header + "\r\n");
    }

    // Samples before the first pass began are not recorded; passes follow back to back
    // whichever batch their events come in, on the time axis of the first recorded sample.
    void rowsOfEveryPass() {
        const QString path = dir_.filePath(QStringLiteral("rows.csv"));
        RecordingWriter w;
        QVERIFY(w.Open(path, PlotMode::AD01, QStringLiteral("3,3 V")));
        QVERIFY(w.Append(PlotBatch{Sample(990, 9, 9)}));
        QVERIFY(w.Append(PlotBatch{Begin(PlotMode::AD01, 1000, 7), Sample(1000.25, 0, 255),
                                   Sample(1004.5, 128, 1)}));
        QVERIFY(
            w.Append(PlotBatch{Sample(1008.0625, 255, 0), Marker(PlotEvent::Kind::PassEnd),
                               Marker(PlotEvent::Kind::Status), Begin(PlotMode::AD01, 2000, 8)}));
        QVERIFY(w.Append(PlotBatch{Sample(2000.5, 3, 4), Marker(PlotEvent::Kind::PassEnd),
                                   Begin(PlotMode::AD01, 3000, 9), Begin(PlotMode::AD01, 4000, 10),
                                   Sample(4001, 5, 6)}));
        QVERIFY(w.Close());
        QCOMPARE(ReadAll(path), QByteArray("time_ms,pass,index,AD0,AD1,AD0_V,AD1_V\r\n"
                                           "0.000,1,0,0,255,0.0000,3.3000\r\n"
                                           "4.250,1,1,128,1,1.6565,0.0129\r\n"
                                           "7.812,1,2,255,0,3.3000,0.0000\r\n"
                                           "1000.250,2,0,3,4,0.0388,0.0518\r\n"
                                           "3000.750,4,0,5,6,0.0647,0.0776\r\n"));
        QCOMPARE(w.samples(), 5);
        QCOMPARE(w.durationMs(), 3000.75);
    }

    // Rows reach the file once the oldest unwritten one is a second old, checked as events
    // come, and at every Flush; a plot's end puts them there at once.
    void oneSecondRule() {
        const QString path = dir_.filePath(QStringLiteral("second.csv"));
        double now = 0;
        RecordingWriter w;
        w.SetClock([&now] { return now; });
        QVERIFY(w.Open(path, PlotMode::AD0, QStringLiteral("VDD")));
        QVERIFY(w.Append(Begin(PlotMode::AD0, 0, 1)));
        for (int i = 0; i < 250; ++i) {
            now = i * 3.996;
            QVERIFY(w.Append(Sample(now, i % 256)));
        }
        QCOMPARE(ReadAll(path).size(), 0);
        now = 1000;
        QVERIFY(w.Append(Sample(now, 1)));
        QCOMPARE(ReadAll(path).count('\n'), 252);
        QVERIFY(w.Append(Sample(1004, 2)));
        QCOMPARE(ReadAll(path).count('\n'), 252);
        QVERIFY(w.Flush());
        QCOMPARE(ReadAll(path).count('\n'), 253);
        QVERIFY(w.Append(Sample(1008, 3)));
        QVERIFY(w.Append(Marker(PlotEvent::Kind::Status, PlotPhase::Held)));
        QCOMPARE(ReadAll(path).count('\n'), 254);
        QVERIFY(w.active());
    }

    // A pass of another mode (the user pressed another mode's button) ends the recording.
    void anotherModeEndsIt() {
        const QString path = dir_.filePath(QStringLiteral("mode.csv"));
        RecordingWriter w;
        QVERIFY(w.Open(path, PlotMode::AD0, QString()));
        QVERIFY(w.Append(PlotBatch{Begin(PlotMode::AD0, 0, 1), Sample(1, 7)}));
        QVERIFY(!w.Append(PlotBatch{Begin(PlotMode::AD1, 10, 1), Sample(11, 8)}));
        QVERIFY(!w.active());
        QVERIFY(w.error().isEmpty());
        QCOMPARE(ReadAll(path), QByteArray("time_ms,pass,index,AD0\r\n0.000,1,0,7\r\n"));
    }

    void refusedFile() {
        RecordingWriter w;
        QVERIFY(!w.Open(dir_.filePath(QStringLiteral("no/such/folder.csv")), PlotMode::AD0, {}));
        QCOMPARE(w.error(), QStringLiteral("No such file or directory"));
        QVERIFY(!w.active());
    }

    // A full disk ends the recording with the system's words; the plot's further events
    // are refused without a crash.
    void fullDisk() {
        RecordingWriter w;
        QVERIFY(w.Open(QStringLiteral("/dev/full"), PlotMode::AD0, QStringLiteral("3,3 V")));
        QVERIFY(w.Append(PlotBatch{Begin(PlotMode::AD0, 0, 1), Sample(0, 1)}));
        QVERIFY(!w.Flush());
        QCOMPARE(w.error(), QStringLiteral("No space left on device"));
        QVERIFY(!w.active());
        QVERIFY(!w.Append(Sample(4, 2)));
        QVERIFY(!w.Close());
    }

    // A size limit cuts a write in the middle of a row: the file is cut back to its last
    // whole row. In a child, whose limit leaves this test alone.
    void sizeLimitLeavesWholeRows() {
        const QString path = dir_.filePath(QStringLiteral("limit.csv"));
        const pid_t child = fork();
        if (child == 0) {
            signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{1000, 1000};
            setrlimit(RLIMIT_FSIZE, &limit);
            RecordingWriter w;
            bool ok = w.Open(path, PlotMode::AD012, QStringLiteral("3,3 V"));
            ok = ok && w.Append(Begin(PlotMode::AD012, 0, 1));
            for (int i = 0; ok && i < 100; ++i) ok = w.Append(Sample(i * 4.0, i, 2 * i, 255 - i));
            ok = ok && w.Flush();
            _exit(!ok && w.error() == QStringLiteral("File too large") ? 0 : 1);
        }
        QVERIFY(child > 0);
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
        const QByteArray file = ReadAll(path);
        qint64 rows = 0;
        QVERIFY(file.size() <= 1000);
        QVERIFY(WholeRows(file, 9, &rows));
        QVERIFY(rows > 10);
    }

    // A recording killed while it takes samples leaves whole rows, the last one too.
    void killedLeavesWholeRows() {
        const QString path = dir_.filePath(QStringLiteral("killed.csv"));
        const pid_t child = fork();
        if (child == 0) {
            RecordingWriter w;
            if (!w.Open(path, PlotMode::AD012, QStringLiteral("5 V"))) _exit(1);
            w.Append(Begin(PlotMode::AD012, 0, 1));
            for (int i = 0;; ++i) {
                w.Append(Sample(i, i % 256, (3 * i) % 256, (7 * i) % 256));
                SleepMs(1);  // about a board's pace: the second's rule writes, not a full buffer
            }
        }
        QVERIFY(child > 0);
        QTRY_VERIFY_WITH_TIMEOUT(ReadAll(path).count('\n') > 200, 20000);
        QCOMPARE(kill(child, SIGKILL), 0);
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        QVERIFY(WIFSIGNALED(status));
        qint64 rows = 0;
        QVERIFY(WholeRows(ReadAll(path), 9, &rows));
        QVERIFY(rows > 200);
    }

    void statusText_data() {
        QTest::addColumn<double>("lastMs");
        QTest::addColumn<int>("samples");
        QTest::addColumn<QString>("text");
        QTest::newRow("one") << 0.0 << 1 << "recording 00:00, 1 sample";
        QTest::newRow("seconds") << 49999.0 << 12345 << "recording 00:49, 12,345 samples";
        QTest::newRow("minutes") << 600000.0 << 999 << "recording 10:00, 999 samples";
        QTest::newRow("hours") << 3723000.0 << 1000000 << "recording 1:02:03, 1,000,000 samples";
    }
    void statusText() {
        QFETCH(double, lastMs);
        QFETCH(int, samples);
        QFETCH(QString, text);
        RecordingWriter w;
        QVERIFY(w.Open(QStringLiteral("/dev/null"), PlotMode::AD0, QStringLiteral("3,3 V")));
        QVERIFY(w.Append(Begin(PlotMode::AD0, 500, 1)));
        for (int i = 0; i < samples; ++i)
            QVERIFY(w.Append(Sample(500 + (samples > 1 ? lastMs * i / (samples - 1) : 0), 1)));
        QCOMPARE(w.StatusText(), text);
    }

    void undersampling_data() {
        QTest::addColumn<QString>("trace");
        QTest::addColumn<std::vector<double>>("values");
        QTest::addColumn<QString>("note");
        const auto sampled = [](double hz, double intervalMs, int noise) {
            std::minstd_rand random(1);  // the same noise at every run
            std::vector<double> v;
            for (int i = 0; i < 500; ++i) {
                const double t = i * intervalMs / 1000;
                const int n = noise > 0 ? int(random() % unsigned(2 * noise + 1)) - noise : 0;
                v.push_back(std::round(128 + 100 * std::sin(2 * std::numbers::pi * hz * t) + n));
            }
            return v;
        };
        const QString says =
            QStringLiteral("AD0 may change faster than this interval can follow: shorten s/div");
        QTest::newRow("aliased sine") << "AD0" << sampled(3.9, 120, 0) << says;
        QTest::newRow("named trace")
            << "AD2" << sampled(3.9, 120, 0)
            << QStringLiteral("AD2 may change faster than this interval can follow: shorten s/div");
        QTest::newRow("sine well sampled") << "AD0" << sampled(3.9, 4, 0) << QString();
        QTest::newRow("noise below a tenth") << "AD0" << sampled(3.9, 4, 10) << QString();
        std::vector<double> ramp, square, alternating;
        for (int i = 0; i < 500; ++i) {
            ramp.push_back(i / 2);
            square.push_back((i / 10) % 2 ? 255 : 0);
            alternating.push_back(i % 2 ? 200 : 50);
        }
        QTest::newRow("slow ramp") << "AD0" << ramp << QString();
        QTest::newRow("slow square") << "AD0" << square << QString();
        QTest::newRow("every step reverses") << "AD0" << alternating << says;
        QTest::newRow("flat") << "AD0" << std::vector<double>(100, 7.0) << QString();
        QTest::newRow("two values") << "AD0" << std::vector<double>{0, 255} << QString();
        // Zero steps count among the steps but do not separate a reversal: 0 255 255 0 0 ...
        // reverses at every other step, more than a third.
        std::vector<double> pairs;
        for (int i = 0; i < 100; ++i) pairs.push_back((i + 1) / 2 % 2 ? 255 : 0);
        QTest::newRow("square of two samples") << "AD0" << pairs << says;
    }
    void undersampling() {
        QFETCH(QString, trace);
        QFETCH(std::vector<double>, values);
        QFETCH(QString, note);
        QCOMPARE(UndersamplingNote(trace, values), note);
    }

    // A kept pass's trace, named by its mode.
    void undersamplingOfAPass() {
        PlotRecord r;
        r.Begin(PlotMode::AD01, 0);
        for (int i = 0; i < 50; ++i) r.Add(i * 120.0, i % 2 ? 250 : 5, i);
        QCOMPARE(
            UndersamplingNote(r, 0),
            QStringLiteral("AD0 may change faster than this interval can follow: shorten s/div"));
        QCOMPARE(UndersamplingNote(r, 1), QString());
    }

  private:
    QTemporaryDir dir_;
};

QTEST_GUILESS_MAIN(TestRecording)
#include "test_recording.moc"
