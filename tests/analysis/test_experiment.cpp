/*
 * Saves experiments to a file, opens them again and checks that nothing is lost, that a failed
 * save leaves the previous file as it was, and that foreign or damaged files are refused
 * unchanged. Sample builds the common content, and the Compare helpers go through it member by
 * member. Each test works in a temporary folder of its own, which lets it list the folder and find
 * anything left beside the file. A separate SQL connection reads or alters files without the code
 * under test, and must be gone before that code opens the same file.
 */
#include <QtTest>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cmath>
#include <csignal>

#include "analysis/experiment.h"

using namespace analysis;

namespace {

// Marks a number that does not exist in a fit. NaN is unequal to itself, so values that may hold
// it go through SameReal.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

Run MakeRun(bench::PlotMode mode, const QString& name, const QString& reference, int samples,
            std::optional<int> trigger) {
    Run run;
    run.name = name;
    run.pass = 3;
    run.record.Begin(mode, 1000.0, 1767522615123);
    run.record.SetReference(reference);
    const int traces = bench::FactsOf(mode).values;
    for (int i = 0; i < samples; ++i)
        run.record.Add(1000.0 + i * 4.001, (i * 7) % 256, traces > 1 ? (i * 3) % 256 : 0,
                       traces > 2 ? 255 - i % 256 : 0);
    run.record.SetTriggerIndex(trigger);
    return run;
}

// Names can be non-ASCII, such as τ, hence the explicit UTF-8 conversion.
FitParameter Parameter(const char* name, Dimension dimension, double value, double sigma) {
    return {QString::fromUtf8(name), dimension, value, sigma};
}

// Every kind of content: bytes that are no UTF-8 in the listing, a run in volts with a
// trigger and fits (one failed, with NaN), one in counts without, a recording of three
// channels.
Experiment Sample() {
    Experiment e;
    // The third line cannot be decoded as UTF-8, so it comes back unchanged only if lines are kept
    // as bytes. The plain SQL test expects it as a blob and its neighbour as text.
    e.listing = {"        <<<", "0x2800  A = A + 1", QByteArray("0x0000  Rem \xe4\xff"),
                 "        >>>"};
    e.board = QStringLiteral("Pico");
    e.port = QStringLiteral("/dev/ttyACM0:");
    e.pwm1 = 128;
    e.pwm2 = 255;
    e.reference = 2;
    e.fields = {{QStringLiteral("s"), QStringLiteral("0")},
                {QStringLiteral("s/div"), QStringLiteral("0,2")},
                {QStringLiteral("Pout="), QStringLiteral("0b1010")}};
    Run volts = MakeRun(bench::PlotMode::AD01, QStringLiteral("Charging, 10:32:15"),
                        QStringLiteral("3,3 V"), 500, 120);
    volts.kept = true;
    volts.ticked = true;
    // FitResult is filled by position, so adding or moving a member there changes the meaning of
    // these numbers. The parameters are assigned afterwards.
    FitResult linear{Model::Linear, true, {}, {}, 0, 0.1, 1.5, {}, 0.012, 0.998, 350, 1};
    linear.parameters = {Parameter("a", Dimension::ValuePerTime, 1.25, 0.003),
                         Parameter("b", Dimension::Value, -0.5, 1e-4)};
    FitResult formula{
        Model::Formula, true, {}, QStringLiteral("k·t^2 + c"), 0.1, 0.1, 1.9, {}, 0.5, 0.9, 400, 0};
    // A NaN sigma in a converged fit has to survive without spoiling the value next to it.
    formula.parameters = {Parameter("k", Dimension::None, 3.0, kNaN),
                          Parameter("τ", Dimension::Time, 0.1003, 0.0004)};
    FitResult failed{Model::DampedSine,
                     false,
                     QStringLiteral("The fit did not converge"),
                     {},
                     0,
                     0,
                     2,
                     {},
                     0,
                     kNaN,
                     0,
                     0};
    volts.fits = {linear, formula, failed};
    // This run covers the opposite flags: no trigger, no fits, and marked as disturbed.
    Run counts = MakeRun(bench::PlotMode::Plotter, QStringLiteral("Plotter pass 1"),
                         QStringLiteral("VDD"), 256, std::nullopt);
    counts.record.SetDisturbed();
    // A run without samples or reference must not disappear when it is saved.
    Run empty = MakeRun(bench::PlotMode::Bits, QStringLiteral("Bits"), {}, 0, std::nullopt);
    // The order matters: the plain SQL test looks for volts under id 1 and for counts under id 2.
    e.runs = {volts, counts, empty};
    e.recordings = {MakeRun(bench::PlotMode::AD012, QStringLiteral("Recording 10:40:00"),
                            QStringLiteral("5 V"), 1500, std::nullopt)};
    e.note = QStringLiteral("Group 3: R = 10 kΩ, C = 100 µF.\nSecond line.");
    return e;
}

// Equality is exact, without a tolerance, because a double is expected back from the file
// unrounded. Two NaNs count as the same, which == alone would deny.
bool SameReal(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

// QCOMPARE and QVERIFY leave just the function they stand in, so a failure here returns to
// CompareRuns and not out of the test.
void CompareFits(const std::vector<FitResult>& got, const std::vector<FitResult>& want) {
    // The size check also protects the indexing into want below.
    QCOMPARE(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        const FitResult &g = got[i], &w = want[i];
        QCOMPARE(g.model, w.model);
        QCOMPARE(g.converged, w.converged);
        QCOMPARE(g.message, w.message);
        QCOMPARE(g.formula, w.formula);
        QCOMPARE(g.trace, w.trace);
        QCOMPARE(g.points, w.points);
        // These are the numbers that may be NaN, so they bypass QCOMPARE. Only the first entry has
        // to spell out std::pair; the others take its type.
        for (auto [a, b] : {std::pair{g.t0, w.t0},
                            {g.tFrom, w.tFrom},
                            {g.tTo, w.tTo},
                            {g.rmse, w.rmse},
                            {g.r2, w.r2}})
            QVERIFY2(SameReal(a, b), qPrintable(QStringLiteral("%1 != %2").arg(a).arg(b)));
        QCOMPARE(g.parameters.size(), w.parameters.size());
        for (std::size_t p = 0; p < g.parameters.size(); ++p) {
            QCOMPARE(g.parameters[p].name, w.parameters[p].name);
            QCOMPARE(g.parameters[p].dimension, w.parameters[p].dimension);
            QVERIFY(SameReal(g.parameters[p].value, w.parameters[p].value));
            QVERIFY(SameReal(g.parameters[p].sigma, w.parameters[p].sigma));
        }
    }
}

void CompareRuns(const std::vector<Run>& got, const std::vector<Run>& want) {
    QCOMPARE(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        const Run &g = got[i], &w = want[i];
        QCOMPARE(g.name, w.name);
        QCOMPARE(g.pass, w.pass);
        QCOMPARE(g.kept, w.kept);
        QCOMPARE(g.ticked, w.ticked);
        QCOMPARE(g.record.mode(), w.record.mode());
        QCOMPARE(g.record.reference(), w.record.reference());
        QCOMPARE(g.record.wallStartMs(), w.record.wallStartMs());
        QCOMPARE(g.record.triggerIndex(), w.record.triggerIndex());
        QCOMPARE(g.record.disturbed(), w.record.disturbed());
        QCOMPARE(g.size(), w.size());
        for (std::size_t s = 0; s < g.size(); ++s) {
            QCOMPARE(g.record.samples()[s].ms, w.record.samples()[s].ms);
            QCOMPARE(g.record.samples()[s].values, w.record.samples()[s].values);
        }
        CompareFits(g.fits, w.fits);
        // A failure inside CompareFits has only left that helper. Stopping here keeps one broken
        // run from filling the log with the failures of the runs after it.
        if (QTest::currentTestFailed()) return;
    }
}

void CompareExperiments(const Experiment& got, const Experiment& want) {
    QCOMPARE(got.listing, want.listing);
    QCOMPARE(got.board, want.board);
    QCOMPARE(got.port, want.port);
    QCOMPARE(got.pwm1, want.pwm1);
    QCOMPARE(got.pwm2, want.pwm2);
    QCOMPARE(got.reference, want.reference);
    QCOMPARE(got.fields, want.fields);
    QCOMPARE(got.note, want.note);
    CompareRuns(got.runs, want.runs);
    CompareRuns(got.recordings, want.recordings);
}

// The marker keeps a file that cannot be opened apart from an empty one. Comparing it before and
// after a call therefore also shows that no file was created.
QByteArray Slurp(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The checks return from this helper alone; a test that calls it goes on after a failure.
void Put(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// A connection of the test's own, as any SQLite tool would open the file.
class Sql {
  public:
    explicit Sql(const QString& path) {
        // The handle is local on purpose. Kept as a member, it would still be in use when the
        // destructor removes the connection, and Qt would warn about that.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kName);
        db.setDatabaseName(path);
        ok_ = db.open();
    }
    ~Sql() {
        // The false keeps the lookup from opening the connection again. The temporary handle is
        // gone at the end of this statement, before the removal in the next one.
        QSqlDatabase::database(kName, false).close();
        QSqlDatabase::removeDatabase(kName);
    }
    bool ok() const { return ok_; }
    // The first row's values of a statement; empty when it fails.
    QVariantList Row(const QString& sql) const {
        // The query lives only within this call, so none is left holding the connection when the
        // object is destroyed.
        QSqlQuery q(QSqlDatabase::database(kName, false));
        QVariantList row;
        // A statement without a result, such as CREATE TABLE, runs here too and also gives an
        // empty list, so the caller cannot tell it from a failed one.
        if (q.exec(sql) && q.next())
            for (int i = 0; i < q.record().count(); ++i) row << q.value(i);
        return row;
    }

  private:
    static inline const QString kName = QStringLiteral("test-sql");
    bool ok_ = false;
};

// RLIMIT_FSIZE lowered while it lives: writing past it fails as on a full disk.
struct FileSizeLimit {
    explicit FileSizeLimit(rlim_t bytes) {
        // By default SIGXFSZ ends the process. Ignored, it lets the write return an error to the
        // caller, so it has to be in place before the limit is lowered.
        oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit low = saved;
        // Only the soft limit goes down; the hard one stays, so the destructor may raise the soft
        // limit again without privileges.
        low.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &low);
    }
    ~FileSizeLimit() {
        // The limit is raised before the old handler returns, in the reverse order of the
        // constructor. The limit holds for the whole process, so the object should live no longer
        // than the one save.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
    }
    rlimit saved{};
    void (*oldHandler)(int) = nullptr;
};

}  // namespace

// init runs before every test function and every data row, so a Qt warning fails whichever test
// causes it. That is what makes the handle rules of Sql matter.
class TestExperiment : public QObject {
    Q_OBJECT
  private slots:
    // A connection left behind or in use when removed makes Qt warn.
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }

    void roundTrip();
    void saveOverKeepsModeAndLeavesNothingBeside();
    void failedSaveKeepsPreviousFile_data();
    void failedSaveKeepsPreviousFile();
    void refusedFiles_data();
    void refusedFiles();
    void plainSqlReadsSamplesAndFits();
};

void TestExperiment::roundTrip() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lesson.mvx"));
    const Experiment sample = Sample();
    const ExperimentSaved saved = SaveExperiment(path, sample);
    QVERIFY2(saved.ok, qPrintable(saved.error));
    // Content and time are taken before opening, to be compared once the file has been read.
    const QByteArray bytes = Slurp(path);
    const QDateTime modified = QFileInfo(path).lastModified();
    const ExperimentOpened opened = OpenExperiment(path);
    QVERIFY2(opened.experiment, qPrintable(opened.error));
    CompareExperiments(*opened.experiment, sample);
    // Opening reads only.
    QCOMPARE(Slurp(path), bytes);
    QCOMPARE(QFileInfo(path).lastModified(), modified);
    // Hidden entries are listed too, so a journal or temporary file left beside the experiment
    // would show up.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("lesson.mvx")});
}

