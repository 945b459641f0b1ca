/*
 * Checks that RunsCsv, SheetNames and WriteXlsx turn runs into the expected CSV bytes, sheet names
 * and cells, and that a failed write leaves an existing file as it was. The runs in Fixture are
 * filled in by hand, so the expected cells can be worked out on paper. A Python script dumps the
 * written workbook as JSON, and small helpers look cells up in it by reference. initTestCase()
 * first finds python3 and a German C locale; tests skip or go without what is absent. init() and
 * cleanup() then switch number formats around each test, because decimal commas must not reach the
 * output.
 */
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <clocale>
#include <cstdio>
#include <cstdlib>

#include "analysis/export.h"
#include "analysis/run.h"

using namespace analysis;

namespace {

FitParameter Parameter(const char* name, Dimension dimension, double value, double sigma) {
    return {QString::fromUtf8(name), dimension, value, sigma};
}

// Three runs: AD0/1 with a voltage reference, AD1 with "VDD" (its AD1 in counts only) and
// a plotter run (no analogue trace, so no volts whatever its reference says).
struct Fixture {
    // all() hands out pointers to these members, so a Fixture must outlive the vectors taken from
    // it.
    Run ad01, ad1, plotter;

    // Add() takes the time in milliseconds and then one count per trace, so 1.5 appears as
    // 0.001500 s in the CSV. With 3.3 V at the full scale of 255, count 51 is 51 · 3.3 / 255 =
    // 0.66 V and 102 is 1.32 V. The reference has a decimal comma and must still give volts.
    Fixture() {
        ad01.name = QStringLiteral("AD0/1 pass 1, 10:32:15");
        ad01.record.Begin(bench::PlotMode::AD01, 0);
        ad01.record.SetReference(QStringLiteral("3,3 V"));
        ad01.record.Add(0, 0, 255);
        ad01.record.Add(1.5, 51, 102);

        ad1.name = QStringLiteral("Warm \"up\"");
        ad1.record.Begin(bench::PlotMode::AD1, 0);
        ad1.record.SetReference(QStringLiteral("VDD"));
        ad1.record.Add(0, 10);
        ad1.record.Add(2.25, 20);

        plotter.name = QStringLiteral("Plotter");
        plotter.record.Begin(bench::PlotMode::Plotter, 0);
        plotter.record.SetReference(QStringLiteral("3,3 V"));
        plotter.record.Add(0, 7);

        FitResult linear;
        linear.model = Model::Linear;
        linear.converged = true;
        // Traces are numbered from 0, so 1 puts this fit on AD1.
        linear.trace = 1;
        linear.parameters = {Parameter("a", Dimension::ValuePerTime, 2.5, 0.125),
                             Parameter("b", Dimension::Value, 0.25, 0.0625)};
        linear.rmse = 0.05;
        linear.r2 = 0.99;
        linear.points = 2;
        linear.tTo = 0.0015;
        FitResult quadratic;
        quadratic.model = Model::Quadratic;
        quadratic.converged = true;
        quadratic.parameters = {Parameter("a", Dimension::ValuePerTime2, -1.5, 0.5)};
        ad01.fits = {linear, quadratic};

        FitResult damped;
        damped.model = Model::DampedSine;
        damped.converged = true;
        damped.parameters = {Parameter("τ", Dimension::Time, 0.1003, 0.0004),
                             Parameter("f", Dimension::Frequency, 50, 0.5),
                             Parameter("φ", Dimension::Angle, 1.25, 0.01),
                             Parameter("A", Dimension::Value, 100, 2)};
        // Has a message but no parameters. A loop over parameters alone would drop it from the
        // sheet, so xlsxReadBack() looks for its row.
        FitResult failed;
        failed.model = Model::ExpDecay;
        failed.message = QStringLiteral("The fit did not converge.");
        ad1.fits = {damped, failed};
    }
    // The CSV rows and the sheets are expected in this order.
    std::vector<const Run*> all() const { return {&ad01, &ad1, &plotter}; }
};

// The workbook as an independent reader sees it; an empty object when it cannot be read.
QJsonObject ReadBack(const QString& python, const QString& path) {
    // A script that does not start, runs past 30 s or exits with an error gives the empty object,
    // and its error output goes to the log.
    QProcess p;
    p.start(python, {QFINDTESTDATA("read_xlsx.py"), path});
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        qWarning() << p.readAllStandardError();
        return {};
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// An unknown sheet gives an empty object. A negated contains() check passes on that too, so it
// means something only beside a check that finds a cell.
QJsonObject Cells(const QJsonObject& book, const QString& sheet) {
    for (const QJsonValue s : book[QStringLiteral("sheets")].toArray())
        if (s[QStringLiteral("name")].toString() == sheet)
            return s[QStringLiteral("cells")].toObject();
    return {};
}

// A cell of another type, or an absent one, comes back as a marker with its value, so a number
// stored where text belongs fails the comparison and shows what was there.
QString Text(const QJsonObject& cells, const char* ref) {
    const QJsonObject c = cells[QLatin1String(ref)].toObject();
    return c[QStringLiteral("t")].toString() == QStringLiteral("s")
               ? c[QStringLiteral("v")].toString()
               : QStringLiteral("<not text: %1>").arg(c[QStringLiteral("v")].toString());
}

// A cell stored as a number (no text type), its value as written.
double Number(const QJsonObject& cells, const char* ref) {
    const QJsonObject c = cells[QLatin1String(ref)].toObject();
    const QString type = c[QStringLiteral("t")].toString();
    // A cell without a type attribute is numeric in the xlsx format, so an empty type is accepted.
    if (!(type.isEmpty() || type == QStringLiteral("n"))) return qQNaN();
    bool ok = false;
    const double v = c[QStringLiteral("v")].toString().toDouble(&ok);
    return ok ? v : qQNaN();
}

QByteArray FileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

}  // namespace

// The tests change process-wide state, Qt's default locale and the C library's LC_NUMERIC, so
// cleanup() puts both back after each test row. A test that wants German C numbers sets them
// itself, after checking germanNumbers_.
class TestExport : public QObject {
    Q_OBJECT

