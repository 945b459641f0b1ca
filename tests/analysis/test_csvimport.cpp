/*
 * Checks the CSV importer from two sides: hand-written bytes with known content go through
 * ImportCsv, and data from the program's own writers is read back and compared. The data-driven
 * slots cover accepted kinds and refusals; Summary turns a run into one line of text, so a data
 * row can state its expected result as strings. Files on disk share one temporary folder, each
 * under its own name, and a writer is closed before a reader opens its file. The long recording is
 * checked through its overview and slices, against values computed from the row number.
 */
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <QtTest>

#include "analysis/csvimport.h"
#include "analysis/export.h"
#include "bench/modefacts.h"
#include "bench/plotexport.h"
#include "bench/recording.h"

using namespace analysis;
using bench::PlotMode;

// Test data columns hold their values by meta type. The macro specialises a global template, so it
// has to stand outside the unnamed namespace and before the first addColumn or QFETCH that uses
// the type.
Q_DECLARE_METATYPE(analysis::CsvKind)

namespace {

// "AD0/1 [3,3 V] name: 3 samples, last 1000.25 ms 3 4" (the values of the mode's traces).
QString Summary(const Run& run) {
    // The mode is dereferenced further down without a check, so a run passed in must have one; the
    // number of samples may be zero.
    const auto& samples = run.record.samples();
    QString text =
        QStringLiteral("%1 [%2] %3: %4 samples")
            .arg(bench::ModeCaption(*run.record.mode()), run.record.reference(), run.name)
            .arg(samples.size());
    // back() on an empty vector is undefined, so a run without samples ends its text after the
    // count.
    if (samples.empty()) return text;
    text += QStringLiteral(", last %1 ms").arg(samples.back().ms);
    // Just the mode's own traces are printed. A sample's value array is wider than some modes
    // need, and the unused places would otherwise show up in the expected strings.
    for (int t = 0; t < run.traceCount(); ++t)
        text += QStringLiteral(" %1").arg(samples.back().values[std::size_t(t)]);
    return text;
}

QStringList Summaries(const std::vector<Run>& runs) {
    QStringList all;
    for (const Run& run : runs) all << Summary(run);
    return all;
}

// Times may differ by the tolerance, because the files hold them as rounded decimals; the counts
// are integers and must match exactly.
bool SameSamples(const bench::PlotRecord& a, const bench::PlotRecord& b, double tolerance) {
    // Comparing the sizes first keeps the index into b within range in the loop below.
    if (a.samples().size() != b.samples().size()) return false;
    for (std::size_t i = 0; i < a.samples().size(); ++i) {
        if (std::abs(a.samples()[i].ms - b.samples()[i].ms) > tolerance) return false;
        if (a.samples()[i].values != b.samples()[i].values) return false;
    }
    return true;
}

bench::PlotEvent Event(bench::PlotEvent::Kind kind, double ms, std::array<int, 3> v = {},
                       PlotMode mode = PlotMode::AD01) {
    bench::PlotEvent e;
    e.kind = kind;
    e.ms = ms;
    e.values = v;
    e.status.mode = mode;
    return e;
}

// The long recording's sample i: 4 ms apart, AD0 a saw, AD1 a slow staircase.
std::array<int, 3> LongSample(int i) {
    // The saw starts again every 256 rows, while the staircase climbs one step per 1000: row 1500
    // gives 220 and 1. With 200,000 rows the last step is 199, so the staircase does not wrap
    // there and each step marks its own thousand rows.
    return {i % 256, (i / 1000) % 256, 0};
}

}  // namespace