void TestExperiment::saveOverKeepsModeAndLeavesNothingBeside() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lesson.mvx"));
    QVERIFY(SaveExperiment(path, Sample()).ok);
    // Group read access is the part to watch: a save that replaces the file by a new one would
    // lose it unless the mode is carried over.
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    Experiment second;
    second.note = QStringLiteral("second");
    // A trigger at sample 0 must stay distinct from no trigger. The content is also smaller than
    // the first, so leftovers of the earlier save would show in the comparison.
    second.runs = {MakeRun(bench::PlotMode::AD0, QStringLiteral("one"), {}, 10, 0)};
    const ExperimentSaved saved = SaveExperiment(path, second);
    QVERIFY2(saved.ok, qPrintable(saved.error));
    const ExperimentOpened opened = OpenExperiment(path);
    QVERIFY2(opened.experiment, qPrintable(opened.error));
    CompareExperiments(*opened.experiment, second);
    // Qt reports the rights of the current user in addition to those of the owner, so the User
    // flags appear although only Owner flags were set.
    QCOMPARE(QFile::permissions(path), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser |
                                           QFile::WriteUser | QFile::ReadGroup);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("lesson.mvx")});
}

enum class Obstacle { DiskFull, FolderIsAFile, ReadOnlyFolder };

void TestExperiment::failedSaveKeepsPreviousFile_data() {
    QTest::addColumn<Obstacle>("obstacle");
    QTest::addColumn<QString>("words");
    // SQLite's standard texts for a full disk and for a failed write both contain this word, so
    // the test does not depend on which one appears. The other rows take their text from the
    // system, whose wording varies.
    QTest::newRow("disk full while writing") << Obstacle::DiskFull << QStringLiteral("disk");
    QTest::newRow("folder is a file") << Obstacle::FolderIsAFile << qt_error_string(ENOTDIR);
    QTest::newRow("read-only folder") << Obstacle::ReadOnlyFolder << qt_error_string(EACCES);
}

