/*
 * Checks that the bench's repeat text, time-scale text and trigger settings survive from one
 * BenchMemory object to the next by way of a file in the configuration folder. init() points HOME
 * and the working folder into a fresh temporary folder before each test or data row, and cleanup()
 * undoes the folder change. The tests therefore compare whole file listings to prove what was
 * written and where. A "restart" is simply a second BenchMemory built after the first one is gone.
 */
#include <QtTest>

#include <QStandardPaths>

#include <memory>

#include "app/benchmemory.h"

using app::BenchMemory;
using bench::TriggerChoice;
using bench::TriggerEdge;
using bench::TriggerSettings;

// Lets a TriggerSettings be a data column and be fetched back by QFETCH.
Q_DECLARE_METATYPE(TriggerSettings)

namespace {

// The marker text keeps a file that cannot be opened from comparing equal to an empty one.
QByteArray Slurp(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Every file below the folder, relative to it.
QStringList FilesBelow(const QString& folder) {
    QStringList files;
    // Hidden matters for folders too: on Linux, Qt's test mode puts the configuration below a dot
    // folder in HOME, which the walk would otherwise skip.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) files << QDir(folder).relativeFilePath(it.next());
    // The iterator promises no order, and the callers compare with fixed lists.
    files.sort();
    return files;
}

}  // namespace

// Each test has a home and a configuration folder of its own, so that nothing of the user's
// is read or written and tests can run side by side.
class TestBenchMemory : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init();
    void cleanup();

    void firstStartGivesNothing();
    void restoredAfterRestart_data();
    void restoredAfterRestart();
    void unreadableValuesGiveNothing_data();
    void unreadableValuesGiveNothing();
    void morvaneIniUntouched();

  private:
    std::unique_ptr<QTemporaryDir> home_;
    QString oldCwd_;
};

// The environment must be set before a test builds its BenchMemory or asks QStandardPaths for a
// folder.
void TestBenchMemory::init() {
    home_ = std::make_unique<QTemporaryDir>();
    QVERIFY(home_->isValid());
    qputenv("HOME", QFile::encodeName(home_->path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home_->filePath(QStringLiteral("config"))));
    oldCwd_ = QDir::currentPath();
    QVERIFY(QDir().mkdir(home_->filePath(QStringLiteral("work"))));
    QVERIFY(QDir::setCurrent(home_->filePath(QStringLiteral("work"))));
}

void TestBenchMemory::cleanup() {
    // Leave the folder before it is deleted; some systems refuse to remove the current folder, and
    // the next init() would save a path that no longer exists.
    QDir::setCurrent(oldCwd_);
    home_.reset();
}

void TestBenchMemory::firstStartGivesNothing() {
    const BenchMemory memory;
    // The added slash rules out a sibling folder whose name merely begins the same way.
    QVERIFY(memory.path().startsWith(home_->path() + QLatin1Char('/')));
    QVERIFY(!memory.repeatText());
    QVERIFY(!memory.timeScaleText());
    QVERIFY(!memory.trigger());
    // Asking writes nothing.
    QCOMPARE(FilesBelow(home_->path()), QStringList());
}

void TestBenchMemory::restoredAfterRestart_data() {
    QTest::addColumn<QString>("repeat");
    QTest::addColumn<QString>("timeScale");
    QTest::addColumn<TriggerSettings>("trigger");
    QTest::newRow("defaults") << "1"
                              << "0,2" << TriggerSettings{};
    // The members are choice, trace, level, edge and percentage before the crossing, so this row
    // takes level and percentage at 0.
    QTest::newRow("normal, falling, lowest")
        << "0"
        << "0,05" << TriggerSettings{TriggerChoice::Normal, 2, 0, TriggerEdge::Falling, 0};
    QTest::newRow("single on bit 7, highest")
        << "-1"
        << "10" << TriggerSettings{TriggerChoice::Single, 7, 255, TriggerEdge::Rising, 90};
    // The leading space must survive, and an empty text must come back as a set, empty value
    // rather than as nothing.
    QTest::newRow("texts as typed") << " 2,5 s"
                                    << "" << TriggerSettings{};
}