    QString python_;
    // Must live as long as LOCPATH points into it, since the folder is deleted together with this
    // object.
    QTemporaryDir locales_;
    bool germanNumbers_ = false;

    // The C library's numbers in German ("0,5"), as a Qt program has them on a German
    // desktop; compiled into a folder of the test's own where the system has no such locale.
    bool GermanCNumbers() {
        // setlocale() returns null for a missing locale and otherwise switches at once, so a true
        // result leaves LC_NUMERIC German until the caller resets it.
        if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr) return true;
        const QString localedef = QStandardPaths::findExecutable(QStringLiteral("localedef"));
        if (localedef.isEmpty() || !locales_.isValid()) return false;
        QProcess p;
        // An output name with a slash makes localedef write to that folder instead of the system's
        // locale archive.
        p.start(localedef,
                {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"),
                 QStringLiteral("UTF-8"), locales_.filePath(QStringLiteral("de_DE.UTF-8"))});
        // The exit code is not looked at; the second setlocale() below decides whether the locale
        // can be used.
        if (!p.waitForFinished(60000)) return false;
        // The C library searches LOCPATH for locales, so it has to be set before setlocale() is
        // tried again.
        qputenv("LOCPATH", QFile::encodeName(locales_.path()));
        return std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    }

  private slots:
    void initTestCase() {
        python_ = QStandardPaths::findExecutable(QStringLiteral("python3"));
        germanNumbers_ = GermanCNumbers();
        if (germanNumbers_) {
            char probe[16];
            // The locale's name alone does not show how it writes numbers, so one is formatted and
            // compared: German must give "0,5".
            std::snprintf(probe, sizeof probe, "%.1f", 0.5);
            germanNumbers_ = QByteArray(probe) == "0,5";
        }
        std::setlocale(LC_NUMERIC, "C");
    }
    // With a German default, code that formats through a default-constructed QLocale writes 0,66,
    // while the expected output has points throughout.
    void init() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    // Also runs when a check has failed and the test function returned early, so tests need no
    // reset on those paths.
    void cleanup() {
        QLocale::setDefault(QLocale::c());
        std::setlocale(LC_NUMERIC, "C");
    }