void TestExperiment::failedSaveKeepsPreviousFile() {
    QFETCH(Obstacle, obstacle);
    QFETCH(QString, words);
    // Permission bits do not stop root, so the save would succeed; only this data row is skipped.
    if (obstacle == Obstacle::ReadOnlyFolder && ::geteuid() == 0)
        QSKIP("root writes into a read-only folder");
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("class"));
    QVERIFY(QDir().mkdir(folder));
    QString path = folder + QStringLiteral("/lesson.mvx");
    Experiment small;
    small.note = QStringLiteral("the one to keep");
    QVERIFY(SaveExperiment(path, small).ok);
    const QByteArray before = Slurp(path);
    Experiment big = Sample();
    // 100,000 samples need well over the 262,144 bytes allowed below: even three bytes each would
    // make 300,000. The save therefore fails partway through writing.
    big.recordings.push_back(MakeRun(bench::PlotMode::AD012, {}, {}, 100000, std::nullopt));
    ExperimentSaved saved;
    if (obstacle == Obstacle::DiskFull) {
        // The limit ends with this block, so the checks after it run under the normal one.
        const FileSizeLimit limit(256 * 1024);
        saved = SaveExperiment(path, big);
    } else if (obstacle == Obstacle::FolderIsAFile) {
        // The existing experiment file now stands where a folder is needed, which gives ENOTDIR.
        path += QStringLiteral("/lesson.mvx");
        saved = SaveExperiment(path, big);
    } else {
        // The folder can still be entered and listed, but no file can be created in it.
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        saved = SaveExperiment(path, big);
        // Write access has to come back, or the temporary folder could not delete its contents.
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QVERIFY(!saved.ok);
    QVERIFY(!saved.error.isEmpty());
    QVERIFY2(saved.error.contains(words), qPrintable(saved.error));
    // Built anew from the folder, because path was changed in the FolderIsAFile case.
    const QString kept = folder + QStringLiteral("/lesson.mvx");
    QCOMPARE(Slurp(kept), before);
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("lesson.mvx")});
    QCOMPARE(OpenExperiment(kept).experiment->note, small.note);
}