void TestBenchMemory::restoredAfterRestart() {
    QFETCH(QString, repeat);
    QFETCH(QString, timeScale);
    QFETCH(TriggerSettings, trigger);
    {
        // The inner scope destroys the writer first, so the values below can only come from what
        // it stored.
        BenchMemory memory;
        QString error;
        QVERIFY2(memory.RememberTimes(repeat, timeScale, &error), qPrintable(error));
        QVERIFY2(memory.RememberTrigger(trigger, &error), qPrintable(error));
    }
    const BenchMemory restarted;
    QCOMPARE(restarted.repeatText(), std::optional(repeat));
    QCOMPARE(restarted.timeScaleText(), std::optional(timeScale));
    QVERIFY(restarted.trigger());
    QVERIFY(*restarted.trigger() == trigger);
    // In the configuration folder, not in the working folder.
    QCOMPARE(QFileInfo(restarted.path()).absolutePath(),
             QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation));
    QCOMPARE(FilesBelow(QDir::currentPath()), QStringList());
}

void TestBenchMemory::unreadableValuesGiveNothing_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("triggerRead");
    // Each later row spoils one value in a copy, since replace() changes the array in place. "=1"
    // matches only the trace line.
    const QByteArray good = "choice=normal\nedge=falling\ntrace=1\nlevel=200\npre_percent=50\n";
    QTest::newRow("whole") << good << true;
    QTest::newRow("unknown choice") << QByteArray(good).replace("normal", "sometimes") << false;
    QTest::newRow("unknown edge") << QByteArray(good).replace("falling", "up") << false;
    QTest::newRow("level over 255") << QByteArray(good).replace("200", "256") << false;
    QTest::newRow("share over 90") << QByteArray(good).replace("=50", "=91") << false;
    QTest::newRow("negative trace") << QByteArray(good).replace("=1", "=-1") << false;
    QTest::newRow("trace past bit 7") << QByteArray(good).replace("=1", "=8") << false;
    QTest::newRow("level no number") << QByteArray(good).replace("200", "2x") << false;
    // One absent key voids the whole trigger; no default level is filled in.
    QTest::newRow("level missing") << QByteArray(good).replace("level=200\n", "") << false;
}

void TestBenchMemory::unreadableValuesGiveNothing() {
    QFETCH(QByteArray, file);
    QFETCH(bool, triggerRead);
    // Built before the file exists, so the checks pass only if the values are read when asked for,
    // not at construction.
    const BenchMemory memory;
    QVERIFY(QDir().mkpath(QFileInfo(memory.path()).absolutePath()));
    QFile f(memory.path());
    QVERIFY(f.open(QIODevice::WriteOnly));
    // A comma typed by hand without quotes still reads as the text.
    f.write("[fields]\ns=0,2\n[trigger]\n" + file);
    f.close();
    QCOMPARE(memory.repeatText(), std::optional(QStringLiteral("0,2")));
    // The missing time scale leaves the repeat text readable, as does a spoiled trigger.
    QVERIFY(!memory.timeScaleText());
    QCOMPARE(memory.trigger().has_value(), triggerRead);
    if (triggerRead)
        QVERIFY(*memory.trigger() ==
                (TriggerSettings{TriggerChoice::Normal, 1, 200, TriggerEdge::Falling, 50}));
}

void TestBenchMemory::morvaneIniUntouched() {
    const QByteArray ini = "/dev/ttyACM0:\r\nPico\r\n";
    QFile f(QStringLiteral("Morvane.ini"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(ini);
    f.close();
    BenchMemory memory;
    QVERIFY(memory.RememberTimes(QStringLiteral("0"), QStringLiteral("0,5")));
    QVERIFY(memory.RememberTrigger({}));
    QCOMPARE(Slurp(QStringLiteral("Morvane.ini")), ini);
    const QString config = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    // The full listing also shows that no temporary or lock file stays behind.
    QCOMPARE(FilesBelow(home_->path()),
             (QStringList{QDir(home_->path()).relativeFilePath(config + "/bench.ini"),
                          QStringLiteral("work/Morvane.ini")}));
}

QTEST_GUILESS_MAIN(TestBenchMemory)
#include "test_benchmemory.moc"