// Every CSV the program writes opens as runs: a recording, a saved pass, a command-line log
// and the analysis window's export; anything else is refused with the line and the reason.
// A long recording is read back in a stream, as an overview and as stretches.
class TestCsvImport : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { QVERIFY(dir_.isValid()); }

    void kinds_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<CsvKind>("kind");
        QTest::addColumn<QStringList>("runs");
        QTest::addColumn<qint64>("leftOut");
        // The volt columns give the run its reference: 255 counts at 3.3000 V means 3,3 V, and 128
        // fits with 128 / 255 * 3.3 = 1.6565. Rows of pass 1 and pass 2 end up in a single run of
        // three samples.
        QTest::newRow("recording in volts")
            << QByteArray(
                   "time_ms,pass,index,AD0,AD1,AD0_V,AD1_V\r\n"
                   "0.000,1,0,0,255,0.0000,3.3000\r\n"
                   "4.250,1,1,128,1,1.6565,0.0129\r\n"
                   "1000.250,2,0,3,4,0.0388,0.0518\r\n")
            << CsvKind::Recording
            << QStringList{"AD0/1 [3,3 V] f.csv: 3 samples, last 1000.25 ms 3 4"} << qint64(0);
        QTest::newRow("recording in counts, LF")
            << QByteArray("time_ms,pass,index,Pin\n0.000,1,0,165\n2.000,1,1,7\n")
            << CsvKind::Recording << QStringList{"Port 0...7 [] f.csv: 2 samples, last 2 ms 7"}
            << qint64(0);
        // The last row has four of the five fields and no line end. It is counted in leftOut and
        // the rows before it survive, instead of the whole file being refused.
        QTest::newRow("recording torn")
            << QByteArray("time_ms,pass,index,AD0,AD0_V\r\n0.000,1,0,51,1.0000\r\n4.000,1,1,5")
            << CsvKind::Recording << QStringList{"AD0 [5 V] f.csv: 1 samples, last 0 ms 51"}
            << qint64(1);
        // Here the last row has all four fields, yet without a line end its 5 could be the first
        // digit of a longer count such as 51. A recording therefore drops the row even though it
        // parses.
        QTest::newRow("recording torn inside a value")
            << QByteArray("time_ms,pass,index,AD0\r\n0.000,1,0,51\r\n4.000,1,1,5")
            << CsvKind::Recording << QStringList{"AD0 [] f.csv: 1 samples, last 0 ms 51"}
            << qint64(1);
        // The opposite rule to a torn recording: a saved pass keeps its last row, 52, without a
        // line end. The three bytes in front are the UTF-8 byte order mark, which must not become
        // part of the first column's name.
        QTest::newRow("saved pass without a last line end")
            << QByteArray("\xEF\xBB\xBFindex,time_ms,AD1\r\n0,0.000,51\r\n1,4.000,52")
            << CsvKind::SavedPass << QStringList{"AD1 [] f.csv: 2 samples, last 4 ms 52"}
            << qint64(0);
        // The byte 0x1A ends the data, so the malformed text behind it is neither an error nor
        // counted in leftOut. The hex escape stops before the g, which is no hex digit.
        QTest::newRow("recording stops at Ctrl-Z")
            << QByteArray("time_ms,pass,index,AD1\r\n0.000,1,0,9\r\n\x1Agarbage,,\r\n")
            << CsvKind::Recording << QStringList{"AD1 [] f.csv: 1 samples, last 0 ms 9"}
            << qint64(0);
        QTest::newRow("saved pass")
            << QByteArray("index,time_ms,AD0,AD1,AD2\r\n0,0.063,10,20,30\r\n1,4.063,11,21,31\r\n")
            << CsvKind::SavedPass
            << QStringList{"AD0/1/2 [] f.csv: 2 samples, last 4.063 ms 11 21 31"} << qint64(0);
        // The header ends in CR LF and the rows in a lone CR, so a line end has to be recognised
        // row by row and not once for the file.
        QTest::newRow("saved XY, CR only")
            << QByteArray("index,time_ms,x,y\r\n0,0.000,1,2\r1,1.500,3,4\r") << CsvKind::SavedPass
            << QStringList{"XY [] f.csv: 2 samples, last 1.5 ms 3 4"} << qint64(0);
        // In these rows a header starting with index,time_ms counts as a log when it ends in LF,
        // and as a saved pass when it ends in CR LF.
        QTest::newRow("log of a stream")
            << QByteArray("index,time_ms,value\n0,0.000,164\n1,1.001,165\n") << CsvKind::Log
            << QStringList{"Plotter [] f.csv: 2 samples, last 1.001 ms 165"} << qint64(0);
        // Columns are matched by name, not by position: the cells 3,1,2 under AD2,AD0,AD1 come
        // back in trace order as 1 2 3.
        QTest::newRow("log of queries in another order")
            << QByteArray("index,time_ms,AD2,AD0,AD1\n0,0.000,3,1,2\n") << CsvKind::Log
            << QStringList{"AD0/1/2 [] f.csv: 1 samples, last 0 ms 1 2 3"} << qint64(0);
        // An empty cell with its comma present is a missing reply: the row is skipped and counted.
        // A row that lacks the field altogether is refused instead, as the refused rows show.
        QTest::newRow("log with a reply missing")
            << QByteArray("index,time_ms,AD0\n0,0.000,5\n1,4.000,\n2,8.000,7\n") << CsvKind::Log
            << QStringList{"AD0 [] f.csv: 2 samples, last 8 ms 7"} << qint64(1);
        // Rows are split into one run per port, although the ports alternate, and the port is
        // added to the run's name. The quoted port contains a comma, which must not split the
        // field. The doubled colon in the first summary is the port's own plus the one Summary
        // adds.
        QTest::newRow("log with wall time and ports")
            << QByteArray(
                   "index,time_ms,Pin,wall_time,port\n"
                   "0,0.000,165,2027-01-04T10:32:15.123+01:00,/dev/ttyACM0:\n"
                   "1,1000.000,166,2027-01-04T10:32:16.123+01:00,\"COM1:,x\"\n"
                   "2,2000.000,167,2027-01-04T10:32:17.123+01:00,/dev/ttyACM0:\n")
            << CsvKind::Log
            << QStringList{"Port 0...7 [] f.csv, /dev/ttyACM0:: 2 samples, last 2000 ms 167",
                           "Port 0...7 [] f.csv, COM1:,x: 1 samples, last 1000 ms 166"}
            << qint64(0);
        // Times are in seconds here, so 0.004 becomes 4 ms and 0.25 becomes 250 ms. Every run
        // shares one header and leaves the cells of foreign channels empty; its filled cells
        // decide its mode. A doubled quote inside a quoted name stands for one quote.
        QTest::newRow("analysis export")
            << QByteArray(
                   "run,index,time_s,AD0,AD0_V,value\r\n"
                   "AD0 pass 1,0,0.000000,255,3.3000,\r\n"
                   "AD0 pass 1,1,0.004000,0,0.0000,\r\n"
                   "\"a, \"\"b\"\"\",0,0.250000,,,7\r\n")
            << CsvKind::AnalysisExport
            << QStringList{"AD0 [3,3 V] AD0 pass 1: 2 samples, last 4 ms 0",
                           "Plotter [] a, \"b\": 1 samples, last 250 ms 7"}
            << qint64(0);
    }
    void kinds() {
        QFETCH(QByteArray, bytes);
        QFETCH(CsvKind, kind);
        QFETCH(QStringList, runs);
        QFETCH(qint64, leftOut);
        const CsvImport got = ImportCsv(bytes, QStringLiteral("f.csv"));
        // The error comes first, so a refused file shows its reason instead of a mismatch in the
        // runs.
        QCOMPARE(got.error, QString());
        QCOMPARE(got.kind, kind);
        QCOMPARE(Summaries(got.runs), runs);
        QCOMPARE(got.leftOut, leftOut);
    }

    // A log's wall-clock column gives the run its start.
    void wallStart() {
        // The start is the wall time of the row minus its time_ms: 10:32:15.373 at +01:00 is
        // 09:32:15.373 UTC, and 250 ms earlier is the expected 09:32:15.123.
        const CsvImport got = ImportCsv(
            "index,time_ms,AD0,wall_time\n0,250.000,1,2027-01-04T10:32:15.373+01:00\n", "f");
        QCOMPARE(got.runs.size(), std::size_t(1));
        QCOMPARE(got.runs[0].record.wallStartMs(),
                 QDateTime(QDate(2027, 1, 4), QTime(9, 32, 15, 123), QTimeZone::utc())
                     .toMSecsSinceEpoch());
    }

    void refused_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");
        QTest::newRow("empty") << QByteArray() << "line 1: the file is empty";
        QTest::newRow("no header of ours")
            << QByteArray("a,b,c\n1,2,3\n")
            << "line 1: the header \"a,b,c\" is none of a recording (time_ms,pass,index,...), a "
               "saved pass or a log (index,time_ms,...) or the analysis export "
               "(run,index,time_s,...)";
        QTest::newRow("no mode") << QByteArray("index,time_ms,A\n0,0.000,1\n")
                                 << "line 1: the channels A are no plot mode's traces";
        QTest::newRow("volts of no channel") << QByteArray("time_ms,pass,index,AD0,AD1_V\r\n")
                                             << "line 1: the column AD1_V has no column AD1";
        // Unlike a torn last row, this short row is closed by a line end and has another row after
        // it, so it counts as an error.
        QTest::newRow("a field short")
            << QByteArray("index,time_ms,AD0\r\n0,0.000,1\r\n1,4.000\r\n2,8.000,3\r\n")
            << "line 3: 2 fields, the header has 3";
        QTest::newRow("count out of range") << QByteArray("index,time_ms,AD0\r\n0,0.000,300\r\n")
                                            << "line 2: AD0 is \"300\", not a count from 0 to 255";
        QTest::newRow("no time") << QByteArray("time_ms,pass,index,AD0\r\nabc,1,0,1\r\n")
                                 << "line 2: the time \"abc\" is no number";
        QTest::newRow("volts no number")
            << QByteArray("time_ms,pass,index,AD0,AD0_V\r\n0.000,1,0,1,x\r\n")
            << "line 2: AD0_V is \"x\", not a number";
        QTest::newRow("quote open") << QByteArray("run,index,time_s,AD0\r\n\"r,0,0.0,1\r\n")
                                    << "line 2: a quote is not closed";
        QTest::newRow("export run of no mode")
            << QByteArray("run,index,time_s,AD1,AD2\r\nr,0,0.0,1,2\r\n")
            << "line 2: run \"r\": the channels AD1, AD2 are no plot mode's traces";
    }
    void refused() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        const CsvImport got = ImportCsv(bytes, QStringLiteral("f.csv"));
        QCOMPARE(got.error, error);
        // A refusal returns no runs at all, including those of rows read before the bad line.
        QVERIFY(got.runs.empty());
    }

    void unreadableFile() {
        // No slot creates missing.csv in the shared folder. The error is the system's text without
        // a line number, since no line was read.
        const CsvImport got = ImportCsvFile(dir_.filePath(QStringLiteral("missing.csv")));
        QCOMPARE(got.error, QStringLiteral("No such file or directory"));
        QVERIFY(got.runs.empty());
    }

    // What the program's own writers write comes back as the samples they were given.
    void roundTrips() {
        bench::PlotRecord pass;
        pass.Begin(PlotMode::AD012, 100);
        // The multiple of 1/16 ms needs four decimals, so writing three really rounds: 4.0625 is
        // off by 0.0005 afterwards, within the tolerance of 0.0011 used below.
        for (int i = 0; i < 50; ++i) pass.Add(100 + i * 4.0625, i, 255 - i, (7 * i) % 256);
        pass.SetReference(QStringLiteral("5 V"));

        const CsvImport saved = ImportCsv(bench::CsvText(pass), QStringLiteral("saved"));
        QCOMPARE(saved.runs.size(), std::size_t(1));
        QVERIFY(SameSamples(saved.runs[0].record, pass, 0.0011));  // three decimals

        Run run;
        run.name = QStringLiteral("AD0/1/2 pass 1");
        run.record = pass;
        const CsvImport exported = ImportCsv(RunsCsv({&run}), QStringLiteral("export"));
        // The last sample has i = 49: 49 * 4.0625 = 199.0625 ms, written as 199.063, with the
        // counts 49, 255 - 49 = 206 and 343 % 256 = 87.
        QCOMPARE(Summaries(exported.runs),
                 QStringList{QStringLiteral("AD0/1/2 [5 V] AD0/1/2 pass 1: 50 samples, last "
                                            "199.063 ms 49 206 87")});
        QVERIFY(SameSamples(exported.runs[0].record, pass, 0.0011));

        const QString path = dir_.filePath(QStringLiteral("round.csv"));
        bench::RecordingWriter w;
        QVERIFY(w.Open(path, PlotMode::AD012, QStringLiteral("5 V")));
        QVERIFY(w.Append(Event(bench::PlotEvent::Kind::PassBegin, 100, {}, PlotMode::AD012)));
        // Sample times count from the start of the pass, so 100 is added to put them back on the
        // clock of the PassBegin event.
        for (const bench::PlotSample& s : pass.samples())
            QVERIFY(w.Append(Event(bench::PlotEvent::Kind::Sample, 100 + s.ms, s.values)));
        QVERIFY(w.Close());
        const CsvImport recorded = ImportCsvFile(path);
        QCOMPARE(recorded.kind, CsvKind::Recording);
        QCOMPARE(recorded.runs.size(), std::size_t(1));
        QCOMPARE(recorded.runs[0].record.reference(), QStringLiteral("5 V"));
        QVERIFY(SameSamples(recorded.runs[0].record, pass, 0.0011));
    }

    // 200,000 rows read in one stream: per channel the range of every bucket, the count and
    // the span; and stretches found by time, near the start, the middle and past the end.
    void longRecording() {
        const QString path = dir_.filePath(QStringLiteral("long.csv"));
        constexpr int kRows = 200000;
        {
            bench::RecordingWriter w;
            QVERIFY(w.Open(path, PlotMode::AD01, QStringLiteral("3,3 V")));
            QVERIFY(w.Append(Event(bench::PlotEvent::Kind::PassBegin, 0)));
            for (int i = 0; i < kRows; ++i) {
                // A new pass starts every 500 rows, but the times are expected to run on across
                // passes: the last sample lies at 199,999 * 4 = 799,996 ms.
                if (i % 500 == 0 && i > 0) w.Append(Event(bench::PlotEvent::Kind::PassBegin, 0));
                w.Append(Event(bench::PlotEvent::Kind::Sample, 10 + i * 4.0, LongSample(i)));
            }
            QVERIFY(w.Close());
        }
        constexpr int kBuckets = 100;
        const RecordingOverview o = ReadRecordingOverview(path, kBuckets);
        QCOMPARE(o.error, QString());
        QCOMPARE(o.mode, PlotMode::AD01);
        QCOMPARE(o.reference, QStringLiteral("3,3 V"));
        QCOMPARE(o.samples, qint64(kRows));
        // The first event was at 10 ms and is expected at 0, so the recording's time starts with
        // its first sample.
        QCOMPARE(o.firstMs, 0.0);
        QCOMPARE(o.lastMs, (kRows - 1) * 4.0);
        std::vector<std::vector<CountRange>> expected(2, std::vector<CountRange>(kBuckets));
        for (int i = 0; i < kRows; ++i) {
            // The last sample sits exactly on the upper end and would give bucket 100; the min
            // puts it into bucket 99.
            const int b = std::min(int(i * 4.0 / o.lastMs * kBuckets), kBuckets - 1);
            for (int t = 0; t < 2; ++t) {
                CountRange& r = expected[std::size_t(t)][std::size_t(b)];
                // This relies on a default CountRange being empty, with a min no lower and a max
                // no higher than the counts that follow; otherwise the default would leak into the
                // expected range.
                r.min = std::min(r.min, LongSample(i)[std::size_t(t)]);
                r.max = std::max(r.max, LongSample(i)[std::size_t(t)]);
            }
        }
        QCOMPARE(o.ranges.size(), std::size_t(2));
        for (int t = 0; t < 2; ++t) {
            for (int b = 0; b < kBuckets; ++b) {
                const CountRange& got = o.ranges[std::size_t(t)][std::size_t(b)];
                const CountRange& want = expected[std::size_t(t)][std::size_t(b)];
                QVERIFY2(got.min == want.min && got.max == want.max,
                         qPrintable(QStringLiteral("trace %1 bucket %2").arg(t).arg(b)));
            }
        }
        // Fixed numbers guard against a mistake shared by the loop above: the staircase starts at
        // 0 and ends at 199,999 / 1000 = 199.
        QCOMPARE(o.ranges[1][0].min, 0);
        QCOMPARE(o.ranges[1][99].max, 199);

        const auto slice = [&](double from, double to, qint64 max) {
            return ReadRecordingSlice(path, from, to, max);
        };
        // Both ends are included: 400000 to 400040 in steps of 4 ms is 11 samples. Row 100,000 is
        // the first, and the times stay those of the recording instead of starting again at 0.
        const RecordingSlice middle = slice(400000, 400040, 1000);
        QCOMPARE(middle.error, QString());
        QVERIFY(middle.run.has_value());
        QVERIFY(!middle.cut);
        QCOMPARE(middle.run->record.samples().size(), std::size_t(11));
        for (int k = 0; k < 11; ++k) {
            const bench::PlotSample& s = middle.run->record.samples()[std::size_t(k)];
            QCOMPARE(s.ms, 400000 + k * 4.0);
            QCOMPARE(s.values, LongSample(100000 + k));
        }
        QCOMPARE(middle.run->record.reference(), QStringLiteral("3,3 V"));
        // The limit keeps the earliest samples of the stretch, so five of them end at 400016, and
        // cut tells that more would have followed.
        const RecordingSlice capped = slice(400000, 500000, 5);
        QVERIFY(capped.cut);
        QCOMPARE(capped.run->record.samples().size(), std::size_t(5));
        QCOMPARE(capped.run->record.samples().back().ms, 400016.0);
        // A start before the recording is allowed; the samples at 0, 4 and 8 ms remain.
        const RecordingSlice start = slice(-5, 8, 100);
        QCOMPARE(start.run->record.samples().size(), std::size_t(3));
        QCOMPARE(start.run->record.samples().front().ms, 0.0);
        // The stretch starts at 799,994 ms, between the last two samples at 799,992 and 799,996,
        // so one is left.
        const RecordingSlice end = slice(kRows * 4.0 - 6, 1e12, 100);
        QCOMPARE(end.run->record.samples().size(), std::size_t(1));
        QCOMPARE(end.run->record.samples().front().values, LongSample(kRows - 1));
        // A stretch wholly past the end still gives a run, with no samples in it.
        QCOMPARE(slice(1e9, 2e9, 100).run->record.samples().size(), std::size_t(0));
    }

    void overviewOfNoRecording() {
        const QString path = dir_.filePath(QStringLiteral("saved.csv"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The content is a valid saved pass that ImportCsv would accept; the two stream readers
        // take recordings only and must say so.
        f.write("index,time_ms,AD0\r\n0,0.000,1\r\n");
        f.close();
        QCOMPARE(ReadRecordingOverview(path, 10).error,
                 QStringLiteral("line 1: not a recording (time_ms,pass,index,...)"));
        QCOMPARE(ReadRecordingSlice(path, 0, 1, 1).error,
                 QStringLiteral("line 1: not a recording (time_ms,pass,index,...)"));
    }

  private:
    // Shared by the slots and removed with its contents when the test object is destroyed, so a
    // new slot needs a file name that no other slot uses.
    QTemporaryDir dir_;
};

// The Q_OBJECT class is defined in a .cpp, so its moc output has to be included here, after the
// class definition.
QTEST_GUILESS_MAIN(TestCsvImport)
#include "test_csvimport.moc"