enum class Damage {
    Half,
    Header,
    RandomBytes,
    RandomAfterMagic,
    Text,
    Empty,
    OtherSqlite,
    Newer,
    NoVersion,
    Missing,
    Folder
};

// The words are matched as a part of the message, so a row may give just its beginning. They
// separate files that are not SQLite at all, SQLite files of another kind, and damaged
// experiments.
void TestExperiment::refusedFiles_data() {
    QTest::addColumn<Damage>("damage");
    QTest::addColumn<QString>("words");
    const QString damaged = QStringLiteral("The experiment file is damaged");
    const QString notSqlite = QStringLiteral("This is no Morvane experiment: not an SQLite file");
    QTest::newRow("cut in half") << Damage::Half << damaged;
    QTest::newRow("cut after the first page") << Damage::Header << damaged;
    QTest::newRow("random bytes") << Damage::RandomBytes << notSqlite;
    QTest::newRow("random bytes after the magic") << Damage::RandomAfterMagic << damaged;
    QTest::newRow("text file") << Damage::Text << notSqlite;
    QTest::newRow("empty file") << Damage::Empty << notSqlite;
    QTest::newRow("SQLite without our tables")
        << Damage::OtherSqlite
        << QStringLiteral("This is no Morvane experiment: an SQLite file of another kind");
    QTest::newRow("newer version")
        << Damage::Newer << QStringLiteral("made by a newer Morvane (file version 2");
    QTest::newRow("version 0") << Damage::NoVersion << damaged;
    QTest::newRow("missing") << Damage::Missing << qt_error_string(ENOENT);
    QTest::newRow("folder") << Damage::Folder << QStringLiteral("not a regular file");
}