    void csvOfRuns() {
        const Fixture f;
        // Not skipped without the locale: the expected bytes are the same with either kind of C
        // numbers.
        if (germanNumbers_) std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
        // The columns are the union over the runs, and a run leaves those it has no data for
        // empty: the plotter fills only the last one. Times have six decimals and volts four.
        // Names are quoted when they hold a comma or a quote, and quotes inside are doubled.
        const QByteArray expected =
            "run,index,time_s,AD0,AD0_V,AD1,AD1_V,value\r\n"
            "\"AD0/1 pass 1, 10:32:15\",0,0.000000,0,0.0000,255,3.3000,\r\n"
            "\"AD0/1 pass 1, 10:32:15\",1,0.001500,51,0.6600,102,1.3200,\r\n"
            "\"Warm \"\"up\"\"\",0,0.000000,,,10,,\r\n"
            "\"Warm \"\"up\"\"\",1,0.002250,,,20,,\r\n"
            "Plotter,0,0.000000,,,,,7\r\n";
        QCOMPARE(RunsCsv(f.all()), expected);
        // Without the voltage run there is no volts column at all.
        QCOMPARE(RunsCsv({&f.ad1}),
                 QByteArray("run,index,time_s,AD1\r\n\"Warm \"\"up\"\"\",0,0.000000,10\r\n"
                            "\"Warm \"\"up\"\"\",1,0.002250,20\r\n"));
        QCOMPARE(RunsCsv({}), QByteArray("run,index,time_s\r\n"));
    }

    void sheetNames_data() {
        QTest::addColumn<QStringList>("runs");
        QTest::addColumn<QStringList>("sheets");

        const QString x30(30, QLatin1Char('x'));
        // The replacements keep the length of 41, so the cut to the 31 characters a sheet name may
        // have falls after "coo".
        const QString long40 = QStringLiteral("AD0/1/2 pass 12, 10:32:15 - cooling water");
        QTest::newRow("time") << QStringList{"AD1 pass 3, 10:32:15"}
                              << QStringList{"AD1 pass 3, 10.32.15"};
        QTest::newRow("forbidden characters")
            << QStringList{"a/b\\c[d]*?"} << QStringList{"a-b-c(d)__"};
        QTest::newRow("apostrophes and spaces")
            << QStringList{" 'quoted' "} << QStringList{"quoted"};
        // The second name is empty once its apostrophes are stripped. The substitute "Run" must
        // then be made unique like other names.
        QTest::newRow("nothing left") << QStringList{"", "''"} << QStringList{"Run", "Run (2)"};
        QTest::newRow("too long") << QStringList{long40}
                                  << QStringList{"AD0-1-2 pass 12, 10.32.15 - coo"};
        // The suffix counts towards the 31, so the second name is cut to 27 characters before "
        // (2)" is added.
        QTest::newRow("too long, twice")
            << QStringList{long40, long40}
            << QStringList{"AD0-1-2 pass 12, 10.32.15 - coo", "AD0-1-2 pass 12, 10.32.15 - (2)"};
        const QString alphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyz and more");
        // The cut at 31 ends in a space, which is dropped. The cut at 27 for the suffix does too,
        // leaving 26 letters plus " (2)".
        QTest::newRow("a space at the cut")
            << QStringList{alphabet, alphabet}
            << QStringList{"abcdefghijklmnopqrstuvwxyz and", "abcdefghijklmnopqrstuvwxyz (2)"};
        // Names are compared without regard to case, but each keeps its own spelling.
        QTest::newRow("same in another case")
            << QStringList{"Run", "run", "Run"} << QStringList{"Run", "run (2)", "Run (3)"};
        // Both count as taken before a run is named: "Fits" is the sheet WriteXlsx adds, and Excel
        // reserves "History".
        QTest::newRow("the spreadsheet's own")
            << QStringList{"Fits", "history"} << QStringList{"Fits (2)", "history (2)"};
        // The emoji is two UTF-16 units, 32 in all. A plain cut at 31 would leave half a surrogate
        // pair, so the whole character goes.
        QTest::newRow("a pair not split")
            << QStringList{x30 + QStringLiteral("😀")} << QStringList{x30};
    }
    void sheetNames() {
        QFETCH(QStringList, runs);
        QFETCH(QStringList, sheets);
        QCOMPARE(SheetNames(runs), sheets);
    }

    void xlsxReadBack_data() {
        QTest::addColumn<bool>("germanC");
        QTest::newRow("C numbers") << false;
        QTest::newRow("German numbers") << true;
    }
    void xlsxReadBack() {
        QFETCH(bool, germanC);
        if (python_.isEmpty()) QSKIP("python3 is not on PATH");
        if (germanC && !germanNumbers_) QSKIP("no German locale for the C library here");
        if (germanC) std::setlocale(LC_NUMERIC, "de_DE.UTF-8");

        const Fixture f;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("runs.xlsx"));
        QString error;
        QVERIFY2(WriteXlsx(path, f.all(), &error), qPrintable(error));
        // Reading back runs with C numbers again, so the German row tests the writer alone.
        std::setlocale(LC_NUMERIC, "C");
        // No temporary file may stay beside the workbook.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"runs.xlsx"});