void TestExperiment::refusedFiles() {
    QFETCH(Damage, damage);
    QFETCH(QString, words);
    QTemporaryDir dir;
    const QString good = dir.filePath(QStringLiteral("good.mvx"));
    QVERIFY(SaveExperiment(good, Sample()).ok);
    const QByteArray bytes = Slurp(good);
    const QString path = dir.filePath(QStringLiteral("bad.mvx"));
    // Filled with random bytes below, long enough to go well past the header of an SQLite file.
    QByteArray noise(20000, '\0');
    for (char& c : noise) c = char(QRandomGenerator::global()->generate());
    switch (damage) {
        case Damage::Half:
            Put(path, bytes.left(bytes.size() / 2));
            break;
        case Damage::Header:
            // SQLite's default page size is 4096 bytes, so the header is intact but announces more
            // pages than are left.
            Put(path, bytes.left(4096));
            break;
        case Damage::RandomBytes:
            Put(path, noise);
            break;
        case Damage::RandomAfterMagic:
            // The first 16 bytes are the string that marks an SQLite file. With them in place a
            // look at the start is not enough, and the damage has to be noticed further in.
            Put(path, bytes.left(16) + noise);
            break;
        case Damage::Text:
            Put(path, "        <<<\r\n0x2800  A = A + 1\r\n        >>>\r\n");
            break;
        case Damage::Empty:
            // SQLite itself takes an empty file for an empty database, so the expected refusal
            // needs a check of its own.
            Put(path, {});
            break;
        // Nothing is written. SQLite creates a missing file by default, and the comparison at the
        // end shows that opening did not.
        case Damage::Missing:
            break;
        case Damage::Folder:
            QVERIFY(QDir().mkdir(path));
            break;
        // The braces end the connection before OpenExperiment runs. Creating a table is what makes
        // SQLite write the file at all.
        case Damage::OtherSqlite: {
            const Sql sql(path);
            QVERIFY(sql.ok());
            sql.Row(QStringLiteral("CREATE TABLE notes (text TEXT)"));
            break;
        }
        case Damage::Newer:
        case Damage::NoVersion: {
            QVERIFY(QFile::copy(good, path));
            const Sql sql(path);
            sql.Row(
                QStringLiteral("PRAGMA user_version = %1").arg(damage == Damage::Newer ? 2 : 0));
            // Row returns an empty list for a failed statement as well as for one without a
            // result, so the change is confirmed by reading it back.
            QCOMPARE(sql.Row(QStringLiteral("PRAGMA user_version")).value(0).toInt(),
                     damage == Damage::Newer ? 2 : 0);
            break;
        }
    }
    const QByteArray before = Slurp(path);
    const ExperimentOpened opened = OpenExperiment(path);
    QVERIFY(!opened.experiment);
    QVERIFY2(opened.error.contains(words), qPrintable(opened.error));
    // Refusing must not alter the file either: no repair, no upgrade and no new file.
    QCOMPARE(Slurp(path), before);
}

// Pins table names, column names and units as other SQL tools see them. Renaming a column breaks
// this test even when saving and opening still agree with each other.
void TestExperiment::plainSqlReadsSamplesAndFits() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lesson.mvx"));
    QVERIFY(SaveExperiment(path, Sample()).ok);
    const Sql sql(path);
    QVERIFY(sql.ok());
    const auto row = [&](const char* statement) { return sql.Row(QString::fromUtf8(statement)); };
    QCOMPARE(row("PRAGMA user_version"), QVariantList{kExperimentVersion});
    QCOMPARE(row("SELECT value FROM meta WHERE key = 'version'"), QVariantList{"1"});
    QCOMPARE(row("SELECT count(*) FROM samples JOIN runs ON runs.id = samples.run"
                 " WHERE runs.kind = 'recording'"),
             QVariantList{1500});
    // Sample 2 of volts: 2 * 4.001 ms, 2 * 7 and 2 * 3. The mode has two channels, so the third is
    // NULL instead of 0. The parentheses around the expected list keep its commas from splitting
    // the macro's arguments.
    QCOMPARE(row("SELECT round(time_ms, 3), ch1, ch2, ch3 IS NULL FROM samples"
                 " JOIN runs ON runs.id = run"
                 " WHERE runs.name = 'Charging, 10:32:15' AND sample = 2"),
             (QVariantList{8.002, 14, 6, 1}));
    QCOMPARE(row("SELECT mode, channels, reference, trigger_index FROM runs WHERE id = 1"),
             (QVariantList{"AD0/1", "AD0,AD1", "3,3 V", 120}));
    QCOMPARE(row("SELECT trigger_index IS NULL, disturbed FROM runs WHERE id = 2"),
             (QVariantList{1, 1}));
    // Row returns just the first row, so the ORDER BY makes this the first parameter of the first
    // fit, linear.
    QCOMPARE(row("SELECT fits.model, p.name, p.value, p.sigma FROM fit_parameters p"
                 " JOIN fits ON fits.id = p.fit WHERE p.position = 0 ORDER BY fits.id"),
             (QVariantList{"linear", "a", 1.25, 0.003}));
    QCOMPARE(row("SELECT text FROM listing WHERE line = 1"), QVariantList{"0x2800  A = A + 1"});
    QCOMPARE(row("SELECT typeof(text) FROM listing WHERE line = 2"), QVariantList{"blob"});
    // Field contents stay text exactly as entered, with the decimal comma, and are not turned into
    // numbers.
    QCOMPARE(row("SELECT text FROM fields WHERE name = 's/div'"), QVariantList{"0,2"});
    QCOMPARE(row("SELECT board, port, pwm1, note FROM experiment"),
             (QVariantList{"Pico", "/dev/ttyACM0:", 128, Sample().note}));
}

QTEST_GUILESS_MAIN(TestExperiment)
#include "test_experiment.moc"