        const QJsonObject book = ReadBack(python_, path);
        QStringList names;
        for (const QJsonValue s : book[QStringLiteral("sheets")].toArray())
            names << s[QStringLiteral("name")].toString();
        QCOMPARE(names, (QStringList{"AD0-1 pass 1, 10.32.15", "Warm \"up\"", "Plotter", "Fits"}));

        const QJsonObject a = Cells(book, names[0]);
        QCOMPARE(Text(a, "A1"), QStringLiteral("index"));
        QCOMPARE(Text(a, "B1"), QStringLiteral("time (s)"));
        QCOMPARE(Text(a, "C1"), QStringLiteral("AD0 (counts)"));
        QCOMPARE(Text(a, "D1"), QStringLiteral("AD0 (V)"));
        QCOMPARE(Text(a, "E1"), QStringLiteral("AD1 (counts)"));
        QCOMPARE(Text(a, "F1"), QStringLiteral("AD1 (V)"));
        // Row 1 is the header, so sample i is in row i + 2 and row 3 holds the one at 1.5 ms.
        QCOMPARE(Number(a, "A3"), 1.0);
        QCOMPARE(Number(a, "B3"), 0.0015);
        QCOMPARE(Number(a, "C3"), 51.0);
        QCOMPARE(Number(a, "D3"), 0.66);
        QCOMPARE(Number(a, "E2"), 255.0);
        QCOMPARE(Number(a, "F2"), 3.3);
        QVERIFY(!a.contains(QStringLiteral("A4")));

        const QJsonObject b = Cells(book, names[1]);
        QCOMPARE(Text(b, "C1"), QStringLiteral("AD1 (counts)"));
        QVERIFY(!b.contains(QStringLiteral("D1")));  // "VDD": no volts
        QCOMPARE(Number(b, "B3"), 0.00225);
        QCOMPARE(Number(b, "C3"), 20.0);

        const QJsonObject p = Cells(book, names[2]);
        QCOMPARE(Text(p, "C1"), QStringLiteral("value (counts)"));
        QVERIFY(!p.contains(QStringLiteral("D1")));
        QCOMPARE(Number(p, "C2"), 7.0);

        const QJsonObject fits = Cells(book, QStringLiteral("Fits"));
        const QStringList header{"run",         "trace",    "model",  "parameter", "value",
                                 "uncertainty", "unit",     "RMSE",   "RMSE unit", "R²",
                                 "points",      "from (s)", "to (s)", "t0 (s)",    "note"};
        // One letter per column is enough here: the 15 headers end at column O.
        for (int c = 0; c < header.size(); ++c) {
            const QByteArray ref = QByteArray(1, char('A' + c)) + "1";
            QCOMPARE(Text(fits, ref.constData()), header[c]);
        }
        // Linear on AD1 of the voltage run: one row per parameter, each with the fit's own
        // columns.
        QCOMPARE(Text(fits, "A2"), f.ad01.name);
        QCOMPARE(Text(fits, "B2"), QStringLiteral("AD1"));
        QCOMPARE(Text(fits, "C2"), QStringLiteral("Linear"));
        QCOMPARE(Text(fits, "D2"), QStringLiteral("a"));
        QCOMPARE(Number(fits, "E2"), 2.5);
        QCOMPARE(Number(fits, "F2"), 0.125);
        QCOMPARE(Text(fits, "G2"), QStringLiteral("V/s"));
        QCOMPARE(Number(fits, "H2"), 0.05);
        QCOMPARE(Text(fits, "I2"), QStringLiteral("V"));
        QCOMPARE(Number(fits, "J2"), 0.99);
        QCOMPARE(Number(fits, "K2"), 2.0);
        QCOMPARE(Number(fits, "M2"), 0.0015);
        QCOMPARE(Text(fits, "D3"), QStringLiteral("b"));
        QCOMPARE(Number(fits, "E3"), 0.25);
        QCOMPARE(Text(fits, "G3"), QStringLiteral("V"));
        QCOMPARE(Number(fits, "H3"), 0.05);
        QCOMPARE(Text(fits, "G4"), QStringLiteral("V/s²"));  // quadratic, AD0 in volts
        // The damped sine of the "VDD" run: its values are counts.
        QCOMPARE(Text(fits, "A5"), f.ad1.name);
        // The parameters follow the fixture's order: τ in row 5, f in 6, φ in 7 and A in 8. Times
        // stay in seconds, not scaled to ms as in ParameterText.
        const char* units[][2] = {{"D5", "τ"}, {"G5", "s"},   {"G6", "Hz"},
                                  {"D7", "φ"}, {"G7", "rad"}, {"G8", "counts"}};
        for (const auto& [ref, text] : units) QCOMPARE(Text(fits, ref), QString::fromUtf8(text));
        QCOMPARE(Number(fits, "E5"), 0.1003);
        // The failed fit: one row that says why, without numbers.
        QCOMPARE(Text(fits, "O9"), QStringLiteral("The fit did not converge."));
        // The parameter name and the RMSE must be absent, not written as zero.
        QVERIFY(!fits.contains(QStringLiteral("D9")) && !fits.contains(QStringLiteral("H9")));
        QVERIFY(!fits.contains(QStringLiteral("A10")));
    }

    void xlsxReplacesAnOldFile() {
        const Fixture f;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("runs.xlsx"));
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old contents");
        old.close();
        QString error;
        QVERIFY2(WriteXlsx(path, {&f.plotter}, &error), qPrintable(error));
        QVERIFY(FileBytes(path).startsWith("PK"));  // a zip now
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"runs.xlsx"});
    }

    void failedWriteKeepsTheOldFile_data() {
        QTest::addColumn<QString>("where");  // a path under the test's folder
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<bool>("huge");  // a run longer than a sheet

        // The first two paths cannot be created: "none" does not exist, and old.xlsx is a file
        // where a folder is needed.
        QTest::newRow("missing folder") << "none/runs.xlsx" << false << false;
        QTest::newRow("a file for a folder") << "old.xlsx/runs.xlsx" << false << false;
        // old.xlsx itself stays writable; only the folder refuses new entries, and the write has
        // to fail on that.
        QTest::newRow("read-only folder") << "old.xlsx" << true << false;
        QTest::newRow("more rows than a sheet") << "old.xlsx" << false << true;
    }
    void failedWriteKeepsTheOldFile() {
        QFETCH(QString, where);
        QFETCH(bool, readOnly);
        QFETCH(bool, huge);

        QTemporaryDir dir;
        const QString oldPath = dir.filePath(QStringLiteral("old.xlsx"));
        // The length is given because a plain conversion would stop at the NUL: 15 characters of
        // text plus NUL, CR and LF make 18.
        const QByteArray oldBytes("PK old workbook\0\r\n", 18);
        {
            // The inner block closes and so flushes the file before the folder's permissions
            // change and the write begins.
            QFile old(oldPath);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write(oldBytes);
        }
        Run run;
        run.name = QStringLiteral("Long");
        run.record.Begin(bench::PlotMode::AD0, 0);
        const int samples = huge ? 1'048'576 : 3;  // with the header one row too many
        run.record.Reserve(samples);
        for (int i = 0; i < samples; ++i) run.record.Add(i, i & 255);

        QFile::Permissions permissions = QFile::permissions(dir.path());
        if (readOnly) {
            QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
            // Permission bits do not stop root, so a probe file shows whether the folder really
            // refuses writes.
            QFile probe(dir.filePath(QStringLiteral("probe")));
            if (probe.open(QIODevice::WriteOnly)) {
                probe.remove();
                QFile::setPermissions(dir.path(), permissions);
                QSKIP("the folder stays writable for this user (root)");
            }
        }
        QString error;
        const bool written = WriteXlsx(dir.filePath(where), {&run}, &error);
        // Restored before the first check, because a failing QVERIFY returns at once and the
        // temporary folder could then not be emptied.
        QFile::setPermissions(dir.path(), permissions);
        QVERIFY(!written);
        QVERIFY(!error.isEmpty());
        qInfo() << "error:" << error;
        QCOMPARE(FileBytes(oldPath), oldBytes);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"old.xlsx"});
    }
};

// Runs on a QCoreApplication, so no display is needed. The moc output is included below because
// the Q_OBJECT class is declared in a .cpp.
QTEST_GUILESS_MAIN(TestExport)
#include "test_export.moc"
